/*
 * Builds job results, logging columns and options for tests, and turns them into log files in two
 * ways. One way drives the real data logger through a whole log with a fixed clock, the other
 * writes given bytes as they are. Both return the path, or an empty string on failure.
 */
#include "support/csvlogfixture.h"

#include "datalog/csvjoblog.h"
#include "datalog/datalogger.h"
#include "support/testfiles.h"

#include <QSignalSpy>

namespace testsupport {

namespace {
constexpr qint64 kLogStart = 1767258000000; // 2026-01-01 09:00 UTC
} // namespace

CJobResult realResult(const std::string& name, double value, const std::string& unit)
{
    CJobResult result;
    result.name = name;
    result.format = CJobResult::FormatReal;
    result.formatName = "real";
    result.realValue = value;
    // 12.5 becomes "1.250000E+01".
    result.text = QString::asprintf("%E", value);
    result.unit = unit;
    return result;
}

CJobResultPair logColumn(const CJob& job, const std::string& resultName, const std::string& heading)
{
    CJobResultPair pair(job, resultName);
    // The loop does not stop at a match, so of several results with the same name the last one is
    // taken.
    for (const CJobResult& result : job.results) {
        if (result.name == resultName)
            pair.result = result;
    }
    // The logging window always hands over a heading: the result name by default.
    pair.displayName = heading.empty() ? resultName : heading;
    return pair;
}

LoggingStartParams logParams(const QString& folder, const QList<CJobResultPair>& columns)
{
    LoggingStartParams params;
    params.path = folder;
    params.prefix = QStringLiteral("test");
    params.csvSep = QLatin1Char(';');
    params.decSep = QLatin1Char('.');
    params.timeFormat = 0;
    params.fillAll = true;
    params.columns = columns;
    return params;
}

QString writeCsvLog(const LoggingStartParams& params, QList<CJob> jobs)
{
    DataLogger logger;
    logger.setClock([] { return kLogStart; });
    logger.configure(params);
    // The spy records only signals emitted after it is made, so it has to exist before the file is
    // started.
    QSignalSpy started(&logger, &DataLogger::logFileStarted);
    logger.startNewFile();
    if (started.isEmpty() || !logger.isFileOpen())
        return QString();
    logger.setStartTime(kLogStart);
    {
        DataLogger::Batch batch(logger);
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            // The jobs were passed by value, so the caller's end times stay untouched.
            jobs[i].endTime = kLogStart + i;
            logger.handleData(jobs[i]);
            // A marker follows every second job: with five jobs, after those at index 1 and 3.
            if (params.markers && i % 2 == 1)
                logger.onMarkerEvent();
        }
    }
    // The inner block has ended the batch by now, before the file is closed.
    logger.stopFile();
    return logger.fileName();
}

QString writeLogFiles(const QString& path, const QByteArray& csv, const QByteArray& info)
{
    if (!writeBytes(path, csv))
        return QString();
    // Null and empty differ here: an empty but non-null array still writes an empty side file.
    if (!info.isNull() && !writeBytes(CsvJobLog::infoFileName(path), info))
        return QString();
    return path;
}

} // namespace testsupport
