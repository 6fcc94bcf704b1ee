/*
 * Runs CANAdapterFE against a fake serial device on a pseudo terminal, from start() through
 * received frames to shutdown. The adapter works on a thread of its own, so the tests wait for its
 * signals and for the device's bytes with QTRY checks. Frames sent by the device become jobs that
 * fill the PlotWindow given to the constructor and can then be plotted. Settings, clock and signal
 * connections are in place before start(), and stop() or the destructor ends the thread.
 */
#include "extsources/canadapter.h"
#include "extsources/ui/canadapterfe.h"
#include "jobs/jobmetatypes.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetcontainer.h"
#include "plots/ui/plotwidgetdata.h"
#include "plots/ui/plotwindow.h"
#include "plots/ui/resulttablemodel.h"
#include "plots/ui/resulttableview.h"
#include "support/fakeserialdevice.h"
#include "support/logcollector.h"
#include "support/ptypair.h"
#include "support/ringrecorder.h"
#include "support/tempworkdir.h"

#include <QPointer>
#include <QTest>
#include <QThread>

#include <memory>

using testsupport::FakeSerialDevice;
using testsupport::PtyPair;

namespace {

// A fixed host time, so that the start time worked out from it can be compared exactly.
constexpr int64_t kHostNow = 1'700'000'000'000;

SerialPortSettings portNamed(const QString& name)
{
    SerialPortSettings settings;
    settings.name = name;
    return settings;
}

// Counts connected() on the test thread.
struct Connections : QObject
{
    explicit Connections(CANAdapter* adapter)
    {
        // With this object as context the lambda runs on the test thread, so count needs no lock,
        // but it grows only while the event loop runs.
        connect(adapter, &CANAdapter::connected, this, [this] { ++count; });
    }
    int count = 0;
};

} // namespace

class TestCANAdapterFE : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plotWindowTakesTheDeviceOriginAndTheJobs();
    void destructorStopsARunningAdapter();
    void stopReturnsAtEveryStage_data();
    void stopReturnsAtEveryStage();
    void receiverThatIsNoPlotWindowIsLogged();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestCANAdapterFE::initTestCase()
{
    registerJobMetaTypes();
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestCANAdapterFE::plotWindowTakesTheDeviceOriginAndTheJobs()
{
    PtyPair pty;
    FakeSerialDevice device(pty);
    PlotWindow window(CJob(std::string(), "CAN"), nullptr, JobKey());
    CANAdapterFE fe(QStringLiteral("CAN"), &window);
    fe.setSerialSettings(portNamed(pty.slavePath()));
    fe.adapter()->setClock([] { return kHostNow; });
    Connections connections(fe.adapter());
    fe.start();
    QTRY_COMPARE(connections.count, 1);

    // The adapter's jobs carry no ECU name and still reach the window of "CAN".
    device.send("t0CE810002000300040000010\r");
    QTRY_COMPARE(window.tableView()->rowCount(), 7);
    window.addPlotWidget(window.tableView()->resultModel()->userData(0, 0).value<CJobResult>());
    const QPointer<PlotWidget> plot = window.plotWidgets().value("wspd1")->plotWidget();
    // The frame ends in the device time 0x0010, so device time zero lies 16 before the host clock:
    // 1'700'000'000'000 - 16 = 1'699'999'999'984.
    QTRY_COMPARE(plot->feed()->startTime(), kHostNow - 0x10);
    // Plotted at its device time.
    device.send("t0CE810002000300040000120\r");
    QTRY_COMPARE(plot->feed()->lastElapsed(), 0x120);
    QVERIFY(fe.stop());
}

void TestCANAdapterFE::destructorStopsARunningAdapter()
{
    PtyPair pty;
    FakeSerialDevice device(pty);
    auto fe = std::make_unique<CANAdapterFE>(QStringLiteral("CAN"), nullptr);
    fe->setSerialSettings(portNamed(pty.slavePath()));
    Connections connections(fe->adapter());
    fe->start();
    QTRY_COMPARE(connections.count, 1);
    // Held as a QPointer because the thread object may be deleted during the shutdown that
    // follows.
    const QPointer<QThread> thread = fe->adapter()->thread();
    QVERIFY(thread->isRunning());
    // Drops the start-up commands, so that the comparison below sees just the bytes sent on
    // shutdown.
    device.clearReceived();
    fe.reset();
    QVERIFY(!thread || thread->isFinished());
    QTRY_COMPARE(device.received(), QByteArray("\rC\r"));
    // The thread object may be deleted only later, by the event loop, which QTRY keeps running.
    QTRY_VERIFY(thread.isNull());
}

void TestCANAdapterFE::stopReturnsAtEveryStage_data()
{
    QTest::addColumn<bool>("portExists");
    QTest::addColumn<bool>("waitForConnection");
    QTest::newRow("port missing") << false << false;
    // Neither wait applies to this row, so stop() can meet the adapter while it is still opening
    // the port.
    QTest::newRow("right after start") << true << false;
    QTest::newRow("while reading") << true << true;
}

void TestCANAdapterFE::stopReturnsAtEveryStage()
{
    QFETCH(bool, portExists);
    QFETCH(bool, waitForConnection);
    testsupport::RingRecorder ring;
    PtyPair pty;
    FakeSerialDevice device(pty);
    CANAdapterFE fe(QStringLiteral("CAN"), nullptr);
    fe.setSerialSettings(
        portNamed(portExists ? pty.slavePath() : QStringLiteral("/nonexistent/ttyCAN0")));
    Connections connections(fe.adapter());
    QStringList errors;
    connect(fe.adapter(), &CANAdapter::error, this, [&errors](const QString& e) { errors << e; });
    fe.start();
    if (waitForConnection)
        QTRY_COMPARE(connections.count, 1);
    if (!portExists)
        QTRY_COMPARE(errors, QStringList{ "port:/nonexistent/ttyCAN0 not opened" });
    QVERIFY(fe.stop());
    QVERIFY(!fe.isRunning());
    // stop() leaves no adapter behind, so adapter() gives a usable pointer only before it.
    QVERIFY(!fe.adapter());
    QCOMPARE(ring.take(), 0);
}

void TestCANAdapterFE::receiverThatIsNoPlotWindowIsLogged()
{
    // Has to exist before fe, whose constructor writes the warning.
    testsupport::LogCollector log(QStringLiteral("can"));
    QObject notAWindow;
    CANAdapterFE fe(QStringLiteral("CAN"), &notAWindow);
    QVERIFY(log.contains(QStringLiteral("no plot window"), log4cplus::WARN_LOG_LEVEL));
    // stop() also reports success when start() was never called.
    QVERIFY(fe.stop());
}

QTEST_MAIN(TestCANAdapterFE)
#include "tst_canadapterfe.moc"
