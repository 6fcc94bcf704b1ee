/*
 * Reads job rows from a list of databases and hands them over in pages, blocking after each page
 * until it is acknowledged or the scan is stopped. For each database it opens a connection,
 * announces the row count, collects the run counts and then walks the jobs, building the display
 * texts as it goes. The handshake and the set of chunks under way are shared with the loader on
 * the other thread.
 */
#include "jobdb/joblistscan.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobdb/chunkhandshake.h"
#include "jobdb/jobdbreadconnection.h"
#include "jobdb/joblisttexts.h"

#include <QHash>
#include <QSqlQuery>

#include <utility>

namespace {

constexpr char kLoggerName[] = "joblistloader";
constexpr auto logger = &fileLogger<kLoggerName>;

// Counts the runs of all jobs in one grouped query, which spares the scan a count per job. A
// failed query gives an empty map, and a job missing from the map is shown as having no runs.
QHash<int, qint64> executionCounts(QSqlDatabase& db)
{
    QHash<int, qint64> counts;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT jobId, COUNT(*) FROM job_executions GROUP BY jobId")))
        while (query.next())
            counts.insert(query.value(0).toInt(), query.value(1).toLongLong());
    return counts;
}

} // namespace

JobListScan::JobListScan(std::shared_ptr<ChunkHandshake> handshake,
                         std::shared_ptr<InFlightChunks<QList<JobData>>> inFlight)
    : m_handshake(std::move(handshake))
    , m_inFlight(std::move(inFlight))
{
}

void JobListScan::executeScan(const QStringList& dbFiles, int pageSize)
{
    m_handshake->beginExecute();
    KLOG_INFO(logger(), "executeScan START, files=%d pageSize=%d", dbFiles.size(), pageSize);
    // Below 1, the size test after an append would never match and a whole database would come as
    // one chunk.
    if (pageSize < 1)
        pageSize = kDefaultPageSize;
    emit scanStarted(int(dbFiles.size()));
    int total = 0;
    for (const QString& path : dbFiles) {
        // Tested between databases here and before each row in scanDatabase. A stopped scan still
        // emits scanFinished, with the jobs counted so far.
        if (m_handshake->isStopped())
            break;
        total += scanDatabase(path, pageSize);
    }
    emit scanFinished(total);
    KLOG_INFO(logger(), "executeScan END, totalLoaded=%d", total);
}

int JobListScan::scanDatabase(const QString& path, int pageSize)
{
    // Qt's connection names are global to the process and a connection belongs to one thread, so
    // the name carries both path and thread. One arg call fills both places, which leaves a "%2"
    // inside the path alone.
    JobDbReadConnection connection(
        QStringLiteral("joblistloader_%1_%2").arg(path, JobDbReadConnection::threadNumber()), path);
    if (!connection.isOpen()) {
        KLOG_ERROR(logger(), "Failed to open %S: %S", path, connection.openError());
        emit dbOpened(path, 0);
        return 0;
    }
    QSqlDatabase& db = connection.db();
    // Stays 0 when the count fails; the database is then treated as empty.
    int rowCount = 0;
    {
        QSqlQuery count(db);
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM jobs")) && count.next())
            rowCount = count.value(0).toInt();
    }
    // Counts every row, including those skipped below, so fewer jobs may follow than announced.
    emit dbOpened(path, rowCount);
    if (rowCount == 0)
        return 0;

    const QHash<int, qint64> counts = executionCounts(db);
    // Prepared once and run per job. The length of a single run stands for all runs of that job.
    QSqlQuery length(db);
    const bool lengthPrepared = length.prepare(
        QStringLiteral("SELECT LENGTH(vals) FROM job_executions WHERE jobId = ? LIMIT 1"));
    QSqlQuery jobs(db);
    jobs.setForwardOnly(true);
    if (!jobs.exec(QStringLiteral("SELECT id, prgName, name, displayname, startTime, endTime "
                                  "FROM jobs ORDER BY startTime DESC")))
        return 0;

    int accepted = 0;
    auto chunk = std::make_unique<QList<JobData>>();
    chunk->reserve(pageSize);
    while (!m_handshake->isStopped() && jobs.next()) {
        if (jobs.isNull(0))
            continue;
        JobData row;
        row.id = jobs.value(0).toInt();
        row.prgName = jobs.value(1).toString();
        row.name = jobs.value(2).toString();
        // Rows without a positive id and both names are neither shown nor counted.
        if (row.id < 1 || row.prgName.isEmpty() || row.name.isEmpty())
            continue;
        row.displayName = jobs.value(3).toString();
        const qint64 start = jobs.value(4).toLongLong();
        const qint64 end = jobs.value(5).toLongLong();
        row.startTime = jobDataTime(start, true);
        row.endTime = jobDataTime(end, true);
        // An end before the start, such as 0, gives a negative difference, which is shown as
        // "0ms".
        row.durationText = formatDuration(end - start);
        const qint64 executions = counts.value(row.id, 0);
        // Remains -1 without a run or on a failed query; formatRowCount then leaves the size out.
        int storedLength = -1;
        if (executions >= 1 && lengthPrepared) {
            length.addBindValue(row.id);
            if (length.exec() && length.next())
                storedLength = length.value(0).toInt();
            // Ends the read but keeps the statement prepared for the next job.
            length.finish();
        }
        row.dataCountText = formatRowCount(executions, storedLength);
        row.dbFile = path;
        chunk->append(std::move(row));
        ++accepted;
        // With 120 accepted rows and a page of 50, two chunks leave here and the last 20 rows
        // after the loop.
        if (chunk->size() == pageSize) {
            deliver(chunk.release(), path);
            chunk = std::make_unique<QList<JobData>>();
            chunk->reserve(pageSize);
        }
    }
    // After a stop the partial chunk stays with its unique_ptr and is freed on return.
    if (!chunk->isEmpty() && !m_handshake->isStopped())
        deliver(chunk.release(), path);
    return accepted;
}

void JobListScan::deliver(QList<JobData>* chunk, const QString& path)
{
    // Registered before the signal, because the loader's thread may take the chunk out at once.
    m_inFlight->add(chunk);
    emit jobsChunk(chunk, path);
    // Keeps a scan to one chunk under way, so a slow receiver slows the reading instead of piling
    // up memory.
    m_handshake->waitForChunkConsumed();
}
