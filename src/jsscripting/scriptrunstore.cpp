/*
 * Keeps script runs in one SQLite table through a Qt connection that each store registers under
 * its own name. The constructor opens the file and creates the table; after that, the methods that
 * touch data check m_open first and fetch the connection by name. addRun inserts a row and prunes
 * the oldest ones, while findRun and queryRuns turn rows back into runs through readRunRow.
 * Columns are matched by position, so the SQL constants, the bind calls and readRunRow must change
 * together.
 */
#include "jsscripting/scriptrunstore.h"

#include "diagnostics/logformat.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <log4cplus/logger.h>

#include <atomic>

namespace {

constexpr char kLoggerName[] = "scripting";

// AUTOINCREMENT keeps SQLite from reusing the ids of deleted rows, so an id held elsewhere cannot
// come to mean another run. An existing table is left as it is, so a column added here does not
// reach older files.
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS script_runs ( id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "started_ms INTEGER NOT NULL, duration_ms INTEGER NOT NULL, script_id TEXT NOT NULL, "
      "script_name TEXT NOT NULL, ecu TEXT NOT NULL, kind TEXT NOT NULL, ok INTEGER NOT NULL, "
      "reason TEXT NOT NULL, args TEXT NOT NULL, output TEXT NOT NULL, result_json TEXT NOT NULL, "
      "source TEXT NOT NULL)";
constexpr char kCreateIndex[]
    = "CREATE INDEX IF NOT EXISTS idx_script_runs_started ON script_runs(started_ms)";
// The placeholders are filled by position: the bind calls in addRun must follow this column order.
constexpr char kInsert[]
    = "INSERT INTO script_runs (started_ms, duration_ms, script_id, script_name, ecu, kind, ok, "
      "reason, args, output, result_json, source) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)";
// Keeps the newest rows by start time, the higher id first among equal times.
constexpr char kPrune[] = "DELETE FROM script_runs WHERE id NOT IN (SELECT id FROM script_runs "
                          "ORDER BY started_ms DESC, id DESC LIMIT ?)";
// readRunRow reads these as values 0 to 9, and the full columns as 10 to 12.
constexpr char kListColumns[]
    = "id, started_ms, duration_ms, script_id, script_name, ecu, kind, ok, reason, args";
constexpr char kFullColumns[] = ", output, result_json, source";

// Numbers the connection names across the process, because Qt's addDatabase replaces an existing
// connection of the same name.
std::atomic<int> s_storeCount{ 0 };

// A null QString would be bound as SQL NULL, which the NOT NULL columns refuse.
QString boundText(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

ScriptRunStore::ScriptRunStore(const QString& databasePath, int maxRuns)
    : m_connectionName(QStringLiteral("scriptrunstore_%1").arg(s_storeCount.fetch_add(1)))
    , m_maxRuns(maxRuns)
{
    m_open = open(databasePath);
    if (!m_open) {
        KLOG_WARN(log4cplus::Logger::getInstance(kLoggerName), "ScriptRunStore: cannot open %S: %S",
                  databasePath, m_lastError);
    }
}

ScriptRunStore::~ScriptRunStore()
{
    // When the folder could not be created, open returned before registering a connection, and
    // there is nothing to remove.
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The inner block ends the life of this handle before removeDatabase, which requires that
        // no QSqlDatabase copy of the connection is left.
        QSqlDatabase db = database();
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase ScriptRunStore::database() const
{
    // The false keeps Qt from trying to open a closed connection as a side effect of the lookup.
    return QSqlDatabase::database(m_connectionName, false);
}

bool ScriptRunStore::open(const QString& databasePath)
{
    // SQLite creates a missing database file but not its folder.
    const QString folder = QFileInfo(databasePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_lastError = QStringLiteral("Cannot create the folder %1").arg(folder);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(databasePath);
    if (!db.open()) {
        m_lastError = db.lastError().text();
        return false;
    }
    QSqlQuery create(db);
    // The connection is closed on failure but stays registered until the destructor removes it.
    if (!create.exec(QString::fromLatin1(kCreateTable))) {
        m_lastError = create.lastError().text();
        db.close();
        return false;
    }
    QSqlQuery index(db);
    index.exec(QString::fromLatin1(kCreateIndex)); // only speeds up listing and pruning
    return true;
}

qint64 ScriptRunStore::addRun(const ScriptRun& run)
{
    if (!m_open)
        return 0;
    // Listing and pruning both order by this value, so a run without a valid start time counts as
    // started now.
    const qint64 started = run.started.isValid() ? run.started.toMSecsSinceEpoch()
                                                 : QDateTime::currentMSecsSinceEpoch();
    QSqlQuery insert(database());
    insert.prepare(QString::fromLatin1(kInsert));
    insert.addBindValue(started);
    insert.addBindValue(run.durationMs);
    insert.addBindValue(boundText(run.scriptId));
    insert.addBindValue(boundText(run.scriptName));
    // Upper case here and in queryRuns makes the filter independent of letter case, as SQLite's
    // "=" compares text case-sensitively by default.
    insert.addBindValue(boundText(run.ecu.toUpper()));
    insert.addBindValue(boundText(run.kind));
    insert.addBindValue(run.ok ? 1 : 0);
    insert.addBindValue(boundText(run.reason));
    insert.addBindValue(boundText(run.args));
    insert.addBindValue(boundText(run.output));
    insert.addBindValue(boundText(run.resultJson));
    insert.addBindValue(boundText(run.source));
    if (!insert.exec()) {
        m_lastError = insert.lastError().text();
        return 0;
    }
    const qint64 id = insert.lastInsertId().toLongLong();

    // With m_maxRuns 3 and rows started at 10, 20 and 30, a new run started at 5 is inserted and
    // pruned at once. Its id is still returned but no longer finds a row.
    if (m_maxRuns > 0) {
        QSqlQuery prune(database());
        prune.prepare(QString::fromLatin1(kPrune));
        prune.addBindValue(m_maxRuns);
        prune.exec(); // a failed prune leaves a few rows more until the next insert
    }
    return id;
}

bool ScriptRunStore::findRun(qint64 id, ScriptRun* run) const
{
    if (!m_open)
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT %1%2 FROM script_runs WHERE id = ?")
                      .arg(QLatin1String(kListColumns), QLatin1String(kFullColumns)));
    query.addBindValue(id);
    // A failed query and an unknown id both give false and leave *run untouched. With a null run
    // the call only tests whether the row exists.
    if (!query.exec() || !query.next())
        return false;
    if (run)
        *run = readRunRow(query, true);
    return true;
}

QList<ScriptRun> ScriptRunStore::queryRuns(const ScriptRunFilter& filter)
{
    if (!m_open)
        return {};
    // Fixed pieces only; every value is bound.
    QString sql
        = QStringLiteral("SELECT %1 FROM script_runs WHERE 1=1").arg(QLatin1String(kListColumns));
    // Each value is added together with its "?", which keeps both in the same order, and "1=1"
    // lets every condition start with AND. A filter with ecu "dme" and ok 0 gives "AND ecu = ? AND
    // ok = ?" plus the limit, bound as "DME", 0 and 200.
    QVariantList values;
    if (!filter.ecu.isEmpty()) {
        sql += QLatin1String(" AND ecu = ?");
        values << filter.ecu.toUpper();
    }
    if (!filter.scriptId.isEmpty()) {
        sql += QLatin1String(" AND script_id = ?");
        values << filter.scriptId;
    }
    if (filter.ok == 0 || filter.ok == 1) {
        sql += QLatin1String(" AND ok = ?");
        values << filter.ok;
    }
    sql += QLatin1String(" ORDER BY started_ms DESC, id DESC");
    if (filter.limit > 0) {
        sql += QLatin1String(" LIMIT ?");
        values << filter.limit;
    }

    QSqlQuery query(database());
    // Must be set before the query runs; the rows are read once from first to last, so Qt need not
    // cache them.
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    // The empty list returned here looks like a search without matches. lastError is not cleared
    // by later successes, so an old text in it does not prove that this call failed.
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return {};
    }
    QList<ScriptRun> runs;
    while (query.next())
        runs.append(readRunRow(query, false));
    return runs;
}

bool ScriptRunStore::deleteRun(qint64 id)
{
    if (!m_open)
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM script_runs WHERE id = ?"));
    query.addBindValue(id);
    // A DELETE that matches no row still executes successfully; the row count tells an unknown id
    // from a deleted run.
    return query.exec() && query.numRowsAffected() > 0;
}

// The query must already stand on a row, as after a next() that returned true.
ScriptRun readRunRow(const QSqlQuery& query, bool full)
{
    ScriptRun run;
    run.id = query.value(0).toLongLong();
    // Gives local time, as ScriptRun::started expects.
    run.started = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong());
    run.durationMs = query.value(2).toLongLong();
    run.scriptId = query.value(3).toString();
    run.scriptName = query.value(4).toString();
    run.ecu = query.value(5).toString();
    run.kind = query.value(6).toString();
    run.ok = query.value(7).toInt() != 0;
    run.reason = query.value(8).toString();
    run.args = query.value(9).toString();
    // The list query does not select these columns. In a listed run the three texts are empty
    // whatever the row holds; findRun fetches them.
    if (full) {
        run.output = query.value(10).toString();
        run.resultJson = query.value(11).toString();
        run.source = query.value(12).toString();
    }
    return run;
}
