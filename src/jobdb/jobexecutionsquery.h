#pragma once

#include "jobdb/inflightchunks.h"
#include "jobdb/resultdefinitioncache.h"
#include "jobs/cjob.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <vector>

class ChunkHandshake;
class QSqlDatabase;

// The executions query of a JobExecutionsLoader: every stored run of one job of one day
// database, as jobs with their results, in chunks its loader's window acknowledges. Lives on the
// loader's worker thread.
class JobExecutionsQuery : public QObject
{
    Q_OBJECT
public:
    static constexpr int kChunkSize = 5000;

    JobExecutionsQuery(std::shared_ptr<ChunkHandshake> handshake,
                       std::shared_ptr<InFlightChunks<QList<CJob>>> inFlight);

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
    struct StoredRun
    {
        qint64 jobNum;
        qint64 ts;
        QString vals;
    };
    static constexpr int kMaxDecodeThreads = 3;
    static constexpr size_t kMinSliceRuns = 256;

    // The number of runs delivered, or -1 after an error was emitted.
    int deliverRuns(QSqlDatabase& db, const QString& dbPath, int jobId, int count,
                    const CJob& baseJob, ResultDefinitions definitions);
    // Fills jobs[i] from runs[i] on several threads; elementCounts[i] is the size of the
    // stored array, -1 when it is no array.
    void decode(const std::vector<StoredRun>& runs, const CJob& baseJob,
                const ResultDefinitions& definitions, CJob* jobs, qsizetype* elementCounts);

    const std::shared_ptr<ChunkHandshake> m_handshake;
    const std::shared_ptr<InFlightChunks<QList<CJob>>> m_inFlight;
    QThreadPool m_pool; // the decoding helpers of this query's thread
};
