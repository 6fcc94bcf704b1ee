/*
 * Checks the operations that repair or remove stored jobs: closing jobs left open by an earlier
 * run, deleting chosen jobs, and deleting a whole day file. init() makes a file with the full
 * schema and keeps a writable connection in m_file; addJob() fills it, an operation runs on that
 * or a second connection, and rowsOf() or a query shows what is left. An endTime of 0 marks a job
 * as open. The file-deleting tests close m_file or use another path, so that no connection of
 * theirs is in the way.
 */
#include "jobdb/jobdatabase.h"
#include "jobdb/jobdatabasemaintenance.h"
#include "support/sqlitefile.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::SqliteFile;

namespace {

using Ids = QList<int>;

// Row counts of one job in each table, "executions/definitions/jobs".
QString rowsOf(SqliteFile& file, int id)
{
    // A job with one run reads 1/1/1 and one that is gone from the three tables 0/0/0, so
    // leftovers in a single table show up.
    const QString n = QString::number(id);
    return QStringLiteral("%1/%2/%3")
        .arg(file.scalar("SELECT COUNT(*) FROM job_executions WHERE jobId = " + n).toInt())
        .arg(file.scalar("SELECT COUNT(*) FROM result_definitions WHERE jobId = " + n).toInt())
        .arg(file.scalar("SELECT COUNT(*) FROM jobs WHERE id = " + n).toInt());
}

} // namespace

class TestJobDatabaseMaintenance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void recoveryClosesOpenRows_data();
    void recoveryClosesOpenRows();
    void recoveryCountsAndLeavesClosedRowsAlone();
    void recoveryWithoutOpenRowsWritesNothing();
    void operationsNeedAnOpenConnection();

    void deleteJobsRefusesOpenJobs_data();
    void deleteJobsRefusesOpenJobs();
    void deleteJobsRemovesEveryRowOfTheJobs();
    void deleteJobsRollsBackAFailedDelete();
    void deleteJobsReportsALockHeldByAnotherConnection();

    void deletingAFileTakesItsCompanions();
    void deletingAMissingFileFails();
    void companionThatStaysIsReported();

private:
    void addJob(int id, qint64 start, qint64 end, const QList<qint64>& executionTimes = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<SqliteFile> m_file;
};

void TestJobDatabaseMaintenance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("2025_03_07.db"));
    m_file = std::make_unique<SqliteFile>(m_path);
    QVERIFY(setUpJobDatabase(m_file->db(), 1).schemaOk);
}

void TestJobDatabaseMaintenance::cleanup()
{
    // The connection goes before the folder, since an open file can keep a folder from being
    // removed on Windows. Tests that have already reset m_file are fine, as resetting an empty
    // pointer does nothing.
    m_file.reset();
    m_dir.reset();
}

void TestJobDatabaseMaintenance::addJob(int id, qint64 start, qint64 end,
                                        const QList<qint64>& executionTimes)
{
    // Gives the job one definition and one run per listed time, so rowsOf() reads 2/1/1 for two
    // times. An end of 0 leaves the job open; without times it counts as empty.
    QStringList sql{
        QStringLiteral("INSERT INTO jobs (id, prgName, name, displayname, startTime, endTime, "
                       "runningTime, virtualName) VALUES (%1, 'MOTOR', 'JOB%1', '', %2, %3, 0, '')")
            .arg(id)
            .arg(start)
            .arg(end),
        QStringLiteral("INSERT INTO result_definitions (jobId, idx, name, unit) "
                       "VALUES (%1, 0, 'N', 'rpm')")
            .arg(id),
    };
    for (const qint64 ts : executionTimes)
        sql << QStringLiteral("INSERT INTO job_executions (jobId, jobNum, ts, vals) "
                              "VALUES (%1, 0, %2, '[1]')")
                   .arg(id)
                   .arg(ts);
    QVERIFY2(m_file->exec(sql), qPrintable(m_file->lastError()));
}

