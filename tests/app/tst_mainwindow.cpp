/*
 * Starts the real main window again and again in one process and checks what start-up, closing and
 * shutdown do to its hosts, workers, queue and files. Most tests write their settings first, build
 * a window through makeWindow(), drive it through actions or the job queue, then destroy it with
 * window.reset() and look at QPointers, log lines or stored data. Settings have to be written
 * before the window is built, because start-up reads them. The ini file, the job queue, the result
 * ring and the EDIABAS library behind m_standin are shared by the whole process, so init() resets
 * the file and the library between tests.
 */
#include "app/mainwindow.h"
#include "customjobs/ui/customexpressionswindow.h"
#include "extsources/qextrunnerthread.h"
#include "extsources/ui/extloggersetupwindow.h"
#include "extsources/ui/extsourcemanager.h"
#include "extsources/ui/innovateconfigform.h"
#include "extsources/ui/innovatetesterwindow.h"
#include "extsources/ui/plxconfigform.h"
#include "jobdb/databaseworker.h"
#include "jobdb/jobdatabase.h"
#include "jobdb/jobdbsettings.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabasgateway.h"
#include "jobs/ediabasrefusals.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobs/qrunnerthread.h"
#include "jobservices/jobleaseholder.h"
#include "jobservices/jobservice.h"
#include "jobservices/jobviews.h"
#include "liveviews/datareceiver.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/websocketserver.h"
#include "platform/credentialstore.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetcontainer.h"
#include "plots/ui/plotwindow.h"
#include "shell/appsettings.h"
#include "shell/ui/adswindowhost.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/mdiwindowhost.h"
#include "shell/ui/windowhandle.h"
#include "support/jobresultbuilder.h"
#include "support/logcollector.h"
#include "support/mainwindowrig.h"
#include "support/ptypair.h"
#include "support/sqlitefile.h"
#include "support/wstestclient.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

const QString kSerial = QStringLiteral("serial");
const QString kServices = QString::fromLatin1(PhoneLinkSettings::kServicesGroup);
// The WebSocket test client has to present this same secret when it connects.
const QString& kPairingSecret = testsupport::MainWindowRig::pairingSecret();

// Busy until broken off, so a runner polling its state stays inside the job.
const QByteArray kStuckDescription = R"({
  "ecus": { "D_STUCK": { "jobs": { "STATUS_HAENGT": { "stuck": true } } } }
})";

// Unlike the stuck job, this one delivers a result set, so its runs finish and the database writer
// has something to store.
const QByteArray kRunningDescription = R"({ "ecus": { "D_MOTOR": { "jobs": {
  "STATUS_DREHZAHL": { "sets": [[ { "name": "N", "format": "real", "value": 800 } ]] }
} } } })";

// Stored runs of the job, and its rows still open, in today's day file.
QString storedRunsAndOpenRows(const char* jobName)
{
    // The file is chosen by the current date, so the test and the writer have to agree on the day.
    testsupport::SqliteFile file(jobDatabasePath(QDate::currentDate()));
    // The name goes between the SQL quotes as it is, so it must not contain an apostrophe.
    const QString name = QString::fromLatin1(jobName);
    // Three finished runs and one open row give "3/1". Callers take the runs with section('/', 0,
    // 0) and test for closed rows with endsWith("/0"); the slash keeps "3/10" from passing as
    // zero.
    return QStringLiteral("%1/%2")
        .arg(file.scalar("SELECT COUNT(*) FROM job_executions e JOIN jobs j ON j.id = e.jobId "
                         "WHERE j.name = '"
                         + name + "'")
                 .toInt())
        .arg(file.scalar("SELECT COUNT(*) FROM jobs WHERE endTime = 0 AND name = '" + name + "'")
                 .toInt());
}

} // namespace

// One process, one kovra.ini (fixed at first use): each test starts from an emptied file.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before all tests and init() before each test, once per data row.
    // Tests run in the order of these declarations, and a slot ending in _data supplies the rows
    // for the test it is named after.
    void initTestCase();
    void init();
    void viewsReleaseLeasesBeforeQueueGoes_data();
    void viewsReleaseLeasesBeforeQueueGoes();
    void startUpStepsRunInOrder();
    void windowModeChoosesHost_data();
    void windowModeChoosesHost();
    void workersRunOnTheirOwnThreads();
    void jobCountLabelFollowsQueue();
    void configActionOpensItsFormInTheHost_data();
    void configActionOpensItsFormInTheHost();
    void closeWithoutPlotsWritesOnlyGeometry();
    void closeStoresThePlotWindowAttachedLast();
    void externalSourceRunsInAHostedPlotWindowUntilShutdown();
    void plotJobViewsOpenPlotWindows();
    void simulationNeverCallsEdiabas_data();
    void simulationNeverCallsEdiabas();
    void shutdownBreaksRunnerStuckInJob();
    void gatewayCallsDuringShutdownNeverReachTheFreedRunner();
    void webSocketServerRunsOnItsThreadUntilShutdown();
    void disabledWebSocketServerStillGoesAtShutdown();
    void databaseWriterStoresRunsAndClosesRowsAtExit();
    void disabledDatabaseWriterRunsOnlyWhenStarted();
    void secondInstanceInTheFolderSaysItStoresNothing();
    // Last: it leaves a runner, and the queue it uses, to the end of the process.
    void shutdownLeavesBusyRunnerAlone();

