/*
 * Tests how RecentJobsLoader collects recent jobs from day database files: which row stands for a
 * job found more than once, what the maximum limits, which times a row carries and how unreadable
 * files are passed over. The scan helper starts a request and waits for the loaded signal, and
 * keys turns the rows into strings that compare easily. Files made by hand are filled in an inner
 * scope, so their writing objects are gone before the loader reads. The last test reads the file
 * of a live DatabaseWorker instead, and reads it again after that worker is gone.
 */
#include "jobdb/databaseworker.h"
#include "jobdb/jobdatabase.h"
#include "jobdb/recentjobsloader.h"
#include "jobs/jobqueue.h"
#include "support/jobdayfile.h"
#include "support/logcollector.h"
#include "support/sqlitefile.h"
#include "support/tempworkdir.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>

#include <memory>

using testsupport::JobDayFile;
using testsupport::LogCollector;

namespace {

constexpr int kWaitMs = 10000;
const QString kLogger = QStringLiteral("recentjobs");

QList<JobData> scan(RecentJobsLoader& loader, const std::function<void()>& start)
{
    // Connected before start runs, so that no answer can come while nobody listens.
    QSignalSpy loaded(&loader, &RecentJobsLoader::loaded);
    start();
    if (!loaded.wait(kWaitMs)) {
        // A timeout gives a marker row instead of an empty list. A test that expects no rows would
        // otherwise pass although the loader did not answer.
        JobData timedOut;
        timedOut.prgName = QStringLiteral("(no answer)");
        return { timedOut };
    }
    return loaded.at(0).at(0).value<QList<JobData>>();
}

QStringList keys(const QList<JobData>& rows)
{
    QStringList out;
    // An empty virtual name leaves its place visible, as in "D_MOTOR|STATUS|@2026_01_06.db".
    for (const JobData& row : rows)
        out.append(row.prgName + "|" + row.name + "|" + row.virtualName + "@" + row.dbFile);
    return out;
}

JobDayFile::Job job(const QString& ecu, const QString& name, qint64 start,
                    const QString& virtualName = {})
{
    JobDayFile::Job j;
    j.prgName = ecu;
    j.name = name;
    j.startTime = start;
    j.endTime = start + 10;
    j.virtualName = virtualName;
    return j;
}

bool anyLoaderConnection()
{
    // Qt keeps connection names for the whole process, so connections opened on another thread are
    // seen here too.
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1String("recentjobs_")))
            return true;
    return false;
}

} // namespace

class TestRecentJobsLoader : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void zeroMaximumOpensNothing();
    void eachJobOnceFromTheNewestFile();
    void newestRowsOfOneJobGiveOneRow();
    void rowsCarryTheirTimes();
    void unreadableFileIsSkipped();
    void readsTheWritersFileWhileOpenAndAfter();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_dir;
};

void TestRecentJobsLoader::init()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
}

void TestRecentJobsLoader::cleanup()
{
    // Runs after a failed test as well, so a queue filled by a test that stopped halfway does not
    // reach the next one.
    JobQueue::destroy();
    m_dir.reset();
}

void TestRecentJobsLoader::zeroMaximumOpensNothing()
{
    LogCollector log(kLogger);
    RecentJobsLoader loader;
    const QString missing = m_dir->filePath("gone/2026_01_05.db");
    // The folder does not exist, so an attempt to open the file would be logged. The empty list
    // alone would not tell "not opened" from "could not be opened".
    QCOMPARE(keys(scan(loader, [&] { loader.startScanOne(missing, 0); })), QStringList{});
    QVERIFY(!log.contains("cannot open"));
}

void TestRecentJobsLoader::eachJobOnceFromTheNewestFile()
{
    {
        JobDayFile older(m_dir->filePath("2026_01_05.db"));
        older.addJob(job("D_MOTOR", "STATUS", 100));
        older.addJob(job("D_KOMBI", "IDENT", 200));
        JobDayFile newer(m_dir->filePath("2026_01_06.db"));
        newer.addJob(job("D_MOTOR", "STATUS", 900));
        newer.addJob(job("D_MOTOR", "STATUS", 800, "MY_STATUS"));
    }
    RecentJobsLoader loader;
    const QList<JobData> rows = scan(loader, [&] { loader.startScanAll(10); });
    // D_MOTOR STATUS lies in both files and is reported from the newer one. The same job under the
    // virtual name MY_STATUS counts as a job of its own, and its start of 800 puts it behind the
    // one of 900.
    QCOMPARE(
        keys(rows),
        (QStringList{ "D_MOTOR|STATUS|@2026_01_06.db", "D_MOTOR|STATUS|MY_STATUS@2026_01_06.db",
                      "D_KOMBI|IDENT|@2026_01_05.db" }));
    QVERIFY(!anyLoaderConnection());
}