void TestJobDatabaseMaintenance::recoveryClosesOpenRows_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QList<qint64>>("executions");
    QTest::addColumn<qint64>("endTime"); // given by the closing update
    QTest::addColumn<bool>("kept");
    // Must equal the time that recoveryClosesOpenRows() passes to recoverStaleJobs().
    const qint64 now = 90000;
    // The later run, 5000, gives the end. The casts are needed because a value must have exactly
    // its column's type, and a plain 1000 is an int.
    QTest::newRow("ends at its last run")
        << qint64(1000) << QList<qint64>{ 3000, 5000 } << qint64(5000) << true;
    // The run at 5000 lies before the start at 9000, so the start wins and the job does not end
    // before it began.
    QTest::newRow("run before start ends at start")
        << qint64(9000) << QList<qint64>{ 5000 } << qint64(9000) << true;
    QTest::newRow("empty ends at start, deleted")
        << qint64(1000) << QList<qint64>{} << qint64(1000) << false;
    QTest::newRow("empty without start gets now, deleted")
        << qint64(0) << QList<qint64>{} << now << false;
    // With a start of 0 the run at 5000 is passed over too, and the job ends at 90000.
    QTest::newRow("runs without start end at now")
        << qint64(0) << QList<qint64>{ 5000 } << now << true;
}

void TestJobDatabaseMaintenance::recoveryClosesOpenRows()
{
    QFETCH(qint64, start);
    QFETCH(QList<qint64>, executions);
    QFETCH(qint64, endTime);
    QFETCH(bool, kept);

    // The trigger keeps the end time of rows that are deleted right after.
    QVERIFY(m_file->exec({ "CREATE TABLE seen (id INTEGER, endTime INTEGER)",
                           "CREATE TRIGGER note AFTER UPDATE OF endTime ON jobs BEGIN "
                           "INSERT INTO seen VALUES (new.id, new.endTime); END" }));
    addJob(4, start, 0, executions);

    QString error;
    const StaleJobRecovery recovery = recoverStaleJobs(m_file->db(), 90000, &error);
    QVERIFY2(recovery.ok, qPrintable(error));
    QCOMPARE(recovery.closed, kept ? 1 : 0);
    QCOMPARE(recovery.deletedEmpty, kept ? 0 : 1);
    // Exactly one entry: the job is closed by a single update, also when it is then deleted.
    QCOMPARE(m_file->rows("SELECT id, endTime FROM seen"),
             QStringList{ QStringLiteral("4|%1").arg(endTime) });
    QCOMPARE(rowsOf(*m_file, 4),
             kept ? QStringLiteral("%1/1/1").arg(executions.size()) : QStringLiteral("0/0/0"));
}

void TestJobDatabaseMaintenance::recoveryCountsAndLeavesClosedRowsAlone()
{
    addJob(1, 1000, 2000, { 1500 });
    addJob(2, 3000, 0, { 3500 });
    addJob(3, 4000, 0, { 4500, 4600 });
    addJob(4, 5000, 0);
    addJob(5, 6000, 7000);

    // Jobs 2 and 3 are closed at their last runs and job 4, with no run, is deleted. Job 5 has no
    // run either but has ended, so it stays. A null error pointer is accepted.
    const StaleJobRecovery recovery = recoverStaleJobs(m_file->db(), 90000, nullptr);
    QVERIFY(recovery.ok);
    QCOMPARE(recovery.closed, 2);
    QCOMPARE(recovery.deletedEmpty, 1);
    QCOMPARE(m_file->rows("SELECT id, endTime FROM jobs ORDER BY id"),
             (QStringList{ "1|2000", "2|3500", "3|4600", "5|7000" }));
    QCOMPARE(rowsOf(*m_file, 4), QStringLiteral("0/0/0"));
}

