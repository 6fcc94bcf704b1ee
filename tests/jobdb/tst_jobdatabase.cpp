/*
 * Checks how day files are named and what setting up a job database does to a real SQLite file.
 * init() hands each test a new temporary folder and a path in it; a test opens that path through
 * SqliteFile, passes the connection to setUpJobDatabase() with a fixed number as the current time,
 * and then reads the file back by query or with the sqlite3 command line. The returned structure
 * reports the schema and the recovery of open rows separately, so a test can tell which half went
 * wrong.
 */
#include "jobdb/jobdatabase.h"
#include "support/sqlitefile.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using testsupport::sqliteCli;
using testsupport::SqliteFile;

namespace {

// What sqlite3 shows of a set-up file: the statements as written, without "IF NOT EXISTS".
const QString kSchema = QStringLiteral(
    "CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT,prgName TEXT,name TEXT,"
    "displayname TEXT,startTime INTEGER,endTime INTEGER,runningTime INTEGER,virtualName "
    "TEXT);\n"
    "CREATE TABLE sqlite_sequence(name,seq);\n"
    "CREATE TABLE result_definitions (id INTEGER PRIMARY KEY AUTOINCREMENT,jobId INTEGER NOT "
    "NULL,idx INTEGER NOT NULL,name TEXT NOT NULL,unit TEXT,UNIQUE(jobId, idx),UNIQUE(jobId, "
    "name));\n"
    "CREATE TABLE job_executions (id INTEGER PRIMARY KEY AUTOINCREMENT,jobId INTEGER NOT "
    "NULL,jobNum INTEGER NOT NULL,ts INTEGER NOT NULL,vals TEXT NOT NULL);\n"
    "CREATE INDEX idx_jobs_active ON jobs(prgName, name) WHERE endTime=0;\n"
    "CREATE INDEX idx_executions_jobid ON job_executions(jobId, jobNum);\n"
    "CREATE INDEX idx_definitions_jobid ON result_definitions(jobId);\n"
    "CREATE INDEX idx_jobs_startTime ON jobs(startTime);");

} // namespace

class TestJobDatabase : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void namesTheFileOfADay_data();
    void namesTheFileOfADay();
    void setUpMakesAWalFileWithTheSchema();
    void setUpTwiceChangesNothing();
    void openRowsAreRecoveredBeforeTheStartTimeIndex();
    void setUpReportsWhatItCannotDo();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestJobDatabase::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir and with it its folder, so no test
    // sees a file of the one before. m_path is just a name until a test opens or writes it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("2025_03_07.db"));
}

void TestJobDatabase::namesTheFileOfADay_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("name");
    // Day and month below ten must be padded to two digits: 3 and 7 give 03 and 07.
    QTest::newRow("7 March 2025") << QDate(2025, 3, 7) << "2025_03_07.db";
    QTest::newRow("1 January 2026") << QDate(2026, 1, 1) << "2026_01_01.db";
    QTest::newRow("31 December 2025") << QDate(2025, 12, 31) << "2025_12_31.db";
}

void TestJobDatabase::namesTheFileOfADay()
{
    QFETCH(QDate, day);
    QFETCH(QString, name);
    QCOMPARE(jobDatabaseFileName(day), name);
    testsupport::TempWorkDir work;
    QCOMPARE(jobDatabasePath(day), QDir(work.path()).absoluteFilePath(name));
}

