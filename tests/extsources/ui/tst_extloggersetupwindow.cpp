/*
 * Drives ExtLoggerSetupWindow as a user would, by choosing combo box entries and clicking buttons,
 * and checks the effects on settings, plot windows, sources and a fake serial device. Connect
 * stores the three choices as text and, if the entry has a source, opens a plot window and starts
 * that source; Disconnect stops it and leaves the window open. Sources are looked up through
 * ExtSourceManager, except the CAN adapter, which is a child of the setup window. Settings,
 * manager and job queue are shared by the tests, so init() and cleanup() reset them around each
 * one.
 */
#include "extsources/qextrunnerthread.h"
#include "extsources/ui/canadapterfe.h"
#include "extsources/ui/extloggersetupwindow.h"
#include "extsources/ui/extsourcemanager.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"
#include "plots/ui/resulttableview.h"
#include "shell/appsettings.h"
#include "spartan/spartansource.h"
#include "support/fakeserialdevice.h"
#include "support/logcollector.h"
#include "support/plottoolhost.h"
#include "support/plxframes.h"
#include "support/ptypair.h"
#include "support/ringrecorder.h"
#include "support/spartancontroller.h"
#include "support/tempworkdir.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using testsupport::FakeSerialDevice;
using testsupport::LogCollector;
using testsupport::PlotToolHost;
using testsupport::PtyPair;
using testsupport::RingRecorder;
using testsupport::TempWorkDir;

namespace {

constexpr char kGroup[] = "external_source";

// Finds a widget by object name and type. It gives null when either does not match, so the names
// used in Rig have to follow those of the window.
template<typename T> T* child(QWidget& window, const char* name)
{
    return window.findChild<T*>(QString::fromLatin1(name));
}

// A setup window over the given ports, with the device and baud entries chosen.
struct Rig
{
    // The port list is passed in as a function holding its own copy, so the test decides which
    // ports are offered and the caller's list may go away.
    explicit Rig(const QStringList& ports)
        : window(&host, nullptr, [ports] { return ports; })
    {
    }

    // Both texts have to match an entry exactly: findText() gives -1 otherwise, and setting that
    // index clears the selection. The port is not touched, so the window's own pick stays unless a
    // test changes it.
    void choose(const QString& device, const QString& baud = QStringLiteral("9600"))
    {
        devices()->setCurrentIndex(devices()->findText(device));
        bauds()->setCurrentIndex(bauds()->findText(baud));
    }
    // mouseClick() delivers the events directly, so what the click handler does itself is done on
    // return; work left to other threads or the event loop needs a QTRY check.
    void connectDevice()
    {
        QTest::mouseClick(child<QPushButton>(window, "pushButton"), Qt::LeftButton);
    }
    void disconnectDevice()
    {
        QTest::mouseClick(child<QPushButton>(window, "pushButton_2"), Qt::LeftButton);
    }
    QComboBox* devices() { return child<QComboBox>(window, "comboBox"); }
    QComboBox* ports() { return child<QComboBox>(window, "cmbComPort"); }
    QComboBox* bauds() { return child<QComboBox>(window, "cmbBaudRate"); }
    QString status() { return child<QLabel>(window, "lblStatus")->text(); }
    // The host keeps an entry for a window that was closed and deleted, but its QPointer is then
    // null. So windows.size() counts openings, and this method the windows still alive.
    int openWindows() const
    {
        int open = 0;
        for (const QPointer<PlotWindow>& w : host.windows)
            open += w ? 1 : 0;
        return open;
    }

    // Declared before window, which gets its address: members are built in this order and
    // destroyed in reverse, so host outlives window.
    PlotToolHost host;
    ExtLoggerSetupWindow window;
};

QString setting(const char* key)
{
    return AppSettings::instance()->value(kGroup, key).toString();
}

} // namespace

class TestExtLoggerSetupWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRunShowsTheFirstEntries();
    void savedChoicesComeBackAndAMissingPortFallsBack();
    void connectWritesTheChoicesAsTexts();
    void baudRateReachesThePortAsEachDeviceTakesIt_data();
    void baudRateReachesThePortAsEachDeviceTakesIt();
    void secondConnectWaitsForItsWindowToClose_data();
    void secondConnectWaitsForItsWindowToClose();
    void withoutPortsPlxReportsThePortFailure();
    void spartanShowsConnectingIdentityAndStatus();
    void connectReachesTheDevice_data();
    void connectReachesTheDevice();
    void plxJobsReachThePlotWindow();
    void canAdapterEndsWithTheSetupWindow();
    void disconnectStopsTheLastSourceAndKeepsItsWindow();