void TestJobDatabaseMaintenance::recoveryWithoutOpenRowsWritesNothing()
{
    addJob(1, 1000, 2000, { 1500 });
    {
        // Any UPDATE, even one that matches no row, fails on a read-only connection.
        SqliteFile readOnly(m_path, QStringLiteral("QSQLITE_OPEN_READONLY"));
        QString error;
        const StaleJobRecovery recovery = recoverStaleJobs(readOnly.db(), 90000, &error);
        // Success here means that open rows are looked for before any update is tried.
        QVERIFY2(recovery.ok, qPrintable(error));
        QCOMPARE(recovery.closed + recovery.deletedEmpty, 0);

        // Written through m_file. The read-only connection now sees an open row, has to update it
        // and fails, and the count stays 0.
        addJob(2, 3000, 0, { 3500 });
        const StaleJobRecovery refused = recoverStaleJobs(readOnly.db(), 90000, &error);
        QVERIFY(!refused.ok);
        QCOMPARE(refused.closed, 0);
        QVERIFY2(error.contains(QStringLiteral("readonly")), qPrintable(error));
    }
    // A file without a jobs table has nothing to recover.
    SqliteFile other(m_dir->filePath(QStringLiteral("other.db")));
    QVERIFY(other.exec(QStringLiteral("CREATE TABLE notes (x)")));
    QString error = QStringLiteral("untouched");
    const StaleJobRecovery none = recoverStaleJobs(other.db(), 90000, &error);
    QVERIFY(none.ok);
    QCOMPARE(none.closed + none.deletedEmpty, 0);
    QCOMPARE(error, QStringLiteral("untouched"));
}

void TestJobDatabaseMaintenance::operationsNeedAnOpenConnection()
{
    QSqlDatabase closed;
    QString error;
    // With no ids there is nothing to do, so this succeeds even without an open connection.
    QVERIFY(deleteJobs(closed, {}, &error));
    QVERIFY(error.isEmpty());
    QVERIFY(!deleteJobs(closed, { 3 }, &error));
    QCOMPARE(error, QStringLiteral("database is not open"));
    error.clear();
    const StaleJobRecovery recovery = recoverStaleJobs(closed, 90000, &error);
    QVERIFY(!recovery.ok);
    QCOMPARE(error, QStringLiteral("database is not open"));
    // An empty list also stands for a connection that is not open, so it alone does not prove that
    // no job is open.
    QVERIFY(openJobIds(closed).isEmpty());
}

void TestJobDatabaseMaintenance::deleteJobsRefusesOpenJobs_data()
{
    QTest::addColumn<Ids>("ids");
    QTest::addColumn<QString>("listed");
    QTest::newRow("one open") << Ids{ 3, 5 } << "5";
    QTest::newRow("two open") << Ids{ 3, 5, 7 } << "5, 7";
    QTest::newRow("two open, in the order asked") << Ids{ 7, 3, 5 } << "7, 5";
}

void TestJobDatabaseMaintenance::deleteJobsRefusesOpenJobs()
{
    QFETCH(Ids, ids);
    QFETCH(QString, listed);
    addJob(3, 1000, 2000, { 1500 });
    addJob(5, 3000, 0, { 3500 });
    addJob(7, 4000, 0);
    QCOMPARE(openJobIds(m_file->db()), (Ids{ 5, 7 }));

    QString error;
    QVERIFY(!deleteJobs(m_file->db(), ids, &error));
    QCOMPARE(error,
             QStringLiteral("job(s) %1 are still open — stop the running session before "
                            "deleting them")
                 .arg(listed));
    // One open job refuses the whole request, so the finished job 3 keeps its rows too.
    QCOMPARE(rowsOf(*m_file, 3), QStringLiteral("1/1/1"));
}

void TestJobDatabaseMaintenance::deleteJobsRemovesEveryRowOfTheJobs()
{
    addJob(3, 1000, 2000, { 1500, 1600 });
    addJob(4, 3000, 4000, { 3500 });
    addJob(6, 5000, 6000, { 5500 });
    // The set-up does not make job_results, and its key column is job_id rather than jobId. Where
    // a file has the table, its rows must go with the jobs.
    QVERIFY(m_file->exec({ "CREATE TABLE job_results (job_id INTEGER, value TEXT)",
                           "INSERT INTO job_results VALUES (3, 'a'), (4, 'b'), (6, 'c')" }));

    QString error;
    // No job has id 42, and that is not an error.
    QVERIFY2(deleteJobs(m_file->db(), { 3, 6, 42 }, &error), qPrintable(error));
    QCOMPARE(rowsOf(*m_file, 3), QStringLiteral("0/0/0"));
    QCOMPARE(rowsOf(*m_file, 6), QStringLiteral("0/0/0"));
    QCOMPARE(rowsOf(*m_file, 4), QStringLiteral("1/1/1"));
    QCOMPARE(m_file->rows("SELECT job_id FROM job_results"), QStringList{ "4" });
}

