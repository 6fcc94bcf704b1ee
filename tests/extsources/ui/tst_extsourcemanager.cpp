/*
 * Drives the process-wide ExtSourceManager through both ways it serves sources. Runner sources
 * pass a handler to create(), which ties a QExtRunnerThread to the job's name, while device
 * sources come from a function per kind that seeds the job of a plot window. Pseudo-terminals
 * stand in for serial ports, and LogCollector shows what the manager logged. The job queue
 * outlives the manager, so a test takes its jobs out of the queue at its end, while cleanup()
 * destroys the manager. QPointers make deletions visible, as they turn null once their object is
 * gone.
 */
#include "extsources/aemdatahandler.h"
#include "extsources/innovatedatahandler.h"
#include "extsources/q14point7thread.h"
#include "extsources/qextrunnerthread.h"
#include "extsources/techedgewbo2datahandler.h"
#include "extsources/ui/canadapterfe.h"
#include "extsources/ui/extsourcemanager.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobkey.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"
#include "spartan/spartansource.h"
#include "support/logcollector.h"
#include "support/ptypair.h"
#include "support/tempworkdir.h"

#include <QPointer>
#include <QTest>

#include <memory>

using testsupport::LogCollector;
using testsupport::PtyPair;
using testsupport::TempWorkDir;

namespace {

// Compares by the queue's own key rather than by object, so a copy of the job is found as well. A
// result of 1 shows both that the job was queued and that it was not queued twice.
int queuedCount(const CJob& job)
{
    const QString key = JobQueue::keyFor(job);
    int count = 0;
    for (const CJob& queued : JobQueue::instance()->jobs())
        count += JobQueue::keyFor(queued) == key ? 1 : 0;
    return count;
}

// Matches on ECU and job name only; the other fields of a stored job may differ from the one
// passed in.
bool inLatestJobStore(const CJob& job)
{
    for (const CJob& stored : GlobalJobReceiver::instance()->jobs())
        if (stored.ecu == job.ecu && stored.jobName == job.jobName)
            return true;
    return false;
}

// A plot window deleted when closed, as the main window's frame deletes its own.
PlotWindow* plotWindow(const std::string& ecu, const std::string& jobName)
{
    // The caller picks one of two ways to end the window: close it and let Qt delete it, or hold
    // it in a unique_ptr and leave it unclosed. Doing both would delete it twice.
    auto* window = new PlotWindow(CJob(ecu, jobName), nullptr, JobKey());
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

// Builds a handler that belongs to the manager, so destroying the manager deletes it too. The same
// text serves as job name and result name.
AEMDataHandler* aemHandler(const QString& port, const QString& jobName)
{
    auto* handler = new AEMDataHandler(ExtSourceManager::instance());
    // Read, changed and written back, so that only the port name differs from the handler's
    // defaults.
    SerialPortSettings settings = handler->serialSettings();
    settings.name = port;
    handler->setSerialSettings(settings);
    handler->jobName = jobName;
    handler->resultName = jobName;
    return handler;
}

// A TechEdge source made for the window, parented to the manager as the setup window does, on
// the port and started.
TechEdgeWBo2DataHandler* startedWbo2(PlotWindow& window, const QString& port)
{
    // createWBo2() returns a source without a parent. The setParent() call below gives it to the
    // manager, which is what lets destroy() delete it later.
    ExtSourceManager* manager = ExtSourceManager::instance();
    TechEdgeWBo2DataHandler& source = manager->createWBo2(QStringLiteral("WBO2"), nullptr, window);
    source.setParent(manager);
    SerialPortSettings settings = source.serialSettings();
    settings.name = port;
    source.setSerialSettings(settings);
    // Comes last because the port name has to be in the settings by the time the source opens its
    // port.
    source.start();
    return &source;
}

} // namespace

class TestExtSourceManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void deviceSourcesNameRegisterAndSeedTheirJob_data();
    void deviceSourcesNameRegisterAndSeedTheirJob();
    void spartanLogsItsPortAndBaud();
    void closingARunnerWindowEndsItsRunnerOnly();
    void secondCreateUnderATakenNameEndsTheOlderRunner();
    void deviceSourceWindowCloseReachesOnlyTheSourceStop();
    void destroyDeletesRunnersAndParentedSources();

private:
    // Made once in initTestCase() and held until the test object goes, so all tests run over the
    // same temporary directory.
    std::unique_ptr<TempWorkDir> m_work;
};