private:
    // The list plays the part of the command line. The simulation test passes its switch as the
    // second entry.
    std::unique_ptr<MainWindow> makeWindow(const QStringList& arguments = { "Kovr0" });
    AppSettings& settings() { return *AppSettings::instance(); }

    testsupport::MainWindowRig m_rig;
    // Not owned: it points into m_rig and is set only after the rig has been set up.
    testsupport::StandinLibrary* m_standin = nullptr;
};

void TestMainWindow::initTestCase()
{
    QString error;
    // A failed check returns from this function and Qt Test then runs none of the tests, so none
    // of them meets a null m_standin.
    QVERIFY2(m_rig.setUp(&error), qPrintable(error));
    m_standin = &m_rig.standin();
}

void TestMainWindow::init()
{
    // Opening with Truncate is what empties the file. It is closed again before settings() writes
    // to it.
    QFile ini(settings().filePath());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.close();
    // Every window starts its WebSocket server: on loopback only, on a free port.
    settings().setValue(kServices, QString::fromLatin1(PhoneLinkSettings::kBindAddressKey),
                        QStringLiteral("127.0.0.1"));
    // Port 0 lets the system pick a free port, so the real number is known only from the server's
    // log line, where the WebSocket test reads it.
    settings().setValue(kServices, QString::fromLatin1(PhoneLinkSettings::kPortKey), 0);
    // The stuck job is the default for each test. A test that needs a job to finish loads another
    // description before it builds its window.
    QVERIFY(m_standin->useDescription(kStuckDescription));
    // Counters such as stat("job") then cover one test only.
    m_standin->resetStats();
}

std::unique_ptr<MainWindow> TestMainWindow::makeWindow(const QStringList& arguments)
{
    // The caller owns the window, so window.reset() is the exact moment of shutdown in each test.
    return std::make_unique<MainWindow>(arguments);
}

void TestMainWindow::viewsReleaseLeasesBeforeQueueGoes_data()
{
    QTest::addColumn<QString>("windowMode");
    QTest::addColumn<int>("placement");
    // Each row pairs a host with a placement. The enum value is cast because the column is
    // declared as int.
    QTest::newRow("document in mdi") << QStringLiteral("mdi") << int(WindowOptions::Document);
    QTest::newRow("dock in ads") << QStringLiteral("ads") << int(WindowOptions::Dock);
}

void TestMainWindow::viewsReleaseLeasesBeforeQueueGoes()
{
    QFETCH(QString, windowMode);
    QFETCH(int, placement);
    settings().setValue(QStringLiteral("ui"), QStringLiteral("windowMode"), windowMode);
    auto window = makeWindow();
    // A service of this window's queue (the process-wide one keeps the first queue it saw).
    JobService service(JobQueue::instance());

    // Like the combined line-strip window: a QMainWindow whose lease goes with it.
    auto* view = new QMainWindow;
    CJob job("D_MOTOR", "STATUS_KUEHLMITTELTEMPERATUR");
    // The holder is a child of the view, so deleting the view deletes the holder and with it the
    // lease. The Run lease is also what puts the job into the queue, which the count of 1 below
    // confirms.
    auto* holder
        = new JobLeaseHolder(service.acquire(job, QStringLiteral("view"), JobLeaseMode::Run), view);
    // Becomes null when the queue is deleted, so the handler below can tell whether the queue was
    // still there.
    QPointer<JobQueue> queue = JobQueue::instance();
    QTRY_COMPARE(queue->count(), 1);
    WindowOptions options;
    options.placement = placement;
    QVERIFY(window->windowHost()->openWindow(view, options));

    // Both start with values that fail the checks, so a handler that is never called cannot pass
    // for a correct release.
    bool queueAliveAtRelease = false;
    int queuedAfterRelease = -1;
    // The holder's lease is released before its destroyed() is emitted.
    connect(holder, &QObject::destroyed, this, [&] {
        queueAliveAtRelease = !queue.isNull();
        queuedAfterRelease = queue ? queue->count() : -1;
    });
    // The host deletes the view in here, so the handler runs while the locals it captured by
    // reference still exist.
    window.reset();
    // The view used to outlive the queue and released its lease into the freed queue.
    QVERIFY(queueAliveAtRelease);
    // 0 means the release took the job out of a living queue; -1 would mean that the queue was
    // gone or the handler never ran.
    QCOMPARE(queuedAfterRelease, 0);
    QVERIFY(queue.isNull());
}

