#include "diagnostics/statsregistry.h"
#include "jobdb/databaseworker.h"
#include "jobdb/jobdatabase.h"
#include "jobdb/jobdatabasemaintenance.h"
#include "jobdb/openjobdatabase.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "support/filesizelimit.h"
#include "support/jobresultbuilder.h"
#include "support/logcollector.h"
#include "support/sqlitefile.h"
#include "support/tempworkdir.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <thread>

using testsupport::integerResult;
using testsupport::LogCollector;
using testsupport::SqliteFile;

namespace {

const QString kDb = QStringLiteral("DB");
const qint64 kNoon = QDateTime(QDate(2026, 1, 5), QTime(12, 0)).toMSecsSinceEpoch();
constexpr qint64 kDayMs = 24 * 3600 * 1000;

CJobResult real(const char* name, double value, const char* unit = "")
{
    CJobResult r;
    r.name = name;
    r.unit = unit;
    r.format = CJobResult::FormatReal;
    r.realValue = value;
    return r;
}

CJob queuedJob(const char* ecu = "D_MOTOR", const char* name = "STATUS")
{
    CJob job(ecu, name);
    job.ecuDescription = "ECU TITLE";
    job.displayName = "Job display text";
    job.duration = 42;
    return job;
}

JobPtr run(qint64 endTime, const QList<CJobResult>& results = { integerResult("A", 1) },
           const char* ecu = "D_MOTOR", const char* name = "STATUS")
{
    auto job = JobPtr::create(ecu, name);
    job->endTime = endTime;
    for (const CJobResult& r : results)
        job->addResult(r);
    return job;
}

qint64 metricCount(const QString& name)
{
    for (const kovra::MetricSnapshot& s : kovra::StatsRegistry::instance().snapshot())
        if (s.name == name)
            return s.count;
    return -1;
}

// A pool whose only thread is taken until release(): a loop handed to it waits there.
class BusyPool
{
public:
    BusyPool()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.start([this] { m_release.acquire(); });
    }
    ~BusyPool()
    {
        release();
        m_pool.waitForDone();
    }
    QThreadPool* pool() { return &m_pool; }
    void release()
    {
        if (!m_released.exchange(true))
            m_release.release();
    }

private:
    QThreadPool m_pool;
    QSemaphore m_release;
    std::atomic_bool m_released{ false };
};

} // namespace

class TestDatabaseWorker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rowsFollowTheQueue_data();
    void rowsFollowTheQueue();
    void definitionsFollowFirstAppearance();
    void rowsFromAnEarlierRunKeepTheirDefinitions();
    void batchesHoldAtMostAThousandRuns();
    void runsFindTheirRow_data();
    void runsFindTheirRow();
    void rowClosesAfterItsQueuedRuns();
    void stopClosesRowsAndStartWritesAgain();
    void workerWithoutLoopCountsAsStopped();
    void startRefusesWhileThePreviousLoopRuns();
    void startOnALaterDayMovesToThatDaysFile();
    void lockedFileIsWaitedFor();
    void unopenableFileIsReportedOnce();
    void fullDiskLosesNoCommittedRun();
    void failingRunCostsOnlyItself();
    void lockedFileMakesRunsWaitNotDrop();
    void ringIsDrainedWithoutTheOwnersEventLoop();
    void secondWriterOfAFolderStoresNothingUntilItTakesOver();

private:
    std::unique_ptr<DatabaseWorker> makeWorker();
    QFuture<void> startLoop() { return m_worker->runOnPool(); }
    SqliteFile& file();
    int executions(const QString& where = QStringLiteral("1"));
    qint64 rowStart(qint64 id);

    std::unique_ptr<testsupport::TempWorkDir> m_dir;
    std::atomic<qint64> m_now{ kNoon };
    std::unique_ptr<DatabaseWorker> m_worker;
    std::unique_ptr<SqliteFile> m_file;
};

void TestDatabaseWorker::init()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
    m_now = kNoon;
}

void TestDatabaseWorker::cleanup()
{
    m_file.reset();
    if (m_worker) {
        m_worker->stop();
        m_worker.reset();
    }
    JobQueue::destroy();
    m_dir.reset();
}