private:
    std::unique_ptr<TempWorkDir> m_work;
};

void TestExtLoggerSetupWindow::initTestCase()
{
    registerJobMetaTypes();
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestExtLoggerSetupWindow::init()
{
    for (const char* key : { "device", "baud", "comport" })
        AppSettings::instance()->remove(kGroup, key);
}

void TestExtLoggerSetupWindow::cleanup()
{
    // The manager and the queue outlive a Rig, so sources and jobs left by one test would
    // otherwise meet the next. A later instance() call provides a manager again.
    ExtSourceManager::destroy();
    for (CJob job : JobQueue::instance()->jobs())
        JobQueue::instance()->removeJob(job);
}

void TestExtLoggerSetupWindow::firstRunShowsTheFirstEntries()
{
    Rig rig({ "ttyA", "ttyB" });
    QCOMPARE(rig.devices()->currentText(), QStringLiteral("AEM Air/Fuel Ratio"));
    QCOMPARE(rig.devices()->count(), 10);
    QCOMPARE(rig.devices()->itemData(7).toInt(), 7); // "TechEdge WBO2" after "Innovate USB"
    QCOMPARE(rig.ports()->currentText(), QStringLiteral("ttyA"));
    QCOMPARE(rig.bauds()->currentText(), QStringLiteral("9600"));
    QCOMPARE(rig.window.windowTitle(), QStringLiteral("External logger setup"));
}

void TestExtLoggerSetupWindow::savedChoicesComeBackAndAMissingPortFallsBack()
{
    AppSettings::instance()->setValue(kGroup, "device", "PLX Real-Time");
    AppSettings::instance()->setValue(kGroup, "baud", "57600");
    AppSettings::instance()->setValue(kGroup, "comport", "ttyGone");
    // ttyGone is not among the offered ports, so the first one is chosen; device and baud rate are
    // restored all the same.
    Rig rig({ "ttyA", "ttyB" });
    QCOMPARE(rig.devices()->currentText(), QStringLiteral("PLX Real-Time"));
    QCOMPARE(rig.bauds()->currentText(), QStringLiteral("57600"));
    QCOMPARE(rig.ports()->currentText(), QStringLiteral("ttyA"));

    AppSettings::instance()->setValue(kGroup, "comport", "ttyB");
    // The saved choices are read when a window is built, so the changed port needs a second Rig.
    Rig again({ "ttyA", "ttyB" });
    QCOMPARE(again.ports()->currentText(), QStringLiteral("ttyB"));
}

void TestExtLoggerSetupWindow::connectWritesTheChoicesAsTexts()
{
    Rig rig({ "ttyA", "ttyB" });
    rig.choose(QStringLiteral("Innovate MTS"), QStringLiteral("38400"));
    rig.ports()->setCurrentIndex(1);
    rig.connectDevice();
    QCOMPARE(setting("device"), QStringLiteral("Innovate MTS"));
    QCOMPARE(setting("baud"), QStringLiteral("38400"));
    QCOMPARE(setting("comport"), QStringLiteral("ttyB"));
    // That entry has no source: nothing opens, and the window says so.
    QVERIFY(rig.host.windows.isEmpty());
    QVERIFY(rig.status().contains(QStringLiteral("Innovate MTS has no source")));
}

void TestExtLoggerSetupWindow::baudRateReachesThePortAsEachDeviceTakesIt_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("applied");
    // The device has a say in the rate: this row turns 38400 into 115200, while the two below keep
    // 19200 and 9600.
    QTest::newRow("AEM 38400 runs at 115200") << "AEM Air/Fuel Ratio"
                                              << "38400" << 115200;
    QTest::newRow("AEM 19200") << "AEM Boost"
                               << "19200" << 19200;
    QTest::newRow("AEM 9600") << "AEM Boost"
                              << "9600" << 9600;
    QTest::newRow("PLX ignores the choice") << "PLX Real-Time"
                                            << "38400" << 19200;
    QTest::newRow("Spartan takes the number") << "14point7 Spartan 3 v2"
                                              << "57600" << 57600;
    QTest::newRow("TechEdge takes the number") << "TechEdge WBO2"
                                               << "14400" << 14400;
}