void TestMainWindow::startUpStepsRunInOrder()
{
    // Collects from before the window is built, at debug level, or the start-up lines would be
    // missed.
    testsupport::LogCollector log(QStringLiteral("main"), log4cplus::DEBUG_LOG_LEVEL);
    auto window = makeWindow();
    const QStringList messages = log.messages(log4cplus::DEBUG_LOG_LEVEL);
    // Index of the last line found. Starting at -1 makes the first search begin at index 0.
    qsizetype at = -1;
    for (const char* step : { "initBasicSetup", "initMetaTypes", "initSettings", "initCoreServices",
                              "initMainUI", "initGlobalJobReceiver", "initRunnerThread",
                              "initWebSocketServer", "initDatabaseWorker" }) {
        // Each step has to log its end before the next one logs its start, for example "main:
        // initMainUI: done" before "main: initGlobalJobReceiver: start".
        for (const char* edge : { ": start", ": done" }) {
            const QString line
                = QStringLiteral("main: ") + QString::fromLatin1(step) + QString::fromLatin1(edge);
            // Searching only behind the last hit turns a line in the wrong place into a missing
            // one. indexOf() then gives -1, which is never greater than at, not even on the first
            // pass, where at is -1 too.
            const qsizetype next = messages.indexOf(line, at + 1);
            QVERIFY2(next > at, qPrintable(line + QStringLiteral(" missing or out of order")));
            at = next;
        }
    }
    // This line has to come after the last of the steps above.
    QVERIFY(messages.indexOf(QStringLiteral("main: MCP server disabled in settings"), at) > at);
    // Job list rows travel in QVariant item data and queued signals by these names.
    for (const char* type : { "JobData", "QVector<JobData>*", "CJobResultPair" })
        QVERIFY2(QMetaType::fromName(type).isValid(), type);

    // The test wrote none of these serial values and init() emptied the file, so they can only
    // come from the window's start-up.
    QCOMPARE(settings().value(kSerial, QStringLiteral("port")).toString(), QStringLiteral("COM1"));
    QCOMPARE(settings().value(kSerial, QStringLiteral("pause_before")).toInt(), 0);
    QCOMPARE(settings().value(kSerial, QStringLiteral("pause_read")).toInt(), 0);
    QCOMPARE(settings().value(kSerial, QStringLiteral("pause_after")).toInt(), 20);
    QCOMPARE(settings().value(kSerial, QStringLiteral("syncwrite")).toInt(), 1);
    QCOMPARE(settings().value(kSerial, QStringLiteral("autodetect_done")).toBool(), true);
    QCOMPARE(window->windowTitle(), QGuiApplication::applicationDisplayName());

    // The collector outlives the window, so it still catches the lines logged at the start and end
    // of the destructor.
    window.reset();
    QVERIFY(log.contains(QStringLiteral("> ~MainWindow")));
    QVERIFY(log.contains(QStringLiteral("< ~MainWindow")));
}

void TestMainWindow::windowModeChoosesHost_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("docking");
    QTest::addColumn<bool>("warned");
    // Blanks around the word and its case do not count, so " ADS " still selects docking. An
    // unknown word falls back to mdi and is reported, while a known one gives no warning.
    QTest::newRow("ads with blanks and capitals") << QStringLiteral(" ADS ") << true << false;
    QTest::newRow("mdi") << QStringLiteral("mdi") << false << false;
    QTest::newRow("unknown word") << QStringLiteral("tabs") << false << true;
}

void TestMainWindow::windowModeChoosesHost()
{
    QFETCH(QString, mode);
    QFETCH(bool, docking);
    QFETCH(bool, warned);
    settings().setValue(QStringLiteral("ui"), QStringLiteral("windowMode"), mode);
    testsupport::LogCollector log(QStringLiteral("main"));
    auto window = makeWindow();
    // The two casts are checked against opposite values, so exactly one kind of host has to be in
    // place.
    QCOMPARE(qobject_cast<AdsWindowHost*>(window->windowHost()) != nullptr, docking);
    QCOMPARE(qobject_cast<MdiWindowHost*>(window->windowHost()) != nullptr, !docking);
    // The text names 'tabs', so the rows with a known mode expect it to be absent.
    QCOMPARE(log.contains(QStringLiteral("initMainUI: unknown [ui] windowMode 'tabs', using mdi"),
                          log4cplus::WARN_LOG_LEVEL),
             warned);
    // The status labels survive the host taking the central place.
    QVERIFY(window->findChild<QLabel*>(QStringLiteral("lblJobsStatus")));
}