std::unique_ptr<DatabaseWorker> TestDatabaseWorker::makeWorker()
{
    return std::make_unique<DatabaseWorker>(nullptr, [this] { return m_now.load(); });
}

SqliteFile& TestDatabaseWorker::file()
{
    if (!m_file)
        m_file = std::make_unique<SqliteFile>(m_worker->databasePath());
    return *m_file;
}

int TestDatabaseWorker::executions(const QString& where)
{
    return file()
        .scalar(QStringLiteral("SELECT COUNT(*) FROM job_executions WHERE ") + where)
        .toInt();
}

qint64 TestDatabaseWorker::rowStart(qint64 id)
{
    return file()
        .scalar(QStringLiteral("SELECT startTime FROM jobs WHERE id = %1").arg(id))
        .toLongLong();
}

void TestDatabaseWorker::rowsFollowTheQueue_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled") << true;
    QTest::newRow("disabled") << false;
}

void TestDatabaseWorker::rowsFollowTheQueue()
{
    QFETCH(bool, enabled);
    LogCollector log(kDb);
    m_worker = makeWorker();
    m_worker->setEnabled(enabled);
    CJob job = queuedJob();
    job.virtualName = "MY_STATUS";
    QVERIFY(JobQueue::instance()->addJob(job));
    if (!enabled) {
        JobQueue::instance()->removeJob(job);
        QCOMPARE(file().scalar("SELECT COUNT(*) FROM jobs").toInt(), 0);
        QVERIFY(!log.contains("jobStarted"));
        QVERIFY(!log.contains("jobStopped"));
        return;
    }
    // The job's display text, not its ECU's title, used to be stored here.
    QCOMPARE(
        file().rows("SELECT id, prgName, name, displayname, startTime, endTime, runningTime, "
                    "virtualName FROM jobs"),
        QStringList{
            QStringLiteral("1|D_MOTOR|STATUS|Job display text|%1|0|42|MY_STATUS").arg(kNoon) });
    m_now = kNoon + 5000;
    JobQueue::instance()->removeJob(job);
    QCOMPARE(file().scalar("SELECT endTime FROM jobs WHERE id = 1").toLongLong(), kNoon + 5000);
    QVERIFY(log.contains("Rows affected by update: 1", log4cplus::INFO_LOG_LEVEL));
}

void TestDatabaseWorker::definitionsFollowFirstAppearance()
{
    m_worker = makeWorker();
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    const QFuture<void> loop = startLoop();
    m_worker->onJobFinished(
        run(kNoon + 100, { integerResult("A", 850, "rpm"), real("C", 13.8, "V") }), 0);
    m_worker->onJobFinished(
        run(kNoon + 200,
            { integerResult("A", 851, "rpm"), integerResult("B", 7), real("C", 13.9, "V") }),
        0);
    // Two runs are fewer than wake the loop: they land on its timed wait.
    QTRY_COMPARE(executions(), 2);
    QCOMPARE(file().rows("SELECT idx, name, unit FROM result_definitions WHERE jobId = 1 ORDER BY "
                         "idx"),
             (QStringList{ "0|A|rpm", "1|C|V", "2|B|" }));
    QCOMPARE(file().rows("SELECT jobId, ts, vals FROM job_executions ORDER BY jobNum"),
             (QStringList{ QStringLiteral("1|%1|[850,13.8]").arg(kNoon + 100),
                           QStringLiteral("1|%1|[851,13.9,7]").arg(kNoon + 200) }));
}

