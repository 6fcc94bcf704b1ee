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

#include <QThread>

#include <algorithm>
#include <array>
#include <latch>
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
    base.displayName = query.value(QStringLiteral("displayname")).toString().toStdString();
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

JobExecutionsQuery::JobExecutionsQuery(std::shared_ptr<ChunkHandshake> handshake,
                                       std::shared_ptr<InFlightChunks<QList<CJob>>> inFlight)
    : m_handshake(std::move(handshake))
    , m_inFlight(std::move(inFlight))
    , m_pool(this) // moves with the query onto its thread
{
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, kMaxDecodeThreads));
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
    const int total = deliverRuns(db, dbPath, jobId, count, baseJob, definitions);
    if (total >= 0)
        emit queryFinished(total);
}

int JobExecutionsQuery::deliverRuns(QSqlDatabase& db, const QString& dbPath, int jobId, int count,
                                    const CJob& baseJob, ResultDefinitions definitions)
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
    bool moreRows = true;
    std::vector<StoredRun> runs;
    runs.reserve(kChunkSize);
    std::vector<qsizetype> elementCounts;
    while (!m_handshake->isStopped()) {
        auto chunk = std::make_unique<QList<CJob>>();
        chunk->reserve(kChunkSize);
        // Rows that are no array do not count towards the chunk: read on until it is full.
        while (moreRows && chunk->size() < kChunkSize) {
            runs.clear();
            const size_t wanted = size_t(kChunkSize - chunk->size());
            while (runs.size() < wanted && (moreRows = query.next()))
                runs.push_back({ query.value(0).toLongLong(), query.value(1).toLongLong(),
                                 query.value(2).toString() });
            if (runs.empty())
                break;
            const qsizetype first = chunk->size();
            chunk->resize(first + qsizetype(runs.size()));
            elementCounts.assign(runs.size(), 0);
            decode(runs, baseJob, definitions, chunk->data() + first, elementCounts.data());
            // The writer adds definitions as new results appear; a cached list may predate them.
            const qsizetype longest = *std::max_element(elementCounts.begin(), elementCounts.end());
            if (!reloaded && longest > definitions.size()) {
                reloaded = true;
                const ResultDefinitions read
                    = ResultDefinitionCache::instance().reload(db, dbPath, jobId);
                if (read.size() > definitions.size()) {
                    definitions = read;
                    decode(runs, baseJob, definitions, chunk->data() + first, elementCounts.data());
                }
            }
            qsizetype kept = first;
            for (size_t i = 0; i < runs.size(); ++i) {
                if (elementCounts[i] < 0) {
                    if (++invalid <= kLoggedInvalidRows)
                        KLOG_WARN(logger(), "Invalid JSON for jobNum %lld", runs[i].jobNum);
                    continue;
                }
                const qsizetype at = first + qsizetype(i);
                if (kept != at)
                    (*chunk)[kept] = std::move((*chunk)[at]);
                ++kept;
            }
            chunk->resize(kept);
        }
        if (chunk->isEmpty())
            break;
        total += int(chunk->size());
        m_inFlight->add(chunk.get());
        emit chunkReady(chunk.release(), chunkIndex++, totalChunks);
        m_handshake->waitForChunkConsumed();
    }
    if (invalid > kLoggedInvalidRows)
        KLOG_WARN(logger(), "JobExecutionsLoader: %d rows of jobId %d were not JSON arrays",
                  invalid, jobId);
    return total;
}

void JobExecutionsQuery::decode(const std::vector<StoredRun>& runs, const CJob& baseJob,
                                const ResultDefinitions& definitions, CJob* jobs,
                                qsizetype* elementCounts)
{
    const auto decodeSlice = [&](size_t from, size_t to) {
        JobValuesDecoder decoder(definitions);
        for (size_t i = from; i < to; ++i) {
            if (!decoder.parse(runs[i].vals)) {
                elementCounts[i] = -1;
                continue;
            }
            elementCounts[i] = decoder.elementCount();
            CJob& job = jobs[i];
            job = baseJob;
            job.endTime = runs[i].ts;
            job.results.reserve(
                size_t(std::min(decoder.elementCount(), decoder.definitionCount())));
            decoder.appendResults(job.results);
        }
    };
    // Decoding is most of a query's time: slices go to the pool, the first stays here.
    const size_t slices
        = std::clamp<size_t>(runs.size() / kMinSliceRuns, 1, size_t(m_pool.maxThreadCount()) + 1);
    const size_t perSlice = (runs.size() + slices - 1) / slices;
    std::latch done(std::ptrdiff_t(slices - 1));
    for (size_t slice = 1; slice < slices; ++slice) {
        const size_t from = slice * perSlice;
        const size_t to = std::min(runs.size(), from + perSlice);
        m_pool.start([&decodeSlice, &done, from, to] {
            decodeSlice(from, to);
            done.count_down();
        });
    }
    decodeSlice(0, std::min(runs.size(), perSlice));
    done.wait();
}