void TestMainWindow::configActionOpensItsFormInTheHost_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("form");
    // Taking the name from the meta object means that renaming a form breaks the build here
    // instead of leaving a string that matches nothing.
    QTest::newRow("PLX") << "actionPLX_Config" << PLXConfigForm::staticMetaObject.className();
    QTest::newRow("Innovate") << "actionInnovate_Config"
                              << InnovateConfigForm::staticMetaObject.className();
    QTest::newRow("Innovate tester")
        << "actionInnovate" << InnovateTesterWindow::staticMetaObject.className();
    QTest::newRow("custom expressions")
        << "actionCustom_expressions" << CustomExpressionsWindow::staticMetaObject.className();
    QTest::newRow("external source")
        << "actionExternal_source" << ExtLoggerSetupWindow::staticMetaObject.className();
}

void TestMainWindow::configActionOpensItsFormInTheHost()
{
    QFETCH(QString, action);
    QFETCH(QString, form);
    auto window = makeWindow();
    auto* trigger = window->findChild<QAction*>(action);
    QVERIFY(trigger);
    trigger->trigger();
    trigger->trigger();
    // A new window per trigger, each hosted and shown.
    QList<QWidget*> forms;
    // The form's type is known only by name here, so all widgets are searched. The comparison is
    // exact: a class derived from the form would not count.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->metaObject()->className() == form)
            forms << widget;
    }
    QCOMPARE(forms.size(), 2);
    for (QWidget* opened : forms) {
        QVERIFY(opened->isVisible());
        // A handle exists for a widget that the host has taken in, so this tells a hosted form
        // from one merely shown by itself.
        QVERIFY(WindowHandle::forWidget(opened));
    }
    QPointer<QWidget> first = forms.first();
    // Closing goes through the host's frame, as a user would do it. The form has to be deleted and
    // not just hidden, and the check waits because that may happen later in the event loop.
    WindowHandle::forWidget(first)->frame()->close();
    QTRY_VERIFY(first.isNull());
}

void TestMainWindow::externalSourceRunsInAHostedPlotWindowUntilShutdown()
{
    // The pseudo terminal plays the serial port. It has to outlive the runner that opens its slave
    // side.
    testsupport::PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.error()));
    settings().setValue(QStringLiteral("external_source"), QStringLiteral("comport"),
                        pty.slavePath());
    auto window = makeWindow();
    window->findChild<QAction*>(QStringLiteral("actionExternal_source"))->trigger();
    auto* setup = window->findChild<ExtLoggerSetupWindow*>();
    QVERIFY(setup);
    // The system does not list ptys; the saved port is put in by hand.
    auto* ports = setup->findChild<QComboBox*>(QStringLiteral("cmbComPort"));
    ports->insertItem(0, pty.slavePath());
    ports->setCurrentIndex(0);
    // This click starts the source. The plot window has to exist as soon as it returns; only its
    // becoming visible is waited for below.
    QTest::mouseClick(setup->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);

    PlotWindow* plot = window->plotWindowFor(QStringLiteral("AEM_AFR"));
    QVERIFY(plot);
    QCOMPARE(plot->mainWnd(), window.get());
    QVERIFY(WindowHandle::forWidget(plot));
    QTRY_VERIFY(plot->isVisible());
    // A QPointer, so that the runner's deletion during shutdown can be seen afterwards.
    const QPointer<QExtRunnerThread> runner
        = ExtSourceManager::instance()->runner(QStringLiteral("AEM_AFR"));
    QVERIFY(runner && !runner->isFinished());

    // The shutdown ends it with the manager: the runner is gone, its thread joined.
    window.reset();
    QVERIFY(runner.isNull());
    QVERIFY(!ExtSourceManager::instance()->hasRunner(QStringLiteral("AEM_AFR")));
    // The manager is process-wide, so it is taken down here and not carried over into the next
    // test.
    ExtSourceManager::destroy();
}

void TestMainWindow::plotJobViewsOpenPlotWindows()
{
    auto window = makeWindow();
    // The view is opened through the process-wide JobViews, not through the window. It still has
    // to end up in this window's host and be found by plotWindowFor() under the job's name.
    QWidget* view = JobViews::instance()->open(CJob("D_MOTOR", "STATUS_DREHZAHL"), JobViews::Graphs,
                                               JobLeaseMode::Observe);
    auto* plot = qobject_cast<PlotWindow*>(view);
    QVERIFY(plot);
    QVERIFY(WindowHandle::forWidget(plot));
    QTRY_VERIFY(plot->isVisible());
    QCOMPARE(window->plotWindowFor(QStringLiteral("STATUS_DREHZAHL")), plot);
}

