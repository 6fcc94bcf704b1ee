/*
 * Runs an AdxSource thread against a scripted serial device on a pty and checks when it takes the
 * hand-over token, opens the port, delivers replies and gives both back. init() builds the pty,
 * the device, the definition file and a source whose callables count their calls; a test then
 * changes fields such as periodMs or retryMs, adds jobs and calls start(). Replies arrive on the
 * source thread and pass through m_mutex into m_replies, while the counters are atomic, so the
 * test thread can poll both. cleanup() ends the thread before it destroys what the callables use.
 */
#include "adx/adxsource.h"
#include "support/adxdemo.h"
#include "support/fakeserialdevice.h"
#include "support/logcollector.h"
#include "support/ptypair.h"
#include "support/testfiles.h"

#include <QDir>
#include <QMutex>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using testsupport::FakeSerialDevice;
using testsupport::LogCollector;
using testsupport::PtyPair;
using namespace testsupport::adxdemo;

namespace {

// Expected in the log only once port and token are gone, so a test that has seen it reads
// m_released and m_portsClosed without waiting.
const QString kClosed = QStringLiteral("ADX session closed, port given back");

} // namespace

// A real port on a pty with the demo unit behind it, and fake hand-over and port callables that
// count what they were asked and when the token was released.
class TestAdxSource : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void idleHoldsNothingUntilTheFirstJob();
    void removingTheLastJobEndsTheSessionAtOnce();
    void reAddingAKeyKeepsItsPlace();
    void failedSessionReportsEveryJobAndRetries_data();
    void failedSessionReportsEveryJobAndRetries();
    void stopDuringARequestStillDeliversItsReply();
    void periodZeroPollsWithoutPause();
    void replyHandlerMayChangeTheJobs();
    void failuresAtEveryPollAreLoggedOnceAMinute_data();
    void failuresAtEveryPollAreLoggedOnceAMinute();

private:
    void installCallables();
    // Returns a copy taken under the lock, so a caller can walk the list while the source thread
    // goes on appending.
    QList<AdxSource::Reply> replies() const
    {
        QMutexLocker lock(&m_mutex);
        return m_replies;
    }
    int replyCount() const { return replies().size(); }
    QStringList replyKeys() const
    {
        QStringList keys;
        for (const AdxSource::Reply& reply : replies())
            keys << reply.key;
        return keys;
    }

    // The device is built on this pty, so cleanup() destroys the device first.
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<FakeSerialDevice> m_device;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AdxSource> m_source;
    QString m_demo;
    mutable QMutex m_mutex;
    QList<AdxSource::Reply> m_replies;
    // Counts every request for the line, refused ones included; m_released counts only tokens
    // whose last owner let go.
    std::atomic_int m_handOvers{ 0 };
    std::atomic_int m_released{ 0 };
    // The providers that fail on purpose raise this too, so there it counts attempts, not open
    // ports.
    std::atomic_int m_portsOpened{ 0 };
    std::atomic_int m_portsClosed{ 0 };
};

void TestAdxSource::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->error()));
    m_device = std::make_unique<FakeSerialDevice>(*m_pty);
    m_device->addRule(kWake, kAck);
    m_device->addRule(kRequestBlock, kBlock);
    m_dir = std::make_unique<QTemporaryDir>();
    m_demo = m_dir->filePath("demo_engine.adx");
    QVERIFY(testsupport::writeBytes(m_demo, testsupport::adxdemo::definition()));
    // One test object serves all functions and data rows, so counts and replies of the previous
    // run must be wiped before the new source exists.
    m_replies.clear();
    m_handOvers = 0;
    m_released = 0;
    m_portsOpened = 0;
    m_portsClosed = 0;
    m_source = std::make_unique<AdxSource>();
    installCallables();
}

void TestAdxSource::cleanup()
{
    // m_source stays null if init() returned early from a failed check. The wait comes before the
    // resets because the source thread still uses the pty, and its callables write to this object.
    if (m_source)
        QVERIFY(m_source->stopAndWait(10000));
    m_source.reset();
    m_device.reset();
    m_pty.reset();
    m_dir.reset();
}

