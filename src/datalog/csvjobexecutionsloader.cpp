/*
 * Relays requests to a CsvJobExecutionsQuery on the worker thread and its signals back to the
 * owner. A request travels as the startQuery signal, while stop and acknowledgement go straight to
 * the shared handshake: the worker is busy inside executeQuery then and would not get to a queued
 * call.
 */
#include "datalog/csvjobexecutionsloader.h"

#include "datalog/csvjobexecutionsquery.h"
#include "diagnostics/filelogger.h"
#include "jobdb/chunkhandshake.h"
#include "jobs/jobmetatypes.h"
#include "translation/translationmgr.h"

namespace {

constexpr char kLoggerName[] = "csvjobexecutionsloader";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

// The chunk size is declared in both classes; the build fails when the two drift apart.
static_assert(CsvJobExecutionsLoader::chunkSize == CsvJobExecutionsQuery::kChunkSize);

CsvJobExecutionsLoader::CsvJobExecutionsLoader(QObject* parent)
    : QObject(parent)
    , m_handshake(std::make_shared<ChunkHandshake>())
    , m_inFlight(std::make_shared<InFlightChunks<QList<CJob>>>())
    , m_query(new CsvJobExecutionsQuery(m_handshake, m_inFlight))
    , m_thread(m_query, QStringLiteral("CsvJobExecutionsLoader"))
{
    registerJobMetaTypes();
    // The worker's playback reads the catalogue, which must not first be made on that thread.
    TranslationMgr::instance();
    connect(this, &CsvJobExecutionsLoader::startQuery, m_query,
            &CsvJobExecutionsQuery::executeQuery);
    connect(m_query, &CsvJobExecutionsQuery::queryStarted, this,
            &CsvJobExecutionsLoader::queryStarted);
    connect(m_query, &CsvJobExecutionsQuery::chunkReady, this,
            [this](QList<CJob>* chunk, int chunkIndex, int totalChunks) {
                // Taken off the in-flight record before the relay, because from here on the
                // receiver owns the chunk.
                m_inFlight->take(chunk);
                emit chunkReady(chunk, chunkIndex, totalChunks);
            });
    connect(m_query, &CsvJobExecutionsQuery::rowsSkipped, this,
            &CsvJobExecutionsLoader::rowsSkipped);
    connect(m_query, &CsvJobExecutionsQuery::queryFinished, this,
            &CsvJobExecutionsLoader::queryFinished);
    connect(m_query, &CsvJobExecutionsQuery::error, this, &CsvJobExecutionsLoader::error);
}

CsvJobExecutionsLoader::~CsvJobExecutionsLoader()
{
    // Disconnected first, so that no late signal reaches an object being destroyed. The stop must
    // precede the shutdown, or a query waiting for an acknowledgement would hold the thread.
    disconnect(m_query, nullptr, this, nullptr);
    m_handshake->requestStop();
    m_thread.shutDown(logger(), "CsvJobExecutionsLoader: thread did not quit");
}

void CsvJobExecutionsLoader::requestQuery(const QString& csvFilePath)
{
    // Must come before the emit: afterwards the worker could already be using the handshake.
    m_handshake->reset();
    emit startQuery(csvFilePath);
}

void CsvJobExecutionsLoader::requestStop()
{
    m_handshake->requestStop();
}

void CsvJobExecutionsLoader::chunkConsumed()
{
    m_handshake->chunkConsumed();
}
