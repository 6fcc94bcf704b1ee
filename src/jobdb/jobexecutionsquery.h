#pragma once

#include "jobs/cjob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ChunkHandshake;
class JobDbReadConnection;
class JobValuesDecoder;
class QSqlDatabase;

// The executions query of a JobExecutionsLoader: every stored run of one job of one day
// database, as jobs with their results, in chunks its loader's window acknowledges. Lives on the
// loader's worker thread.
class JobExecutionsQuery : public QObject
{
    Q_OBJECT
public:
    static constexpr int kChunkSize = 5000;

    explicit JobExecutionsQuery(std::shared_ptr<ChunkHandshake> handshake);

public slots:
    void executeQuery(int jobId, const QString& dbPath);

signals:
    // The receiver calls chunkConsumed once it has handled it.
    void queryStarted(int totalRows, const CJob& baseJob);
    // The receiver owns the chunk.
    void chunkReady(QList<CJob>* chunk, int chunkIndex, int totalChunks);
    void queryFinished(int totalRowsLoaded);
    void error(const QString& message);

private:
    // The number of runs delivered, or -1 after an error was emitted.
    int deliverRuns(QSqlDatabase& db, const QString& dbPath, int jobId, int count,
                    const CJob& baseJob, JobValuesDecoder& decoder);

    const std::shared_ptr<ChunkHandshake> m_handshake;
};
