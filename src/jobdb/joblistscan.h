#pragma once

#include "jobdb/inflightchunks.h"
#include "jobdb/jobdata.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ChunkHandshake;

// The job list scan of a JobListLoader: every job of a list of day databases, newest first, in
// chunks of a page that its loader's window acknowledges. Lives on the loader's worker thread.
class JobListScan : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultPageSize = 50;

    JobListScan(std::shared_ptr<ChunkHandshake> handshake,
                std::shared_ptr<InFlightChunks<QList<JobData>>> inFlight);

public slots:
    void executeScan(const QStringList& dbFiles, int pageSize);

signals:
    void scanStarted(int totalDbFiles);
    void dbOpened(const QString& dbFile, int rowCount);
    // The receiver owns the chunk.
    void jobsChunk(QList<JobData>* chunk, const QString& dbFile);
    void scanFinished(int totalJobsLoaded);

private:
    // The rows of one database; the number accepted.
    int scanDatabase(const QString& path, int pageSize);
    // Hands the chunk over and waits until it is taken or the scan is stopped.
    void deliver(QList<JobData>* chunk, const QString& path);

    const std::shared_ptr<ChunkHandshake> m_handshake;
    const std::shared_ptr<InFlightChunks<QList<JobData>>> m_inFlight;
};
