#pragma once

#include "jobdb/inflightchunks.h"
#include "jobdb/loaderthread.h"
#include "jobs/cjob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ChunkHandshake;
class CsvJobExecutionsQuery;

// Reads a CSV job log on a worker thread of its own and hands its rows over in chunks of 500,
// one job per row carrying the results of every job the row holds. Lives on the GUI thread, which
// acknowledges queryStarted and every chunk with chunkConsumed.
class CsvJobExecutionsLoader : public QObject
{
    Q_OBJECT
public:
    static constexpr int chunkSize = 500;

    explicit CsvJobExecutionsLoader(QObject* parent = nullptr);
    // Stops a running query and waits up to 5 s for the thread, which is never terminated.
    ~CsvJobExecutionsLoader() override;

    void requestQuery(const QString& csvFilePath);
    void requestStop();
    void chunkConsumed();

signals:
    void startQuery(const QString& csvFilePath);
    // baseJob names the log's first job and carries no results.
    void queryStarted(int totalRows, const CJob& baseJob);
    // The receiver owns the chunk: it deletes it, then calls chunkConsumed.
    void chunkReady(QList<CJob>* chunk, int chunkIndex, int totalChunks);
    // Rows that yielded no job, such as rows with the wrong number of fields; sent once before
    // queryFinished when there were any.
    void rowsSkipped(int count);
    // Follows only a successful start; an error ends the query without it.
    void queryFinished(int totalRowsLoaded);
    void error(const QString& message);

private:
    std::shared_ptr<ChunkHandshake> m_handshake;
    std::shared_ptr<InFlightChunks<QList<CJob>>> m_inFlight;
    CsvJobExecutionsQuery* m_query; // owned by m_thread
    LoaderThread m_thread;
};
