#pragma once

#include <QDateTime>
#include <QString>

// File names of a plot window's exports, built from the job's description and landing in the
// current directory. Any thread.
namespace PlotExportNames {

// Replaces every character that is no part of a file name on some platform (path separators,
// comma, colon, point, < > " | ? * and control characters) by "_", the same everywhere so a name
// does not depend on where it was made.
QString clean(const QString& text);
// "yyyy-MM-dd-HHmmsszzz_<description>_<result>.csv"
QString csvFileName(const QDateTime& now, const QString& description, const QString& result);
// "<description>_yyyy-MM-dd-HHmmsszzz.png"
QString pngFileName(const QDateTime& now, const QString& description);

} // namespace PlotExportNames
