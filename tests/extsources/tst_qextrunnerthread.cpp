/*
 * Runs QExtRunnerThread against pseudo-terminals and checks how bytes become blocks for a handler,
 * what reaches the ring and how the worker ends. Bytes go from the fake device through the port
 * into onDataReceived() on the worker's thread, and from there as a job into the ring. The tests
 * watch from their own thread, so they poll, and read the blocks under the handler's mutex.
 * Recorders and log collectors are declared before the Source or runner, so that they are
 * destroyed after it.
 */
#include "extsources/aemdatahandler.h"
#include "extsources/extserialsettings.h"
#include "extsources/extsourcedatahandler.h"
#include "extsources/plxdatahandler.h"
#include "extsources/qextrunnerthread.h"
#include "support/fakeserialdevice.h"
#include "support/logcollector.h"
#include "support/ptypair.h"
#include "support/ringrecorder.h"
#include "support/tempworkdir.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTest>

#include <memory>

using testsupport::FakeSerialDevice;
using testsupport::LogCollector;
using testsupport::PtyPair;
using testsupport::RingRecorder;

namespace {

// Short waits so that passes come quickly; the gathering bounds stay the program's.
ExtRunnerLimits quickLimits()
{
    ExtRunnerLimits limits;
    limits.waitMs = 20;
    return limits;
}

// Records every block it is handed and publishes each non-empty one. It can hold the worker
// inside the call until released, as a handler stuck on a slow disk would.
class RecordingHandler : public QObject, public ExtSourceDataHandler
{
public:
    explicit RecordingHandler(const QString& port)
        : settings(ExtSerialSettings::eightNoneOne(19200))
    {
        settings.name = port;
        logger = log4cplus::Logger::getInstance("test");
    }

    SerialPortSettings& serialSettings() override { return settings; }

    void onDataReceived(QByteArray& data, CJob& job, bool& ready) override
    {
        job.ecu = "REC";
        job.jobName = "RECORD";
        // The hold comes before the block is stored and before the mutex is taken: a held worker
        // shows no block yet, and the test can still call blocks() without getting stuck.
        if (holdWorker) {
            entered.release();
            gate.acquire();
        }
        QMutexLocker lock(&mutex);
        received.append(data);
        ready = true;
    }

    QList<QByteArray> blocks() const
    {
        // The copy is made under the lock, so a caller can walk through it while the worker
        // appends.
        QMutexLocker lock(&mutex);
        return received;
    }
    int blockCount() const { return int(blocks().size()); }

    SerialPortSettings settings;
    bool holdWorker = false; // set before the runner starts
    // Both semaphores start at zero. The worker releases entered once it is inside the call; the
    // test releases gate to let it go on.
    QSemaphore entered;
    QSemaphore gate;

private:
    mutable QMutex mutex;
    QList<QByteArray> received;
};

// Member order counts: device and handler are built from the pty, and destruction runs backwards,
// so the runner goes before the handler it calls.
struct Source
{
    std::unique_ptr<PtyPair> pty = std::make_unique<PtyPair>();
    std::unique_ptr<FakeSerialDevice> device = std::make_unique<FakeSerialDevice>(*pty);
    std::unique_ptr<RecordingHandler> handler
        = std::make_unique<RecordingHandler>(pty->slavePath());
    std::unique_ptr<QExtRunnerThread> runner;

    void start(bool lines, const ExtRunnerLimits& limits = quickLimits())
    {
        runner = std::make_unique<QExtRunnerThread>(QStringLiteral("RECORD"), nullptr, limits);
        runner->setReadLine(lines);
        // Comes last because the worker gets going with it, without a separate start call; line
        // mode and limits have to be set by then.
        runner->setDataHandler(handler.get());
    }
    // Stops the worker before its handler and port go, also when a failed check returns early from
    // a test. The runner is null if a test has dropped it itself.
    ~Source()
    {
        if (runner)
            runner->stop();
    }
};

} // namespace