void TestDatabaseWorker::rowsFromAnEarlierRunKeepTheirDefinitions()
{
    {
        m_worker = makeWorker();
        CJob job = queuedJob();
        JobQueue::instance()->addJob(job);
        const QFuture<void> loop = startLoop();
        m_worker->onJobFinished(run(kNoon + 100, { integerResult("A", 1), integerResult("C", 3) }),
                                0);
        QTRY_COMPARE(executions(), 1);
        m_file.reset();
        m_worker->stop();
        m_worker.reset();
        JobQueue::destroy();
    }
    // The next program: a run that was never queued goes to the closed row of the first.
    m_now = kNoon + 60000;
    m_worker = makeWorker();
    const QFuture<void> loop = startLoop();
    m_worker->onJobFinished(run(kNoon + 2000, { integerResult("C", 30), integerResult("B", 20) }),
                            0);
    QTRY_COMPARE(executions(), 2);
    // Numbering from 0 again used to store C's value under A.
    QCOMPARE(file().rows("SELECT idx, name FROM result_definitions ORDER BY idx"),
             (QStringList{ "0|A", "1|C", "2|B" }));
    QCOMPARE(
        file()
            .scalar("SELECT vals FROM job_executions WHERE ts = " + QString::number(kNoon + 2000))
            .toString(),
        QStringLiteral("[null,30,20]"));
}

void TestDatabaseWorker::batchesHoldAtMostAThousandRuns()
{
    kovra::StatsRegistry::instance().addListener();
    LogCollector log(kDb);
    m_worker = makeWorker();
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    for (int i = 0; i < 2500; ++i)
        m_worker->onJobFinished(run(kNoon + i, { integerResult("A", int16_t(i)) }), 0);
    QCOMPARE(m_worker->queueCount(), 2500);
    const QFuture<void> loop = startLoop();
    QTRY_COMPARE(executions(), 2500);
    QStringList batches;
    for (const testsupport::CapturedLine& line : log.lines())
        if (line.message.startsWith("_batch:"))
            batches.append(line.message.section(',', 0, 0));
    QCOMPARE(batches, (QStringList{ "_batch:1000", "_batch:1000", "_batch:500" }));
    QCOMPARE(metricCount("Database: batch write"), 3);
    kovra::StatsRegistry::instance().removeListener();
    // jobNum follows the order the runs were handled in, which is the order they were queued.
    QCOMPARE(file()
                 .scalar("SELECT COUNT(*) FROM job_executions WHERE jobNum != ts - "
                         + QString::number(kNoon))
                 .toInt(),
             0);
    QCOMPARE(file().scalar("SELECT MAX(jobNum) FROM job_executions").toInt(), 2499);
}

void TestDatabaseWorker::runsFindTheirRow_data()
{
    QTest::addColumn<bool>("queued"); // the job stays queued: its run carries its open row
    QTest::addColumn<qint64>("offset"); // the run's end time, from the start of the last row
    QTest::addColumn<bool>("zeroTime"); // the run never got an end time
    QTest::addColumn<int>("row"); // the row it is stored in, 0 for none
    QTest::addColumn<QString>("logged");

    // Rows: 1 opened at noon and closed, 2 opened at noon + 10 s (closed unless queued).
    QTest::newRow("1000 ms early") << true << -1000LL << false << 2 << QString();
    QTest::newRow("1001 ms early") << true << -1001LL << false << 0
                                   << "_Dropping sample stamped 1001 ms before job 2 opened: "
                                      "D_MOTOR:STATUS";
    QTest::newRow("no end time") << true << 0LL << true << 0 << "_Dropping sample stamped";
    QTest::newRow("never queued, latest row") << false << -1000LL << false << 2 << QString();
    QTest::newRow("never queued, earlier row") << false << -1001LL << false << 1 << QString();
    QTest::newRow("never queued, no row")
        << false << -11001LL << false << 0 << "_Can't get jobid : -1, D_MOTOR:STATUS";
    QTest::newRow("never queued, no end time")
        << false << 0LL << true << 0 << "_Can't get jobid : -1, D_MOTOR:STATUS";
}

