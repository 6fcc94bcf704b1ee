/*
 * Starts list scans on a worker thread and passes their results on to the loader's own thread. A
 * request resets the shared handshake and queues the scan; chunks then come back one at a time,
 * each waiting for its acknowledgement. A stop goes straight through the handshake, because the
 * worker's event loop cannot take a queued call while a scan runs.
 */
#include "jobdb/joblistloader.h"

#include "diagnostics/filelogger.h"
#include "jobdb/chunkhandshake.h"
#include "jobdb/joblistscan.h"

namespace {

constexpr char kLoggerName[] = "joblistloader";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

JobListLoader::JobListLoader(QObject* parent)
    : QObject(parent)
    , m_handshake(std::make_shared<ChunkHandshake>())
    , m_inFlight(std::make_shared<InFlightChunks<QList<JobData>>>())
    , m_scan(new JobListScan(m_handshake, m_inFlight))
    , m_thread(m_scan, QStringLiteral("JobListLoader"))
{
    registerJobDataMetaTypes();
    connect(this, &JobListLoader::startScan, m_scan, &JobListScan::executeScan,
            Qt::QueuedConnection);
    connect(m_scan, &JobListScan::scanStarted, this, &JobListLoader::scanStarted);
    connect(m_scan, &JobListScan::dbOpened, this, &JobListLoader::dbOpened);
    connect(m_scan, &JobListScan::jobsChunk, this,
            [this](QList<JobData>* chunk, const QString& dbFile) {
                // Taken out before it is passed on, because from here the receiver owns the chunk.
                m_inFlight->take(chunk);
                emit jobsChunk(chunk, dbFile);
            });
    connect(m_scan, &JobListScan::scanFinished, this, &JobListLoader::scanFinished);
}

JobListLoader::~JobListLoader()
{
    // Disconnected first, so the dying loader gets no further signals; the stop must precede the
    // shutdown, since the thread can only quit once executeScan has returned.
    disconnect(m_scan, nullptr, this, nullptr);
    m_handshake->requestStop();
    m_thread.shutDown(logger(), "JobListLoader: thread did not quit");
}

void JobListLoader::requestScan(const QStringList& dbFiles, int pageSize)
{
    // Reset before the signal, so that it cannot hit the scan this request starts.
    m_handshake->reset();
    emit startScan(dbFiles, pageSize);
}

void JobListLoader::requestStop()
{
    m_handshake->requestStop();
}

void JobListLoader::chunkConsumed()
{
    m_handshake->chunkConsumed();
}
