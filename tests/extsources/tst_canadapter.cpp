/*
 * Runs a CANAdapter against a fake serial device on a pty and compares the bytes it sends and the
 * jobs it publishes. Rig puts the adapter's blocking loop on a thread of its own, while Signals
 * gathers what it reports on the test thread. A test calls connect() to wait for the set-up, feeds
 * frames through the device and reads the jobs from a RingRecorder. The missing-port test needs no
 * second thread, since the loop returns at once.
 */
#include "extsources/canadapter.h"
#include "jobs/jobmetatypes.h"
#include "jobs/kovraglobaldata.h"
#include "support/fakeserialdevice.h"
#include "support/ptypair.h"
#include "support/ringrecorder.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <log4cplus/initializer.h>

#include <memory>

using testsupport::FakeSerialDevice;
using testsupport::PtyPair;
using testsupport::RingRecorder;

namespace {

// A fixed host clock makes the time sums exact: a first frame stamped 0x10, which is 16, puts the
// start at 1'699'999'999'984.
constexpr int64_t kHostNow = 1'700'000'000'000;

// Compared byte for byte, order included. It begins with the same "\rC\r" that is expected after a
// stop, so the stop test has to clear the received bytes first.
const QByteArray kInitialisation = "\rC\r"
                                   "Z1\r"
                                   "W2D00\rW200f\rW21e0\rW2200\rW2300\r"
                                   "W0015\rW0140\rW0200\rW0300\r"
                                   "W0419\rW05c0\rW0600\rW0700\r"
                                   "W240f\rW25e0\rW2600\rW2700\r"
                                   "W0815\rW0940\rW0a00\rW0b00\r"
                                   "W1019\rW11c0\rW1200\rW1300\r"
                                   "W1434\rW1500\rW1600\rW1700\r"
                                   "W1834\rW1900\rW1a00\rW1b00\r"
                                   "S6\r"
                                   "O\r";

// What the adapter signalled, collected on the test thread.
struct Signals : QObject
{
    explicit Signals(CANAdapter& adapter)
    {
        // This object is the context of the connections and lives on the test thread. Signals from
        // the adapter's thread are therefore queued to it, and the plain members need no lock, but
        // they change only while the test runs its event loop.
        connect(&adapter, &CANAdapter::connected, this, [this] { ++connections; });
        connect(&adapter, &CANAdapter::error, this, [this](const QString& e) { errors.append(e); });
        connect(&adapter, &CANAdapter::usbTinStartTimeChanged, this,
                [this](quint64 t) { startTimes.append(t); });
    }
    int connections = 0;
    QStringList errors;
    QList<quint64> startTimes;
};

// The adapter on a thread of its own over a pty, the fake device on the master side.
struct Rig
{
    // The order of the members matters: the device needs the pty, and the signal collector needs
    // the adapter.
    PtyPair pty;
    FakeSerialDevice device{ pty };
    std::unique_ptr<CANAdapter> adapter = std::make_unique<CANAdapter>(QStringLiteral("CAN"));
    Signals seen{ *adapter };
    QThread thread;

    explicit Rig(const QString& portName = QString())
    {
        SerialPortSettings settings;
        settings.name = portName.isEmpty() ? pty.slavePath() : portName;
        adapter->setSerialSettings(settings);
        adapter->setClock([] { return kHostNow; });
    }
    void start()
    {
        // The settings and the clock were given in the constructor, before this move, while no
        // other thread used the adapter. From here on startLoop() runs on the worker.
        adapter->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, adapter.get(), &CANAdapter::startLoop);
        thread.start();
    }
    bool connect()
    {
        start();
        return QTest::qWaitFor([this] { return seen.connections == 1; }, 5000);
    }
    bool stop()
    {
        // Called directly from the test thread. startLoop() keeps the worker's event loop busy, so
        // a queued call would not be delivered until the loop had ended.
        adapter->stop();
        thread.quit();
        return thread.wait(5000);
    }
    // Repeats stop() even after a test has called it, because a QThread must not be destroyed
    // while it runs; on a finished thread the wait returns at once.
    ~Rig() { stop(); }
};

} // namespace

class TestCANAdapter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void initialisesTheAdapterAndConnects();
    void framesBecomeJobsOnTheDeviceTimeAxis();
    void missingPortReportsAnErrorAndPublishesNothing();
    void stopClosesTheChannelAndEndsTheLoop();
    void stopDuringInitialisationEndsTheLoop();

private:
    log4cplus::Initializer m_logInit;
};

void TestCANAdapter::initTestCase()
{
    registerJobMetaTypes();
}