void TestAdxSource::installCallables()
{
    m_source->handOver = [this](QString*) {
        ++m_handOvers;
        // The int is only there to make the pointer non-null, since an empty token means a
        // refusal. The deleter runs when the last copy is dropped, on whichever thread that
        // happens, so m_released shows exactly when the line was given back.
        return std::shared_ptr<void>(new int(0), [this](void* token) {
            delete static_cast<int*>(token);
            ++m_released;
        });
    };
    const QString path = m_pty->slavePath();
    // The port is created inside the callable and so belongs to the thread that calls it, as a
    // QObject used for I/O must. On failure the reason goes into *error and null is returned.
    m_source->portProvider = [this, path](QString* error) -> std::unique_ptr<QIODevice> {
        auto port = std::make_unique<QSerialPort>(path);
        if (!port->open(QIODevice::ReadWrite)) {
            *error = port->errorString();
            return nullptr;
        }
        ++m_portsOpened;
        // With no context object the lambda runs directly in the thread that closes the port,
        // which is why the counter is atomic.
        QObject::connect(port.get(), &QIODevice::aboutToClose, [this] { ++m_portsClosed; });
        return port;
    };
    m_source->replyHandler = [this](const AdxSource::Reply& reply) {
        QMutexLocker lock(&m_mutex);
        m_replies.append(reply);
    };
}

void TestAdxSource::idleHoldsNothingUntilTheFirstJob()
{
    LogCollector log("adx");
    m_source->start();
    // Waiting for this line makes the two zero checks below meaningful: the thread is up and still
    // has asked for nothing.
    QTRY_VERIFY(log.contains("ADX source thread started", log4cplus::INFO_LOG_LEVEL));
    QCOMPARE(m_handOvers.load(), 0);
    QCOMPARE(m_portsOpened.load(), 0);

    m_source->addJob({ "MONITOR.ADX_DEMO", m_demo, QString() });
    QTRY_VERIFY(log.contains("ADX session open, period 50 ms", log4cplus::INFO_LOG_LEVEL));
    // The second reply proves that another cycle ran, so the counts of 1 below show a session
    // being reused and not merely opened.
    QTRY_VERIFY(replyCount() >= 2);
    const AdxSource::Reply first = replies().first();
    QVERIFY2(first.ok, qPrintable(first.error));
    QCOMPARE(first.key, QString("MONITOR.ADX_DEMO"));
    QCOMPARE(first.filePath, m_demo);
    QCOMPARE(first.readings.size(), 4);
    QVERIFY(first.startMs > 0);
    // One session for every cycle.
    QCOMPARE(m_handOvers.load(), 1);
    QCOMPARE(m_portsOpened.load(), 1);
    QCOMPARE(m_released.load(), 0);
}

void TestAdxSource::removingTheLastJobEndsTheSessionAtOnce()
{
    LogCollector log("adx");
    m_source->periodMs = 600000; // the wait between cycles outlasts the test
    m_source->addJob({ "A", m_demo, QString() });
    m_source->start();
    QTRY_COMPARE(replyCount(), 1);
    // The session stays open through the long wait between cycles; only the loss of its last job
    // may close it.
    QVERIFY(!log.contains(kClosed));

    // Emptied so that the comparison below sees only what the closing session sends, without the
    // bytes of the first poll.
    m_device->clearReceived();
    // This has to wake the thread out of its 600 s wait; otherwise the closing line would not come
    // before QTRY_VERIFY gives up.
    m_source->removeJob("A");
    QTRY_VERIFY(log.contains(kClosed, log4cplus::INFO_LOG_LEVEL));
    QCOMPARE(m_released.load(), 1);
    QCOMPARE(m_portsClosed.load(), 1);
    QTRY_COMPARE(m_device->received(), kQuiet);
    QCOMPARE(replyCount(), 1);
    QVERIFY(m_source->isRunning()); // idle again, not ended

    // The next job opens a new session.
    m_source->addJob({ "B", m_demo, QString() });
    // B is answered although the 600 s period has not passed: the first poll of a new session does
    // not wait for it.
    QTRY_COMPARE(replyCount(), 2);
    QCOMPARE(m_handOvers.load(), 2);
}

void TestAdxSource::reAddingAKeyKeepsItsPlace()
{
    m_source->addJob({ "A", "a.adx", QString() });
    m_source->addJob({ "B", "b.adx", QString() });
    m_source->addJob({ "C", "c.adx", QString() });
    // The list goes from A, B, C to the same order with B's file and command replaced. Removing C
    // and the unknown key then leaves A, B, so a second add neither duplicates a key nor moves it
    // to the end.
    m_source->addJob({ "B", "other.adx", "TEMPERATURES" });
    m_source->removeJob("C");
    m_source->removeJob("missing");
    const QList<AdxSourceJob> jobs = m_source->registeredJobs();
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(jobs[0].key, QString("A"));
    QCOMPARE(jobs[1].key, QString("B"));
    QCOMPARE(jobs[1].filePath, QString("other.adx"));
    QCOMPARE(jobs[1].command, QString("TEMPERATURES"));
}

