#include "jobdb/jobexecutionsquery.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobdb/chunkhandshake.h"
#include "jobdb/jobdatabase.h"
#include "jobdb/jobdbreadconnection.h"
#include "jobdb/jobvaluesdecoder.h"
#include "jobdb/resultdefinitioncache.h"
#include "jobdb/sqlerrortext.h"
#include "platform/freedmemory.h"

#include <QSqlError>
#include <QSqlQuery>

#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <array>
#include <memory>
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
    runQuery(jobId, dbPath);
    // The chunks, the rows and the connection's cache are gone by now (the window frees each
    // chunk before it acknowledges it): what they took goes back to the system.
    releaseFreedMemory();
}

void JobExecutionsQuery::runQuery(int jobId, const QString& dbPath)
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

struct JobExecutionsQuery::RunStream
{
    QSqlQuery& query;
    QSqlDatabase& db;
    const QString& dbPath;
    const int jobId;
    const CJob& baseJob;
    ResultDefinitions definitions;
    bool reloaded = false;
    bool moreRows = true;
    int invalid = 0;
    std::vector<StoredRun> runs = {};
    std::vector<qsizetype> elementCounts = {};
    // One decoder per helper at a time for the whole query: what it keeps from row to row
    // (the element list, the texts of repeated reals) carries over from slice to slice.
    QMutex decodersMutex = {};
    std::vector<std::unique_ptr<JobValuesDecoder>> idleDecoders = {};

    std::unique_ptr<JobValuesDecoder> takeDecoder()
    {
        const QMutexLocker locker(&decodersMutex);
        if (idleDecoders.empty())
            return std::make_unique<JobValuesDecoder>(definitions);
        std::unique_ptr<JobValuesDecoder> decoder = std::move(idleDecoders.back());
        idleDecoders.pop_back();
        return decoder;
    }
    void returnDecoder(std::unique_ptr<JobValuesDecoder> decoder)
    {
        const QMutexLocker locker(&decodersMutex);
        idleDecoders.push_back(std::move(decoder));
    }
    // Slices started and not yet waited for. Waiting on the pool itself would also end its
    // threads, and every chunk would start them again.
    int startedSlices = 0;
    QSemaphore finishedSlices{ 0 };

    void waitForSlices()
    {
        finishedSlices.acquire(startedSlices);
        startedSlices = 0;
    }
    // Only while no slice is being decoded.
    void replaceDefinitions(const ResultDefinitions& again)
    {
        definitions = again;
        for (const std::unique_ptr<JobValuesDecoder>& decoder : idleDecoders)
            decoder->setDefinitions(definitions);
    }
};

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
    RunStream stream{ query, db, dbPath, jobId, baseJob, std::move(definitions) };
    stream.runs.resize(kChunkSize);
    stream.elementCounts.resize(kChunkSize);
    const int totalChunks = (count + kChunkSize - 1) / kChunkSize;
    int chunkIndex = 0;
    int total = 0;
    // At most one chunk waits for the window at any time; the next is read meanwhile.
    bool awaiting = false;
    while (!m_handshake->isStopped()) {
        std::unique_ptr<QList<CJob>> chunk = nextChunk(stream);
        if (awaiting) {
            m_handshake->waitForChunkConsumed();
            awaiting = false;
        }
        if (chunk->isEmpty() || m_handshake->isStopped())
            break;
        total += int(chunk->size());
        m_inFlight->add(chunk.get());
        emit chunkReady(chunk.release(), chunkIndex++, totalChunks);
        awaiting = true;
    }
    if (awaiting)
        m_handshake->waitForChunkConsumed();
    if (stream.invalid > kLoggedInvalidRows)
        KLOG_WARN(logger(), "JobExecutionsLoader: %d rows of jobId %d were not JSON arrays",
                  stream.invalid, jobId);
    return total;
}

std::unique_ptr<QList<CJob>> JobExecutionsQuery::nextChunk(RunStream& stream)
{
    auto chunk = std::make_unique<QList<CJob>>();
    chunk->reserve(kChunkSize);
    // Rows that are no array do not count towards the chunk: read on until it is full.
    while (stream.moreRows && chunk->size() < kChunkSize && !m_handshake->isStopped()) {
        const qsizetype first = chunk->size();
        const qsizetype wanted = kChunkSize - first;
        chunk->resize(first + wanted);
        CJob* jobs = chunk->data() + first;
        const qsizetype read = readAndDecode(stream, jobs, wanted);
        qsizetype kept = first;
        for (qsizetype i = 0; i < read; ++i) {
            if (stream.elementCounts[size_t(i)] < 0) {
                if (++stream.invalid <= kLoggedInvalidRows)
                    KLOG_WARN(logger(), "Invalid JSON for jobNum %lld",
                              stream.runs[size_t(i)].jobNum);
                continue;
            }
            if (kept != first + i)
                (*chunk)[kept] = std::move(jobs[i]);
            ++kept;
        }
        chunk->resize(kept);
    }
    return chunk;
}

qsizetype JobExecutionsQuery::readAndDecode(RunStream& stream, CJob* jobs, qsizetype wanted)
{
    size_t read = 0;
    size_t decoded = 0;
    while (read < size_t(wanted) && (stream.moreRows = stream.query.next())) {
        StoredRun& run = stream.runs[read++];
        run.jobNum = stream.query.value(0).toLongLong();
        run.ts = stream.query.value(1).toLongLong();
        run.vals = stream.query.value(2).toString();
        if (read - decoded == size_t(kSliceRuns)) {
            startDecoding(stream, jobs, decoded, read);
            decoded = read;
        }
    }
    if (read > decoded)
        startDecoding(stream, jobs, decoded, read);
    stream.waitForSlices();
    if (read == 0)
        return 0;
    // The writer adds definitions as new results appear; a cached list may predate them.
    const auto counts = stream.elementCounts.cbegin();
    const qsizetype longest = *std::max_element(counts, counts + qsizetype(read));
    if (!stream.reloaded && longest > stream.definitions.size()) {
        stream.reloaded = true;
        const ResultDefinitions again
            = ResultDefinitionCache::instance().reload(stream.db, stream.dbPath, stream.jobId);
        if (again.size() > stream.definitions.size()) {
            stream.replaceDefinitions(again);
            for (size_t from = 0; from < read; from += kSliceRuns)
                startDecoding(stream, jobs, from, std::min(read, from + kSliceRuns));
            stream.waitForSlices();
        }
    }
    return qsizetype(read);
}

void JobExecutionsQuery::startDecoding(RunStream& stream, CJob* jobs, size_t from, size_t to)
{
    // Decoding is most of a query's time: it runs on the pool while this thread reads on.
    ++stream.startedSlices;
    m_pool.start([&stream, jobs, from, to] {
        std::unique_ptr<JobValuesDecoder> decoder = stream.takeDecoder();
        for (size_t i = from; i < to; ++i) {
            qsizetype& elements = stream.elementCounts[i];
            if (!decoder->parse(stream.runs[i].vals)) {
                elements = -1;
                continue;
            }
            elements = decoder->elementCount();
            CJob& job = jobs[i];
            job = stream.baseJob;
            job.endTime = stream.runs[i].ts;
            job.results.reserve(
                size_t(std::min(decoder->elementCount(), decoder->definitionCount())));
            decoder->appendResults(job.results);
        }
        stream.returnDecoder(std::move(decoder));
        stream.finishedSlices.release();
    });
}
