/*
 * Fills a job database with rows for tests, inserting them directly through SQL. addJob comes
 * first, as the id it returns is the jobId that definitions and executions refer to.
 */
#include "support/jobdayfile.h"

#include "jobdb/jobdatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace testsupport {

JobDayFile::JobDayFile(const QString& path)
    : m_file(path)
{
    // The tables are set up only in a file that did open.
    if (m_file.isOpen())
        setUpJobDatabase(m_file.db(), 0);
}

qint64 JobDayFile::addJob(const Job& job)
{
    QSqlQuery query(m_file.db());
    query.prepare(QStringLiteral("INSERT INTO jobs (id, prgName, name, displayname, startTime, "
                                 "endTime, runningTime, virtualName) VALUES (?, ?, ?, ?, ?, ?, 0, "
                                 "?)"));
    // An id of 0 is bound as null, which leaves the choice to the database; lastInsertId below
    // then reports the id it picked.
    query.addBindValue(job.id == 0 ? QVariant() : QVariant(job.id));
    query.addBindValue(job.prgName);
    query.addBindValue(job.name);
    query.addBindValue(job.displayName);
    query.addBindValue(job.startTime);
    query.addBindValue(job.endTime);
    query.addBindValue(job.virtualName);
    if (!query.exec())
        return -1;
    return query.lastInsertId().toLongLong();
}

bool JobDayFile::addDefinition(qint64 jobId, int idx, const QString& name, const QString& unit)
{
    QSqlQuery query(m_file.db());
    query.prepare(
        QStringLiteral("INSERT INTO result_definitions (jobId, idx, name, unit) VALUES (?,?,?,?)"));
    query.addBindValue(jobId);
    query.addBindValue(idx);
    query.addBindValue(name);
    query.addBindValue(unit);
    return query.exec();
}

// The position in names becomes idx. The units list may be shorter: value() gives an empty unit
// past its end. Rows inserted before a failure stay.
bool JobDayFile::addDefinitions(qint64 jobId, const QStringList& names, const QStringList& units)
{
    for (int i = 0; i < names.size(); ++i)
        if (!addDefinition(jobId, i, names[i], units.value(i)))
            return false;
    return true;
}

// All rows go into one transaction, so either count rows are added or none. A count of 0 commits
// nothing and succeeds.
bool JobDayFile::addExecutions(qint64 jobId, int count, const QString& vals, int firstJobNum)
{
    QSqlDatabase& db = m_file.db();
    if (!db.transaction())
        return false;
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES (?,?,?,?)"));
    for (int i = 0; i < count; ++i) {
        // The prepared query is reused: after exec() the next addBindValue starts again at the
        // first placeholder.
        query.addBindValue(jobId);
        query.addBindValue(firstJobNum + i);
        // The timestamp is ten times the job number, so job number 5 gets 50 and later executions
        // get later times.
        query.addBindValue(qint64(firstJobNum + i) * 10);
        query.addBindValue(vals);
        if (!query.exec()) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

} // namespace testsupport