void TestRecentJobsLoader::newestRowsOfOneJobGiveOneRow()
{
    const QString newer = m_dir->filePath("2026_01_06.db");
    const QString older = m_dir->filePath("2026_01_05.db");
    {
        JobDayFile file(newer);
        file.addJob(job("D_KOMBI", "IDENT", 100)); // beyond the newest three
        for (int i = 0; i < 3; ++i)
            file.addJob(job("D_MOTOR", "STATUS", 200 + i));
        JobDayFile second(older);
        second.addJob(job("D_EGS", "STATUS", 50));
    }
    RecentJobsLoader loader;
    // Emits the signal directly to choose the files and their order. The maximum of 3 is used up
    // in the newer file by the three STATUS rows, which merge into one, so IDENT is not reached
    // although just two rows come back. The second file is still read.
    const QList<JobData> rows = scan(loader, [&] { emit loader.startScan({ newer, older }, 3); });
    QCOMPARE(keys(rows),
             (QStringList{ "D_MOTOR|STATUS|@2026_01_06.db", "D_EGS|STATUS|@2026_01_05.db" }));
    // IDENT was stored first and has id 1, the STATUS rows have 2 to 4. The merged row is the
    // newest of them, with start 202 and id 4.
    QCOMPARE(rows.at(0).id, 4);
}

void TestRecentJobsLoader::rowsCarryTheirTimes()
{
    const QString path = m_dir->filePath("2026_01_05.db");
    {
        JobDayFile file(path);
        JobDayFile::Job open = job("D_MOTOR", "OPEN", 5000);
        // An end time of 0 marks a job still open: it must come back as an invalid QDateTime with
        // a duration of "0ms", not as the epoch.
        open.endTime = 0;
        open.displayName = "Open job";
        file.addJob(open);
        JobDayFile::Job unstarted = job("D_MOTOR", "ZERO", 0);
        unstarted.endTime = 2500;
        file.addJob(unstarted);
    }
    RecentJobsLoader loader;
    const QList<JobData> rows = scan(loader, [&] { loader.startScanOne(path, 10); });
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].displayName, QStringLiteral("Open job"));
    QCOMPARE(rows[0].startTime, QDateTime::fromMSecsSinceEpoch(5000));
    QVERIFY(!rows[0].endTime.isValid());
    QCOMPARE(rows[0].durationText, QStringLiteral("0ms"));
    QVERIFY(rows[0].dataCountText.isEmpty());
    QCOMPARE(rows[0].dbFile, QStringLiteral("2026_01_05.db"));
    // The epoch, where the job list shows no time.
    QCOMPARE(rows[1].startTime, QDateTime::fromMSecsSinceEpoch(0));
    QVERIFY(rows[1].startTime.isValid());
    // From 0 to 2500 ms is shown in whole seconds, rounded down.
    QCOMPARE(rows[1].durationText, QStringLiteral("2s"));
}

void TestRecentJobsLoader::unreadableFileIsSkipped()
{
    LogCollector log(kLogger);
    // The two bad files fail at different steps. This one has no folder and cannot be opened.
    // SQLite opens a file before it looks at the header, so the text file fails at the first
    // query. Both stand before the good file, which must be read all the same.
    const QString missing = m_dir->filePath("gone/2026_01_07.db");
    const QString notADatabase = m_dir->writeFile("2026_01_06.db", "plain text, no database");
    const QString good = m_dir->filePath("2026_01_05.db");
    {
        JobDayFile file(good);
        file.addJob(job("D_MOTOR", "STATUS", 100));
    }
    RecentJobsLoader loader;
    const QList<JobData> rows = scan(loader, [&] {
        emit loader.startScan({ missing, notADatabase, good }, 10);
    });
    QCOMPARE(keys(rows), QStringList{ "D_MOTOR|STATUS|@2026_01_05.db" });
    QVERIFY(log.contains("cannot open " + missing + ": ", log4cplus::WARN_LOG_LEVEL));
    QVERIFY(log.contains("query failed on " + notADatabase + ": ", log4cplus::WARN_LOG_LEVEL));
}

void TestRecentJobsLoader::readsTheWritersFileWhileOpenAndAfter()
{
    auto worker = std::make_unique<DatabaseWorker>();
    CJob queued("D_MOTOR", "STATUS");
    QVERIFY(JobQueue::instance()->addJob(queued));
    const QFuture<void> loop = worker->runOnPool();
    auto run = JobPtr::create("D_MOTOR", "STATUS");
    run->endTime = QDateTime::currentMSecsSinceEpoch();
    CJobResult result;
    result.name = "A";
    result.format = CJobResult::FormatReal;
    run->addResult(result);
    worker->onJobFinished(run, 0);
    const QString path = worker->databasePath();
    // The worker stores the run on a pool thread, so the file is polled until the row is there.
    QTRY_COMPARE_WITH_TIMEOUT(
        testsupport::SqliteFile(path).scalar("SELECT COUNT(*) FROM job_executions").toInt(), 1,
        kWaitMs);
    // The write-ahead log beside the file shows that the writer still has it open in that journal
    // mode, which is the state the first scan has to cope with.
    QVERIFY(QFileInfo::exists(path + "-wal"));

    RecentJobsLoader loader;
    QCOMPARE(keys(scan(loader, [&] { loader.startScanOne(path, 10); })),
             QStringList{ "D_MOTOR|STATUS|@" + QFileInfo(path).fileName() });

    worker->stop();
    worker.reset();
    JobQueue::destroy();
    // The same loader reads the same path again after the writer is destroyed, and must give the
    // same row.
    QCOMPARE(keys(scan(loader, [&] { loader.startScanOne(path, 10); })),
             QStringList{ "D_MOTOR|STATUS|@" + QFileInfo(path).fileName() });
}

QTEST_GUILESS_MAIN(TestRecentJobsLoader)
#include "tst_recentjobsloader.moc"
