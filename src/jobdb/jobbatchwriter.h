#pragma once

#include "jobdb/jobbinding.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <log4cplus/logger.h>

#include <functional>
#include <memory>
#include <vector>

class QSqlDatabase;
class QSqlQuery;

// Stores batches of finished runs in a day file, one transaction per batch and all or nothing:
// when any statement fails the batch is rolled back, the result names it added are forgotten and
// the run numbers it used are given back, so the same batch can be written again. Used by the
// writer loop on its pool thread, with the loop's own connection; the caller holds the write
// lock around write().
class JobBatchWriter
{
public:
    // The ordered result names of each job row met so far; a name's position is its idx.
    using KnownColumns = QHash<qint64, QList<QByteArray>>;
    // Finds the row of a run that was queued without one.
    using RowResolver = std::function<JobBinding(const CJob&)>;

    // A run may end up to this long before the row it is stored in was opened.
    static constexpr qint64 kEarlySampleMs = 1000;

    struct Outcome
    {
        bool ok = false;
        QString error; // the statement that failed, with the driver's text
        int stored = 0;
        int dropped = 0; // runs without a row to take them
    };

    JobBatchWriter(QSqlDatabase& db, KnownColumns& knownColumns, quint32& jobNumCounter,
                   RowResolver resolve, const log4cplus::Logger& logger);
    ~JobBatchWriter();

    Outcome write(const QList<QueuedSample>& batch);

private:
    // The row's names, read from the file when the row is met for the first time, so that runs of
    // a row opened by an earlier program keep its definitions.
    QList<QByteArray>* columnsOf(qint64 jobId, QString* error);
    struct ExecutionRow
    {
        qint64 jobId;
        quint32 jobNum;
        qint64 ts;
        QString vals;
    };

    Outcome writeStatements(const QList<QueuedSample>& batch);
    bool insertExecutions(QString* error);
    // Forgets the names the failed batch added and gives back its run numbers.
    void undo();

    QSqlDatabase& m_db;
    KnownColumns& m_knownColumns;
    quint32& m_jobNumCounter;
    RowResolver m_resolve;
    const log4cplus::Logger& m_logger;

    std::vector<ExecutionRow> m_rows; // the batch's executions, kept for the capacity
    std::unique_ptr<QSqlQuery> m_groupInsert;
    std::unique_ptr<QSqlQuery> m_rowInsert;

    // Undo state of the batch being written.
    QHash<qint64, qsizetype> m_lengthBefore;
    quint32 m_jobNumBefore = 0;
};
