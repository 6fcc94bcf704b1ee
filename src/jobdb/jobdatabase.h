#pragma once

#include "jobdb/jobdatabasemaintenance.h"

#include <QDate>
#include <QString>

#include <array>

class QSqlDatabase;

// The day job database: one SQLite file per local calendar day in the current directory, holding
// the tables jobs, result_definitions and job_executions. Every reader and writer of the files
// takes the file name, the connection settings and the schema from here.
namespace JobDatabase {

inline constexpr char kDriver[] = "QSQLITE";

// Run by the writer's set-up connection, in this order; their results are not checked, since a
// setting the file refuses (page_size of an existing file) is harmless.
inline constexpr std::array<const char*, 10> kSetupPragmas{
    "PRAGMA synchronous = NORMAL", "PRAGMA journal_mode = WAL",  "PRAGMA temp_store = MEMORY",
    "PRAGMA cache_size = -16000",  "PRAGMA page_size = 4096",    "PRAGMA foreign_keys = OFF",
    "PRAGMA automatic_index = ON", "PRAGMA busy_timeout = 5000", "PRAGMA wal_autocheckpoint = 1000",
    "PRAGMA mmap_size = 67108864",
};

// Run by the writer loop's connection: a larger memory map (256 MiB) for the bulk inserts.
inline constexpr std::array<const char*, 6> kWriterLoopPragmas{
    "PRAGMA synchronous = NORMAL",      "PRAGMA journal_mode = WAL",
    "PRAGMA temp_store = MEMORY",       "PRAGMA cache_size = -16000",
    "PRAGMA wal_autocheckpoint = 1000", "PRAGMA mmap_size = 268435456",
};

// Run by every connection after its own list (the member connection has none): a connection
// that meets a lock held by another (a deletion from the job history) waits for it instead of
// failing at once.
inline constexpr char kBusyTimeoutPragma[] = "PRAGMA busy_timeout = 5000";

// The schema, statement by statement, in set-up order; the set-up runs the recovery of rows a
// previous run left open before the last one.
inline constexpr std::array<const char*, 7> kSchemaStatements{
    "CREATE TABLE IF NOT EXISTS jobs (id INTEGER PRIMARY KEY AUTOINCREMENT,prgName TEXT,name "
    "TEXT,displayname TEXT,startTime INTEGER,endTime INTEGER,runningTime INTEGER,virtualName "
    "TEXT)",
    "CREATE TABLE IF NOT EXISTS result_definitions (id INTEGER PRIMARY KEY AUTOINCREMENT,jobId "
    "INTEGER NOT NULL,idx INTEGER NOT NULL,name TEXT NOT NULL,unit TEXT,UNIQUE(jobId, "
    "idx),UNIQUE(jobId, name))",
    "CREATE TABLE IF NOT EXISTS job_executions (id INTEGER PRIMARY KEY AUTOINCREMENT,jobId "
    "INTEGER NOT NULL,jobNum INTEGER NOT NULL,ts INTEGER NOT NULL,vals TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_jobs_active ON jobs(prgName, name) WHERE endTime=0",
    "CREATE INDEX IF NOT EXISTS idx_executions_jobid ON job_executions(jobId, jobNum)",
    "CREATE INDEX IF NOT EXISTS idx_definitions_jobid ON result_definitions(jobId)",
    "CREATE INDEX IF NOT EXISTS idx_jobs_startTime ON jobs(startTime)",
};

// Beside the day databases while a writer stores into them; a second instance finds it held.
inline constexpr char kWriterLockFile[] = "jobdb.lock";

// Statements before the recovery of open rows.
inline constexpr int kSchemaStatementsBeforeRecovery = 6;

} // namespace JobDatabase

// "2025_03_07.db" for 7 March 2025: the year unpadded, month and day with two digits.
QString jobDatabaseFileName(const QDate& day);
// The day's file in the current directory, whether or not it exists yet.
QString jobDatabasePath(const QDate& day);

// What the set-up of a day database did, for its caller to log.
struct JobDatabaseSetup
{
    bool schemaOk = false;
    QString schemaError; // the first schema statement that failed; the set-up stopped there
    StaleJobRecovery recovery; // recovery.ok false: recoveryError tells why
    QString recoveryError;
};

// Applies the set-up PRAGMAs, the schema before the recovery, recoverStaleJobs with nowMs, then
// the last index, on the caller's open connection. Running it again on a set-up file changes
// nothing. It logs nothing.
JobDatabaseSetup setUpJobDatabase(QSqlDatabase& db, qint64 nowMs);

void applyJobDatabasePragma(QSqlDatabase& db, const char* pragma);

// Executes each PRAGMA on the connection, ignoring the outcome.
template<size_t N>
void applyJobDatabasePragmas(QSqlDatabase& db, const std::array<const char*, N>& pragmas)
{
    for (const char* pragma : pragmas)
        applyJobDatabasePragma(db, pragma);
}
