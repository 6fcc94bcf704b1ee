/*
 * Checks stopWorkerThread() with a worker that obeys interruption and with one that does not.
 * Running starts a real thread with a session guard, and the tests then watch through QPointer and
 * the EDIABAS user lock what is left after the call. Thread, worker and guard are handed over to
 * that call, so a test may use the raw pointers afterwards only while its QPointers are still set.
 */
#include "jobs/ediabassessionguard.h"
#include "jobs/ediabasuserlock.h"
#include "modulescan/workerthreadstop.h"
#include "support/logcollector.h"

#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

using testsupport::LogCollector;

namespace {

// Works until its thread is interrupted, or, when stubborn, until the test lets it go.
class Worker : public QObject
{
public:
    explicit Worker(bool stubborn)
        : m_stubborn(stubborn)
    {
    }
    void work()
    {
        // Tells the Running constructor that work() has been entered, before either way of waiting
        // begins.
        started.release();
        if (m_stubborn) {
            letGo.acquire();
            return;
        }
        while (!QThread::currentThread()->isInterruptionRequested())
            QThread::yieldCurrentThread();
    }

    QSemaphore started;
    QSemaphore letGo;

private:
    const bool m_stubborn;
};

struct Running
{
    explicit Running(bool stubborn)
        : thread(new QThread())
        , worker(new Worker(stubborn))
        , guard(new EdiabasSessionGuard(nullptr, 0))
    {
        worker->moveToThread(thread);
        QObject::connect(thread, &QThread::started, worker, &Worker::work);
        thread->start();
        // Without this wait the stop could come before work() has begun, and the test would not be
        // about a busy thread.
        worker->started.acquire();
    }
    QThread* thread;
    Worker* worker;
    EdiabasSessionGuard* guard;
};

} // namespace

class TestWorkerThreadStop : public QObject
{
    Q_OBJECT
private slots:
    void threadThatEndsInTimeGoesAtOnce();
    void lateThreadKeepsTheBorrowUntilItHasEnded();
};

void TestWorkerThreadStop::threadThatEndsInTimeGoesAtOnce()
{
    LogCollector log(QStringLiteral("test.stop"));
    Running run(false);
    QVERIFY(run.guard->ok());
    // Taken before the call, because these turn null when the objects are deleted while the raw
    // pointers would dangle.
    QPointer<QThread> thread(run.thread);
    QPointer<Worker> worker(run.worker);
    stopWorkerThread(run.thread, run.worker, run.guard, 5000,
                     log4cplus::Logger::getInstance("test.stop"), "late");
    QVERIFY(!thread);
    QVERIFY(!worker);
    QVERIFY(!EdiabasUserLock::instance().isLocked());
    QVERIFY(!log.contains(QStringLiteral("late")));
}

void TestWorkerThreadStop::lateThreadKeepsTheBorrowUntilItHasEnded()
{
    LogCollector log(QStringLiteral("test.stop"));
    Running run(true);
    QPointer<QThread> thread(run.thread);
    QPointer<Worker> worker(run.worker);
    // With a timeout of 0 and a worker that ignores interruption, the thread cannot end in time.
    stopWorkerThread(run.thread, run.worker, run.guard, 0,
                     log4cplus::Logger::getInstance("test.stop"), "thread did not stop in time");
    QVERIFY(log.contains(QStringLiteral("thread did not stop in time"), log4cplus::WARN_LOG_LEVEL));
    // Never terminated: the thread still runs, and EDIABAS stays borrowed while it does.
    QVERIFY(thread && thread->isRunning());
    QVERIFY(worker);
    QVERIFY(EdiabasUserLock::instance().isLocked());

    // The raw pointer is still good here, as the check of worker above has shown.
    run.worker->letGo.release();
    // The macro runs the event loop while it waits; once the thread is gone, worker and lock must
    // be gone too, without a further wait.
    QTRY_VERIFY(!thread);
    QVERIFY(!worker);
    QVERIFY(!EdiabasUserLock::instance().isLocked());
}

QTEST_GUILESS_MAIN(TestWorkerThreadStop)
#include "tst_workerthreadstop.moc"
