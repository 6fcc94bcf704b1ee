#pragma once

#include <QDateTime>
#include <QString>

// Where a script start finds its ECU folder and writes its call log.
namespace InpaRunnerPaths {

// configured (the EcuPath of the loaded EDIABAS library) when it is an existing folder; else an
// "ecu" folder (any case) in startFolder or in one of its first three parents, absolute with
// native separators; else empty. A configured folder that is missing is logged.
QString findEcuFolder(const QString& configured, const QString& startFolder);

// "inpa_calls_<IPO base name>_<yyyyMMdd_hhmmss>.log" in the folder of the configured call-log
// path, absolute; relative folders count from the current directory.
QString callLogFile(const QString& configuredPath, const QString& ipoPath, const QDateTime& now);

} // namespace InpaRunnerPaths