void TestCANAdapter::initialisesTheAdapterAndConnects()
{
    Rig rig;
    QVERIFY2(rig.pty.isValid(), qPrintable(rig.pty.error()));
    QVERIFY(rig.connect());
    QVERIFY(rig.adapter->isConnected());
    QTRY_COMPARE(rig.device.received(), kInitialisation);
    const testsupport::LineSettings line = rig.device.lineSettings();
    QVERIFY(line.valid);
    QCOMPARE(line.baudRate, 921600);
    QCOMPARE(line.stopBits, 1);
    QVERIFY(!line.hardwareFlow);
    QVERIFY(rig.seen.errors.isEmpty());
}

void TestCANAdapter::framesBecomeJobsOnTheDeviceTimeAxis()
{
    RingRecorder ring;
    Rig rig;
    QVERIFY(rig.connect());
    // The start time is shared by the whole process, so a value left by another test has to go
    // before the first frame sets it.
    KovraGlobalData::instance()->usbTinStartTime.store(0);

    // Two frames in one write. The last four hex digits of each are its time stamp, 0x10 and 0x20.
    rig.device.send("t0CE810002000300040000010\rt0AA800000064401F00000020\r");
    QTRY_COMPARE(ring.take(), 2);
    // Host time at the first frame minus its stamp; later jobs end at this start plus their own
    // stamp.
    const int64_t start = kHostNow - 0x10;
    QCOMPARE(KovraGlobalData::instance()->usbTinStartTime.load(), start);
    QTRY_COMPARE(rig.seen.startTimes, QList<quint64>{ quint64(start) });

    // Its second half comes in a later read (the device pauses), unless the port is slow.
    rig.device.send("t1A0234F1");
    rig.device.send("0030\r", 30);
    QTRY_COMPARE(ring.take(), 3);

    const QList<RingRecorder::Entry> jobs = ring.entries();
    QList<int64_t> ends;
    for (const RingRecorder::Entry& entry : jobs) {
        QCOMPARE(entry.tag, 0);
        QCOMPARE(entry.job->jobName, std::string("CAN"));
        ends.append(entry.job->endTime);
    }
    QCOMPARE(ends, (QList<int64_t>{ start + 0x10, start + 0x20, start + 0x30 }));
    // The data bytes 10 00 are read low byte first: 0x0010 is 16.
    QCOMPARE(jobs[0].job->resultAt(0).realValue, 16.0);
    QCOMPARE(jobs[0].job->resultAt(4).realValue, 0.0);
    QCOMPARE(jobs[1].job->resultAt(3).realValue, 64.0);
    QCOMPARE(jobs[1].job->resultAt(4).realValue, 2000.0);
    QCOMPARE(jobs[2].job->resultAt(6).realValue, double(float(30.8)));
    // Values carry over between jobs: this frame has another identifier, yet the result still
    // holds the 2000 from the second frame. In the first job it was 0, as no such frame had come.
    QCOMPARE(jobs[2].job->resultAt(4).realValue, 2000.0);
    // The start time is announced once; the later frames do not set it again.
    QCOMPARE(rig.seen.startTimes.size(), 1);
}

void TestCANAdapter::missingPortReportsAnErrorAndPublishesNothing()
{
    RingRecorder ring;
    const QString missing = QStringLiteral("/nonexistent/ttyCAN0");
    CANAdapter adapter(QStringLiteral("CAN"));
    Signals seen(adapter);
    QSignalSpy errors(&adapter, &CANAdapter::error);
    SerialPortSettings settings;
    settings.name = missing;
    adapter.setSerialSettings(settings);
    // Runs on the test thread, so the error is signalled directly and can be counted without a
    // wait.
    adapter.startLoop();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0][0].toString(), QStringLiteral("port:/nonexistent/ttyCAN0 not opened"));
    QCOMPARE(seen.connections, 0);
    QCOMPARE(ring.take(), 0);
}

void TestCANAdapter::stopClosesTheChannelAndEndsTheLoop()
{
    Rig rig;
    QVERIFY(rig.connect());
    // Waits for the whole set-up text, as bytes still under way would otherwise arrive after the
    // clearing and mix with the closing ones.
    QTRY_COMPARE(rig.device.received(), kInitialisation);
    rig.device.clearReceived();
    QVERIFY(rig.stop());
    QVERIFY(!rig.adapter->isConnected());
    QTRY_COMPARE(rig.device.received(), QByteArray("\rC\r"));
}

void TestCANAdapter::stopDuringInitialisationEndsTheLoop()
{
    // A stop before the adapter had connected used to be overwritten, and the loop ran for ever.
    Rig rig;
    rig.adapter->stop();
    rig.start();
    rig.thread.quit(); // takes effect once startLoop() has returned
    QVERIFY(rig.thread.wait(5000));
    QCOMPARE(rig.seen.connections, 0);
    QVERIFY(rig.seen.errors.isEmpty());
    // These three bytes and no more: none of the register lines followed once the stop had been
    // seen.
    QTRY_COMPARE(rig.device.received(), QByteArray("\rC\r"));
}

QTEST_GUILESS_MAIN(TestCANAdapter)
#include "tst_canadapter.moc"
