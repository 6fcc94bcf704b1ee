/*
 * Seeds two large closed jobs, then deletes one through JobHistoryDeleter and the other directly
 * on the main thread, while a Publisher thread feeds runs through the ring to the DatabaseWorker.
 * A Lateness object watches the main thread's event loop during each deletion. Seeding is finished
 * before the worker starts. At the end the publisher stops first, then the worker, and only then
 * are the stored rows counted and compared with the number published.
 */
#include "benchsupport.h"

#include "jobdb/databaseworker.h"
#include "jobdb/jobhistoryconnections.h"
#include "jobdb/jobhistorydeleter.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

// Deleting a stored job of a million runs from today's file while the writer stores 1000 runs a
// second: how late a 20 ms timer of the main (GUI) thread fires, and how many runs the writer
// loses, with the deletion on the deleter's thread, beside the same deletion on the main thread.
namespace {

// Also the time span of a seeded job in milliseconds: run i is stamped start + i, so a million
// runs cover 1000 seconds. With a start two hours back, both jobs end well before the live runs
// begin.
constexpr int kStoredRuns = 1000000;
constexpr int kRunsPerSecond = 1000;
constexpr int kTimerMs = 20;

// Adds a closed job with its runs straight into the file, as an earlier hour of the day did.
int seedJob(const QString& path, const QString& name, qint64 start)
{
    // Opens a connection of its own under the job's name and returns the new job's id. The id
    // stays -1 when the file cannot be opened, and main takes anything below 1 as a failure.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    int id = -1;
    if (db.open()) {
        QSqlQuery query(db);
        // SQLite then waits up to five seconds for a lock held by another connection instead of
        // failing at once.
        query.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
        // One transaction around all the inserts; otherwise SQLite would commit each of the
        // million rows separately.
        db.transaction();
        query.prepare(QStringLiteral("INSERT INTO jobs (prgName, name, displayname, startTime, "
                                     "endTime, runningTime, virtualName) VALUES "
                                     "('D_BIG', ?, '', ?, ?, 0, '')"));
        query.addBindValue(name);
        query.addBindValue(start);
        query.addBindValue(start + kStoredRuns);
        query.exec();
        // Read before the query is prepared again, since the definitions and the runs below both
        // refer to this job by its id.
        id = query.lastInsertId().toInt();
        query.prepare(QStringLiteral("INSERT INTO result_definitions (jobId, idx, name, unit) "
                                     "VALUES (?, 0, 'RPM', '1/min')"));
        query.addBindValue(id);
        query.exec();
        query.prepare(QStringLiteral(
            "INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES (?, ?, ?, '[850]')"));
        for (int i = 0; i < kStoredRuns; ++i) {
            query.bindValue(0, id);
            query.bindValue(1, i);
            query.bindValue(2, start + i);
            query.exec();
        }
        db.commit();
        db.close();
    }
    // Qt wants no handle left on a connection that is being removed. The query went out of scope
    // with the block above, and assigning an empty handle lets go of the last one.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    return id;
}

// Publishes runs of the queued job into the ring at a steady rate until stopped.
class Publisher
{
public:
    Publisher()
        : m_thread([this] { run(); })
    {
    }
    ~Publisher() { stop(); }
    // Sets the flag, waits for the thread and only then reads the plain counter, which the thread
    // no longer changes after the join. A second call, such as the destructor's, finds nothing to
    // join and returns the same count.
    qint64 stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_published;
    }

private:
    void run()
    {
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            auto job = JobPtr::create("D_MOTOR", "STATUS");
            job->endTime = QDateTime::currentMSecsSinceEpoch();
            CJobResult rpm;
            rpm.name = "RPM";
            rpm.format = CJobResult::FormatInteger;
            // The remainder keeps the value between 0 and 999, within the range of int16_t however
            // long the thread runs.
            rpm.intValue = int16_t(m_published % 1000);
            job->addResult(rpm);
            JobResultRing::instance()->publish(job, 0);
            ++m_published;
            // Steps from the previous due time, not from now, by 1000000 / 1000 = 1000 µs. Time
            // spent on the job therefore doesn't add up, and after a delay the sleeps return at
            // once until the rate is caught up.
            next += std::chrono::microseconds(1000000 / kRunsPerSecond);
            std::this_thread::sleep_until(next);
        }
    }

    std::atomic_bool m_stop{ false };
    qint64 m_published = 0;
    // Declared last because members are initialised in order: the thread starts running at once
    // and needs m_stop and m_published ready.
    std::thread m_thread;
};

