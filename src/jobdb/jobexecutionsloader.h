#pragma once

#include "jobdb/inflightchunks.h"
#include "jobdb/loaderthread.h"
#include "jobs/cjob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ChunkHandshake;
class JobExecutionsQuery;

// Reads every stored run of one job of a day database on a worker thread of its own and hands
// the runs over as jobs in chunks of 5000. Lives on the GUI thread, which acknowledges
// queryStarted and every chunk with chunkConsumed. Result definitions come from the
// process-wide ResultDefinitionCache.
class JobExecutionsLoader : public QObject
{
    Q_OBJECT
public:
    static constexpr int chunkSize = 5000;

    explicit JobExecutionsLoader(QObject* parent = nullptr);
    // Stops a running query and waits up to 5 s for the thread.
    ~JobExecutionsLoader() override;

    void requestQuery(int jobId, const QString& dbPath);
    void requestStop();
    void chunkConsumed();

signals:
    void startQuery(int jobId, const QString& dbPath);
    // baseJob carries the row's start time in its end-time field and no results.
    void queryStarted(int totalRows, const CJob& baseJob);
    // The receiver owns the chunk: it deletes it, then calls chunkConsumed.
    void chunkReady(QList<CJob>* chunk, int chunkIndex, int totalChunks);
    // Follows only a successful start; an error ends the query without it.
    void queryFinished(int totalRowsLoaded);
    void error(const QString& message);

private:
    std::shared_ptr<ChunkHandshake> m_handshake;
    std::shared_ptr<InFlightChunks<QList<CJob>>> m_inFlight;
    JobExecutionsQuery* m_query; // owned by m_thread
    LoaderThread m_thread;
};