void TestDatabaseWorker::runsFindTheirRow()
{
    QFETCH(bool, queued);
    QFETCH(qint64, offset);
    QFETCH(bool, zeroTime);
    QFETCH(int, row);
    QFETCH(QString, logged);
    LogCollector log(kDb);
    m_worker = makeWorker();
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    m_now = kNoon + 5000;
    JobQueue::instance()->removeJob(job);
    m_now = kNoon + 10000;
    JobQueue::instance()->addJob(job);
    if (!queued)
        JobQueue::instance()->removeJob(job);
    QCOMPARE(rowStart(2), kNoon + 10000);

    const QFuture<void> loop = startLoop();
    m_worker->onJobFinished(run(zeroTime ? 0 : kNoon + 10000 + offset), 0);
    // A marker run after it shows when it has been handled.
    m_worker->onJobFinished(run(kNoon + 20000, {}, "D_MARK"), 0);
    QTRY_VERIFY(m_worker->queueCount() == 0 && log.contains("_batch:"));
    QCOMPARE(file().rows("SELECT jobId FROM job_executions"),
             row ? QStringList{ QString::number(row) } : QStringList{});
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged, log4cplus::WARN_LOG_LEVEL, kDb),
                 qPrintable(log.messages(log4cplus::WARN_LOG_LEVEL).join('\n')));
    QCOMPARE(m_worker->droppedRuns(), quint64(row ? 1 : 2));
}

void TestDatabaseWorker::rowClosesAfterItsQueuedRuns()
{
    m_worker = makeWorker();
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    const QFuture<void> loop = startLoop();
    for (int i = 0; i < 300; ++i)
        m_worker->onJobFinished(run(kNoon + i), 0);
    m_now = kNoon + 1000;
    JobQueue::instance()->removeJob(job);
    // Right when the row is closed, every run queued before its removal is in it.
    QCOMPARE(file().scalar("SELECT endTime FROM jobs WHERE id = 1").toLongLong(), kNoon + 1000);
    QCOMPARE(executions("jobId = 1"), 300);
}

void TestDatabaseWorker::stopClosesRowsAndStartWritesAgain()
{
    m_worker = makeWorker();
    CJob withRuns = queuedJob();
    CJob withoutRuns = queuedJob("D_GETRIEBE");
    JobQueue::instance()->addJob(withRuns);
    JobQueue::instance()->addJob(withoutRuns);
    QFuture<void> loop = startLoop();
    m_worker->onJobFinished(run(kNoon + 10), 0);
    QTRY_COMPARE(executions(), 1);

    m_now = kNoon + 7000;
    m_worker->stop();
    QVERIFY(m_worker->isStopped());
    // A stopped writer used to keep its file, so that it could not be deleted.
    QVERIFY(openJobDatabasePath().isEmpty());
    QCOMPARE(file().rows("SELECT id, prgName, endTime FROM jobs"),
             QStringList{ QStringLiteral("1|D_MOTOR|%1").arg(kNoon + 7000) });
    // Stopped: the queue's events are not followed.
    CJob later = queuedJob("D_KOMBI");
    JobQueue::instance()->addJob(later);
    QCOMPARE(file().scalar("SELECT COUNT(*) FROM jobs").toInt(), 1);

    QVERIFY(m_worker->start());
    QCOMPARE(openJobDatabasePath(), m_worker->databasePath());
    loop = startLoop();
    QVERIFY(!m_worker->isStopped());
    // Still queued, so bound to its latest row, closed by the stop.
    m_worker->onJobFinished(run(kNoon + 8000), 0);
    QTRY_COMPARE(executions("jobId = 1"), 2);
}

void TestDatabaseWorker::workerWithoutLoopCountsAsStopped()
{
    LogCollector log(kDb);
    m_worker = makeWorker();
    m_worker->setEnabled(false);
    // Its stop used to wait the whole ten seconds for a loop that never ran.
    QVERIFY(m_worker->isStopped());
    m_worker->stop();
    QVERIFY(!log.contains("did not return"));

    // The settings dialog's Start.
    m_worker->setEnabled(true);
    QVERIFY(m_worker->start());
    const QFuture<void> loop = startLoop();
    QVERIFY(!m_worker->isStopped());
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    m_worker->onJobFinished(run(kNoon + 10), 0);
    QTRY_COMPARE(executions(), 1);
}