void TestAdxSource::failedSessionReportsEveryJobAndRetries_data()
{
    QTest::addColumn<bool>("refuseHandOver");
    QTest::addColumn<bool>("withProvider");
    QTest::addColumn<QString>("portError");
    // The full text expected in each reply: "port: " followed by the reason, or by "no serial
    // port" when the provider gives no text or is not set.
    QTest::addColumn<QString>("error");
    QTest::newRow("hand-over refused")
        << true << true << QString() << "port: the job runner did not hand over";
    QTest::newRow("port fails without a text")
        << false << true << QString() << "port: no serial port";
    QTest::newRow("port fails with a text") << false << true << "cannot open COM9: busy"
                                            << "port: cannot open COM9: busy";
    QTest::newRow("no port provider") << false << false << QString() << "port: no serial port";
}

void TestAdxSource::failedSessionReportsEveryJobAndRetries()
{
    QFETCH(bool, refuseHandOver);
    QFETCH(bool, withProvider);
    QFETCH(QString, portError);
    QFETCH(QString, error);
    if (refuseHandOver) {
        // Replaces the callable from init(), which must happen before start() because the thread
        // reads it from then on.
        m_source->handOver = [this](QString* text) {
            ++m_handOvers;
            *text = QStringLiteral("the job runner did not hand over");
            return std::shared_ptr<void>();
        };
    }
    m_source->portProvider = [this, withProvider, portError](QString* text) {
        ++m_portsOpened;
        *text = portError;
        return std::unique_ptr<QIODevice>();
    };
    // An empty std::function must be treated like a port that failed, not called.
    if (!withProvider)
        m_source->portProvider = nullptr;
    m_source->retryMs = 20;
    LogCollector log("adx");
    m_source->addJob({ "A", m_demo, QString() });
    m_source->addJob({ "B", m_demo, "TEMPERATURES" });
    m_source->start();

    QTRY_VERIFY(replyCount() >= 4); // two attempts
    QTRY_VERIFY(m_handOvers.load() >= 2);
    const QList<AdxSource::Reply> got = replies();
    // Each failed attempt reports the jobs in their registered order, so two attempts over two
    // jobs give A, B, A, B. No request ran, hence no readings and an elapsed time of exactly 0.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(got[i].key, QString(i % 2 == 0 ? "A" : "B"));
        QVERIFY(!got[i].ok);
        QCOMPARE(got[i].error, error);
        QVERIFY(got[i].readings.isEmpty());
        QCOMPARE(got[i].elapsedMs, qint64(0));
    }
    QCOMPARE(got[1].command, QString("TEMPERATURES"));
    // A token taken for a port that did not open is given back.
    QTRY_COMPARE(m_released.load(), refuseHandOver ? 0 : m_handOvers.load());
    // mid(6) cuts the leading "port: " from the reply text, so "port: no serial port" is looked
    // for in the log as "ADX: no serial port". A refused hand-over has a longer prefix of its own.
    const QString warning = refuseHandOver ? "ADX: port not handed over: " : "ADX: ";
    QVERIFY(log.contains(warning + error.mid(6), log4cplus::WARN_LOG_LEVEL));
    QVERIFY(!log.contains("ADX session open"));
    if (!withProvider)
        QCOMPARE(m_portsOpened.load(), 0);
}

void TestAdxSource::stopDuringARequestStillDeliversItsReply()
{
    LogCollector log("adx");
    // The runner sets the line's rate inside its first request: stop right there.
    m_source->portConfigurer = [this](QIODevice*, int, int) { m_source->stop(); };
    m_source->addJob({ "A", m_demo, QString() });
    m_source->start();
    // The thread ends by itself here. Once wait() has returned nothing more can be appended, so
    // the reply count and the release count are compared directly.
    QVERIFY(m_source->wait(QDeadlineTimer(10000)));

    QCOMPARE(replyCount(), 1);
    QVERIFY2(replies().first().ok, qPrintable(replies().first().error));
    QCOMPARE(replies().first().readings.size(), 4);
    QVERIFY(log.contains(kClosed));
    QVERIFY(log.contains("ADX source thread stopped"));
    QCOMPARE(m_released.load(), 1);
    // The closing quiet command gets no answer: the device thread may still be reading it.
    QTRY_COMPARE(m_device->received(), kWake + kRequestBlock + kQuiet);
}

