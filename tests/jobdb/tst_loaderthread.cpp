/*
 * Exercises the shutdown of LoaderThread with a worker that notes the thread its destructor runs
 * on. In one test the thread quits, and the worker must be gone, on that thread, when shutDown
 * returns. In the other the thread is kept busy past the time limit: shutDown must log a warning,
 * and thread and worker must outlive their owner until the work ends.
 */
#include "jobdb/loaderthread.h"
#include "support/logcollector.h"

#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>

using testsupport::LogCollector;

namespace {

// Records on which thread it went.
class Worker : public QObject
{
public:
    explicit Worker(std::atomic<QThread*>& deletedOn)
        : m_deletedOn(deletedOn)
    {
    }
    ~Worker() override { m_deletedOn = QThread::currentThread(); }

private:
    std::atomic<QThread*>& m_deletedOn;
};

} // namespace

class TestLoaderThread : public QObject
{
    Q_OBJECT
private slots:
    void workerGoesWithItsThread();
    void threadThatDoesNotQuitIsLeftToEnd();
};

void TestLoaderThread::workerGoesWithItsThread()
{
    std::atomic<QThread*> deletedOn{ nullptr };
    LoaderThread thread(new Worker(deletedOn), QStringLiteral("test"));
    QThread* worker = thread.thread();
    QVERIFY(worker->isRunning());
    thread.shutDown(log4cplus::Logger::getInstance("loaderthread"), "did not quit");
    QCOMPARE(deletedOn.load(), worker);
    QVERIFY(!thread.thread());
}

void TestLoaderThread::threadThatDoesNotQuitIsLeftToEnd()
{
    LogCollector log(QStringLiteral("loaderthread"));
    // This and the semaphores are declared outside the inner block, because the worker still uses
    // them after owner is gone.
    std::atomic<QThread*> deletedOn{ nullptr };
    auto* worker = new Worker(deletedOn);
    QSemaphore busy;
    QSemaphore release;
    QPointer<QThread> thread;
    {
        LoaderThread owner(worker, QStringLiteral("test"));
        thread = owner.thread();
        QMetaObject::invokeMethod(worker, [&] {
            busy.release();
            release.acquire();
        });
        // Waits until the call is running on the worker's thread; otherwise shutDown might find
        // the thread idle and able to quit.
        busy.acquire();
        owner.shutDown(log4cplus::Logger::getInstance("loaderthread"), "X: thread did not quit",
                       20);
        QVERIFY(log.contains("X: thread did not quit", log4cplus::WARN_LOG_LEVEL));
        QVERIFY(thread && thread->isRunning());
    }
    // Never terminated: the worker and the thread go once the work ends.
    QVERIFY(!deletedOn.load());
    release.release();
    // The QPointer turns null once the thread object is deleted.
    QTRY_VERIFY(thread.isNull());
    QVERIFY(deletedOn.load());
}

QTEST_GUILESS_MAIN(TestLoaderThread)
#include "tst_loaderthread.moc"
