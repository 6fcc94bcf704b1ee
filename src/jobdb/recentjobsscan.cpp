/*
 * Walks the databases in the given order and gathers rows into one list, with one set of keys
 * shared by all files. The first row met for a key wins, so the caller has to pass the newest file
 * first for that row to be the latest run. A file that cannot be opened or queried is logged and
 * skipped, and the list is emitted once at the end, even when empty.
 */
#include "jobdb/recentjobsscan.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobdb/jobdbreadconnection.h"
#include "jobdb/joblisttexts.h"
#include "jobdb/sqlerrortext.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>

namespace {

constexpr char kLoggerName[] = "recentjobs";
constexpr auto logger = &fileLogger<kLoggerName>;

// Adds the distinct jobs of one open database until rows holds maxRows.
void collectRecent(QSqlDatabase& db, const QString& path, int maxRows, QList<JobData>& rows,
                   QSet<QString>& keys)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool ok = query.prepare(QStringLiteral(
        "SELECT id, prgName, name, displayname, startTime, endTime,        runningTime, "
        "virtualName FROM jobs ORDER BY startTime DESC LIMIT ?"));
    if (ok) {
        query.addBindValue(maxRows);
        ok = query.exec();
    }
    if (!ok) {
        KLOG_WARN(logger(), "query failed on %S: %S", path, sqlErrorText(query.lastError()));
        return;
    }
    const QString fileName = QFileInfo(path).fileName();
    while (rows.size() < maxRows && query.next()) {
        JobData row;
        row.prgName = query.value(1).toString();
        row.name = query.value(2).toString();
        row.virtualName = query.value(7).toString();
        // The key needs only the three name fields, so a duplicate is dropped before the remaining
        // columns are converted.
        const QString key = recentJobKey(row);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        row.id = query.value(0).toInt();
        row.displayName = query.value(3).toString();
        const qint64 start = query.value(4).toLongLong();
        const qint64 end = query.value(5).toLongLong();
        // Unlike the job list, a stored start of 0 is the epoch here.
        row.startTime = jobDataTime(start, false);
        row.endTime = jobDataTime(end, true);
        // Without an end the duration is that of 0; a start of 1000 and an end of 3500 give 2500.
        row.durationText = formatDuration(end > 0 ? end - start : 0);
        row.dbFile = fileName;
        rows.append(std::move(row));
    }
}

} // namespace

RecentJobsScan::RecentJobsScan(std::shared_ptr<const std::atomic_bool> stop)
    : m_stop(std::move(stop))
{
}

void RecentJobsScan::executeScan(const QStringList& dbFiles, int maxRows)
{
    QList<JobData> rows;
    QSet<QString> keys;
    for (const QString& path : dbFiles) {
        // A stop leaves the loop between two files; the rows found so far are still emitted.
        if (rows.size() >= maxRows || m_stop->load())
            break;
        // Qt keeps connections by name, so path and thread number keep concurrent readers of a
        // file apart.
        JobDbReadConnection connection(
            QStringLiteral("recentjobs_%1_%2").arg(path, JobDbReadConnection::threadNumber()),
            path);
        if (!connection.isOpen()) {
            KLOG_WARN(logger(), "cannot open %S: %S", path, connection.openError());
            continue;
        }
        collectRecent(connection.db(), path, maxRows, rows, keys);
    }
    KLOG_INFO(logger(), "recent jobs: %d distinct from %d database(s)", rows.size(),
              dbFiles.size());
    emit loaded(rows);
}