void TestAdxSource::periodZeroPollsWithoutPause()
{
    LogCollector log("adx");
    m_source->periodMs = 0;
    m_source->addJob({ "A", m_demo, QString() });
    m_source->start();
    // Twenty replies within 10 s, and each of them must be good, so polling without a pause may
    // not cost a request its answer.
    QVERIFY(QTest::qWaitFor([this] { return replyCount() >= 20; }, 10000));
    QVERIFY(log.contains("ADX session open, period 0 ms"));
    for (const AdxSource::Reply& reply : replies())
        QVERIFY2(reply.ok, qPrintable(reply.error));
}

void TestAdxSource::replyHandlerMayChangeTheJobs()
{
    // A handler that swaps its own job for another on the source thread, as a manager whose
    // queue changes on that thread would; a lock held around it would deadlock here.
    m_source->replyHandler = [this](const AdxSource::Reply& reply) {
        {
            QMutexLocker lock(&m_mutex);
            m_replies.append(reply);
        }
        // After A's first reply the handler leaves only B registered, so the replies run A, B, B.
        // The inner block has released m_mutex by then, and the source's own lock must be free
        // too, as both calls take effect from inside the handler.
        if (reply.key == "A") {
            m_source->removeJob("A");
            m_source->addJob({ "B", m_demo, QString() });
        }
    };
    m_source->addJob({ "A", m_demo, QString() });
    m_source->start();
    QTRY_VERIFY(replyCount() >= 3);
    const QStringList keys = replyKeys();
    QCOMPARE(keys.first(), QString("A"));
    QCOMPARE(keys.count("A"), 1);
    QCOMPARE(m_source->registeredJobs().size(), 1);
    QCOMPARE(m_source->registeredJobs().first().key, QString("B"));
}

void TestAdxSource::failuresAtEveryPollAreLoggedOnceAMinute_data()
{
    QTest::addColumn<bool>("portOpens");
    QTest::addColumn<QStringList>("lines"); // logged once per minute each
    QTest::newRow("no port") << false << QStringList{ "ADX: no serial port" };
    // An unplugged unit produces two different lines per failed poll, and each must be limited by
    // itself.
    QTest::newRow("unit unplugged") << true
                                    << QStringList{ "ADX connect failed: ACK: 0 of 3 bytes",
                                                    "ADX A: connect: ACK: 0 of 3 bytes" };
}

void TestAdxSource::failuresAtEveryPollAreLoggedOnceAMinute()
{
    // Every 50 ms poll of an unplugged unit logged two warnings, about 40 lines a second.
    QFETCH(bool, portOpens);
    QFETCH(QStringList, lines);
    if (portOpens) {
        // Reset first because a plain assignment would build the new device while the old one was
        // still answering on the same pty.
        m_device.reset();
        m_device = std::make_unique<FakeSerialDevice>(*m_pty); // answers nothing
    } else {
        m_source->portProvider = [](QString*) { return std::unique_ptr<QIODevice>(); };
        m_source->retryMs = 1;
    }
    std::atomic<qint64> now{ 0 };
    // Time stands still at 0 until the test moves it, so the number of logged lines does not
    // depend on how fast the polls run.
    m_source->clock = [&now] { return now.load(); };
    LogCollector log;
    m_source->addJob({ "A", m_demo, QString() });
    m_source->start();

    QTRY_VERIFY_WITH_TIMEOUT(replyCount() >= 3, 20000);
    for (const QString& line : lines)
        QCOMPARE(log.count(line, log4cplus::WARN_LOG_LEVEL), 1);
    // Exactly one interval later already counts as due, so the next failure is logged again.
    now = RepeatedFailureLog::kDefaultIntervalMs;
    const int seen = replyCount();
    // Two more replies are awaited because the first may come from a poll that read the clock
    // before it was moved.
    QTRY_VERIFY_WITH_TIMEOUT(replyCount() >= seen + 2, 20000);
    // With the thread stopped no further line can appear while the log is counted.
    QVERIFY(m_source->stopAndWait(10000));
    for (const QString& line : lines) {
        QCOMPARE(log.count(line, log4cplus::WARN_LOG_LEVEL), 2);
        int counted = 0; // the minute's line says how often it came back
        // Of the two lines logged per failure, the first has nothing to sum up, so only the second
        // may carry the repeat count.
        for (const testsupport::CapturedLine& captured : log.lines())
            counted += captured.message.startsWith(line)
                && captured.message.contains(QStringLiteral("more since the last report"));
        QCOMPARE(counted, 1);
    }
}

QTEST_GUILESS_MAIN(TestAdxSource)
#include "tst_adxsource.moc"