void TestMainWindow::workersRunOnTheirOwnThreads()
{
    auto window = makeWindow();
    // Tests run on the GUI thread, so this is the thread that neither worker may share.
    QThread* gui = QThread::currentThread();
    QThread* receiverThread = window->globalJobReceiver()->thread();
    QThread* runnerThread = window->runnerThread()->thread();
    QVERIFY(receiverThread != gui);
    QVERIFY(runnerThread != gui);
    QVERIFY(runnerThread != receiverThread);
    QVERIFY(receiverThread->isRunning());
    // The receiver's thread has to be running once the window is built, while the runner's thread
    // is given time to start.
    QTRY_VERIFY(runnerThread->isRunning());

    QPointer<QRunnerThread> runner = window->runnerThread();
    window.reset();
    QVERIFY(runner.isNull());
}

void TestMainWindow::jobCountLabelFollowsQueue()
{
    auto window = makeWindow();
    auto* label = window->findChild<QLabel*>(QStringLiteral("lblJobsStatus"));
    QVERIFY(label);
    // The label is the count followed by a fixed word, so one job reads "1 jobs".
    QCOMPARE(label->text(), QStringLiteral("0 jobs"));
    CJob job("D_MOTOR", "STATUS_MOTORDREHZAHL");
    // The label is checked with a wait after each change, since it need not follow within the
    // call.
    JobQueue::instance()->addJob(job);
    QTRY_COMPARE(label->text(), QStringLiteral("1 jobs"));
    JobQueue::instance()->removeJob(job);
    QTRY_COMPARE(label->text(), QStringLiteral("0 jobs"));
}

void TestMainWindow::closeWithoutPlotsWritesOnlyGeometry()
{
    // An old entry is planted so that the test can see whether closing without a plot window
    // overwrites or clears it.
    settings().setValue(QStringLiteral("windows"), QStringLiteral("lastPlotJob"),
                        QStringLiteral("OLD_JOB"));
    auto window = makeWindow();
    QVERIFY(window->close());
    for (const char* key : { "geometry", "windowState", "MDIgeometry" })
        QVERIFY2(!settings()
                      .value(QStringLiteral("windows"), QString::fromLatin1(key))
                      .toByteArray()
                      .isEmpty(),
                 key);
    QCOMPARE(settings().value(QStringLiteral("windows"), QStringLiteral("lastPlotJob")).toString(),
             QStringLiteral("OLD_JOB"));
    // The key was never there, so its absence shows that closing did not write even an empty
    // value.
    QVERIFY(!settings().contains(QStringLiteral("windows"), QStringLiteral("lastPlotEcu")));
}

void TestMainWindow::closeStoresThePlotWindowAttachedLast()
{
    auto window = makeWindow();
    CJob first("D_MOTOR", "STATUS_DREHZAHL");
    CJob last("D_GETRIEBE", "STATUS_OEL");
    // These fields are filled so that the read-back at the end can tell a complete copy of the job
    // from one with only its ECU and name.
    last.argument = "2";
    last.virtualName = "Oel";
    last.requestorId = "phone-3";
    last.addResult(testsupport::jobResult("T_OEL", CJobResult::FormatReal, "81.5", 81.5));
    PlotWindow* firstPlot = window->createPlotWindow(first, {}, JobKey());
    // A job with a virtual name gets its key from forVirtualJob(), while the plain one above
    // passes an empty key.
    PlotWindow* lastPlot = window->createPlotWindow(last, {}, JobKey::forVirtualJob(last));
    QVERIFY(firstPlot && lastPlot);
    firstPlot->show();
    lastPlot->show();
    // Two areas of the last window, one of them with a curve.
    lastPlot->addPlotWidget(last.resultAt(0));
    lastPlot->addPlotWidget(testsupport::jobResult("T_WASSER", CJobResult::FormatReal, "90", 90));
    CJob run(last);
    // A copy is used so that last stays as it was for the comparisons below. The end time is in
    // milliseconds, one second ahead of now.
    run.endTime = QDateTime::currentMSecsSinceEpoch() + 1000;
    // The areas are looked up by result name. Only T_OEL is fed a value, directly and without the
    // queue, so T_WASSER stays an area without a curve.
    lastPlot->plotWidgets()
        .value(QStringLiteral("T_OEL"))
        ->plotWidget()
        ->onJobResultUpdated(run.resultAt(0), run);
    // Read while the window is still open, because closing the main window follows.
    const QRect geometry = lastPlot->geometry();

    testsupport::LogCollector log(QStringLiteral("main"), log4cplus::DEBUG_LOG_LEVEL);
    QVERIFY(window->close());
    const QString group = QStringLiteral("windows");
    QCOMPARE(settings().value(group, QStringLiteral("lastPlotEcu")).toString(),
             QStringLiteral("D_GETRIEBE"));
    // The real job name is stored here, not the virtual name "Oel".
    QCOMPARE(settings().value(group, QStringLiteral("lastPlotJob")).toString(),
             QStringLiteral("STATUS_OEL"));
    QCOMPARE(settings().value(group, QStringLiteral("lastPlotGeom")).toRect(), geometry);
    QVERIFY2(log.hasMessage(QStringLiteral("job:'Oel',result:'T_OEL'")),
             qPrintable(log.messages().join('\n')));
    // Exactly one line: the area without a curve must not be listed, and neither must the first
    // window. The line names the job by its virtual name.
    QCOMPARE(log.count(QStringLiteral("job:'")), 1);

    // Read back by a reader of its own, as the next start would.
    QSettings ini(settings().filePath(), QSettings::IniFormat);
    // The job is stored as one custom value, so reading it back also exercises the stream
    // operators that QSettings needs for such a type.
    const CJob stored = ini.value(QStringLiteral("windows/lastJob")).value<CJob>();
    QCOMPARE(stored.ecu, last.ecu);
    QCOMPARE(stored.jobName, last.jobName);
    QCOMPARE(stored.argument, last.argument);
    QCOMPARE(stored.virtualName, last.virtualName);
    QCOMPARE(stored.requestorId, last.requestorId);
    QCOMPARE(stored.resultCount(), 1);
    QCOMPARE(stored.resultAt(0).text, QStringLiteral("81.5"));
}

