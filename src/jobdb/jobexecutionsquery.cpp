#include "jobdb/jobexecutionsquery.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobdb/chunkhandshake.h"
#include "jobdb/jobdatabase.h"
#include "jobdb/jobdbreadconnection.h"
#include "jobdb/jobvaluesdecoder.h"
#include "jobdb/resultdefinitioncache.h"
#include "jobdb/sqlerrortext.h"

#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <utility>

namespace {

constexpr char kLoggerName[] = "jobexecutionsloader";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr std::array<const char*, 3> kReaderPragmas{
    "PRAGMA cache_size = -4000",
    "PRAGMA temp_store = MEMORY",
    "PRAGMA journal_mode = WAL",
};

// A file of damaged rows must not flood the log.
constexpr int kLoggedInvalidRows = 10;

bool readBaseJob(QSqlDatabase& db, int jobId, CJob& base)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT * FROM jobs WHERE id = ?")))
        return false;
    query.addBindValue(jobId);
    if (!query.exec() || !query.next())
        return false;
    base.ecu = query.value(QStringLiteral("prgName")).toString().toStdString();
    base.jobName = query.value(QStringLiteral("name")).toString().toStdString();
    base.ecuDescription = query.value(QStringLiteral("displayname")).toString().toStdString();
    base.virtualName = query.value(QStringLiteral("virtualName")).toString().toStdString();
    // The base job carries the row's start in its end-time field.
    base.endTime = query.value(QStringLiteral("startTime")).toLongLong();
    return true;
}

int executionCount(QSqlDatabase& db, int jobId)
{
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT COUNT(*) FROM job_executions WHERE jobId = ?")))
        return 0;
    query.addBindValue(jobId);
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

} // namespace

JobExecutionsQuery::JobExecutionsQuery(std::shared_ptr<ChunkHandshake> handshake)
    : m_handshake(std::move(handshake))
{
}

void JobExecutionsQuery::executeQuery(int jobId, const QString& dbPath)
{
    m_handshake->beginExecute();
    JobDbReadConnection connection(
        QStringLiteral("loader_thread_%1").arg(JobDbReadConnection::threadNumber()), dbPath);
    if (!connection.isOpen()) {
        KLOG_WARN(logger(), "JobExecutionsLoader: Failed to open database: %S",
                  connection.openError());
        emit error(connection.openError());
        return;
    }
    QSqlDatabase& db = connection.db();
    applyJobDatabasePragmas(db, kReaderPragmas);
    // One read transaction: the count, the definitions and the runs see one state of a file the
    // writer may still be filling. Closing the connection ends it.
    db.transaction();

    CJob baseJob;
    if (!readBaseJob(db, jobId, baseJob)) {
        KLOG_WARN(logger(), "JobExecutionsLoader: jobId %d not found", jobId);
        emit error(QStringLiteral("jobId %1 not found").arg(jobId));
        return;
    }
    const ResultDefinitions definitions
        = ResultDefinitionCache::instance().definitions(db, dbPath, jobId);
    if (definitions.isEmpty()) {
        KLOG_WARN(logger(), "JobExecutionsLoader: No definitions for jobId %d", jobId);
        emit error(QStringLiteral("No definitions for jobId %1").arg(jobId));
        return;
    }
    const int count = executionCount(db, jobId);
    if (count <= 0) {
        emit error(QStringLiteral("No executions for jobId %1").arg(jobId));
        return;
    }
    emit queryStarted(count, baseJob);
    m_handshake->waitForChunkConsumed();
    if (m_handshake->isStopped()) {
        emit queryFinished(0);
        return;
    }
    JobValuesDecoder decoder(definitions);
    const int total = deliverRuns(db, dbPath, jobId, count, baseJob, decoder);
    if (total >= 0)
        emit queryFinished(total);
}

int JobExecutionsQuery::deliverRuns(QSqlDatabase& db, const QString& dbPath, int jobId, int count,
                                    const CJob& baseJob, JobValuesDecoder& decoder)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool ok = query.prepare(QStringLiteral(
        "SELECT jobNum, ts, vals FROM job_executions WHERE jobId = ? ORDER BY jobNum"));
    if (ok) {
        query.addBindValue(jobId);
        ok = query.exec();
    }
    if (!ok) {
        const QString text = sqlErrorText(query.lastError());
        KLOG_WARN(logger(), "JobExecutionsLoader: Query error: %S", text);
        emit error(text);
        return -1;
    }
    const int totalChunks = (count + kChunkSize - 1) / kChunkSize;
    int chunkIndex = 0;
    int total = 0;
    int invalid = 0;
    bool reloaded = false;
    while (!m_handshake->isStopped()) {
        auto chunk = std::make_unique<QList<CJob>>();
        chunk->reserve(kChunkSize);
        while (chunk->size() < kChunkSize && query.next()) {
            const QByteArray vals = query.value(2).toString().toUtf8();
            if (!decoder.parse(vals)) {
                if (++invalid <= kLoggedInvalidRows)
                    KLOG_WARN(logger(), "Invalid JSON for jobNum %lld",
                              query.value(0).toLongLong());
                continue;
            }
            // The writer adds definitions as new results appear; a cached list may predate them.
            if (decoder.elementCount() > decoder.definitionCount() && !reloaded) {
                reloaded = true;
                const ResultDefinitions read
                    = ResultDefinitionCache::instance().reload(db, dbPath, jobId);
                if (read.size() > decoder.definitionCount())
                    decoder.setDefinitions(read);
            }
            CJob& job = chunk->emplaceBack(baseJob);
            job.endTime = query.value(1).toLongLong();
            job.results.reserve(size_t(decoder.elementCount()));
            decoder.appendResults(job.results);
        }
        if (chunk->isEmpty())
            break;
        total += int(chunk->size());
        emit chunkReady(chunk.release(), chunkIndex++, totalChunks);
        m_handshake->waitForChunkConsumed();
    }
    if (invalid > kLoggedInvalidRows)
        KLOG_WARN(logger(), "JobExecutionsLoader: %d rows of jobId %d were not JSON arrays",
                  invalid, jobId);
    return total;
}
