#pragma once

#include "jsscripting/scriptrun.h"

#include <QList>
#include <QString>

class QSqlDatabase;
class QSqlQuery;

// What queryRuns lists. Empty texts and an ok other than 0 or 1 match every run.
struct ScriptRunFilter
{
    QString ecu; // any letter case
    QString scriptId; // exact
    int ok = -1; // 1: successful runs only, 0: failed runs only
    int limit = 200; // 0 or less: every run
};

// The history of recorded script runs: one SQLite file, one row per run, at most maxRuns of
// the newest runs (0 or less keeps all). Opened by the constructor; a store that failed to open
// answers every call with 0, false or an empty list and says why in lastError. Not thread-safe:
// it and its database connection stay on the thread that built it (the GUI thread).
class ScriptRunStore
{
public:
    ScriptRunStore(const QString& databasePath, int maxRuns);
    ~ScriptRunStore();
    ScriptRunStore(const ScriptRunStore&) = delete;
    ScriptRunStore& operator=(const ScriptRunStore&) = delete;

    bool isOpen() const { return m_open; }
    // Of the last failure of construction, addRun or queryRuns.
    QString lastError() const { return m_lastError; }
    // "scriptrunstore_" and the number of stores built before this one in the process.
    QString connectionName() const { return m_connectionName; }
    int maxRuns() const { return m_maxRuns; }

    // The new row's id, 0 on failure. Rows beyond maxRuns, the earliest started first, go at
    // once, which may be the new row itself.
    qint64 addRun(const ScriptRun& run);
    // Every column, output, result and source included.
    bool findRun(qint64 id, ScriptRun* run = nullptr) const;
    // Newest first (by start, then id), without output, result and source.
    QList<ScriptRun> queryRuns(const ScriptRunFilter& filter = {});
    bool deleteRun(qint64 id);

private:
    QSqlDatabase database() const;
    bool open(const QString& databasePath);

    QString m_connectionName;
    int m_maxRuns = 0;
    bool m_open = false;
    QString m_lastError;
};

// The run of the query's current row over the store's column list: id, started_ms, duration_ms,
// script_id, script_name, ecu, kind, ok, reason, args, and when full, output, result_json and
// source.
ScriptRun readRunRow(const QSqlQuery& query, bool full);