void TestMainWindow::simulationNeverCallsEdiabas_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("simulated");
    // The switch is matched exactly, so "Simulation" with a capital leaves the window in normal
    // operation.
    QTest::newRow("simulation") << QStringLiteral("simulation") << true;
    QTest::newRow("other case is no switch") << QStringLiteral("Simulation") << false;
}

void TestMainWindow::simulationNeverCallsEdiabas()
{
    QFETCH(QString, argument);
    QFETCH(bool, simulated);
    // Replaces the stuck job from init() with one that can finish.
    QVERIFY(apiSetConfig("StandinConfig", "")); // the built-in D_MOTOR
    JobResultRing* ring = JobResultRing::instance();
    // Registered before the window exists, so that no result can be published ahead of the reader.
    JobResultRing::Cursor* reader = ring->registerReader();
    auto window = makeWindow({ QStringLiteral("Kovr0"), argument });
    CJob job("D_MOTOR", "STATUS_MOTORDREHZAHL");
    JobQueue::instance()->addJob(job);

    // Kept outside the lambda because the macro calls it repeatedly and each call drains the ring:
    // a job seen in one pass would not be seen in the next.
    bool finished = false;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 JobPtr done;
                                 int tag = 0;
                                 while (ring->tryRead(reader, done, tag))
                                     finished = finished || done->jobName == job.jobName;
                                 return finished;
                             }()),
                             10000);
    // The workers are stopped before the counter is read, so it can no longer change.
    window.reset();
    // The job finished in both rows, so a count of 0 in simulation shows that the result came
    // without a call to the library.
    QCOMPARE(m_standin->stat("job") > 0, !simulated);
}

void TestMainWindow::shutdownBreaksRunnerStuckInJob()
{
    settings().setValue(kSerial, QStringLiteral("waitbusy"), 1);
    auto window = makeWindow();
    CJob job("D_STUCK", "STATUS_HAENGT");
    JobQueue::instance()->addJob(job);
    // Several state queries show that the runner is already polling inside the job, which is the
    // situation the shutdown has to break.
    QTRY_VERIFY_WITH_TIMEOUT(m_standin->stat("state") > 3, 10000);

    QPointer<QRunnerThread> runner = window->runnerThread();
    QPointer<QThread> thread = runner->thread();
    testsupport::LogCollector log(QStringLiteral("main"));
    window.reset();
    // The runner used to stay in the job, was freed while its thread still ran, and crashed.
    QVERIFY2(!log.contains(QStringLiteral("runner thread did not finish")),
             qPrintable(log.messages().join('\n')));
    QVERIFY(runner.isNull());
    // Either the thread object is already deleted or its thread has ended; both are fine, a
    // running thread is not.
    QVERIFY(!thread || thread->isFinished());
}

