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
class QSqlError;
class QSqlQuery;

// Stores batches of finished runs in a day file, one transaction per batch. write() is all or
// nothing: when any statement fails the batch is rolled back, the result names and units it
// added are forgotten and the run numbers it used are given back, so the same batch can be
// written again. writeEach() gives every run a savepoint of its own, so a run that fails costs
// only itself. Used by the writer loop on its pool thread, with the loop's own connection; the
// caller holds the write lock around both.
class JobBatchWriter
{
public:
    // The result names of a job row met so far, in idx order, and which of them are stored
    // without a unit: a later run that brings the unit fills it in once.
    struct RowColumns
    {
        QList<QByteArray> names;
        QList<bool> withoutUnit;
        qsizetype withoutUnitCount = 0;
    };
    using KnownColumns = QHash<qint64, RowColumns>;
    // Finds the row of a run that was queued without one.
    using RowResolver = std::function<JobBinding(const CJob&)>;

    // A run may end up to this long before the row it is stored in was opened.
    static constexpr qint64 kEarlySampleMs = 1000;
    // writeEach() names this many dropped runs in the log, then only counts them.
    static constexpr int kLoggedDrops = 10;

    struct Outcome
    {
        bool ok = false;
        // The file is locked by another connection: nothing is wrong with the runs themselves.
        bool busy = false;
        QString error; // the statement that failed, with the driver's text
        int stored = 0;
        int dropped = 0; // runs without a row to take them; in writeEach() also failing runs
    };

    JobBatchWriter(QSqlDatabase& db, KnownColumns& knownColumns, quint32& jobNumCounter,
                   RowResolver resolve, const log4cplus::Logger& logger);
    ~JobBatchWriter();

    Outcome write(const QList<QueuedSample>& batch);
    Outcome writeEach(const QList<QueuedSample>& batch);

private:
    enum class RunStep { Stored, Dropped, Failed };
    struct Failure
    {
        QString error;
        bool busy = false;
        void set(const QString& what, const QSqlError& sqlError);
    };
    struct ExecutionRow
    {
        qint64 jobId;
        quint32 jobNum;
        qint64 ts;
        QString vals;
    };
    // One change to m_knownColumns, for taking it back.
    struct UndoStep
    {
        qint64 jobId;
        qsizetype namesBefore; // -1: a unit was filled in at unitFilled
        qsizetype unitFilled;
    };

    bool begin(Outcome& outcome);
    // Commits when the outcome is ok; otherwise, or when the commit fails, rolls back and takes
    // every change of the batch back.
    void finish(Outcome& outcome);
    bool prepareStatements(Failure& failure);
    // Binds the run to its row, stores the names and units it brings and appends its execution
    // to m_rows.
    RunStep prepareRun(const QueuedSample& sample, quint32 jobNum, Failure& failure);
    // The row's names, read from the file when the row is met for the first time, so that runs of
    // a row opened by an earlier program keep its definitions.
    RowColumns* columnsOf(qint64 jobId, Failure& failure);
    bool addDefinitions(qint64 jobId, RowColumns& row, const CJob& job, Failure& failure);
    bool fillMissingUnits(qint64 jobId, RowColumns& row, const CJob& job, Failure& failure);
    bool insertExecutions(Failure& failure);
    bool exec(const QString& statement, Failure& failure);
    void undoTo(size_t mark);

    QSqlDatabase& m_db;
    KnownColumns& m_knownColumns;
    quint32& m_jobNumCounter;
    RowResolver m_resolve;
    const log4cplus::Logger& m_logger;

    std::vector<ExecutionRow> m_rows; // the batch's executions, kept for the capacity
    std::unique_ptr<QSqlQuery> m_groupInsert;
    std::unique_ptr<QSqlQuery> m_rowInsert;
    std::unique_ptr<QSqlQuery> m_definitionInsert;
    std::unique_ptr<QSqlQuery> m_unitUpdate;

    // Undo state of the batch being written.
    std::vector<UndoStep> m_undo;
    quint32 m_jobNumBefore = 0;
};