void TestDatabaseWorker::startRefusesWhileThePreviousLoopRuns()
{
    LogCollector log(kDb);
    m_worker = makeWorker();
    m_worker->setWaitLimits(50, 50);
    BusyPool busy;
    QFuture<void> loop = m_worker->runOnPool(busy.pool());
    QVERIFY(!m_worker->isStopped());
    // A second loop beside the handed one is refused at once.
    QVERIFY(m_worker->runOnPool(busy.pool()).isFinished());

    m_worker->stop();
    QVERIFY(log.contains("did not return within 50 ms", log4cplus::WARN_LOG_LEVEL));
    // Two loops used to run side by side here.
    QVERIFY(!m_worker->start());
    QVERIFY(log.contains("has not returned yet", log4cplus::WARN_LOG_LEVEL));

    busy.release();
    loop.waitForFinished();
    QVERIFY(m_worker->start());
    loop = startLoop();
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    m_worker->onJobFinished(run(kNoon + 10), 0);
    QTRY_COMPARE(executions(), 1);
}

void TestDatabaseWorker::startOnALaterDayMovesToThatDaysFile()
{
    m_worker = makeWorker();
    const QString firstDay = m_dir->filePath(QStringLiteral("2026_01_05.db"));
    QCOMPARE(m_worker->databasePath(), firstDay);
    QCOMPARE(openJobDatabasePath(), firstDay);
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    QFuture<void> loop = startLoop();
    m_worker->onJobFinished(run(kNoon + 10, { integerResult("A", 1) }), 0);
    QTRY_COMPARE(executions(), 1);
    m_worker->stop();
    m_file.reset();

    m_now = kNoon + kDayMs;
    QVERIFY(m_worker->start());
    const QString nextDay = m_dir->filePath(QStringLiteral("2026_01_06.db"));
    QCOMPARE(m_worker->databasePath(), nextDay);
    QCOMPARE(openJobDatabasePath(), nextDay);
    loop = startLoop();
    // Row 1 of the new file is not row 1 of the old one: B is its first result.
    m_worker->onJobFinished(run(kNoon + kDayMs + 10, { integerResult("B", 2) }), 0);
    QTRY_COMPARE(executions(), 1);
    QCOMPARE(file().rows("SELECT id, prgName, endTime FROM jobs"), QStringList{ "1|D_MOTOR|0" });
    QCOMPARE(file().rows("SELECT idx, name FROM result_definitions"), QStringList{ "0|B" });
    QCOMPARE(file().scalar("SELECT vals FROM job_executions").toString(), QStringLiteral("[2]"));

    // The file in use is never deleted; the earlier day's may be.
    QString message;
    QVERIFY(!deleteJobDatabaseFile(nextDay, &message));
    QVERIFY(!message.isEmpty());
    QVERIFY(QFileInfo::exists(nextDay));
    QVERIFY(deleteJobDatabaseFile(firstDay, &message));
}