void TestExtLoggerSetupWindow::baudRateReachesThePortAsEachDeviceTakesIt()
{
    QFETCH(QString, device);
    QFETCH(QString, baud);
    QFETCH(int, applied);
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice fake(pty);
    Rig rig({ pty.slavePath() });
    rig.choose(device, baud);
    rig.connectDevice();
    QCOMPARE(rig.openWindows(), 1);
    QTRY_COMPARE(fake.lineSettings().baudRate, applied);
    rig.host.windows.first()->close();
}

void TestExtLoggerSetupWindow::secondConnectWaitsForItsWindowToClose_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("jobName");
    QTest::newRow("AEM") << "AEM Boost"
                         << "AEM_BOOST";
    // A second PLX Connect used to leave the first window stale, and closing it stopped the
    // reader the second window showed.
    QTest::newRow("PLX") << "PLX Real-Time"
                         << "PLX_SERIAL_REALTIME";
}

// While a source's window is open, another Connect for the same device has to be refused: no new
// window, the same runner, and a status naming the device. Once the window is closed the runner is
// gone, and Connect opens a new one.
void TestExtLoggerSetupWindow::secondConnectWaitsForItsWindowToClose()
{
    QFETCH(QString, device);
    QFETCH(QString, jobName);
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice fake(pty);
    Rig rig({ pty.slavePath() });
    rig.choose(device);
    rig.connectDevice();
    ExtSourceManager* manager = ExtSourceManager::instance();
    // A QPointer, so that the later check can see the runner's deletion without touching freed
    // memory.
    const QPointer<QExtRunnerThread> first = manager->runner(jobName);
    QVERIFY(first);
    rig.connectDevice();
    QCOMPARE(rig.host.windows.size(), 1);
    QCOMPARE(manager->runner(jobName), first.data());
    QVERIFY(rig.status().contains(device));
    // Shows that the refused Connect left the reader working and still tied to the first window: a
    // frame sent now has to add rows there.
    if (device.startsWith(QLatin1String("PLX"))) {
        QTRY_COMPARE(fake.lineSettings().baudRate, 19200);
        fake.send(testsupport::plxFrame({ { 4, 0, 23 } }));
        QTRY_VERIFY(rig.host.windows.first()->tableView()->rowCount() > 0);
    }

    QVERIFY(rig.host.windows.first()->close());
    // Checked without waiting: the runner has to be gone when close() returns.
    QVERIFY(first.isNull());
    rig.connectDevice();
    QCOMPARE(rig.host.windows.size(), 2);
    QVERIFY(manager->runner(jobName));
    rig.host.windows.last()->close();
}

void TestExtLoggerSetupWindow::withoutPortsPlxReportsThePortFailure()
{
    RingRecorder ring;
    // With no port to offer the box stays empty, yet PLX still opens its window, and the failure
    // arrives through the ring.
    Rig rig({});
    QCOMPARE(rig.ports()->count(), 0);
    rig.choose(QStringLiteral("PLX Real-Time"));
    rig.connectDevice();
    QCOMPARE(setting("comport"), QString());
    QTRY_VERIFY(ring.take() >= 1);
    const RingRecorder::Entry failure = ring.entries().first();
    QCOMPARE(failure.tag, 349);
    QCOMPARE(failure.job->ecu, std::string("PLX"));
    QCOMPARE(failure.job->jobName, std::string("PLX_SERIAL_REALTIME"));
    rig.host.windows.first()->close();
}

void TestExtLoggerSetupWindow::spartanShowsConnectingIdentityAndStatus()
{
    testsupport::SpartanController controller;
    controller.identifyAs("1.05", "0", "14.7");
    controller.answer("G", { "14.7" });
    Rig rig({ controller.portName() });
    rig.choose(QStringLiteral("14point7 Spartan 3 v2"));
    rig.connectDevice();
    // Compared at once, before the event loop can deliver the controller's answer and replace the
    // text.
    QCOMPARE(rig.status(), QStringLiteral("Connecting to %1...").arg(controller.portName()));
    QTRY_VERIFY(rig.status().startsWith(QStringLiteral("Spartan 3: firmware 1.05, hardware ")));

    // An empty sensor type reads "sensor ?"; later statuses follow the identity on a line.
    auto* source = ExtSourceManager::instance()->findChild<SpartanSource*>();
    QVERIFY(source);
    // Emitted by hand with values unlike the controller's, 9.9 against 1.05, so the text checked
    // below cannot be left over from the first identity.
    emit source->identified(QStringLiteral("9.9"), QStringLiteral("HW"), QString(), 14.7);
    emit source->statusChanged(QStringLiteral("probe"));
    QTRY_COMPARE(rig.status(),
                 QStringLiteral("Spartan 3: firmware 9.9, hardware HW, sensor ?, AFR multiplier "
                                "14.7\nprobe"));
    rig.host.windows.first()->close();
    // The source may be deleted only after close() has returned, so this is polled, unlike the
    // runner check above.
    QTRY_VERIFY(!ExtSourceManager::instance()->findChild<SpartanSource*>());
}