void TestJobDatabase::setUpMakesAWalFileWithTheSchema()
{
    {
        // The block ends this connection before sqlite3 opens the path, so the checks after it
        // read what the file itself holds. WAL mode is stored in the file, which is why a new
        // connection still reports it.
        SqliteFile file(m_path);
        QVERIFY(file.isOpen());
        const JobDatabaseSetup setup = setUpJobDatabase(file.db(), 1000);
        QVERIFY2(setup.schemaOk, qPrintable(setup.schemaError));
        QVERIFY(setup.recovery.ok);
        QCOMPARE(setup.recovery.closed, 0);
        QCOMPARE(setup.recovery.deletedEmpty, 0);
    }
    QCOMPARE(sqliteCli(m_path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    // Compared as exact text, including the order of creation, so a changed statement needs the
    // same change in kSchema. SQLite adds sqlite_sequence itself with the first AUTOINCREMENT
    // table.
    QCOMPARE(sqliteCli(m_path, QStringLiteral(".schema")), kSchema);
    QCOMPARE(sqliteCli(m_path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

void TestJobDatabase::setUpTwiceChangesNothing()
{
    SqliteFile file(m_path);
    QVERIFY(setUpJobDatabase(file.db(), 1000).schemaOk);
    // The job has ended (endTime 2000, not 0), so the second set-up at time 9000 must find nothing
    // to recover.
    QVERIFY2(file.exec({
                 "INSERT INTO jobs (id, prgName, name, startTime, endTime) "
                 "VALUES (1, 'MOTOR', 'STATUS', 1000, 2000)",
                 "INSERT INTO result_definitions (jobId, idx, name, unit) "
                 "VALUES (1, 0, 'N', 'rpm')",
                 "INSERT INTO job_executions (jobId, jobNum, ts, vals) "
                 "VALUES (1, 0, 1500, '[850]')",
             }),
             qPrintable(file.lastError()));
    const QString before = sqliteCli(m_path, QStringLiteral(".dump"));
    // Two empty dumps would be equal too, so the final comparison proves nothing unless this one
    // has content.
    QVERIFY(!before.isEmpty());

    const JobDatabaseSetup again = setUpJobDatabase(file.db(), 9000);
    QVERIFY(again.schemaOk);
    QCOMPARE(again.recovery.closed + again.recovery.deletedEmpty, 0);
    QCOMPARE(sqliteCli(m_path, QStringLiteral(".dump")), before);
}

void TestJobDatabase::openRowsAreRecoveredBeforeTheStartTimeIndex()
{
    SqliteFile file(m_path);
    // A file of an earlier run without the last index, and a trigger that notes, for every
    // closing update, the end time given and whether that index existed then.
    QVERIFY2(file.exec({
                 JobDatabase::kSchemaStatements[0],
                 JobDatabase::kSchemaStatements[1],
                 JobDatabase::kSchemaStatements[2],
                 "CREATE TABLE seen (id INTEGER, endTime INTEGER, indexed INTEGER)",
                 "CREATE TRIGGER note AFTER UPDATE OF endTime ON jobs BEGIN "
                 "INSERT INTO seen VALUES (new.id, new.endTime, (SELECT COUNT(*) FROM "
                 "sqlite_master WHERE name = 'idx_jobs_startTime')); END",
                 "INSERT INTO jobs (id, prgName, name, startTime, endTime) "
                 "VALUES (1, 'MOTOR', 'STATUS', 1000, 0), (2, 'MOTOR', 'IDENT', 1000, 0)",
                 "INSERT INTO job_executions (jobId, jobNum, ts, vals) "
                 "VALUES (1, 0, 5000, '[1]')",
             }),
             qPrintable(file.lastError()));

    // Job 1 has a run at 5000 and is closed at that time. Job 2 has none, so it is closed at its
    // start, 1000, and then deleted; its row in seen outlives it. The 7000 given as now is used
    // for neither.
    const JobDatabaseSetup setup = setUpJobDatabase(file.db(), 7000);
    QVERIFY2(setup.schemaOk, qPrintable(setup.schemaError));
    QVERIFY2(setup.recovery.ok, qPrintable(setup.recoveryError));
    QCOMPARE(setup.recovery.closed, 1);
    QCOMPARE(setup.recovery.deletedEmpty, 1);
    // A 0 in the last column means idx_jobs_startTime did not exist yet when the row was closed.
    QCOMPARE(file.rows(QStringLiteral("SELECT id, endTime, indexed FROM seen ORDER BY id")),
             (QStringList{ "1|5000|0", "2|1000|0" }));
    QCOMPARE(file.rows(QStringLiteral("SELECT id, endTime FROM jobs")), QStringList{ "1|5000" });
    QCOMPARE(
        file.scalar(QStringLiteral(
                        "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_jobs_startTime'"))
            .toInt(),
        1);
}

void TestJobDatabase::setUpReportsWhatItCannotDo()
{
    QSqlDatabase closed;
    const JobDatabaseSetup notOpen = setUpJobDatabase(closed, 1000);
    QVERIFY(!notOpen.schemaOk);
    QCOMPARE(notOpen.schemaError, QStringLiteral("database is not open"));

    // Some other file under a day file's name: refused, and left as it was.
    const QByteArray garbage(4096, 'x');
    QVERIFY(testsupport::writeBytes(m_path, garbage));
    {
        // SQLite does not read the header while opening, so the refusal comes from the set-up's
        // first access.
        SqliteFile file(m_path);
        const JobDatabaseSetup setup = setUpJobDatabase(file.db(), 1000);
        QVERIFY(!setup.schemaOk);
        QVERIFY2(setup.schemaError.contains(QStringLiteral("not a database")),
                 qPrintable(setup.schemaError));
    }
    // Read after the block, so a write made while closing would show as well.
    QCOMPARE(testsupport::readBytes(m_path), garbage);
}

QTEST_GUILESS_MAIN(TestJobDatabase)
#include "tst_jobdatabase.moc"
