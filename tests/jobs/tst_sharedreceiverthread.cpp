#include "jobs/sharedreceiverthread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace {

const char kChildEndsApplication[] = "--child-ends-application";
const char kFinishedLine[] = "receiver finished";

// Starts the thread and ends the application without stopping it: the application's shutdown
// has to.
int childEndsApplication(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QObject::connect(sharedReceiverThread(), &QThread::finished, [] {
        std::fputs(kFinishedLine, stdout);
        std::fflush(stdout);
    });
    return 0;
}

} // namespace

class TestSharedReceiverThread : public QObject
{
    Q_OBJECT
private slots:
    void threadRunsWorkersAndStops();
    void threadThatDoesNotStopInTimeIsLeftRunning();
    void applicationShutdownStopsTheThread();
};

void TestSharedReceiverThread::threadRunsWorkersAndStops()
{
    QThread* t = sharedReceiverThread();
    QVERIFY(t->isRunning());
    QCOMPARE(sharedReceiverThread(), t);
    auto* worker = new QObject;
    worker->moveToThread(t);
    connect(t, &QThread::finished, worker, &QObject::deleteLater);
    QThread* seen = nullptr;
    QMetaObject::invokeMethod(
        worker, [&seen] { seen = QThread::currentThread(); }, Qt::BlockingQueuedConnection);
    QCOMPARE(seen, t);
    stopSharedReceiverThread(5000);
    stopSharedReceiverThread(5000); // a second stop is harmless
    QThread* again = sharedReceiverThread();
    QVERIFY(again->isRunning());
}

void TestSharedReceiverThread::threadThatDoesNotStopInTimeIsLeftRunning()
{
    // A thread that outlived its stop must not be deleted while it runs (that aborts the
    // program); it used to stay allocated for good, as every later stop returned at once.
    QPointer<QThread> thread = sharedReceiverThread();
    QVERIFY(thread->isRunning());
    QSemaphore entered;
    QSemaphore release;
    auto* reader = new QObject;
    reader->moveToThread(thread);
    connect(thread, &QThread::finished, reader, &QObject::deleteLater);
    QMetaObject::invokeMethod(reader, [&] {
        entered.release();
        release.acquire();
    });
    QVERIFY(entered.tryAcquire(1, 5000));

    stopSharedReceiverThread(50);
    QVERIFY(thread);
    QVERIFY(thread->isRunning());
    stopSharedReceiverThread(50); // still running: a second stop leaves it alone as well
    QVERIFY(thread);

    release.release();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 5000);
    // Once it has ended, the next stop frees it and a new thread serves later readers.
    stopSharedReceiverThread(50);
    QVERIFY(thread.isNull());
    QThread* next = sharedReceiverThread();
    QVERIFY(next->isRunning());
    stopSharedReceiverThread(5000);
}

void TestSharedReceiverThread::applicationShutdownStopsTheThread()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                { QString::fromLatin1(kChildEndsApplication) });
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), QByteArray(kFinishedLine));
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildEndsApplication) == 0)
        return childEndsApplication(argc, argv);
    QCoreApplication app(argc, argv);
    TestSharedReceiverThread test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharedreceiverthread.moc"