class TestQExtRunnerThread : public QObject
{
    Q_OBJECT
private slots:
    void lineModeHandsOverLinesWithoutTheirEnds_data();
    void lineModeHandsOverLinesWithoutTheirEnds();
    void lineWithoutCarriageReturnIsCappedAndDropped();
    void rawModeHandsEachBlockOverOnceInOrder();
    void silentPortPublishesNothing();
    void unpluggedDeviceMakesTheLoopWaitInsteadOfSpinning();
    void missingPortPublishesOneFailureJobWithTheHandlersIdentity_data();
    void missingPortPublishesOneFailureJobWithTheHandlersIdentity();
    void stopWhileReadingFinishesTheWorkerAndPortSettingsApply();
    void stopReturnsWhileADeviceStreamsWithoutGaps();
    void stopLeavesAStuckWorkerRunningAndItEndsOnItsOwn();
};

void TestQExtRunnerThread::lineModeHandsOverLinesWithoutTheirEnds_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("two lines, line feeds dropped")
        << QList<QByteArray>{ "14.7\r\n15.0\r\n" } << QList<QByteArray>{ "14.7", "15.0" };
    // An empty line is still a line: the handler gets an empty block and a job is published.
    QTest::newRow("lone carriage return") << QList<QByteArray>{ "\r" } << QList<QByteArray>{ "" };
    QTest::newRow("one line in three pieces")
        << QList<QByteArray>{ "1", "4.", "7\r" } << QList<QByteArray>{ "14.7" };
    // Once "1" is cut off, the 2 stays in the buffer, and the 3 with its carriage return completes
    // "23".
    QTest::newRow("bytes after the end wait for the next line")
        << QList<QByteArray>{ "1\r2", "3\r" } << QList<QByteArray>{ "1", "23" };
}

void TestQExtRunnerThread::lineModeHandsOverLinesWithoutTheirEnds()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, lines);
    RingRecorder ring;
    Source source;
    QVERIFY2(source.pty->isValid(), qPrintable(source.pty->error()));
    source.start(true);
    for (const QByteArray& piece : pieces) {
        source.device->send(piece);
        // Each piece reaches the port before the next is sent, so a line spans several waits.
        QTRY_COMPARE(source.pty->bytesUnreadByPort(), 0);
    }
    QTRY_COMPARE(source.handler->blockCount(), lines.size());
    QCOMPARE(source.handler->blocks(), lines);
    // The job enters the ring after the handler has returned, so seeing the block doesn't mean the
    // job is there yet.
    QTRY_COMPARE(ring.take(), lines.size());
    for (const RingRecorder::Entry& entry : ring.entries()) {
        QCOMPARE(entry.tag, 0);
        QCOMPARE(entry.job->jobName, std::string("RECORD"));
        QVERIFY(entry.job->duration >= 0);
    }
}

void TestQExtRunnerThread::lineWithoutCarriageReturnIsCappedAndDropped()
{
    LogCollector log(QStringLiteral("qextrunnerthread"), log4cplus::WARN_LOG_LEVEL);
    Source source;
    ExtRunnerLimits limits = quickLimits();
    limits.maxLineBytes = 16;
    source.start(true, limits);
    // A device at the wrong baud rate: noise far past the cap, then a clean line.
    source.device->send(QByteArray(100, 'x') + "\r");
    QTRY_COMPARE(source.pty->bytesUnreadByPort(), 0);
    // Both the 100 and the 40 bytes pass the cap of 16 and are dropped with their carriage return,
    // so "ok" alone gets through. The warning is expected once for the two together.
    source.device->send(QByteArray(40, 'y') + "\rok\r");
    QTRY_COMPARE(source.handler->blockCount(), 1);
    QCOMPARE(source.handler->blocks(), QList<QByteArray>{ "ok" });
    QCOMPARE(log.count(QStringLiteral("no carriage return within 16 bytes")), 1);
}

void TestQExtRunnerThread::rawModeHandsEachBlockOverOnceInOrder()
{
    RingRecorder ring;
    Source source;
    source.start(false);
    // The length is given because a plain C string would end at the first zero byte.
    const QList<QByteArray> chunks{ QByteArray("\x80\x00\x04", 3), "abc",
                                    QByteArray("\x00\x17\x40", 3) };
    for (int i = 0; i < chunks.size(); ++i) {
        source.device->send(chunks.at(i));
        // Raw mode gathers what is waiting into one block, so each piece must be handed over
        // before the next is sent; otherwise "abc" could be joined to its neighbour.
        QTRY_COMPARE(source.handler->blockCount(), i + 1);
    }
    QCOMPARE(source.handler->blocks(), chunks);
    QTRY_COMPARE(ring.take(), 3);
}

