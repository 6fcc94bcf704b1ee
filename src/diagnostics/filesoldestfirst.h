#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace kovra {

// The files of a folder that match one pattern, the oldest first: uploads send in the order the
// files were written, so an interrupted batch resumes where it stopped.
QStringList filesOldestFirst(const QString& folder, const QString& pattern,
                             QDir::Filters filters = QDir::Files);

} // namespace kovra
