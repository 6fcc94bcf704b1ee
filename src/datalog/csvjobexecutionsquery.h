#pragma once

#include "jobdb/inflightchunks.h"
#include "jobs/cjob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ChunkHandshake;
class PlayBack;

// The query of a CsvJobExecutionsLoader: every row of one CSV job log through a PlayBack, in
// chunks its loader's window acknowledges. Lives on the loader's worker thread.
class CsvJobExecutionsQuery : public QObject
{
    Q_OBJECT
public:
    static constexpr int kChunkSize = 500;

    CsvJobExecutionsQuery(std::shared_ptr<ChunkHandshake> handshake,
                          std::shared_ptr<InFlightChunks<QList<CJob>>> inFlight);

    // The job a query starts with: the job of the lowest column, or for a log without columns
    // ECU "CSV" and the file's base name.
    static CJob baseJob(PlayBack& playBack, const QString& csvFilePath);
    // The row's jobs as one: the first job with the results of the others after its own.
    static CJob merged(QList<CJob>& jobs);

public slots:
    void executeQuery(const QString& csvFilePath);

signals:
    void queryStarted(int totalRows, const CJob& baseJob);
    void chunkReady(QList<CJob>* chunk, int chunkIndex, int totalChunks);
    void rowsSkipped(int count);
    void queryFinished(int totalRowsLoaded);
    void error(const QString& message);

private:
    // The number of rows delivered.
    int deliverRows(PlayBack& playBack, int rowCount, int* skipped);

    const std::shared_ptr<ChunkHandshake> m_handshake;
    const std::shared_ptr<InFlightChunks<QList<CJob>>> m_inFlight;
};