void TestMainWindow::gatewayCallsDuringShutdownNeverReachTheFreedRunner()
{
    // The runner was deleted without clearing the gateway or waiting for the calls inside it.
    auto window = makeWindow();
    QVERIFY(EdiabasGateway::isAvailable());
    // The one refusal that counts as correct. Calls made after the shutdown have to get this text.
    const QString stopped = QString::fromLatin1(EdiabasRefusals::kRunnerStopped);
    // Shared between the script thread and the test thread, hence atomic.
    std::atomic_bool done{ false };
    std::atomic_int calls{ 0 };
    std::atomic_int faults{ 0 };
    std::thread script([&] {
        while (!done.load()) {
            const EdiabasGateway::JobReply reply = EdiabasGateway::state();
            ++calls;
            // A call may be answered or be refused with the text above; anything else counts as a
            // fault.
            if (!reply.answered && reply.errorText != stopped)
                ++faults;
        }
    });
    // Makes sure that calls are in full flow before the window goes.
    QTRY_VERIFY(calls.load() > 10);
    window.reset();
    const int afterShutdown = calls.load();
    // Ten more calls after the shutdown show that they return with a refusal and do not hang on a
    // runner that is gone.
    QTRY_VERIFY(calls.load() > afterShutdown + 10);
    done = true;
    // The thread uses the locals by reference, so it has to end before they do.
    script.join();
    QVERIFY(!EdiabasGateway::isAvailable());
    QCOMPARE(faults.load(), 0);
}

void TestMainWindow::webSocketServerRunsOnItsThreadUntilShutdown()
{
    testsupport::LogCollector log(QStringLiteral("websocket"));
    auto window = makeWindow();
    QPointer<WebSocketServer> server = window->webSocketServer();
    QVERIFY(server);
    QVERIFY(server->thread() != QThread::currentThread());
    const QRegularExpression listening(QStringLiteral("WebSocket server listening on port (\\d+)"));
    quint16 port = 0;
    // The server starts listening on its own thread, so the log is polled until the line turns up.
    // 0 means that no port has been seen yet.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 for (const QString& line : log.messages()) {
                                     const QRegularExpressionMatch m = listening.match(line);
                                     if (m.hasMatch())
                                         port = quint16(m.captured(1).toUInt());
                                 }
                                 return port != 0;
                             }()),
                             10000);

    testsupport::WsTestClient client;
    QVERIFY(client.open(port, kPairingSecret));
    QVERIFY(client.waitForFrames(1));
    // Numbering starts at 1 for the first client of a new server.
    QCOMPARE(client.takeFrames().first().value("socketId").toInt(), 1);

    window.reset();
    QVERIFY(server.isNull());
    // The shutdown has to end the client's connection too, not just delete the server object.
    QVERIFY(client.waitForClosed());
    QVERIFY(!log.contains(QStringLiteral("did not finish")));
}

void TestMainWindow::disabledWebSocketServerStillGoesAtShutdown()
{
    settings().setValue(kServices, QString::fromLatin1(PhoneLinkSettings::kEnabledKey), false);
    testsupport::LogCollector log(QStringLiteral("websocket"));
    auto window = makeWindow();
    QPointer<WebSocketServer> server = window->webSocketServer();
    QVERIFY(server);
    // Waiting for this line means that shutdown meets a server already living on its worker
    // thread, though it never listens.
    QTRY_VERIFY(log.contains(QStringLiteral("WebSocketServer moved to worker thread")));
    window.reset();
    QVERIFY(server.isNull());
    // Checked at the very end, so it covers start-up as well as shutdown.
    QVERIFY(!log.contains(QStringLiteral("attempting port")));
}

void TestMainWindow::databaseWriterStoresRunsAndClosesRowsAtExit()
{
    QVERIFY(m_standin->useDescription(kRunningDescription));
    auto window = makeWindow();
    QVERIFY(!window->databaseWorker()->isStopped());
    // Still queued when the window goes: the writer's stop closes its row.
    CJob job("D_MOTOR", "STATUS_DREHZAHL");
    JobQueue::instance()->addJob(job);
    // Stored runs may take a moment, so the file is polled. "2/1" gives the section "2" and ends
    // the wait.
    QTRY_VERIFY_WITH_TIMEOUT(
        storedRunsAndOpenRows("STATUS_DREHZAHL").section('/', 0, 0).toInt() > 0, 10000);
    window.reset();
    QVERIFY(storedRunsAndOpenRows("STATUS_DREHZAHL").endsWith("/0"));
    // Asks after the writer has gone, so the check sees the file as shutdown left it.
    QCOMPARE(testsupport::sqliteCli(jobDatabasePath(QDate::currentDate()),
                                    QStringLiteral("PRAGMA integrity_check")),
             QStringLiteral("ok"));
}