void TestExtSourceManager::initTestCase()
{
    registerJobMetaTypes();
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestExtSourceManager::cleanup()
{
    // Qt Test calls this after each test function and after each data row, so even the rows of one
    // test start with a new manager. The job queue is left as it is.
    ExtSourceManager::destroy();
}

void TestExtSourceManager::deviceSourcesNameRegisterAndSeedTheirJob_data()
{
    // The operation picks the create function and givenEcu is the ECU the window has beforehand.
    // The last three columns are expectations, though name is also what gets passed to the create
    // function.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("givenEcu");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("14point7") << "14P7"
                              << ""
                              << "14POINT7"
                              << "14P7"
                              << "registered ext job prg=14P7 name=14POINT7";
    // The window keeps OWN14 while the log line still says prg=14P7: the log names the kind of
    // source, not the ECU of the window's job.
    QTest::newRow("14point7 keeps its ECU") << "14P7"
                                            << "OWN14"
                                            << "14POINT7"
                                            << "OWN14"
                                            << "registered ext job prg=14P7 name=14POINT7";
    QTest::newRow("CAN") << "CAN"
                         << ""
                         << "CAN"
                         << "CAN"
                         << "registered ext job prg=CAN name=CAN";
    QTest::newRow("TechEdge") << "WBO2"
                              << ""
                              << "WBO2"
                              << "WBO2"
                              << "registered ext job prg=WBO2 name=WBO2";
    QTest::newRow("TechEdge keeps its ECU") << "WBO2"
                                            << "MYWBO"
                                            << "WBO2"
                                            << "MYWBO"
                                            << "registered ext job prg=WBO2 name=WBO2";
    // The handler stamps its jobs "INNOVATE", so the window's job is set to match.
    QTest::newRow("Innovate USB over an ECU")
        << "INNOVATE"
        << "OTHER"
        << "INNOVATE_USB"
        << "INNOVATE"
        << "registered ext job prg=INNOVATE name=INNOVATE_USB";
}

void TestExtSourceManager::deviceSourcesNameRegisterAndSeedTheirJob()
{
    QFETCH(QString, operation);
    QFETCH(QString, givenEcu);
    QFETCH(QString, name);
    QFETCH(QString, ecu);
    QFETCH(QString, logLine);
    LogCollector log(QStringLiteral("extsourcemanager"));
    ExtSourceManager* manager = ExtSourceManager::instance();
    // The window starts without a job name, so the name compared below can only have come from the
    // create function. The same goes for the ECU in the rows that leave givenEcu empty.
    std::unique_ptr<PlotWindow> window(plotWindow(givenEcu.toStdString(), std::string()));
    // Declared after the window and therefore destroyed before it, so the source never outlives
    // the window it was made for.
    std::unique_ptr<QObject> source;
    if (operation == "14P7")
        source.reset(&manager->create14Point7(name, nullptr, *window));
    else if (operation == "CAN")
        source.reset(&manager->createCAN(name, nullptr, *window));
    else if (operation == "WBO2")
        source.reset(&manager->createWBo2(name, nullptr, *window));
    else
        source.reset(&manager->createInnovate(name, nullptr, *window));
    // Without a parent the source belongs to the caller, which is why the unique_ptr above may
    // delete it.
    QVERIFY(!source->parent());

    // A reference into the window, not a copy, so it shows what the create call wrote and is valid
    // only while the window lives.
    const CJob& job = window->job();
    QCOMPARE(QString::fromStdString(job.ecu), ecu);
    QCOMPARE(QString::fromStdString(job.jobName), name);
    QVERIFY(ExternalSourceRegistry::instance()->isExternal(ecu));
    // Both halves matter: the ECU is known as external, yet the queue is not what drives it. The
    // check for runnable jobs below sees the same thing from the queue's side.
    QVERIFY(!ExternalSourceRegistry::instance()->isQueueDriven(ecu.toStdString()));
    QCOMPARE(queuedCount(job), 1);
    QVERIFY(inLatestJobStore(job));
    // Free-running: the runner finds nothing of it to run.
    QCOMPARE(JobQueue::instance()->hasRunnableJobs(), 0);
    QVERIFY(log.contains(logLine, log4cplus::INFO_LOG_LEVEL));
    // cleanup() does not empty the queue, so without this the job would still be there for the
    // next row.
    JobQueue::instance()->removeJob(window->job());
}

void TestExtSourceManager::spartanLogsItsPortAndBaud()
{
    LogCollector log(QStringLiteral("extsourcemanager"));
    ExtSourceManager* manager = ExtSourceManager::instance();
    std::unique_ptr<PlotWindow> window(plotWindow(std::string(), std::string()));
    // Unlike the other device sources, this one already has the manager as its parent, so it is
    // only watched here and cleanup() deletes it.
    const QPointer<SpartanSource> source
        = &manager->createSpartan(*window, QStringLiteral("/dev/ttySP"), 57600);
    QCOMPARE(source->parent(), manager);
    QCOMPARE(window->job().ecu, std::string("SPARTAN3"));
    QCOMPARE(window->job().jobName, std::string("LAMBDA"));
    QCOMPARE(source->config().ecuName, QStringLiteral("SPARTAN3"));
    QCOMPARE(source->config().jobName, QStringLiteral("LAMBDA"));
    // Only the presence of the factory is checked; the test does not call it. The port and baud
    // rate are checked through the log line below.
    QVERIFY(source->config().portFactory);
    QVERIFY(log.contains(
        QStringLiteral("registered ext job prg=SPARTAN3 name=LAMBDA port=/dev/ttySP baud=57600")));
    QVERIFY(ExternalSourceRegistry::instance()->isExternal(QStringLiteral("SPARTAN3")));
    JobQueue::instance()->removeJob(window->job());
}

void TestExtSourceManager::closingARunnerWindowEndsItsRunnerOnly()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    LogCollector log(QStringLiteral("extsourcemanager"));
    ExtSourceManager* manager = ExtSourceManager::instance();
    const QString name = QStringLiteral("AEM_BOOST");
    AEMDataHandler* handler = aemHandler(pty.slavePath(), name);
    CJob job("AEM", name.toStdString());

    PlotWindow* window = plotWindow("AEM", name.toStdString());
    // The test makes this connection itself. It carries the window's closed signal to the manager,
    // which then ends the runner.
    connect(window, &PlotWindow::closed, manager, &ExtSourceManager::onCloseEvent);
    window->show();
    const QPointer<QExtRunnerThread> runner = &manager->create(job, handler, nullptr);
    QVERIFY(manager->hasRunner(name));
    QCOMPARE(queuedCount(job), 1);

    // No event loop runs between this close and the next check, so a deletion left to
    // deleteLater() would not show yet and the test would fail.
    QVERIFY(window->close());
    // Stopped and deleted within the close, not later.
    QVERIFY(runner.isNull());
    QVERIFY(!manager->hasRunner(name));
    QVERIFY(log.contains(QStringLiteral("<stop and delete thread")));
    QCOMPARE(handler->parent(), manager); // the handler stays with the manager

    // A new Connect: a fresh runner, and the job still queued once.
    PlotWindow* again = plotWindow("AEM", name.toStdString());
    // This window is never shown. close() still delivers the close event to a hidden widget, and
    // the last check relies on that.
    connect(again, &PlotWindow::closed, manager, &ExtSourceManager::onCloseEvent);
    // Takes a second handler, since the first one still exists under the manager after its runner
    // has gone.
    const QPointer<QExtRunnerThread> fresh
        = &manager->create(job, aemHandler(pty.slavePath(), name), nullptr);
    QVERIFY(fresh && fresh != runner);
    QCOMPARE(queuedCount(job), 1);
    QVERIFY(!fresh->isFinished());
    again->close();
    QVERIFY(fresh.isNull());
    JobQueue::instance()->removeJob(job);
}

