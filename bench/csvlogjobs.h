#pragma once

#include "datalog/datalogger.h"
#include "datalog/loggingstartparams.h"
#include "jobs/cjob.h"
#include "plots/cjobresultpair.h"

#include <QFile>
#include <QList>
#include <QString>

#include <string>
#include <vector>

// The jobs the CSV logging benchmarks write: one ECU job of reals and longs, values varied per
// job so no two rows are alike.
namespace csvlogjobs {

inline std::vector<CJob> makeJobs(int distinct, int columns)
{
    std::vector<CJob> jobs;
    jobs.reserve(size_t(distinct));
    for (int j = 0; j < distinct; ++j) {
        CJob job("D_MOTOR", "STATUS_MESSWERTE");
        for (int c = 0; c < columns; ++c) {
            CJobResult r;
            r.name = "STAT_WERT_" + std::to_string(c);
            if (c % 2 == 0) {
                r.format = CJobResult::FormatReal;
                r.realValue = (j + 1) * 0.731 + c * 13.37;
                r.text = QString::asprintf("%E", r.realValue);
            } else {
                r.format = CJobResult::FormatLong;
                r.longValue = j * 97 + c;
                r.text = QString::number(r.longValue);
            }
            job.addResult(r);
        }
        jobs.push_back(job);
    }
    return jobs;
}

// One logging column per result of the job, headed by the result's name as the logging window
// heads it.
inline QList<CJobResultPair> columnsOf(const CJob& job)
{
    QList<CJobResultPair> columns;
    for (const CJobResult& r : job.results) {
        CJobResultPair pair(job, r.name);
        pair.result = r;
        pair.displayName = r.name;
        columns.append(pair);
    }
    return columns;
}

// The options of the benchmark logs: ";" with a decimal point, times in ms, fill-all, a column
// per result of the first job.
inline LoggingStartParams logParams(const std::vector<CJob>& jobs, const QString& folder)
{
    LoggingStartParams params;
    params.path = folder;
    params.csvSep = QLatin1Char(';');
    params.decSep = QLatin1Char('.');
    params.timeFormat = 0;
    params.fillAll = true;
    params.columns = columnsOf(jobs.front());
    return params;
}

// Hands `count` jobs to the logger in passes of `pass`, with one write and flush per pass as
// the logging service's drain does; job k ends at start + k ms.
inline void feedInPasses(DataLogger& logger, std::vector<CJob>& jobs, qint64 start, int count,
                         int pass)
{
    for (int i = 0; i < count; i += pass) {
        DataLogger::Batch batch(logger);
        for (int k = i; k < i + pass; ++k) {
            CJob& job = jobs[size_t(k) % jobs.size()];
            job.endTime = start + k;
            logger.handleData(job);
        }
    }
}

// The data rows of a log: its lines ended by CR LF, less the heading; -1 when unreadable.
inline int rowsIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int lines = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.endsWith("\r\n"))
            ++lines;
    }
    return lines - 1;
}

} // namespace csvlogjobs
