/*
 * Links the caller's thread with a query object on a worker thread. A request resets the shared
 * handshake and queues startQuery; the worker's signals come back queued and are passed on. Stop
 * and acknowledgement go straight to the handshake, because the worker's event loop is busy while
 * a query runs.
 */
#include "jobdb/jobexecutionsloader.h"

#include "diagnostics/filelogger.h"
#include "jobdb/chunkhandshake.h"
#include "jobdb/jobexecutionsquery.h"
#include "jobs/jobmetatypes.h"

namespace {

constexpr char kLoggerName[] = "jobexecutionsloader";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

static_assert(JobExecutionsLoader::chunkSize == JobExecutionsQuery::kChunkSize);

JobExecutionsLoader::JobExecutionsLoader(QObject* parent)
    : QObject(parent)
    , m_handshake(std::make_shared<ChunkHandshake>())
    , m_inFlight(std::make_shared<InFlightChunks<QList<CJob>>>())
    , m_query(new JobExecutionsQuery(m_handshake, m_inFlight))
    , m_thread(m_query, QStringLiteral("JobExecutionsLoader"))
{
    // Signals queued between threads can carry CJob and chunk pointers only once their types are
    // registered.
    registerJobMetaTypes();
    connect(this, &JobExecutionsLoader::startQuery, m_query, &JobExecutionsQuery::executeQuery);
    connect(m_query, &JobExecutionsQuery::queryStarted, this, &JobExecutionsLoader::queryStarted);
    connect(m_query, &JobExecutionsQuery::chunkReady, this,
            [this](QList<CJob>* chunk, int chunkIndex, int totalChunks) {
                // The query added the chunk before emitting it; taking it out first leaves the
                // receiver as sole owner.
                m_inFlight->take(chunk);
                emit chunkReady(chunk, chunkIndex, totalChunks);
            });
    connect(m_query, &JobExecutionsQuery::queryFinished, this, &JobExecutionsLoader::queryFinished);
    connect(m_query, &JobExecutionsQuery::error, this, &JobExecutionsLoader::error);
}

JobExecutionsLoader::~JobExecutionsLoader()
{
    disconnect(m_query, nullptr, this, nullptr);
    // The stop must precede shutDown: the thread cannot quit until executeQuery returns.
    m_handshake->requestStop();
    m_thread.shutDown(logger(), "JobExecutionsLoader: thread did not quit");
}

void JobExecutionsLoader::requestQuery(int jobId, const QString& dbPath)
{
    m_handshake->reset();
    emit startQuery(jobId, dbPath);
}

void JobExecutionsLoader::requestStop()
{
    m_handshake->requestStop();
}

void JobExecutionsLoader::chunkConsumed()
{
    m_handshake->chunkConsumed();
}
