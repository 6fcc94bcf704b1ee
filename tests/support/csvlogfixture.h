#pragma once

#include "datalog/loggingstartparams.h"
#include "jobs/cjob.h"
#include "plots/cjobresultpair.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>
#include <utility>

namespace testsupport {

// A result as a job delivers it: a real with its "%E" text.
CJobResult realResult(const std::string& name, double value, const std::string& unit = {});
// One logging column for the job's result of that name, headed by the name where no heading
// is given.
CJobResultPair logColumn(const CJob& job, const std::string& resultName,
                         const std::string& heading = {});

// Logging options of a test log into the folder: ";" with a decimal point, times in ms, fill-all.
LoggingStartParams logParams(const QString& folder, const QList<CJobResultPair>& columns);

// Writes the jobs with the real data logger into one new log and returns its path, empty when
// the logger reported no file. Job i ends i ms after the log's start.
QString writeCsvLog(const LoggingStartParams& params, QList<CJob> jobs);

// Writes a hand-made log and, unless info is null, its side file; returns the path, empty when a
// file could not be written.
QString writeLogFiles(const QString& path, const QByteArray& csv, const QByteArray& info = {});

} // namespace testsupport
