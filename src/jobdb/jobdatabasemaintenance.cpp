/*
 * Closes or deletes stored jobs and removes whole day files with their SQLite side files. Deleting
 * jobs refuses rows whose endTime is 0 and clears the tables named in jobTableKeys within one
 * transaction. The recovery builds on that: it first closes the open rows, then passes those
 * without executions to the same deletion. Errors come back as text through a pointer that may be
 * null, beside the return value.
 */
#include "jobdb/jobdatabasemaintenance.h"

#include "jobdb/openjobdatabase.h"
#include "jobdb/sqlerrortext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>
#include <vector>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("JobDatabaseMaintenance", text);
}

void setText(QString* target, const QString& text)
{
    if (target)
        *target = text;
}

constexpr bool isPlainIdentifier(const char* name)
{
    // An unquoted SQL name cannot start with a digit, so the first character is checked separately
    // from the loop.
    if (!name || !*name || (*name >= '0' && *name <= '9'))
        return false;
    for (const char* c = name; *c; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')
            || (*c >= '0' && *c <= '9') || *c == '_';
        if (!ok)
            return false;
    }
    return true;
}

constexpr bool allPlainIdentifiers()
{
    for (const JobTableKey& key : jobTableKeys)
        if (!isPlainIdentifier(key.table) || !isPlainIdentifier(key.keyColumn))
            return false;
    return true;
}

// The names go into statement text unquoted, so they must stay bare identifiers.
static_assert(allPlainIdentifiers());

// The end time is the later of the start and the last execution. With startTime 1000 and a last ts
// of 5000 it becomes 5000; without executions it becomes 1000. The bound value stands in only when
// startTime is not positive, and COALESCE is needed because SQLite's two-argument max() gives NULL
// if either argument is NULL.
const QString kRecoverStatement = QStringLiteral(
    "UPDATE jobs SET endTime = max(  CASE WHEN startTime > 0 THEN startTime ELSE ? END,  "
    "COALESCE((SELECT MAX(ts) FROM job_executions e            WHERE e.jobId = jobs.id), 0)) "
    "WHERE endTime = 0");

// Deletes every listed job's rows from the tables the file has; the caller holds the transaction.
bool deleteJobRows(QSqlDatabase& db, const QList<int>& ids, QString* error)
{
    const QStringList tables = db.tables(QSql::Tables);
    struct Delete
    {
        QString table;
        std::unique_ptr<QSqlQuery> query;
    };
    std::vector<Delete> deletes;
    for (const JobTableKey& key : jobTableKeys) {
        const QString table = QString::fromLatin1(key.table);
        // A file may lack some of the tables, and preparing a DELETE on a missing one would fail
        // the whole deletion.
        if (!tables.contains(table, Qt::CaseSensitive))
            continue;
        auto query = std::make_unique<QSqlQuery>(db);
        if (!query->prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                .arg(table, QString::fromLatin1(key.keyColumn)))) {
            setText(error, QStringLiteral("%1: %2").arg(table, sqlErrorText(query->lastError())));
            return false;
        }
        deletes.push_back({ table, std::move(query) });
    }
    // Each statement is prepared once and run again for every id. A failure returns with earlier
    // deletions still pending, which the caller's rollback takes back.
    for (const int id : ids) {
        for (Delete& d : deletes) {
            d.query->addBindValue(id);
            if (!d.query->exec()) {
                setText(error,
                        QStringLiteral("%1: %2").arg(d.table, sqlErrorText(d.query->lastError())));
                return false;
            }
        }
    }
    return true;
}

} // namespace

// An empty list can also mean that the connection is closed or the query failed; the two cases are
// not told apart.
QList<int> openJobIds(QSqlDatabase& db)
{
    QList<int> ids;
    if (!db.isOpen())
        return ids;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id FROM jobs WHERE endTime = 0")))
        return ids;
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

bool deleteJobs(QSqlDatabase& db, const QList<int>& ids, QString* error)
{
    if (ids.isEmpty())
        return true;
    if (!db.isOpen()) {
        setText(error, tr("database is not open"));
        return false;
    }
    const QList<int> open = openJobIds(db);
    QStringList stillOpen;
    for (const int id : ids)
        if (open.contains(id))
            stillOpen.append(QString::number(id));
    // One open job refuses the whole request: for ids 3, 4 and 5 with 4 still open, nothing is
    // deleted and the message names 4.
    if (!stillOpen.isEmpty()) {
        setText(error,
                tr("job(s) %1 are still open — stop the running session before deleting them")
                    .arg(stillOpen.join(QStringLiteral(", "))));
        return false;
    }
    // The write lock first: a transaction that has read already gets "database is locked" at
    // once from a held file, without waiting out its busy time-out.
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        setText(error, tr("could not start transaction: %1").arg(sqlErrorText(begin.lastError())));
        return false;
    }
    if (!deleteJobRows(db, ids, error)) {
        db.rollback();
        return false;
    }
    // The transaction was begun by plain SQL, but commit() ends it all the same because it acts on
    // the same connection. A failed commit can leave the transaction open, so the rollback is
    // needed to release the write lock.
    if (!db.commit()) {
        setText(error, sqlErrorText(db.lastError()));
        db.rollback();
        return false;
    }
    return true;
}

