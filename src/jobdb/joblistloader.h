#pragma once

#include "jobdb/inflightchunks.h"
#include "jobdb/jobdata.h"
#include "jobdb/loaderthread.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ChunkHandshake;
class JobListScan;

// Reads the jobs of day databases on a worker thread of its own and hands them over in chunks
// of a page, newest first, one database after the other; a chunk never mixes databases. Lives
// on the GUI thread, which acknowledges every chunk with chunkConsumed.
class JobListLoader : public QObject
{
    Q_OBJECT
public:
    explicit JobListLoader(QObject* parent = nullptr);
    // Stops a running scan and waits up to 5 s for the thread.
    ~JobListLoader() override;

    // A page size below 1 is 50.
    void requestScan(const QStringList& dbFiles, int pageSize);
    void requestStop();
    void chunkConsumed();

signals:
    void startScan(const QStringList& dbFiles, int pageSize);
    void scanStarted(int totalDbFiles);
    // 0 rows when the database cannot be opened.
    void dbOpened(const QString& dbFile, int rowCount);
    // The receiver owns the chunk: it deletes it, then calls chunkConsumed.
    void jobsChunk(QList<JobData>* chunk, const QString& dbFile);
    void scanFinished(int totalJobsLoaded);

private:
    std::shared_ptr<ChunkHandshake> m_handshake;
    std::shared_ptr<InFlightChunks<QList<JobData>>> m_inFlight;
    JobListScan* m_scan; // owned by m_thread
    LoaderThread m_thread;
};
