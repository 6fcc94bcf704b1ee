#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class QSqlDatabase;

// Changes to day databases outside the writer's flow: closing rows a previous run left open,
// deleting jobs and whole day files. Each works on the caller's connection (or path), on the
// caller's thread, and returns its error text for the caller to show or log; none logs. The
// writer's write lock is not taken: SQLite's file locking arbitrates, and a statement that meets
// a lock fails with SQLite's text.

struct StaleJobRecovery
{
    int closed = 0; // open rows with executions, now closed
    int deletedEmpty = 0; // open rows without executions, deleted
    bool ok = true;
};

// A table that holds rows of a job, with the column holding the job id.
struct JobTableKey
{
    const char* table;
    const char* keyColumn;
};

// The only names deleteJobs puts into a statement, in deletion order (a job's rows before its
// jobs row). "job_results" is not in the day schema; a table a file lacks is skipped.
inline constexpr std::array<JobTableKey, 4> jobTableKeys{ {
    { "job_executions", "jobId" },
    { "result_definitions", "jobId" },
    { "job_results", "job_id" },
    { "jobs", "id" },
} };

// Closes every open row (endTime 0) at the later of its start (nowMs when it has none) and its
// last execution, then deletes those without executions. error may be null.
StaleJobRecovery recoverStaleJobs(QSqlDatabase& db, qint64 nowMs, QString* error);

// Deletes the jobs with all their rows in one transaction: all or none. Refuses, deleting
// nothing, when any of them is still open. An empty list succeeds without looking at db.
bool deleteJobs(QSqlDatabase& db, const QList<int>& ids, QString* error);

// Ids of the open jobs in query order; empty when there are none or the query fails.
QList<int> openJobIds(QSqlDatabase& db);

// True when the file itself was removed; message (may be null) is then set only when companion
// files were left behind. The file the database writer has open is refused, with a message.
bool deleteJobDatabaseFile(const QString& path, QString* message);

// The write-ahead log, shared-memory index and rollback journal SQLite may keep beside path.
QStringList jobDatabaseCompanionFiles(const QString& path);