void TestMainWindow::disabledDatabaseWriterRunsOnlyWhenStarted()
{
    // This only keeps the writer from starting; the worker object is still created, and the test
    // starts it by hand.
    settings().setValue(QLatin1String(JobDbSettings::kServicesGroup),
                        QLatin1String(JobDbSettings::kEnabledKey), false);
    QVERIFY(m_standin->useDescription(kRunningDescription));
    testsupport::LogCollector log(QStringLiteral("DB"));
    auto window = makeWindow();
    DatabaseWorker* worker = window->databaseWorker();
    QVERIFY(worker->isStopped());
    CJob job("D_MOTOR", "STATUS_DREHZAHL");
    JobQueue::instance()->addJob(job);
    // The job is already queued, yet the writer's loop must not have begun.
    QVERIFY(!log.contains(QStringLiteral("process thread")));

    // The settings dialog's Start, then its Stop.
    window->startDatabaseWorker();
    QVERIFY(!worker->isStopped());
    // Taken out and queued anew, so that this time the job is added while the writer runs.
    JobQueue::instance()->removeJob(job);
    CJob again("D_MOTOR", "STATUS_DREHZAHL");
    JobQueue::instance()->addJob(again);
    QTRY_VERIFY_WITH_TIMEOUT(
        storedRunsAndOpenRows("STATUS_DREHZAHL").section('/', 0, 0).toInt() > 0, 10000);
    window->stopDatabaseWorker();
    QVERIFY(worker->isStopped());
    // Checked without waiting and with the job still queued: stopDatabaseWorker() has to close the
    // open row before it returns.
    QVERIFY(storedRunsAndOpenRows("STATUS_DREHZAHL").endsWith("/0"));

    // Closing a stopped writer does not wait for a loop.
    window.reset();
    QVERIFY(!log.contains(QStringLiteral("did not return")));
}

void TestMainWindow::secondInstanceInTheFolderSaysItStoresNothing()
{
    // The first instance's writer holds the folder.
    DatabaseWorker first;
    // Built before the window, so this worker gets the folder and the window's own worker is the
    // one locked out.
    QVERIFY(!first.isLockedOut());
    auto window = makeWindow();
    QVERIFY(window->databaseWorker()->isLockedOut());
    QMessageBox* notice = nullptr;
    // The assignment inside the condition repeats the search on each try and leaves the pointer
    // set for the checks below.
    QTRY_VERIFY((notice = window->findChild<QMessageBox*>(QStringLiteral("jobStoringOffNotice")))
                && notice->isVisible());
    QVERIFY2(notice->text().contains(QDir::toNativeSeparators(QDir::currentPath())),
             qPrintable(notice->text()));
    // The notice must not block the window, which stays usable without storing jobs.
    QVERIFY(!notice->isModal());
    // Once.
    QCOMPARE(window->findChildren<QMessageBox*>(QStringLiteral("jobStoringOffNotice")).size(), 1);
    notice->close();
    window.reset();
    first.stop();
}

void TestMainWindow::shutdownLeavesBusyRunnerAlone()
{
    auto window = makeWindow();
    QPointer<QRunnerThread> runner = window->runnerThread();
    // The first semaphore reports that the callback is running on the runner; the second keeps it
    // there until the test lets go.
    QSemaphore entered;
    QSemaphore release;
    QString refusal;
    // The call blocks until the callback returns, so it needs a thread of its own while the test
    // destroys the window.
    std::thread caller([&] {
        const bool ran = runner->callOnRunner(
            [&](CRunner&) {
                entered.release();
                release.acquire();
            },
            60000, &refusal);
        // When the call is refused the callback never runs, so the semaphore is released here. The
        // test then goes straight on to show the refusal text and does not sit out the ten
        // seconds.
        if (!ran)
            entered.release();
    });
    QVERIFY(entered.tryAcquire(1, 10000));
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    // Fetched before the shutdown, along with the queue, to see afterwards what was left alive.
    QPointer<QThread> thread = runner->thread();
    QPointer<JobQueue> queue = JobQueue::instance();

    testsupport::LogCollector log(QStringLiteral("main"));
    window.reset();
    // Freeing the runner or its queue here used to crash the thread that still ran.
    QVERIFY(
        log.contains(QStringLiteral("runner thread did not finish"), log4cplus::WARN_LOG_LEVEL));
    // Here survival is the correct outcome, the opposite of the other shutdown tests: both objects
    // are still in use by the busy thread.
    QVERIFY(!runner.isNull());
    QVERIFY(!queue.isNull());

    // Lets the callback return. The join comes next because the callback and the caller use the
    // semaphores on this stack.
    release.release();
    caller.join();
    QVERIFY(thread);
    // The thread has to end by itself once the callback is done, so that it is not still running
    // when the process exits.
    QVERIFY(thread->wait(10000));
}

// Supplies main() with the application object that the widgets need. The moc file is included
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