void TestQExtRunnerThread::silentPortPublishesNothing()
{
    LogCollector log(QStringLiteral("qextrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    RingRecorder ring;
    Source source;
    source.start(false);
    // Three timeouts of 20 ms each prove that the loop really went round, so the two zeros below
    // mean more than a worker that hasn't started.
    QTRY_VERIFY(log.count(QStringLiteral("waitForReadyRead timeout")) >= 3);
    QCOMPARE(source.handler->blockCount(), 0);
    QCOMPARE(ring.take(), 0);
}

void TestQExtRunnerThread::missingPortPublishesOneFailureJobWithTheHandlersIdentity_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("results");
    QTest::newRow("PLX") << "PLX"
                         << "PLX"
                         << "PLX_SERIAL_REALTIME" << 0;
    QTest::newRow("AEM") << "AEM"
                         << "AEM"
                         << "AEM_AFR" << 3;
}

// A port that can't be opened must show up in the ring as a single job with tag 349, where normal
// jobs have 0, under the handler's own ECU and job names. AEM adds its three results, all at value
// 0; PLX has none.
void TestQExtRunnerThread::missingPortPublishesOneFailureJobWithTheHandlersIdentity()
{
    QFETCH(QString, kind);
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(int, results);
    testsupport::TempWorkDir work;
    LogCollector log(QStringLiteral("qextrunnerthread"), log4cplus::DEBUG_LOG_LEVEL);
    RingRecorder ring;
    const QString missing = work.filePath(QStringLiteral("no-such-tty"));
    // Owns either handler through the QObject base, while the plain pointer serves the runner. It
    // is declared before the runner and so destroyed after it.
    std::unique_ptr<QObject> handlerObject;
    ExtSourceDataHandler* handler = nullptr;
    if (kind == QLatin1String("PLX")) {
        auto* plx = new PLXDataHandler;
        plx->serialSettings().name = missing;
        handler = plx;
        handlerObject.reset(plx);
    } else {
        auto* aem = new AEMDataHandler;
        aem->serialSettings().name = missing;
        aem->jobName = job;
        aem->resultName = QStringLiteral("AEM_AFR_VALUE");
        handler = aem;
        handlerObject.reset(aem);
    }
    QExtRunnerThread runner(job, nullptr, quickLimits());
    runner.setReadLine(kind == QLatin1String("AEM"));
    runner.setDataHandler(handler);

    QTRY_COMPARE(ring.take(), 1);
    const RingRecorder::Entry failure = ring.last();
    QCOMPARE(failure.tag, 349);
    QCOMPARE(QString::fromStdString(failure.job->errorText), QStringLiteral("failed to open port"));
    QCOMPARE(QString::fromStdString(failure.job->ecu), ecu);
    QCOMPARE(QString::fromStdString(failure.job->jobName), job);
    QCOMPARE(failure.job->resultCount(), results);
    for (const CJobResult& result : failure.job->results)
        QCOMPARE(result.realValue, 0.0);

    // The thread only idles in its event loop, so one pause at most.
    QVERIFY(runner.stop());
    QVERIFY(runner.isFinished());
    QVERIFY(log.count(QStringLiteral("waiting for QExtRunnerThread to finish")) <= 1);
    // Neither another attempt to open the port nor the stop may add a second failure job.
    QCOMPARE(ring.take(), 1);
}

void TestQExtRunnerThread::stopWhileReadingFinishesTheWorkerAndPortSettingsApply()
{
    testsupport::TempWorkDir work;
    PtyPair pty;
    FakeSerialDevice device(pty);
    PLXDataHandler handler;
    handler.serialSettings().name = pty.slavePath();
    QExtRunnerThread runner(QStringLiteral("PLX_SERIAL_REALTIME"), nullptr, quickLimits());
    runner.setDataHandler(&handler);
    // The worker opens the port in its own time, hence the polling. The rate comes from the
    // handler's own settings, as the test sets just the name.
    QTRY_COMPARE(device.lineSettings().baudRate, 19200);
    // Data bits and parity cannot be seen on a pty (the kernel keeps 8N), the rest can.
    const testsupport::LineSettings line = device.lineSettings();
    QCOMPARE(line.stopBits, 1);
    QVERIFY(!line.hardwareFlow);
    QVERIFY(!runner.isFinished());
    QVERIFY(runner.stop());
    QVERIFY(runner.isFinished());
}

void TestQExtRunnerThread::stopReturnsWhileADeviceStreamsWithoutGaps()
{
    // Raw reads used to gather for as long as data kept coming, so stop() never returned.
    Source source;
    ExtRunnerLimits limits = quickLimits();
    // Bounds stop(), so a loop that never leaves its read shows as a false result after two
    // seconds and not as a hanging test.
    limits.stopBudgetMs = 2000;
    source.start(false, limits);
    source.device->startStreaming(QByteArray::fromHex("8000040000174000000600000a40"));
    QTRY_VERIFY(source.handler->blockCount() >= 3);
    QVERIFY(source.runner->stop());
    QVERIFY(source.runner->isFinished());
    source.device->stopStreaming();
    // The stream has no gap that could end a block, so its size has to be held down by the limit.
    for (const QByteArray& block : source.handler->blocks())
        QVERIFY(block.size() <= limits.maxBlockBytes);
}

void TestQExtRunnerThread::stopLeavesAStuckWorkerRunningAndItEndsOnItsOwn()
{
    LogCollector log(QStringLiteral("qextrunnerthread"), log4cplus::DEBUG_LOG_LEVEL);
    Source source;
    source.handler->holdWorker = true;
    ExtRunnerLimits limits = quickLimits();
    limits.stopCheckMs = 10;
    limits.stopBudgetMs = 100;
    source.start(false, limits);
    source.device->send("x");
    // stop() must find the worker inside the handler, so the test waits for it to get there, five
    // seconds at most.
    QVERIFY(source.handler->entered.tryAcquire(1, 5000));

    // With the gate closed the worker can't react to the stop request. stop() gives up after 100
    // ms, returns false and leaves the thread running.
    QVERIFY(!source.runner->stop());
    QVERIFY(!source.runner->isFinished());
    QVERIFY(
        log.contains(QStringLiteral("did not finish within 100 ms"), log4cplus::WARN_LOG_LEVEL));
    // The runner goes while its worker is still inside the handler; nothing it uses is freed.
    source.runner.reset();
    source.handler->gate.release();
    // Waits for the line logged at the end of the loop, because the handler belongs to source and
    // must outlive the call still running in it.
    QTRY_VERIFY(log.contains(QStringLiteral("<EXtRunnerThread runLoop()")));
    QCOMPARE(source.handler->blockCount(), 1);
}

void TestQExtRunnerThread::unpluggedDeviceMakesTheLoopWaitInsteadOfSpinning()
{
    // A port in error answers every wait at once; the loop used to spin and flood the log.
    LogCollector log(QStringLiteral("qextrunnerthread"), log4cplus::DEBUG_LOG_LEVEL);
    Source source;
    ExtRunnerLimits limits;
    limits.waitMs = 10000; // far beyond this test: a pause must end by the stop, not by time
    source.start(false, limits);
    // The port has to be open first; closing the other end earlier would test a failed open
    // instead.
    QTRY_VERIFY(log.contains(QStringLiteral("open port OK")));
    // The device is built on the pty, so it goes before the master side is closed.
    source.device.reset();
    source.pty->closeMaster();
    QTRY_VERIFY(log.contains(QStringLiteral("port error"), log4cplus::WARN_LOG_LEVEL));
    QVERIFY(source.runner->stop());
    // A spinning loop would log on every pass, so the counts of timeouts and port errors show
    // whether it really paused.
    QVERIFY(log.count(QStringLiteral("waitForReadyRead timeout")) <= 1);
    QCOMPARE(log.count(QStringLiteral("port error")), 1);
}

QTEST_GUILESS_MAIN(TestQExtRunnerThread)
#include "tst_qextrunnerthread.moc"