void TestExtSourceManager::secondCreateUnderATakenNameEndsTheOlderRunner()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    LogCollector log(QStringLiteral("extsourcemanager"));
    ExtSourceManager* manager = ExtSourceManager::instance();
    const QString name = QStringLiteral("PLX_SERIAL_REALTIME");
    // The job says PLX while the handlers are AEM ones. The clash in this test comes from the
    // shared job name, which is also what runner() looks up.
    CJob job("PLX", name.toStdString());
    const QPointer<QExtRunnerThread> first
        = &manager->create(job, aemHandler(pty.slavePath(), name), nullptr);
    const QPointer<QExtRunnerThread> second
        = &manager->create(job, aemHandler(pty.slavePath(), name), nullptr);
    // The older runner is gone by the time the second create() returns, without any help from the
    // event loop.
    QVERIFY(first.isNull());
    QCOMPARE(manager->runner(name), second.data());
    QVERIFY(log.contains(QStringLiteral("a runner for 'PLX_SERIAL_REALTIME' exists"),
                         log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(queuedCount(job), 1);
    JobQueue::instance()->removeJob(job);
}

void TestExtSourceManager::deviceSourceWindowCloseReachesOnlyTheSourceStop()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    LogCollector log(QStringLiteral("extsourcemanager"));
    PlotWindow* window = plotWindow(std::string(), std::string());
    window->show();
    // No connection to onCloseEvent() is made in this test, so whatever stops the source was set
    // up by createWBo2() or by the source itself.
    const QPointer<TechEdgeWBo2DataHandler> source = startedWbo2(*window, pty.slavePath());
    QVERIFY(source->streamHandler().isOpen());
    // Taken now: the close deletes the window while the port closes.
    CJob job = window->job();

    window->close();
    // Queued: the port is still open when the close returns.
    QVERIFY(source->streamHandler().isOpen());
    // Waiting runs the event loop, which delivers the queued stop. A plain check here would still
    // find the port open.
    QTRY_VERIFY(!source->streamHandler().isOpen());
    QVERIFY(source); // stopped, not deleted
    QVERIFY(!log.contains(QStringLiteral("onCloseEvent")));
    JobQueue::instance()->removeJob(job);
}