void TestExtLoggerSetupWindow::connectReachesTheDevice_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("firstBytes"); // what the device receives first; empty: anything
    // The one row with a fixed opening sequence: an empty command, C, then Z1. The other devices
    // only have to send something.
    QTest::newRow("USBtin CAN") << "USBTin CAN adapter" << QByteArray("\rC\rZ1\r");
    QTest::newRow("Innovate serial") << "Innovate Serial" << QByteArray();
    QTest::newRow("14point7 SLC") << "14point7 SLC PP2" << QByteArray();
}

void TestExtLoggerSetupWindow::connectReachesTheDevice()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, firstBytes);
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice fake(pty);
    Rig rig({ pty.slavePath() });
    rig.choose(device);
    rig.connectDevice();
    QCOMPARE(rig.openWindows(), 1);
    // An empty prefix would match at once, even before a byte has arrived, so that case needs its
    // own check.
    if (firstBytes.isEmpty())
        QTRY_VERIFY(!fake.received().isEmpty());
    else
        QTRY_VERIFY(fake.received().startsWith(firstBytes));
    rig.host.windows.first()->close();
}

void TestExtLoggerSetupWindow::plxJobsReachThePlotWindow()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice fake(pty);
    Rig rig({ pty.slavePath() });
    rig.choose(QStringLiteral("PLX Real-Time"));
    rig.connectDevice();
    PlotWindow* window = rig.host.windows.first();
    // Configured means open: the frame is read from here on.
    QTRY_COMPARE(fake.lineSettings().baudRate, 19200);
    fake.send(testsupport::plxFrame({ { 4, 0, 23 } }));
    QTRY_VERIFY(window->tableView()->rowCount() > 0);
    window->close();
}

void TestExtLoggerSetupWindow::canAdapterEndsWithTheSetupWindow()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    FakeSerialDevice fake(pty);
    auto rig = std::make_unique<Rig>(QStringList{ pty.slavePath() });
    rig->choose(QStringLiteral("USBTin CAN adapter"));
    rig->connectDevice();
    const QPointer<CANAdapterFE> adapter = rig->window.findChild<CANAdapterFE*>();
    QVERIFY(adapter);
    // Waits until the adapter has talked to the device, so that the window is destroyed around a
    // running adapter.
    QTRY_VERIFY(fake.received().startsWith("\rC\r"));
    rig.reset();
    QVERIFY(adapter.isNull());
}

void TestExtLoggerSetupWindow::disconnectStopsTheLastSourceAndKeepsItsWindow()
{
    PtyPair aemPty;
    PtyPair wbo2Pty;
    QVERIFY2(aemPty.isValid() && wbo2Pty.isValid(), qPrintable(aemPty.error()));
    LogCollector log(QStringLiteral("wbo2"));
    // Two ports, so that the second source does not reuse the first one's. With no saved port the
    // first entry, that of aemPty, is preselected.
    Rig rig({ aemPty.slavePath(), wbo2Pty.slavePath() });
    rig.choose(QStringLiteral("AEM Air/Fuel Ratio"));
    rig.connectDevice();
    ExtSourceManager* manager = ExtSourceManager::instance();
    QVERIFY(manager->hasRunner(QStringLiteral("AEM_AFR")));
    rig.disconnectDevice();
    QVERIFY(!manager->hasRunner(QStringLiteral("AEM_AFR")));
    // Disconnect ends the runner and leaves the window, whereas closing the window ends both.
    QCOMPARE(rig.openWindows(), 1);

    rig.choose(QStringLiteral("TechEdge WBO2"));
    rig.ports()->setCurrentIndex(1);
    rig.connectDevice();
    QVERIFY(log.contains(QStringLiteral("TechEdgeWBo2StreamHandler: open port ok")));
    rig.disconnectDevice();
    // The log is the evidence here: opening and stopping both write to it during the click, so no
    // wait is needed.
    QVERIFY(log.contains(QStringLiteral("TechEdgeWBo2StreamHandler: stop")));
    QCOMPARE(rig.openWindows(), 2);
}

QTEST_MAIN(TestExtLoggerSetupWindow)
#include "tst_extloggersetupwindow.moc"