void TestDatabaseWorker::lockedFileIsWaitedFor()
{
    m_worker = makeWorker();
    const QString path = m_worker->databasePath();
    QSemaphore locked;
    std::thread holder([&] {
        // Like a deletion from the job history window in today's file.
        SqliteFile other(path, QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        other.exec(QStringLiteral("BEGIN IMMEDIATE"));
        other.exec(QStringLiteral("DELETE FROM jobs WHERE id = 999"));
        locked.release();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec(QStringLiteral("COMMIT"));
    });
    locked.acquire();
    LogCollector log(kDb);
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    holder.join();
    // Without a busy timeout the insert failed with "database is locked" and the row was lost.
    QVERIFY(!log.contains("Error inserting job"));
    QCOMPARE(file().scalar("SELECT COUNT(*) FROM jobs").toInt(), 1);
}

void TestDatabaseWorker::unopenableFileIsReportedOnce()
{
    // A folder where the day file should be: nothing can open it.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("2026_01_05.db")));
    LogCollector log(kDb);
    m_worker = makeWorker();
    QVERIFY(m_worker->lastError().contains(QStringLiteral("2026_01_05.db")));
    const QFuture<void> loop = startLoop();
    for (int i = 0; i < 120; ++i)
        m_worker->onJobFinished(run(kNoon + i), 0);
    QTRY_COMPARE(m_worker->droppedRuns(), quint64(120));
    // The loop's open failure used to be silent; each run is not logged on its own.
    QCOMPARE(log.count("writer loop cannot open", log4cplus::ERROR_LOG_LEVEL), 1);
    QVERIFY(!log.contains("_Can't get jobid"));
    QVERIFY(!log.contains("_Error inserting"));
}

void TestDatabaseWorker::fullDiskLosesNoCommittedRun()
{
    kovra::StatsRegistry::instance().addListener();
    LogCollector log(kDb);
    m_worker = makeWorker();
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    const QFuture<void> loop = startLoop();
    const QString path = m_worker->databasePath();
    for (int i = 0; i < 200; ++i)
        m_worker->onJobFinished(run(kNoon + i, { integerResult("A", int16_t(i)) }), 0);
    QTRY_COMPARE(executions(), 200);

    const qint64 largest
        = std::max(QFileInfo(path).size(), QFileInfo(path + QStringLiteral("-wal")).size());
    {
        testsupport::FileSizeLimit limit(largest);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        // Each run brings a new result name, so the batch needs new pages.
        for (int i = 0; i < 60; ++i)
            m_worker->onJobFinished(
                run(kNoon + 1000 + i,
                    { integerResult(
                        QByteArray("R_" + QByteArray(200, 'x') + QByteArray::number(i)).constData(),
                        1) }),
                0);
        // Every run fails, so the run-by-run attempt drops them all, one by one or as a batch.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("dropping", log4cplus::ERROR_LOG_LEVEL), 10000);
    }
    // A failing batch used to be committed in part.
    QVERIFY(log.contains("rolled back (attempt 1 of 3)", log4cplus::WARN_LOG_LEVEL));
    QVERIFY(log.contains("rolled back (attempt 2 of 3)", log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(m_worker->droppedRuns(), quint64(60));
    QCOMPARE(metricCount("Database: dropped rows"), 60);
    kovra::StatsRegistry::instance().removeListener();
    QVERIFY(!m_worker->lastError().isEmpty());

    // The names of the dropped batch are forgotten: the next run numbers its own from idx 1.
    m_worker->onJobFinished(run(kNoon + 2000, { integerResult("A", 7), integerResult("Z", 8) }), 0);
    QTRY_COMPARE(executions(), 201);
    QCOMPARE(executions(QStringLiteral("ts < %1").arg(kNoon + 200)), 200);
    QCOMPARE(file().rows("SELECT idx, name FROM result_definitions ORDER BY idx"),
             (QStringList{ "0|A", "1|Z" }));
    QCOMPARE(file().scalar("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
}

void TestDatabaseWorker::failingRunCostsOnlyItself()
{
    kovra::StatsRegistry::instance().addListener();
    LogCollector log(kDb);
    m_worker = makeWorker();
    const qint64 bad = kNoon + 5;
    QVERIFY(file().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON job_executions WHEN NEW.ts = %1 "
                       "BEGIN SELECT RAISE(ABORT, 'refused run'); END")
            .arg(bad)));
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    for (int i = 0; i < 10; ++i)
        m_worker->onJobFinished(run(kNoon + i, { integerResult("A", int16_t(i), "km/h") }), 0);
    const QFuture<void> loop = startLoop();
    // The whole batch of ten used to go with its one bad run.
    QTRY_COMPARE(m_worker->droppedRuns(), quint64(1));
    QCOMPARE(executions(), 9);
    QCOMPARE(executions(QStringLiteral("ts = %1").arg(bad)), 0);
    QCOMPARE(log.count("rolled back (attempt", log4cplus::WARN_LOG_LEVEL), 2);
    QVERIFY(log.contains(QStringLiteral("_dropping run 5 of D_MOTOR:STATUS stamped %1: ").arg(bad),
                         log4cplus::ERROR_LOG_LEVEL));
    QVERIFY(log.contains("written run by run: 9 stored, 1 dropped", log4cplus::WARN_LOG_LEVEL));
    QVERIFY(!log.contains("dropping a batch"));
    QCOMPARE(metricCount("Database: dropped rows"), 1);
    kovra::StatsRegistry::instance().removeListener();
}

void TestDatabaseWorker::lockedFileMakesRunsWaitNotDrop()
{
    LogCollector log(kDb);
    m_worker = makeWorker();
    m_worker->setWaitLimits(2000, 10000, 50);
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    // Like a long deletion in the job history window.
    SqliteFile holder(m_worker->databasePath(), QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
    const QFuture<void> loop = startLoop();
    for (int i = 0; i < 100; ++i)
        m_worker->onJobFinished(run(kNoon + i), 0);
    // Far more tries than attempts: a lock used to cost the batch after three.
    QTRY_VERIFY(log.count("waits for the lock", log4cplus::DEBUG_LOG_LEVEL)
                > 2 * DatabaseWorker::kBatchAttempts);
    QCOMPARE(log.count("the day database is locked", log4cplus::WARN_LOG_LEVEL), 1);
    QVERIFY(holder.exec(QStringLiteral("COMMIT")));
    QTRY_COMPARE(executions(), 100);
    QCOMPARE(m_worker->droppedRuns(), quint64(0));
    QVERIFY(!log.contains("rolled back"));
}

void TestDatabaseWorker::ringIsDrainedWithoutTheOwnersEventLoop()
{
    m_worker = makeWorker();
    CJob job = queuedJob();
    JobQueue::instance()->addJob(job);
    const QFuture<void> loop = startLoop();
    for (int i = 0; i < 100; ++i)
        JobResultRing::instance()->publish(run(kNoon + i), 0);
    // No event of this thread runs while it waits, as none of a GUI thread busy elsewhere does;
    // a drain on this thread's timer used to take nothing then.
    SqliteFile reader(m_worker->databasePath());
    const QDeadlineTimer deadline(20000);
    while (reader.scalar(QStringLiteral("SELECT COUNT(*) FROM job_executions")).toInt() < 100
           && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    QCOMPARE(reader.scalar(QStringLiteral("SELECT COUNT(*) FROM job_executions")).toInt(), 100);
}

void TestDatabaseWorker::secondWriterOfAFolderStoresNothingUntilItTakesOver()
{
    m_worker = makeWorker();
    CJob first = queuedJob();
    JobQueue::instance()->addJob(first);
    QFuture<void> loop = startLoop();
    m_worker->onJobFinished(run(kNoon + 10), 0);
    QTRY_COMPARE(executions(), 1);

    LogCollector log(kDb);
    m_now = kNoon + 60000;
    auto second = makeWorker();
    QVERIFY(second->isLockedOut());
    QVERIFY(log.contains("written by another instance", log4cplus::WARN_LOG_LEVEL));
    QVERIFY(!second->lastError().isEmpty());
    QVERIFY(second->isStopped());
    QVERIFY(second->runOnPool().isFinished());
    second->onJobFinished(run(kNoon + 60010), 0);
    QCOMPARE(second->queueCount(), 0);
    // Its start-up recovery used to close the first one's open row.
    QCOMPARE(file().scalar("SELECT COUNT(*) FROM jobs WHERE endTime = 0").toInt(), 1);
    CJob other = queuedJob("D_KOMBI");
    JobQueue::instance()->addJob(other);
    QCOMPARE(file().rows("SELECT prgName FROM jobs ORDER BY id"),
             (QStringList{ "D_MOTOR", "D_KOMBI" }));
    // The settings dialog's Start, while the first still writes.
    QVERIFY(!second->start());
    QVERIFY(second->isLockedOut());

    m_file.reset();
    m_worker->stop();
    m_worker.reset();
    QVERIFY(second->start());
    QVERIFY(!second->isLockedOut());
    loop = second->runOnPool();
    // Both jobs are still queued: the first writer closed their rows, so new ones are open.
    QCOMPARE(SqliteFile(second->databasePath())
                 .rows("SELECT prgName FROM jobs WHERE endTime = 0 ORDER BY prgName"),
             (QStringList{ "D_KOMBI", "D_MOTOR" }));
    second->onJobFinished(run(kNoon + 60020), 0);
    QTRY_COMPARE(
        SqliteFile(second->databasePath()).scalar("SELECT COUNT(*) FROM job_executions").toInt(),
        2);
    second->stop();
}

QTEST_GUILESS_MAIN(TestDatabaseWorker)
#include "tst_databaseworker.moc"
