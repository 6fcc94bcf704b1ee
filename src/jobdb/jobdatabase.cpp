#include "jobdb/jobdatabase.h"

#include "jobdb/sqlerrortext.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Runs statements [first, last) of the schema; false with the error at the first that fails.
bool runSchemaStatements(QSqlDatabase& db, int first, int last, QString* error)
{
    for (int i = first; i < last; ++i) {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(JobDatabase::kSchemaStatements[size_t(i)]))) {
            *error = sqlErrorText(query.lastError());
            // No transaction is opened here, so earlier statements stay applied; their IF NOT
            // EXISTS lets a later set-up pass over them.
            return false;
        }
    }
    return true;
}

} // namespace

QString jobDatabaseFileName(const QDate& day)
{
    return QStringLiteral("%1_%2_%3.db")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString jobDatabasePath(const QDate& day)
{
    return QDir::current().absoluteFilePath(jobDatabaseFileName(day));
}

void applyJobDatabasePragma(QSqlDatabase& db, const char* pragma)
{
    QSqlQuery query(db);
    query.exec(QString::fromLatin1(pragma));
}

JobDatabaseSetup setUpJobDatabase(QSqlDatabase& db, qint64 nowMs)
{
    JobDatabaseSetup setup;
    if (!db.isOpen()) {
        setup.schemaError = QCoreApplication::translate("JobDatabase", "database is not open");
        return setup;
    }
    applyJobDatabasePragmas(db, JobDatabase::kSetupPragmas);
    if (!runSchemaStatements(db, 0, JobDatabase::kSchemaStatementsBeforeRecovery,
                             &setup.schemaError))
        return setup;
    // The recovery queries jobs and job_executions, so their tables must have been created by now.
    setup.recovery = recoverStaleJobs(db, nowMs, &setup.recoveryError);
    setup.schemaOk
        = runSchemaStatements(db, JobDatabase::kSchemaStatementsBeforeRecovery,
                              int(JobDatabase::kSchemaStatements.size()), &setup.schemaError);
    return setup;
}