void TestExtSourceManager::destroyDeletesRunnersAndParentedSources()
{
    {
        LogCollector log(QStringLiteral("extsourcemanager"));
        // Calling destroy() without a manager is allowed and still logs its entry line. The
        // cleanup() after the previous test ensures that there is none.
        ExtSourceManager::destroy(); // none exists
        QVERIFY(log.hasMessage(QStringLiteral(">destroy()")));
    }
    // Two terminals, because the runner's handler and the TechEdge source each need a port of
    // their own at the same time.
    PtyPair pty;
    PtyPair wbo2Pty;
    QVERIFY2(pty.isValid() && wbo2Pty.isValid(), qPrintable(pty.error()));
    ExtSourceManager* manager = ExtSourceManager::instance();
    CJob job("AEM", "AEM_AFR");
    const QPointer<AEMDataHandler> handler = aemHandler(pty.slavePath(), "AEM_AFR");
    const QPointer<QExtRunnerThread> runner = &manager->create(job, handler, nullptr);
    // Held by a unique_ptr because it is never closed here. It outlives destroy(), so its job can
    // still be read at the end.
    std::unique_ptr<PlotWindow> window(plotWindow(std::string(), std::string()));
    const QPointer<TechEdgeWBo2DataHandler> source = startedWbo2(*window, wbo2Pty.slavePath());
    QVERIFY(source->streamHandler().isOpen());

    // Reaches the three objects in two ways: the runner was made by create(), while the handler
    // and the source are children of the manager. All are gone when the call returns.
    ExtSourceManager::destroy();
    QVERIFY(runner.isNull());
    QVERIFY(handler.isNull());
    QVERIFY(source.isNull());
    // A later call makes a new manager.
    QVERIFY(ExtSourceManager::instance() != nullptr);
    QVERIFY(!ExtSourceManager::instance()->hasRunner(QStringLiteral("AEM_AFR")));
    // Two jobs were queued, one by create() and one by createWBo2(), and destroy() is not relied
    // on to remove either of them.
    JobQueue::instance()->removeJob(job);
    JobQueue::instance()->removeJob(window->job());
}

QTEST_MAIN(TestExtSourceManager)
#include "tst_extsourcemanager.moc"
