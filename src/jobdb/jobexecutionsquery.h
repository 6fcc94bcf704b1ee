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
        qint64 jobNum = 0;
        qint64 ts = 0;
        QString vals;
    };
    // The statement's rows as they become chunks, and what decoding them learnt so far.
    struct RunStream;
    static constexpr int kMaxDecodeThreads = 3;
    // Rows are decoded in slices of this many while the next are still being read.
    static constexpr int kSliceRuns = 256;

    void runQuery(int jobId, const QString& dbPath);
    // The number of runs delivered, or -1 after an error was emitted.
    int deliverRuns(QSqlDatabase& db, const QString& dbPath, int jobId, int count,
                    const CJob& baseJob, ResultDefinitions definitions);
    // The next chunk: full unless the rows ran out or a stop came. Reads while the window may
    // still be working on the chunk before it.
    std::unique_ptr<QList<CJob>> nextChunk(RunStream& stream);
    // Reads up to wanted rows into jobs; returns how many were read.
    qsizetype readAndDecode(RunStream& stream, CJob* jobs, qsizetype wanted);
    // Fills jobs[i] from runs[i] for i in [from, to) on a pool thread; elementCounts[i] becomes
    // the size of the stored array, -1 when it is no array.
    void startDecoding(RunStream& stream, CJob* jobs, size_t from, size_t to);
    const std::shared_ptr<ChunkHandshake> m_handshake;
    const std::shared_ptr<InFlightChunks<QList<CJob>>> m_inFlight;
    QThreadPool m_pool; // the decoding helpers of this query's thread
};