// Any row with endTime 0 counts as left over, so this must run before a session opens rows of its
// own in the file; otherwise it would close or delete live jobs.
StaleJobRecovery recoverStaleJobs(QSqlDatabase& db, qint64 nowMs, QString* error)
{
    StaleJobRecovery recovery;
    if (!db.isOpen()) {
        setText(error, tr("database is not open"));
        recovery.ok = false;
        return recovery;
    }
    // A file without a jobs table has nothing to recover, which is not reported as an error.
    if (!db.tables(QSql::Tables).contains(QStringLiteral("jobs"), Qt::CaseSensitive))
        return recovery;

    QList<int> withExecutions;
    QList<int> empty;
    {
        // The inner block destroys the SELECT before the rows it read are updated and deleted.
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral(
                "SELECT j.id, (SELECT COUNT(*) FROM job_executions e WHERE e.jobId = j.id) "
                "FROM jobs j WHERE j.endTime = 0"))) {
            setText(error, sqlErrorText(query.lastError()));
            recovery.ok = false;
            return recovery;
        }
        while (query.next())
            (query.value(1).toLongLong() >= 1 ? withExecutions : empty)
                .append(query.value(0).toInt());
    }
    if (withExecutions.isEmpty() && empty.isEmpty())
        return recovery;

    QSqlQuery update(db);
    // The update also closes the rows without executions. That has to come first, since
    // deleteJobs() would refuse them while their endTime is 0.
    if (!update.prepare(kRecoverStatement)) {
        setText(error, sqlErrorText(update.lastError()));
        recovery.ok = false;
        return recovery;
    }
    update.addBindValue(nowMs);
    if (!update.exec()) {
        setText(error, sqlErrorText(update.lastError()));
        recovery.ok = false;
        return recovery;
    }
    update.finish();
    // Counts only the jobs that are kept; the empty ones are counted in deletedEmpty once their
    // deletion succeeds.
    recovery.closed = int(withExecutions.size());

    if (!empty.isEmpty()) {
        QString deleteError;
        if (deleteJobs(db, empty, &deleteError)) {
            recovery.deletedEmpty = int(empty.size());
        } else {
            // The update is already in effect at this point, so empty jobs that could not be
            // deleted remain in the file as closed ones.
            setText(error, deleteError);
            recovery.ok = false;
        }
    }
    return recovery;
}

QStringList jobDatabaseCompanionFiles(const QString& path)
{
    // SQLite appends these suffixes to the full file name, giving for example 2025_03_07.db-wal.
    return { path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
             path + QStringLiteral("-journal") };
}

bool deleteJobDatabaseFile(const QString& path, QString* message)
{
    // Removing it under the writer would leave its connections writing into an unlinked file.
    if (isOpenJobDatabase(path)) {
        setText(message,
                tr("%1 is today's database, which the database writer has open")
                    .arg(QFileInfo(path).fileName()));
        return false;
    }
    // The database goes before its companions: if it cannot be removed, they stay untouched, and a
    // -wal file may still hold committed data that belongs to it.
    if (!QFile::remove(path)) {
        setText(message,
                tr("could not remove %1 — it may still be open, or a job may be running")
                    .arg(QFileInfo(path).fileName()));
        return false;
    }
    QStringList leftBehind;
    for (const QString& companion : jobDatabaseCompanionFiles(path)) {
        // exists() and not isFile(): whatever stands under a companion's name and stays is
        // reported, so the user learns why the next file of that name misbehaves.
        if (QFileInfo::exists(companion) && !QFile::remove(companion))
            leftBehind.append(QFileInfo(companion).fileName());
    }
    // The result is still true here, so a caller has to look at the message even after a success.
    if (!leftBehind.isEmpty())
        setText(
            message,
            tr("database deleted, but left behind: %1").arg(leftBehind.join(QStringLiteral(", "))));
    return true;
}