// The largest lateness of a kTimerMs timer of this thread while work runs.
class Lateness
{
public:
    Lateness()
    {
        // Qt's default coarse timer may shift its interval by some percent, which would blur the
        // lateness being measured.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            // The time since the previous tick: a gap of 65 ms counts as 45 ms late. Early ticks
            // give negative values and leave m_worst alone, as it starts at 0.
            const qint64 gap = m_clock.restart();
            m_worst = std::max(m_worst, gap - kTimerMs);
        });
        m_clock.start();
        m_timer.start(kTimerMs);
    }
    qint64 worstMs() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worst = 0;
};

// Waits with an event loop running, so the timers of this thread keep firing; a plain sleep would
// itself show up as lateness.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the runs of D_MOTOR jobs only, which leaves out the seeded D_BIG ones. Returns -1 if the
// file cannot be opened or the query fails.
qint64 storedRuns(const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
    db.setDatabaseName(path);
    qint64 count = -1;
    if (db.open()) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM job_executions e JOIN jobs j ON "
                                      "j.id = e.jobId WHERE j.prgName = 'D_MOTOR'"))
            && query.next())
            count = query.value(0).toLongLong();
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchsupport::BenchWork work;
    if (!work.enter())
        return 1;

    DatabaseWorker worker;
    const QString path = worker.databasePath();
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - 2 * 3600 * 1000;
    const int threaded = seedJob(path, QStringLiteral("THREADED"), start);
    const int onGui = seedJob(path, QStringLiteral("ON_GUI"), start);
    if (threaded < 1 || onGui < 1) {
        std::fprintf(stderr, "cannot seed %s\n", qPrintable(path));
        return 1;
    }
    CJob job("D_MOTOR", "STATUS");
    // The same ECU and job name as the runs the Publisher sends.
    JobQueue::instance()->addJob(job);
    QFuture<void> loop = worker.runOnPool();
    Publisher publisher;
    spin(500);

    qint64 threadedMs = 0;
    qint64 threadedLate = 0;
    {
        JobHistoryDeleter deleter;
        Lateness lateness;
        QElapsedTimer clock;
        clock.start();
        QEventLoop done;
        // Connected before the request, so the completion signal has its receiver. The loop below
        // then keeps this thread's timer ticking while the deletion goes on.
        QObject::connect(&deleter, &JobHistoryDeleter::jobsDeleted, &done, &QEventLoop::quit);
        deleter.requestDeleteJobs({ { path, { threaded } } });
        done.exec();
        threadedMs = clock.elapsed();
        spin(200);
        threadedLate = lateness.worstMs();
    }

    qint64 guiMs = 0;
    qint64 guiLate = 0;
    {
        JobHistoryConnections connections;
        Lateness lateness;
        // Lets the timer tick a few times, so the gap that covers the deletion starts from a
        // recent tick.
        spin(100);
        QElapsedTimer clock;
        clock.start();
        QString error;
        connections.deleteJobsInDatabase(path, { onGui }, &error);
        guiMs = clock.elapsed();
        // The call above blocks this thread, so no tick can arrive until the event loop runs
        // again. Without this wait the long gap would never reach m_worst.
        spin(200);
        guiLate = lateness.worstMs();
    }

    // Gives the worker half a second more to store what is still in the ring. The publisher must
    // end before the worker, or runs published in between would count as lost.
    spin(500);
    const qint64 published = publisher.stop();
    worker.stop();
    loop.waitForFinished();
    const qint64 stored = storedRuns(path);
    std::printf("job deletion of %d runs on its own thread beside %d runs/s: GUI timer late by at "
                "most %lld ms (deletion %lld ms), runs lost %lld of %lld, dropped %llu\n",
                kStoredRuns, kRunsPerSecond, (long long)threadedLate, (long long)threadedMs,
                (long long)(published - stored), (long long)published,
                (unsigned long long)worker.droppedRuns());
    std::printf("baseline, the same deletion on the GUI thread: GUI timer late by at most %lld ms "
                "(deletion %lld ms)\n",
                (long long)guiLate, (long long)guiMs);
    return 0;
}