void TestJobDatabaseMaintenance::deleteJobsRollsBackAFailedDelete()
{
    addJob(3, 1000, 2000, { 1500 });
    addJob(5, 3000, 4000, { 3500 });
    // RAISE(ABORT) undoes just the statement it stops and leaves the transaction open, so
    // deleteJobs() has to roll back itself. Without that, rows already deleted for either job
    // would stay gone and the counts below would fall.
    QVERIFY(m_file->exec("CREATE TRIGGER pin BEFORE DELETE ON jobs WHEN old.id = 5 BEGIN "
                         "SELECT RAISE(ABORT, 'job 5 is pinned'); END"));

    QString error;
    QVERIFY(!deleteJobs(m_file->db(), { 3, 5 }, &error));
    QCOMPARE(error, QStringLiteral("jobs: job 5 is pinned"));
    QCOMPARE(rowsOf(*m_file, 3), QStringLiteral("1/1/1"));
    QCOMPARE(rowsOf(*m_file, 5), QStringLiteral("1/1/1"));
    // The connection is usable again: nothing is left in a transaction.
    QVERIFY2(deleteJobs(m_file->db(), { 3 }, &error), qPrintable(error));
}

void TestJobDatabaseMaintenance::deleteJobsReportsALockHeldByAnotherConnection()
{
    addJob(3, 1000, 2000, { 1500 });
    SqliteFile writer(m_path);
    QVERIFY(writer.exec(QStringLiteral("BEGIN IMMEDIATE")));
    // With no busy timeout SQLite reports the lock immediately instead of waiting for it.
    SqliteFile impatient(m_path, QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));

    QString error;
    QVERIFY(!deleteJobs(impatient.db(), { 3 }, &error));
    // The failure comes from starting the transaction, which means the write lock is asked for
    // there; a plain BEGIN would succeed and the first delete would fail instead.
    QCOMPARE(error, QStringLiteral("could not start transaction: database is locked"));
    QVERIFY(writer.exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(rowsOf(*m_file, 3), QStringLiteral("1/1/1"));
}

void TestJobDatabaseMaintenance::deletingAFileTakesItsCompanions()
{
    m_file.reset();
    const QStringList companions = jobDatabaseCompanionFiles(m_path);
    QCOMPARE(companions.size(), 3);
    // Closing the last connection normally removes the WAL companions, so the missing ones are
    // made by hand.
    for (const QString& companion : companions)
        if (!QFileInfo::exists(companion))
            QVERIFY(testsupport::writeBytes(companion, "x"));

    QString message;
    QVERIFY(deleteJobDatabaseFile(m_path, &message));
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestJobDatabaseMaintenance::deletingAMissingFileFails()
{
    const QString missing = m_dir->filePath(QStringLiteral("2025_03_08.db"));
    // A companion without its database must survive: a failure on the main file ends the deletion
    // before the companions.
    QVERIFY(testsupport::writeBytes(missing + QStringLiteral("-wal"), "x"));
    QString message;
    QVERIFY(!deleteJobDatabaseFile(missing, &message));
    QCOMPARE(message,
             QStringLiteral("could not remove 2025_03_08.db — it may still be open, or a "
                            "job may be running"));
    QVERIFY(QFileInfo::exists(missing + QStringLiteral("-wal")));
    QVERIFY(!deleteJobDatabaseFile(missing, nullptr));
}

void TestJobDatabaseMaintenance::companionThatStaysIsReported()
{
    m_file.reset();
    // Tests run as root, where permissions stop no removal; a non-empty folder does.
    const QString wal = m_path + QStringLiteral("-wal");
    QFile::remove(wal);
    QVERIFY(QDir().mkpath(wal + QStringLiteral("/inside")));
    QString message;
    // The database itself is gone, so the result is true and the leftover is named in the message
    // only.
    QVERIFY(deleteJobDatabaseFile(m_path, &message));
    QCOMPARE(message, QStringLiteral("database deleted, but left behind: 2025_03_07.db-wal"));
    QVERIFY(!QFileInfo::exists(m_path));
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral("-shm")));
}

QTEST_GUILESS_MAIN(TestJobDatabaseMaintenance)
#include "tst_jobdatabasemaintenance.moc"
