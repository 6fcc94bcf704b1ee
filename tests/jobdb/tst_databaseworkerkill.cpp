/*
 * Checks that a job database survives the sudden death of the process writing it. The test program
 * starts itself a second time as the writer, and main() picks the role from the arguments. The
 * writer prints its database path and then publishes numbered runs through the ring until it is
 * killed. The parent waits for stored rows, kills the writer, and reads the file to see that the
 * rows form an unbroken series and that a new worker can take over.
 */
#include "jobdb/databaseworker.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "support/logcollector.h"
#include "support/sqlitefile.h"
#include "support/tempworkdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kWriterArg[] = "--write-until-killed";
constexpr int kRunsPerTick = 20;
constexpr int kChildLimitMs = 60000;

// The child: a worker storing runs from the ring until it is killed (or its time is up).
int writeUntilKilled(const char* folder)
{
    // The worker is given no path, so the current folder has to be set before it is constructed.
    if (!QDir::setCurrent(QString::fromLocal8Bit(folder)))
        return 2;
    DatabaseWorker worker;
    CJob job("D_MOTOR", "STATUS");
    JobQueue::instance()->addJob(job);
    QFuture<void> loop = worker.runOnPool();
    std::printf("path:%s\n", qPrintable(worker.databasePath()));
    // A piped stdout is block buffered: without the flush the line would stay in this process and
    // the parent's wait for it would run out.
    std::fflush(stdout);

    // Counts the runs and is also their value: 3000 runs carry 0 to 2999, so the parent can find
    // gaps from the numbers alone.
    qint64 next = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&next] {
        for (int i = 0; i < kRunsPerTick; ++i, ++next) {
            auto run = JobPtr::create("D_MOTOR", "STATUS");
            // The start time of the row is now, so the runs are stamped after it.
            run->endTime = QDateTime::currentMSecsSinceEpoch() + next;
            CJobResult value;
            value.name = "N";
            value.format = CJobResult::FormatLong;
            value.longValue = int32_t(next);
            run->addResult(value);
            JobResultRing::instance()->publish(run, 0);
        }
    });
    tick.start();
    QTimer::singleShot(kChildLimitMs, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    return 3; // never killed
}

} // namespace

class TestDatabaseWorkerKill : public QObject
{
    Q_OBJECT
private slots:
    void killedWriterKeepsEveryCommittedBatch();
};

void TestDatabaseWorkerKill::killedWriterKeepsEveryCommittedBatch()
{
    testsupport::TempWorkDir dir;
    QVERIFY(dir.isValid());
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { kWriterArg, dir.path() });
    QVERIFY(child.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 20000);
    const QString line = QString::fromLocal8Bit(child.readLine()).trimmed();
    QVERIFY2(line.startsWith("path:"), qPrintable(line));
    const QString path = line.mid(5);

    qint64 seen = 0;
    {
        testsupport::SqliteFile file(path);
        // A few commits in, while runs keep coming.
        QTRY_VERIFY_WITH_TIMEOUT(
            (seen = file.scalar("SELECT COUNT(*) FROM job_executions").toLongLong()) >= 3000,
            30000);
        // The child is still writing, so this count is a lower bound for what the file holds after
        // the kill.
        seen = file.scalar("SELECT COUNT(*) FROM job_executions").toLongLong();
        // A second instance in the folder: it stores nothing and leaves the child's rows be.
        QDir::setCurrent(dir.path());
        {
            DatabaseWorker second;
            QVERIFY(second.isLockedOut());
        }
        // The one open job is the child's; the locked-out instance has neither added its own nor
        // closed this one.
        QCOMPARE(file.scalar("SELECT COUNT(*) FROM jobs WHERE endTime = 0").toInt(), 1);
        child.kill();
        QVERIFY(child.waitForFinished(10000));
    }
    // A child that gave up by itself returns 2 or 3, which counts as a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QCOMPARE(testsupport::sqliteCli(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
    testsupport::SqliteFile file(path);
    const qint64 stored = file.scalar("SELECT COUNT(*) FROM job_executions").toLongLong();
    QVERIFY2(stored >= seen, qPrintable(QStringLiteral("%1 < %2").arg(stored).arg(seen)));
    // Whole batches only: the runs kept are the first ones, without a gap.
    QCOMPARE(file.scalar("SELECT MAX(json_extract(vals, '$[0]')) FROM job_executions").toLongLong(),
             stored - 1);
    // The maximum alone could miss a gap made up by a duplicate: 0, 1, 1, 3 has four rows and
    // maximum 3, but three distinct values.
    QCOMPARE(file.scalar("SELECT COUNT(DISTINCT json_extract(vals, '$[0]')) FROM "
                         "job_executions")
                 .toLongLong(),
             stored);
    QCOMPARE(file.scalar("SELECT COUNT(*) FROM jobs WHERE endTime = 0").toInt(), 1);

    testsupport::LogCollector log(QStringLiteral("DB"));
    // The dead child's lock is taken over.
    DatabaseWorker next;
    QVERIFY(!next.isLockedOut());
    QVERIFY(log.contains("recovered jobs left open by a previous run: closed 1",
                         log4cplus::INFO_LOG_LEVEL));
    next.stop();
}

int main(int argc, char** argv)
{
    // Checked before QTest sees the arguments, since it would reject this one as unknown.
    if (argc > 2 && std::strcmp(argv[1], kWriterArg) == 0) {
        QCoreApplication app(argc, argv);
        return writeUntilKilled(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestDatabaseWorkerKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_databaseworkerkill.moc"
