#pragma once

#include "modulescan/ediabasjobrunner.h"

#include <QList>
#include <QString>
#include <QStringList>

// Reading values out of scan job results and writing jobs, outcomes and texts into log lines.
// Texts from EDIABAS or from files reach module-scan log lines only through logText.

// The data set numbers (above 0), ascending.
QList<int> resultSetNumbers(const ResultSets& sets);

// The text of the first result of `set` named exactly `name`; empty when there is none.
QString resultText(const ResultSets& sets, int set, const QString& name);

// The first non-blank value of `name` in the data sets, else the one of the system set; trimmed.
QString firstResultText(const ResultSets& sets, const QString& name);

// One line per set, the system set included: "set 1: A=x | B=y" or "set 2: (empty)".
QStringList dumpResultSets(const ResultSets& sets, int maxLen);

// "sgbd/job(args)" for log lines.
QString describeJob(const QString& sgbd, const QString& job, const QString& args);

// A printable ASCII copy for log lines: German letters spelt out, "°" as "deg", control
// characters as blanks, anything else outside ASCII as "?". A result of maxLen characters or
// more is cut to maxLen and marked with "...".
QString logText(const QString& text, int maxLen);
// logText with the limit of a single value in a module-scan log line.
QString logValue(const QString& text);

// "OK", "ERROR", "TIMEOUT", "CANCELLED"; empty for any other value.
QString jobStatusName(JobOutcome::Status status);
