#pragma once

#include "datalog/csvinfofilewriter.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// Writes "<csvPath>.info", the side file that tells the CSV reader when a plot export started
// and what each value column is (comma separated, numbered from 1 in list order, whatever
// numbers the columns carry). A side file that cannot be written is skipped: the CSV stands
// without it.
void writeCsvInfoFile(const QString& csvPath, qint64 startMs, const QList<CsvInfoColumn>& columns);

// The "logging"/"logfilepath" setting, else Kovr0_Logs on the desktop (or in the home folder),
// which is created either way.
QString defaultExportFolder();
// The base name and suffix joined, colons made hyphens and blanks underscores, in the export
// folder.
QString defaultExportPath(const QString& baseName, const QString& suffix);
