/*
 * Keeps one SQLite connection per path and runs counts and job deletions through it. A deletion
 * finds or opens the connection, closes stale rows if the writer does not have the file open, then
 * deletes. Counting uses only a connection that an earlier deletion left in the map. Qt's registry
 * holds each connection by name beside the map, so closing one means dropping the map's handle
 * before removing the name.
 */
#include "jobdb/jobhistoryconnections.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobdb/jobdatabasemaintenance.h"
#include "jobdb/openjobdatabase.h"
#include "jobdb/sqlerrortext.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace {

constexpr char kLoggerName[] = "jobhistory";
constexpr auto logger = &fileLogger<kLoggerName>;

// The writer commits every 250 ms or less; a deletion in today's file waits for it. Deletions
// run beside the window, which shows them busy, so a lock held longer is waited out too.
constexpr char kBusyTimeout[] = "PRAGMA busy_timeout = 30000";

qint64 systemNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

JobHistoryConnections::JobHistoryConnections(Clock clock)
    : m_clock(clock ? clock : &systemNow)
{
}

JobHistoryConnections::~JobHistoryConnections()
{
    const QStringList paths = m_connections.keys();
    // The keys are a copy, so the paths outlive the clearing of the map and serve the second pass
    // below.
    for (const QString& path : paths) {
        QSqlDatabase& db = m_connections[path];
        if (db.isOpen()) {
            // The name is read first because the empty handle assigned below no longer knows it.
            const QString name = db.connectionName();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            KLOG_DEBUG(logger(), "Closed database connection: %s", name);
        }
    }
    m_connections.clear();
    // Connections that were not open were skipped above; their handles went with the map, so their
    // names can be removed now.
    for (const QString& path : paths)
        if (QSqlDatabase::contains(connectionName(path)))
            QSqlDatabase::removeDatabase(connectionName(path));
}

QString JobHistoryConnections::connectionName(const QString& path)
{
    // The path is used as spelt: "days/1.db" gives "jobhistory_days/1.db", and another spelling of
    // the same file gets a connection of its own.
    return QStringLiteral("jobhistory_%1").arg(path);
}

int JobHistoryConnections::executionsCount(const QString& path, int jobId)
{
    auto it = m_connections.find(path);
    if (it == m_connections.end())
        return -1;
    QSqlQuery query(*it);
    if (!query.prepare(QStringLiteral("SELECT COUNT(*) FROM job_executions WHERE jobId = ?")))
        return -1;
    query.addBindValue(qint32(jobId));
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

bool JobHistoryConnections::deleteJobsInDatabase(const QString& path, const QList<int>& ids,
                                                 QString* error)
{
    if (ids.isEmpty())
        return true;
    auto it = m_connections.find(path);
    if (it == m_connections.end()) {
        const QString name = connectionName(path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            if (error)
                *error = sqlErrorText(db.lastError());
            // The local handle must go before the name is removed, or Qt reports the connection as
            // still in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return false;
        }
        // The timeout belongs to the connection, so setting it once at opening covers later
        // deletions too. If this fails, the deletion still goes ahead.
        QSqlQuery pragma(db);
        if (!pragma.exec(QString::fromLatin1(kBusyTimeout)))
            KLOG_WARN(logger(), "%s failed on %s: %s", kBusyTimeout, path,
                      sqlErrorText(pragma.lastError()));
        it = m_connections.insert(path, db);
    }
    // This must come before deleteJobs, which refuses open jobs: a row started at 1000 with its
    // last execution at 5000 is closed at 5000 and can then be deleted. In the writer's own file
    // an open row may be a job still running, so it is left alone.
    if (!isOpenJobDatabase(path)) {
        QString recoveryError;
        const StaleJobRecovery recovery = recoverStaleJobs(*it, m_clock(), &recoveryError);
        if (!recovery.ok) {
            if (error)
                *error = recoveryError;
            return false;
        }
        if (recovery.closed + recovery.deletedEmpty > 0)
            KLOG_INFO(logger(), "closed %d and removed %d stale job(s) in %s", recovery.closed,
                      recovery.deletedEmpty, path);
    }
    return deleteJobs(*it, ids, error);
}

void JobHistoryConnections::releaseDatabase(const QString& path)
{
    auto it = m_connections.find(path);
    if (it != m_connections.end()) {
        it->close();
        // Erasing drops the map's handle, which has to happen before the name is removed below.
        m_connections.erase(it);
    }
    const QString name = connectionName(path);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}
