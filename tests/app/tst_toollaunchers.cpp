/*
 * Triggers the tool actions of a live MainWindow and checks what comes of each: the window,
 * dialog, browser page or plain call, with its id, title, size and placement, and its removal on
 * close. A test gets its main window from window() and its action from action(), then either keeps
 * the real factory or puts in one with provide(), usually through provideLabels() and its Made
 * record. Factories stay on the shared window after a test returns, so tests that need the real
 * tool first have the window rebuilt. Closing is mostly checked through a QPointer that turns null
 * once the event loop has run the deletion.
 */
#include "aichat/ui/aichatpanel.h"
#include "app/jobcontrolpage.h"
#include "app/mainwindow.h"
#include "app/toollaunchers.h"
#include "app/windowmenu.h"
#include "datalog/ui/csvanalysiswindow.h"
#include "datalog/ui/loggingwindow.h"
#include "diagnostics/statsregistry.h"
#include "diagnostics/ui/statswindow.h"
#include "inpa/inpasessioncoordinator.h"
#include "inpa/inpasettings.h"
#include "inpa/ui/inpaenginewindow.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/qrunnerthread.h"
#include "jsscripting/ui/scriptrunnerwindow.h"
#include "liveviews/ui/map3dwindow.h"
#include "liveviews/ui/nanobargraphwindow.h"
#include "modulescan/ui/ecudetectwindow.h"
#include "modulescan/ui/modulescanwindow.h"
#include "phonelink/ui/bargraphwindow.h"
#include "phonelink/ui/phonelinkwindow.h"
#include "phonelink/ui/webviewwindow.h"
#include "platform/credentialstore.h"
#include "plots/ui/basic2dchart.h"
#include "plots/ui/loggingresulttableview.h"
#include "plots/ui/multicurveplotwindow.h"
#include "shell/appsettings.h"
#include "shell/ui/aboutdialog.h"
#include "shell/ui/loadingplaceholder.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/settingsdialog.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "support/mainwindowrig.h"
#include "support/modalanswerer.h"
#include "support/recordinghttppeer.h"
#include "support/standinsession.h"
#include "support/temphome.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"
#include "translation/ui/descriptioneditordialog.h"
#include "translation/ui/translationmanagerwindow.h"
#include "translation/ui/translationviewrform.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <memory>

using testsupport::ModalAnswerer;

namespace {

const QByteArray kDescription = R"({ "ecus": { "D_MOTOR": { "jobs": {} } } })";

// What a test factory made, in the order it made it.
struct Made
{
    // QPointer entries turn null when a window deletes its widget, but they stay in the list. A
    // test can therefore watch for the deletion and still count how often the factory ran.
    QList<QPointer<QWidget>> widgets;
    // Counts factory runs, not living widgets: after two dialogs have been made and deleted, a
    // third gives 3.
    int count() const { return int(widgets.size()); }
    // Null in two cases: nothing was made yet, or the newest widget has already been deleted.
    QWidget* last() const { return widgets.isEmpty() ? nullptr : widgets.last().data(); }
};

// A job with two results, enough for the logging test to see a save filter go from two names to
// one.
CJob plotJob()
{
    CJob job("DME", "STATUS_MOTOR");
    for (const char* name : { "RPM", "TEMP" }) {
        CJobResult result;
        result.name = name;
        job.addResult(result);
    }
    return job;
}

// A handle without a frame adds an empty string instead of being skipped, so the list keeps the
// length and order of the handles and can be compared with the expected titles position by
// position.
QStringList titles(const QList<WindowHandle*>& handles)
{
    QStringList out;
    for (const WindowHandle* handle : handles)
        out << (handle->frame() ? handle->frame()->windowTitle() : QString());
    return out;
}

} // namespace

// The launcher table on a real main window, over the real MDI host and the real docking host,
// with test factories in place of the tools. One process, one kovra.ini: every window starts
// from an emptied file; one window exists at a time and is kept while the mode stays the same.
class TestToolLaunchers : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order they are declared here, and init() before each
    // data row as well. Since factories set by one test stay on the kept window, moving a slot can
    // change what a later one finds on its action.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void everyActionHasItsTool();
    void documentIsShownByItsLauncher_data();
    void documentIsShownByItsLauncher();
    void dockToggleEntryOffersTheToggleWhereTheHostDocks_data();
    void dockToggleEntryOffersTheToggleWhereTheHostDocks();
    void toolOpensUnderItsIdAndGoesWhenClosed_data();
    void toolOpensUnderItsIdAndGoesWhenClosed();
    void jobHistorySitsLeftBottomInAFixedFrame_data();
    void jobHistorySitsLeftBottomInAFixedFrame();
    void documentFramesTakeTheirSizeAndTitle_data();
    void documentFramesTakeTheirSizeAndTitle();
    void multiPlotFrameIsCentred();
    void multiPlotOpensANewPlotEachTime();
    void statsOpensOneMoreWindowPerUse();
    void chartFrameDeletesOnCloseAndStepRunsOnceShown();
    void chart2DOpensAsADocumentHandedTheMainWindow();
    void aboutRunsModallyInItsOwnLoop();
    void settingsDialogIsSingleInstance();
    void appliedSettingsDialogGoesAndTheNextIsNew();
    void openCsvAsksForTheFileFirst_data();
    void openCsvAsksForTheFileFirst();
    void openCsvAnalysesTheChosenFileAndGoesWhenClosed();
    void callEntryOnlyCalls();

    void aiChatOpensThePanelBehindItsPlaceholder();
    void loadingPlaceholderStandsInForTheTool_data();
    void loadingPlaceholderStandsInForTheTool();
    void windowGoneBeforeTheDelayOpensNothing();

    void jobControlPageIsSoughtInOrder_data();
    void jobControlPageIsSoughtInOrder();
    void jobControlPageOpensAsAFileUrl_data();
    void jobControlPageOpensAsAFileUrl();
    void browserViewsOpenTheirPagesThroughTheOpener();
    void connFailedDialogWarns();
    void showEcuJobsReachesTheEcuJobList();
    void detectWindowOpensAsADocumentAndSelectsWhatItFinds();
    void scriptsOpensANewConsoleEachTime();
    void moduleScannerOpensAsADocumentAndOpensAJobList();
    void loggingOpensANewToolEachTime_data();
    void loggingOpensANewToolEachTime();
    void surfaceAndBarGraphOpenAsDocuments();
    void phoneLinkOpensAsAToolOnTheServer();
    void translationsOpensADocumentWhoseViewerJoinsTheDocuments_data();
    void translationsOpensADocumentWhoseViewerJoinsTheDocuments();
    void inpaEngineHoldsEdiabasWhileItsWindowLives();
    void inpaEngineStartIsRefusedWhileAnotherToolHoldsEdiabas();
    void descriptionTranslationsOpensTheOneEditor();

private:
    // The returned reference is good until the next call that changes the mode, or until a test
    // resets m_window.
    MainWindow& window(bool docking = false);
    // Looks the action up by object name in the current mode, so it builds a main window if there
    // is none. The result is null for an unknown name.
    QAction* action(const char* name);
    // Dereferences m_window without a check, so window() or action() must have run since the last
    // reset.
    ToolLaunchers& launchers() { return m_window->toolLaunchers(); }
    // Provides a factory of plain labels for the action.
    std::shared_ptr<Made> provideLabels(const char* actionName);
    // Needs an existing m_window, and gives null when no window has the id.
    WindowHandle* handleWithId(const QString& id) const;
    // The engine window over the demo installation and the demo vehicle on the stand-in.
    InpaEngineWindow* openInpaEngine(MainWindow& main);

    // Logging windows make their default log folder below the home folder.
    std::unique_ptr<testsupport::TempHome> m_home;
    // Declared before the window, so that if members are destroyed as a group the main window goes
    // first, while the home folder, the session and the credential store still exist.
    std::unique_ptr<testsupport::StandinSession> m_session;
    // Owns the store; CredentialStore itself is handed a bare pointer, so this must stay alive
    // while that pointer is installed.
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<MainWindow> m_window;
    // The mode m_window was last built with. It keeps its value when m_window is reset, so
    // action() then rebuilds the window in the same mode.
    bool m_docking = false;
};

void TestToolLaunchers::initTestCase()
{
    m_home = std::make_unique<testsupport::TempHome>();
    m_session = std::make_unique<testsupport::StandinSession>(kDescription);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
    // An in-memory store takes the place of the regular one, so that credentials handled during
    // the run stay inside the process.
    m_credentials = CredentialStore::inMemory();
    CredentialStore::setInstance(m_credentials.get());
}

void TestToolLaunchers::cleanupTestCase()
{
    // The window goes while the store is still installed, and the bare pointer is cleared after
    // that, before the store itself is destroyed.
    m_window.reset();
    CredentialStore::setInstance(nullptr);
}

// Runs before each test and each data row. It tidies a kept window but does not put the original
// factories back; for that a test has to get a new window.
void TestToolLaunchers::init()
{
    // Windows from the test before are closed; the ECU job list refuses and stays.
    if (m_window) {
        m_window->windowHost()->closeAllWindows();
        // Closing a window with WA_DeleteOnClose only posts its deletion. Running those posted
        // deletions here means later tests that count children, such as the two consoles expected
        // by the scripts test, do not count leftovers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // No test opens a real browser, nor reaches an opener that an earlier test set.
        launchers().setUrlOpener([](const QUrl&) { return false; });
    }
}

// Returns the shared main window, building it when there is none or when the other mode is asked
// for. Asking for the same mode twice gives the same window, along with the factories, program
// folder and loading delay set on it earlier.
MainWindow& TestToolLaunchers::window(bool docking)
{
    if (!m_window || docking != m_docking) {
        // The old window is destroyed before the settings are emptied and the new one is built.
        // Whatever it might still write on its way out cannot land in the fresh settings, and two
        // main windows do not exist side by side.
        m_window.reset();
        testsupport::freshMainWindowSettings(docking);
        m_window = std::make_unique<MainWindow>(QStringList{ QStringLiteral("Kovr0") });
        m_docking = docking;
        // The opener belongs to the window's own launcher table, so a new window needs this
        // refusal again; init() covers only a window that is kept.
        launchers().setUrlOpener([](const QUrl&) { return false; });
        // QVERIFY leaves its function with a plain return, which does not fit one that returns a
        // reference. A window that is not exposed in time is therefore reported as a warning and
        // the test goes on.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("the main window was not exposed");
    }
    return *m_window;
}

// Passes the stored mode, so a lookup does not switch between MDI and docking. Callers use the
// result unchecked: a renamed action shows up as a crash or a failed check at its first use.
QAction* TestToolLaunchers::action(const char* name)
{
    return window(m_docking).findChild<QAction*>(QString::fromLatin1(name));
}

// Puts a factory of plain labels on the action and returns the record of what it makes. The real
// factory is gone from that action until the main window is rebuilt.
std::shared_ptr<Made> TestToolLaunchers::provideLabels(const char* actionName)
{
    // The factory holds its own reference to the record. It stays on the launcher after the test
    // has returned, and a trigger from a later test must not write into a dead local.
    auto made = std::make_shared<Made>();
    launchers().provide(action(actionName), [made](ToolHost&) {
        auto* label = new QLabel(QStringLiteral("tool"));
        // This title tells the two sources of a frame title apart. A frame reading "Own title"
        // took it from the widget; one reading "Kovra Stats" or "Web View" took it from the
        // launcher's entry.
        label->setWindowTitle(QStringLiteral("Own title"));
        made->widgets << label;
        return label;
    });
    return made;
}

// Returns the first match in the host's order. Ids are not unique, as two stats windows both carry
// tool.stats, so this suits tools of which one is open at the time.
WindowHandle* TestToolLaunchers::handleWithId(const QString& id) const
{
    for (WindowHandle* handle : m_window->windowHost()->windows()) {
        if (handle->options().id == id)
            return handle;
    }
    return nullptr;
}

// As the first slot it runs before any test has called provide(), so it sees the launcher table as
// the main window sets it up.
void TestToolLaunchers::everyActionHasItsTool()
{
    // Built up front because launchers() below needs the window to exist, and the order in which
    // it and action() are evaluated is not something to lean on.
    window(false);
    // Every action of the table has its tool now, so none is left disabled for want of one.
    const char* const provided[] = {
        "actionJob_Control",
        "actionPLX_Config",
        "actionInnovate_Config",
        "actionInnovate",
        "actionDetect_ECU",
        "actionSerial_Port_2",
        "actionCustom_expressions",
        "actionCustom_jobs",
        "actionJob_Tool",
        "actionDonate",
        "actionScripts",
        "actionModule_Scanner",
        "actionWeb_View",
        "actionBar_Graph",
        "actionLogging",
        "actionMap3D",
        "actionMulti_plot_window",
        "actionExternal_source",
        "actionINPA_Engine",
        "actionChart2D",
        "actionOpen_CSV",
        "actionPhone_Link",
        "actionJob_History",
        "actionStats",
        "actionAI_Chat",
        "actionDescription_Translations",
        "actionTranslations",
    };
    for (const char* name : provided) {
        // The action's name is the failure message; without it a failing loop would not say which
        // entry lacks its tool.
        QVERIFY2(launchers().isProvided(action(name)), name);
        // Web View and Bar Graph are hidden, and a hidden action reads as disabled.
        if (action(name)->isVisible())
            QVERIFY2(action(name)->isEnabled(), name);
    }
}

// Two rows, one per host. Several other tests call this function for their own data, so a row
// added here runs in those as well.
void TestToolLaunchers::documentIsShownByItsLauncher_data()
{
    QTest::addColumn<bool>("docking");
    QTest::newRow("mdi") << false;
    QTest::newRow("docking") << true;
}

// Both modes must give the same result: a document lands in an MDI subwindow even when the main
// window docks its tools, and two triggers give two windows.
void TestToolLaunchers::documentIsShownByItsLauncher()
{
    QFETCH(bool, docking);
    window(docking);
    auto made = provideLabels("actionExternal_source");
    action("actionExternal_source")->trigger();
    action("actionExternal_source")->trigger();
    // A new window for each trigger.
    QCOMPARE(made->count(), 2);
    for (const QPointer<QWidget>& widget : made->widgets) {
        WindowHandle* handle = WindowHandle::forWidget(widget);
        QVERIFY(handle);
        QVERIFY(handle->subWindow());
        QVERIFY(handle->subWindow()->isVisible());
        QVERIFY(widget->isVisible());
        QCOMPARE(handle->options().placement, int(WindowOptions::Document));
        QVERIFY(!handle->options().dockToggle);
        // The entry brings no title of its own, so the frame takes the widget's.
        QCOMPARE(handle->frame()->windowTitle(), QStringLiteral("Own title"));
    }
}

void TestToolLaunchers::dockToggleEntryOffersTheToggleWhereTheHostDocks_data()
{
    documentIsShownByItsLauncher_data();
}

// Fills a window menu by hand and looks for the dock entry. It must exist exactly when the host
// docks, and using it must dock the active window without making a new widget.
void TestToolLaunchers::dockToggleEntryOffersTheToggleWhereTheHostDocks()
{
    QFETCH(bool, docking);
    window(docking);
    auto made = provideLabels("actionCustom_jobs");
    action("actionCustom_jobs")->trigger();
    WindowHandle* handle = WindowHandle::forWidget(made->last());
    QVERIFY(handle && handle->subWindow());
    handle->activate();
    // The menu entry acts on the active window, and activation may arrive through events. Filling
    // the menu before the handle is active could leave the entry missing or disabled.
    QTRY_COMPARE(m_window->windowHost()->activeWindow(), handle);

    QMenu menu;
    WindowMenu(m_window->windowHost()).fill(&menu);
    QAction* toggle = nullptr;
    for (QAction* entry : menu.actions()) {
        if (entry->text() == QStringLiteral("&Dock active window"))
            toggle = entry;
    }
    // In MDI mode the check ends here: the entry must be absent, and there is nothing to trigger.
    QCOMPARE(toggle != nullptr, docking);
    if (!docking)
        return;
    QVERIFY(toggle->isEnabled());
    toggle->trigger();
    QVERIFY(m_window->windowHost()->isDocked(handle));
    // Docking moves the existing widget under a new frame; the handle stays valid and still holds
    // the same label.
    QCOMPARE(handle->content(), made->last());
}

void TestToolLaunchers::toolOpensUnderItsIdAndGoesWhenClosed_data()
{
    documentIsShownByItsLauncher_data();
}

// A tool differs from a document in that its frame follows the host: a QDockWidget when docking,
// another kind of frame in MDI mode. Id and title come from the entry in both.
void TestToolLaunchers::toolOpensUnderItsIdAndGoesWhenClosed()
{
    QFETCH(bool, docking);
    window(docking);
    auto made = provideLabels("actionStats");
    action("actionStats")->trigger();
    QPointer<QWidget> stats = made->last();
    WindowHandle* handle = WindowHandle::forWidget(stats);
    QVERIFY(handle);
    QCOMPARE(handle->options().id, QStringLiteral("tool.stats"));
    QCOMPARE(handle->frame()->windowTitle(), QStringLiteral("Kovra Stats"));
    QTRY_COMPARE(m_window->windowHost()->activeWindow(), handle);
    QCOMPARE(qobject_cast<QDockWidget*>(handle->frame()) != nullptr, docking);
    QVERIFY(stats->testAttribute(Qt::WA_DeleteOnClose));

    handle->close();
    // The deletion is posted by the close, so the pointer turns null once QTRY lets the event loop
    // run. A plain QVERIFY here would come too early.
    QTRY_VERIFY(stats.isNull());
}

void TestToolLaunchers::jobHistorySitsLeftBottomInAFixedFrame_data()
{
    documentIsShownByItsLauncher_data();
}

// The requested area is the same in both modes, but a subwindow exists only in MDI mode, so the
// rubber-band options can be checked only there. Both must be off.
void TestToolLaunchers::jobHistorySitsLeftBottomInAFixedFrame()
{
    QFETCH(bool, docking);
    window(docking);
    auto made = provideLabels("actionJob_History");
    action("actionJob_History")->trigger();
    WindowHandle* handle = WindowHandle::forWidget(made->last());
    QVERIFY(handle);
    QCOMPARE(handle->options().id, QStringLiteral("tool.jobhistory"));
    QCOMPARE(handle->options().title, QStringLiteral("Job history"));
    QCOMPARE(handle->options().dockArea, int(WindowOptions::LeftBottom));
    QCOMPARE(handle->subWindow() != nullptr, !docking);
    if (QMdiSubWindow* sub = handle->subWindow()) {
        QVERIFY(!sub->testOption(QMdiSubWindow::RubberBandMove));
        QVERIFY(!sub->testOption(QMdiSubWindow::RubberBandResize));
    }
}

// The titles column also sets how many windows one trigger must open, in the order of opening. Web
// View's entry replaces the label's title; the first of the two Bar Graph windows keeps it, the
// second gets the entry's.
void TestToolLaunchers::documentFramesTakeTheirSizeAndTitle_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("Web View") << "actionWeb_View" << QSize(800, 600) << QStringList{ "Web View" };
    // Two windows per trigger: the bar graph and the phones' bar graph.
    QTest::newRow("Bar Graph") << "actionBar_Graph" << QSize(900, 700)
                               << QStringList{ "Own title", "Bar Graph" };
}

void TestToolLaunchers::documentFramesTakeTheirSizeAndTitle()
{
    QFETCH(QString, actionName);
    QFETCH(QSize, size);
    QFETCH(QStringList, titles);
    window(false);
    // Held in a variable because constData() is used several times below and needs its buffer
    // alive.
    const QByteArray name = actionName.toLatin1();
    std::shared_ptr<Made> made;
    // One provide() for each expected window: two titles mean two entries on the action, and both
    // need a label in place of the real tool.
    for (qsizetype i = 0; i < titles.size(); ++i)
        made = provideLabels(name.constData());
    // The host may already hold windows, such as the ECU job list that refuses to close. Taking
    // the old handles out of the new list leaves what this trigger opened.
    QList<WindowHandle*> before = m_window->windowHost()->windows();
    action(name.constData())->trigger();
    QList<WindowHandle*> opened = m_window->windowHost()->windows();
    for (WindowHandle* old : before)
        opened.removeOne(old);
    // The leading colons reach the helper function; the fetched column of the same name hides it
    // inside this test.
    QCOMPARE(::titles(opened), titles);
    for (const WindowHandle* handle : opened) {
        QVERIFY(handle->subWindow());
        QCOMPARE(handle->frame()->size(), size);
        QVERIFY(handle->frame()->isVisible());
    }
}

// Places a 600 by 400 frame in a main window of known size. With 1200 by 800 the centre gives
// (1200 - 600) / 2 = 300 across and (800 - 400) / 2 = 200 down.
void TestToolLaunchers::multiPlotFrameIsCentred()
{
    MainWindow& main = window(false);
    main.resize(1200, 800);
    // The position is worked out from the main window's size, so the resize must have taken effect
    // before the trigger.
    QTRY_COMPARE(main.size(), QSize(1200, 800));
    auto made = provideLabels("actionMulti_plot_window");
    action("actionMulti_plot_window")->trigger();
    WindowHandle* handle = WindowHandle::forWidget(made->last());
    QVERIFY(handle && handle->subWindow());
    QCOMPARE(handle->frame()->size(), QSize(600, 400));
    QCOMPARE(handle->frame()->pos(), QPoint(300, 200));
}

// Uses real stats windows and follows their registration: two windows add two listeners to the
// process-wide registry, and closing both must bring it back to 0.
void TestToolLaunchers::statsOpensOneMoreWindowPerUse()
{
    // A new window brings back the real factory and also makes sure no stats window from an
    // earlier test is left, as the search below covers all widgets of the process.
    m_window.reset();
    window(false);
    action("actionStats")->trigger();
    action("actionStats")->trigger();
    QList<QPointer<kovra::StatsWindow>> windows;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* stats = qobject_cast<kovra::StatsWindow*>(widget))
            windows.append(stats);
    }
    QCOMPARE(windows.size(), 2);
    for (const QPointer<kovra::StatsWindow>& stats : windows) {
        WindowHandle* handle = WindowHandle::forWidget(stats);
        QVERIFY(handle);
        QCOMPARE(handle->options().id, QStringLiteral("tool.stats"));
        QVERIFY(stats->testAttribute(Qt::WA_DeleteOnClose));
    }
    QCOMPARE(kovra::StatsRegistry::instance().listenerCount(), 2);
    // Both are closed before waiting, so the listener count afterwards shows whether a window left
    // its registration behind.
    for (const QPointer<kovra::StatsWindow>& stats : windows)
        WindowHandle::forWidget(stats)->close();
    QTRY_VERIFY(windows.first().isNull() && windows.last().isNull());
    QCOMPARE(kovra::StatsRegistry::instance().listenerCount(), 0);
}

void TestToolLaunchers::multiPlotOpensANewPlotEachTime()
{
    // The test before put labels in place of the real plot.
    m_window.reset();
    // The new window has the real factory again. Its two plots are found as children of the main
    // window, which shows that they were placed in it and not left as top-level windows.
    MainWindow& main = window(false);
    action("actionMulti_plot_window")->trigger();
    action("actionMulti_plot_window")->trigger();
    const QList<MultiCurvePlotWindow*> plots = main.findChildren<MultiCurvePlotWindow*>();
    QCOMPARE(plots.size(), 2);
    for (MultiCurvePlotWindow* plot : plots) {
        WindowHandle* handle = WindowHandle::forWidget(plot);
        QVERIFY(handle && handle->subWindow());
        QCOMPARE(handle->frame()->size(), QSize(600, 400));
        QVERIFY(plot->isVisible());
    }
}

// Covers the form of provide() with a follow-up step. The factory makes the widget, the launcher
// shows it, and then the step gets the widget with its own type and the host.
void TestToolLaunchers::chartFrameDeletesOnCloseAndStepRunsOnceShown()
{
    window(false);
    bool shownAtStep = false;
    ToolHost* hostAtStep = nullptr;
    QPointer<QLabel> chart;
    launchers().provide(
        action("actionChart2D"),
        [&chart](ToolHost&) {
            chart = new QLabel(QStringLiteral("chart"));
            return chart.data();
        },
        [&](QLabel& made, ToolHost& host) {
            // Visibility is noted inside the step, because checking it after the trigger could not
            // tell whether the window was shown before or after the step ran.
            shownAtStep = made.isVisible();
            hostAtStep = &host;
        });
    action("actionChart2D")->trigger();
    QVERIFY(chart);
    QVERIFY(shownAtStep);
    // The cast makes both sides ToolHost pointers: a base class part may lie at another address
    // than the MainWindow object itself.
    QCOMPARE(hostAtStep, static_cast<ToolHost*>(m_window.get()));
    WindowHandle* handle = WindowHandle::forWidget(chart);
    QVERIFY(handle && handle->frame());
    QVERIFY(handle->frame()->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(handle->options().dockToggle);
    // Closes the frame and not the handle, as a user would with the title bar. WA_DeleteOnClose on
    // the frame must take the chart with it.
    handle->frame()->close();
    QTRY_VERIFY(chart.isNull());
}

void TestToolLaunchers::chart2DOpensAsADocumentHandedTheMainWindow()
{
    // An earlier test put a factory of its own on this action: a new main window has the real one.
    m_window.reset();
    MainWindow& main = window(false);
    action("actionChart2D")->trigger();
    action("actionChart2D")->trigger();
    const QList<Basic2DChart*> charts = main.findChildren<Basic2DChart*>();
    // Each has its own reader.
    QCOMPARE(charts.size(), 2);
    QVERIFY(charts[0]->dataReceiver() != charts[1]->dataReceiver());
    Basic2DChart* chart = charts.first();
    QCOMPARE(chart->mainWindow(), static_cast<QWidget*>(&main));
    QVERIFY(chart->isVisible());
    WindowHandle* handle = WindowHandle::forWidget(chart);
    QVERIFY(handle && handle->subWindow());
    QCOMPARE(handle->frame()->windowTitle(), QStringLiteral("2D Chart"));
    const QPointer<Basic2DChart> closed = chart;
    // One of the two charts is closed here; the other is left for init() to clear away before the
    // next test.
    handle->frame()->close();
    QTRY_VERIFY(!closed);
}

void TestToolLaunchers::aboutRunsModallyInItsOwnLoop()
{
    MainWindow& main = window(false);
    QPointer<AboutDialog> about;
    bool answeredAbout = false;
    Qt::WindowModality modality = Qt::NonModal;
    // Must exist before the trigger, which blocks in the dialog's own loop. The answerer's
    // callback runs inside that loop and ends it with accept().
    ModalAnswerer answerer([&](QWidget* modal) {
        about = qobject_cast<AboutDialog*>(modal);
        // Stored as a plain flag at once, because the dialog is deleted before the trigger returns
        // and the QPointer is null by the time of the checks.
        answeredAbout = about;
        modality = modal->windowModality();
        static_cast<QDialog*>(modal)->accept();
    });
    QVERIFY(launchers().isProvided(action("actionDonate")));
    action("actionDonate")->trigger();
    // The trigger came back only once the dialog had been answered, and took the dialog along.
    QVERIFY(answeredAbout);
    QCOMPARE(modality, Qt::ApplicationModal);
    QVERIFY(about.isNull());
    QVERIFY(main.isVisible());
}

// Follows one entry through its life: two triggers share one dialog (count 1), applying the
// settings drops it so the next trigger makes another (count 2), and closing by hand does the same
// (count 3).
void TestToolLaunchers::settingsDialogIsSingleInstance()
{
    MainWindow& main = window(false);
    auto made = std::make_shared<Made>();
    launchers().provide(action("actionSerial_Port_2"), [made](ToolHost& host) {
        auto* dialog = new QDialog(host.hostWidget());
        made->widgets << dialog;
        return dialog;
    });
    action("actionSerial_Port_2")->trigger();
    action("actionSerial_Port_2")->trigger();
    QCOMPARE(made->count(), 1);
    QPointer<QWidget> first = made->last();
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QCOMPARE(first->windowTitle(), QStringLiteral("Settings"));

    main.on_settings_applied();
    QTRY_VERIFY(first.isNull());
    action("actionSerial_Port_2")->trigger();
    QCOMPARE(made->count(), 2);

    // A dialog the user closes is forgotten as well.
    QPointer<QWidget> second = made->last();
    second->close();
    QTRY_VERIFY(second.isNull());
    action("actionSerial_Port_2")->trigger();
    QCOMPARE(made->count(), 3);
    made->last()->close();
}

void TestToolLaunchers::appliedSettingsDialogGoesAndTheNextIsNew()
{
    // A fresh window, so the settings action has its own factory again.
    window(true);
    // The pair of calls forces a rebuild whatever came before. From an MDI window both calls build
    // one; from a docking window the first keeps it and this one replaces it.
    window(false);
    QPointer<QWidget> first = launchers().launch(action("actionSerial_Port_2"));
    QVERIFY(qobject_cast<SettingsDialog*>(first.data()));
    QVERIFY(first->isVisible());
    QCOMPARE(first->windowTitle(), QStringLiteral("Settings"));
    // Launching again while the dialog is open returns the same object, not a second dialog.
    QCOMPARE(launchers().launch(action("actionSerial_Port_2")), first.data());
    // The window listens on any free port (0), which the dialog's Apply would refuse.
    first->findChild<QLineEdit*>(QStringLiteral("wsPortEdit"))->setText(QStringLiteral("33333"));
    // Clicks the real button, so the whole path is covered: the dialog applies, the main window
    // hears of it and the launcher drops the dialog.
    first->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QTRY_VERIFY(first.isNull());
    QPointer<QWidget> second = launchers().launch(action("actionSerial_Port_2"));
    QVERIFY(second);
    second->close();
    QTRY_VERIFY(second.isNull());
}

void TestToolLaunchers::openCsvAsksForTheFileFirst_data()
{
    QTest::addColumn<QString>("chosen");
    // An empty name stands for a cancelled file dialog.
    QTest::newRow("cancelled") << QString();
    QTest::newRow("chosen") << QStringLiteral("/data/run 1.csv");
}

void TestToolLaunchers::openCsvAsksForTheFileFirst()
{
    QFETCH(QString, chosen);
    window(false);
    QString askedTitle;
    QString askedFilter;
    // Replaces the file dialog and notes what it would have been asked, so no native dialog opens
    // and holds up the run.
    launchers().setFileChooser([&](QWidget*, const QString& title, const QString& filter) {
        askedTitle = title;
        askedFilter = filter;
        return chosen;
    });
    int made = 0;
    QString loaded;
    launchers().provide(
        action("actionOpen_CSV"),
        [&made](ToolHost&) {
            ++made;
            return new QLabel;
        },
        [&loaded](QLabel&, ToolHost&, const QString& file) { loaded = file; });
    action("actionOpen_CSV")->trigger();
    QCOMPARE(askedTitle, QStringLiteral("Open CSV"));
    QCOMPARE(askedFilter, QStringLiteral("CSV Files (*.csv)"));
    // The choice comes before the factory: on cancel no window is made, and the load step does not
    // run either, so the loaded name stays empty.
    QCOMPARE(made, chosen.isEmpty() ? 0 : 1);
    QCOMPARE(loaded, chosen);
}

void TestToolLaunchers::openCsvAnalysesTheChosenFileAndGoesWhenClosed()
{
    // A window of its own: the file-choice test put a factory of its own on the action.
    m_window.reset();
    window(false);
    const QString path = QDir::current().filePath(QStringLiteral("drive.csv"));
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // A small log with a time column and one value column, semicolons between them and two data
    // rows.
    QVERIFY(csv.write("time;a\r\n0;1\r\n10;2\r\n") > 0);
    csv.close();
    launchers().setFileChooser([&](QWidget*, const QString&, const QString&) { return path; });
    QPointer<CsvAnalysisWindow> first
        = qobject_cast<CsvAnalysisWindow*>(launchers().launch(action("actionOpen_CSV")));
    QVERIFY(first);
    QPointer<CsvAnalysisWindow> second
        = qobject_cast<CsvAnalysisWindow*>(launchers().launch(action("actionOpen_CSV")));
    // The same file opened twice gives two windows of their own; the entry does not bring the
    // first one forward again.
    QVERIFY(second && second != first);
    // The lines become ready some time after launch() returns, hence the long timeout.
    QTRY_VERIFY_WITH_TIMEOUT(first->linesReady(), 20000);
    QVERIFY(first->isVisible());
    WindowHandle* handle = WindowHandle::forWidget(first);
    QVERIFY(handle && handle->frame());
    handle->frame()->close();
    QTRY_VERIFY(first.isNull());
    // Closing the first window must leave the second one alone.
    QVERIFY(second);
}

// A callable that returns nothing makes a call entry. The trigger runs it once and the host's
// window count stays as it was.
void TestToolLaunchers::callEntryOnlyCalls()
{
    window(false);
    const qsizetype windows = m_window->windowHost()->windows().size();
    int calls = 0;
    launchers().provide(action("actionMap3D"), [&calls](ToolHost&) { ++calls; });
    QVERIFY(action("actionMap3D")->isEnabled());
    action("actionMap3D")->trigger();
    QCOMPARE(calls, 1);
    QCOMPARE(m_window->windowHost()->windows().size(), windows);
}

void TestToolLaunchers::aiChatOpensThePanelBehindItsPlaceholder()
{
    // A fresh window: the placeholder tests below replace the chat's factory.
    m_window.reset();
    window(false);
    testsupport::RecordingHttpPeer ollama;
    QVERIFY(ollama.listen());
    // The reply is prepared before the chat opens, because the panel asks for its models by itself
    // during start-up.
    ollama.answer("/api/tags",
                  testsupport::CannedReply::json(QJsonDocument::fromJson(R"({"models":[]})")));
    // Written after window(), which empties the settings when it builds a main window, and before
    // the trigger, so the panel finds the address of the local peer.
    AppSettings::instance()->setValue("ai", "ollamaUrl", ollama.url().toString());

    action("actionAI_Chat")->trigger();
    // The placeholder is there as soon as the trigger returns; the panel follows later under its
    // own id, and the placeholder then disappears.
    QPointer<WindowHandle> loading = handleWithId(QStringLiteral("tool.aichat.loading"));
    QVERIFY(loading);
    QVERIFY(qobject_cast<LoadingPlaceholder*>(loading->content()));
    QTRY_VERIFY(handleWithId(QStringLiteral("tool.aichat")));
    WindowHandle* chat = handleWithId(QStringLiteral("tool.aichat"));
    QCOMPARE(chat->options().title, QStringLiteral("AI Chat"));
    auto* panel = qobject_cast<AIChatPanel*>(chat->content());
    QVERIFY(panel);
    QVERIFY(panel->testAttribute(Qt::WA_DeleteOnClose));
    QTRY_VERIFY(loading.isNull());
    // Its deferred start-up ran and asked the configured server for its models.
    QTRY_COMPARE(ollama.requestCount(), 1);
    QCOMPARE(ollama.lastRequest().path, QStringLiteral("/api/tags"));
}

void TestToolLaunchers::loadingPlaceholderStandsInForTheTool_data()
{
    QTest::addColumn<bool>("closedEarly");
    QTest::newRow("placeholder left alone") << false;
    QTest::newRow("placeholder closed early") << true;
}

// Checks the steps in between with a label as the tool. Right after the trigger the factory has
// not run, and a placeholder stands under an id of its own. Closing that placeholder early does
// not cancel the tool: both rows must end with one chat window and no placeholder.
void TestToolLaunchers::loadingPlaceholderStandsInForTheTool()
{
    QFETCH(bool, closedEarly);
    window(false);
    auto made = provideLabels("actionAI_Chat");
    action("actionAI_Chat")->trigger();
    QCOMPARE(made->count(), 0);
    QPointer<WindowHandle> loading = handleWithId(QStringLiteral("tool.aichat.loading"));
    QVERIFY(loading);
    QCOMPARE(loading->frame()->windowTitle(), QStringLiteral("AI Chat"));
    auto* placeholder = qobject_cast<LoadingPlaceholder*>(loading->content());
    QVERIFY(placeholder);
    QCOMPARE(placeholder->text(), QStringLiteral("Loading AI Chat..."));
    auto* busy = placeholder->findChild<QProgressBar*>();
    QVERIFY(busy);
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // percentage.
    QCOMPARE(busy->minimum(), 0);
    QCOMPARE(busy->maximum(), 0);
    if (closedEarly)
        loading->close();

    QTRY_COMPARE(made->count(), 1);
    WindowHandle* chat = WindowHandle::forWidget(made->last());
    QVERIFY(chat);
    QCOMPARE(chat->options().id, QStringLiteral("tool.aichat"));
    QCOMPARE(chat->options().title, QStringLiteral("AI Chat"));
    QVERIFY(made->last()->testAttribute(Qt::WA_DeleteOnClose));
    QTRY_VERIFY(loading.isNull());
    QVERIFY(!handleWithId(QStringLiteral("tool.aichat.loading")));
}

void TestToolLaunchers::windowGoneBeforeTheDelayOpensNothing()
{
    window(false);
    auto made = provideLabels("actionAI_Chat");
    // At once, so posting the step is all that separates it from running.
    launchers().setLoadingDelay(0);
    action("actionAI_Chat")->trigger();
    // The window goes before the event loop has had a turn, so the delayed step is still pending.
    // Whatever survives is run by the next two lines and must not reach the factory.
    m_window.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(made->count(), 0);

    // The same delay opens the tool while the window lives.
    window(false);
    // The counter-check: without it the zero above could also mean that nothing opens with this
    // delay at all. The new window has its own launcher table, so factory and delay are set again.
    auto alive = provideLabels("actionAI_Chat");
    launchers().setLoadingDelay(0);
    action("actionAI_Chat")->trigger();
    QTRY_COMPARE(alive->count(), 1);
}

// The numbers are positions in the list that JobControlPage::candidates() returns, and -1 means no
// page is found. When several pages exist, the lowest position wins: with 0, 1, 2 and 6 present, 0
// is expected.
void TestToolLaunchers::jobControlPageIsSoughtInOrder_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<int>("found");
    QTest::newRow("none") << QList<int>{} << -1;
    for (int only = 0; only < 7; ++only)
        QTest::addRow("only place %d", only) << QList<int>{ only } << only;
    QTest::newRow("beside the program wins") << QList<int>{ 0, 1, 2, 6 } << 0;
    QTest::newRow("current src before current www") << QList<int>{ 1, 2 } << 1;
    QTest::newRow("current folder before the build tree") << QList<int>{ 2, 3, 5 } << 2;
    QTest::newRow("nearer build folder first") << QList<int>{ 4, 5 } << 4;
}

// Creates empty pages at the chosen candidate places and checks which one find() returns. The
// places come from candidates() itself, so the test fixes their order and number; the loop over
// seven places in the data must match the size checked here.
void TestToolLaunchers::jobControlPageIsSoughtInOrder()
{
    QFETCH(QList<int>, present);
    QFETCH(int, found);
    testsupport::TempWorkDir root;
    QVERIFY(root.isValid());
    // The program two levels down, so the places above it lie inside the temporary folder.
    const QString program = root.filePath(QStringLiteral("tree/build/bin"));
    const QString current = root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(program));
    QVERIFY(QDir().mkpath(current));
    const QStringList candidates = JobControlPage::candidates(program, current);
    QCOMPARE(candidates.size(), 7);
    for (int index : present) {
        // Cleaning folds any ".." steps, so the folder can be created directly and the path
        // compared with what find() returns.
        const QString path = QDir::cleanPath(candidates.at(index));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile page(path);
        // Opening for writing is enough to create the file; it is closed when the loop body ends.
        QVERIFY(page.open(QIODevice::WriteOnly));
    }
    const QString expected = found < 0 ? QString() : QDir::cleanPath(candidates.at(found));
    const QString result = JobControlPage::find(program, current);
    QCOMPARE(result, expected);
    if (!result.isEmpty())
        QVERIFY(QFileInfo(result).isAbsolute());
}

// The box column holds the expected message, with %1 for the page's path, and is empty when no box
// may appear. In the last row the opener would succeed, but it must not be asked, as there is no
// page to open.
void TestToolLaunchers::jobControlPageOpensAsAFileUrl_data()
{
    QTest::addColumn<bool>("pagePresent");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("box");
    QTest::newRow("opened") << true << true << QString();
    QTest::newRow("no browser") << true << false
                                << QStringLiteral("Could not open jobcontrol.html in browser.\n"
                                                  "Path: %1");
    QTest::newRow("no page") << false << true
                             << QStringLiteral("Could not find jobcontrol.html.\nExpected "
                                               "location: www/jobcontrol.html next to the "
                                               "executable.");
}

void TestToolLaunchers::jobControlPageOpensAsAFileUrl()
{
    QFETCH(bool, pagePresent);
    QFETCH(bool, opens);
    QFETCH(QString, box);
    window(false);
    testsupport::TempWorkDir folder;
    QVERIFY(folder.isValid());
    // Characters a shell would have taken for its own.
    const QString program = folder.filePath(QStringLiteral("x/y/a&b ^%PATH%"));
    QVERIFY(QDir().mkpath(program));
    const QString page = program + QStringLiteral("/www/jobcontrol.html");
    if (pagePresent) {
        QVERIFY(QDir().mkpath(program + QStringLiteral("/www")));
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QList<QUrl> urls;
    launchers().setProgramFolder(program);
    launchers().setUrlOpener([&](const QUrl& url) {
        urls << url;
        return opens;
    });
    ModalAnswerer answerer;
    action("actionJob_Control")->trigger();
    // Put back before the first check, because a failing check leaves the test at once and the
    // folder would stay set on the shared window.
    launchers().setProgramFolder(QString());

    QCOMPARE(urls.size(), pagePresent ? 1 : 0);
    if (pagePresent) {
        QVERIFY(urls.first().isLocalFile());
        QCOMPARE(urls.first().toLocalFile(), page);
        // Without its fragment the address must be exactly the one Qt builds for the file, so the
        // characters in the folder name have to survive the conversion.
        QCOMPARE(urls.first().adjusted(QUrl::RemoveFragment), QUrl::fromLocalFile(page));
        // Used to open without the port and secret, so the page always asked for pairing.
        QVERIFY(urls.first().fragment().startsWith(QLatin1String("port=")));
    }
    if (box.isEmpty()) {
        QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
        return;
    }
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Job Control"));
    // The path is filled in only where the text has a place for it, since QString::arg() prints a
    // warning when there is none.
    QCOMPARE(answerer.boxes().first().text,
             box.contains(QLatin1String("%1")) ? box.arg(page) : box);
    QVERIFY(answerer.boxes().first().warning);
}

void TestToolLaunchers::browserViewsOpenTheirPagesThroughTheOpener()
{
    window(false);
    testsupport::TempWorkDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("bin"));
    const QString webView = folder.writeFile(QStringLiteral("bin/www/webview.html"), "<html/>");
    const QString barGraph
        = folder.writeFile(QStringLiteral("bin/www/bargraph-new.html"), "<html/>");
    // Shared with the opener, which stays on the launcher after this function has returned.
    auto urls = std::make_shared<QList<QUrl>>();
    launchers().setProgramFolder(program);
    launchers().setUrlOpener([urls](const QUrl& url) {
        *urls << url;
        return true;
    });
    QWidget* web = launchers().launch(action("actionWeb_View"));
    // The first row opens the GPU bar graph, the second the phones' page.
    const QList<WindowHandle*> before = m_window->windowHost()->windows();
    launchers().launch(action("actionBar_Graph"));
    launchers().setProgramFolder(QString());

    QVERIFY(qobject_cast<WebViewWindow*>(web));
    WindowHandle* webHandle = WindowHandle::forWidget(web);
    QVERIFY(webHandle && webHandle->frame());
    QCOMPARE(web->windowTitle(), QStringLiteral("Web View"));
    QCOMPARE(webHandle->frame()->size(), QSize(800, 600));
    BarGraphWindow* bars = nullptr;
    // launch() returns one widget while this action opens two windows, so the phones' page is
    // picked out by type among the new handles.
    for (WindowHandle* handle : m_window->windowHost()->windows()) {
        auto* found = qobject_cast<BarGraphWindow*>(handle->content());
        if (found && !before.contains(handle))
            bars = found;
    }
    QVERIFY(bars);
    QCOMPARE(bars->windowTitle(), QStringLiteral("Bar Graph"));
    QCOMPARE(WindowHandle::forWidget(bars)->frame()->size(), QSize(900, 700));

    // Two addresses for three windows: the GPU bar graph draws in its own window and asks for no
    // browser page.
    QCOMPARE(urls->size(), 2);
    QCOMPARE(urls->at(0).toLocalFile(), webView);
    QCOMPARE(urls->at(1).toLocalFile(), barGraph);
    for (const QUrl& url : std::as_const(*urls))
        QVERIFY(url.fragment().startsWith(QLatin1String("port=")));
}

void TestToolLaunchers::connFailedDialogWarns()
{
    // In place before the dialog opens; a modal box that nobody answers would block the test.
    ModalAnswerer answerer;
    window(false).showConnFailedDialog();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Kovr-A"));
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("EDIABAS init failed\nSome other program is using com port"));
    QVERIFY(answerer.boxes().first().warning);
}

void TestToolLaunchers::showEcuJobsReachesTheEcuJobList()
{
    MainWindow& main = window(false);
    QSignalSpy detected(&main, &MainWindow::ecuDetected);
    // Called through the interface that the tools are given, so this checks that the main window
    // turns the request into its ecuDetected signal.
    ToolHost& host = main;
    host.showEcuJobs(QStringLiteral("D_MOTOR"));
    QCOMPARE(detected.count(), 1);
    QCOMPARE(detected.first().first().toString(), QStringLiteral("D_MOTOR"));
}

void TestToolLaunchers::detectWindowOpensAsADocumentAndSelectsWhatItFinds()
{
    MainWindow& main = window(false);
    QSignalSpy detected(&main, &MainWindow::ecuDetected);
    action("actionDetect_ECU")->trigger();
    auto* detect = main.findChild<EcuDetectWindow*>();
    QVERIFY(detect);
    WindowHandle* handle = WindowHandle::forWidget(detect);
    QVERIFY(handle);
    QCOMPARE(handle->options().placement, int(WindowOptions::Document));
    QVERIFY(detect->isVisible());
    // The signal is emitted by hand in place of a detection run. What is tested is the connection
    // from the detect window to the main window.
    emit detect->ecuDetected(QStringLiteral("MSD80"));
    QCOMPARE(detected.count(), 1);
    QCOMPARE(detected.first().first().toString(), QStringLiteral("MSD80"));
}

void TestToolLaunchers::scriptsOpensANewConsoleEachTime()
{
    MainWindow& main = window(false);
    action("actionScripts")->trigger();
    action("actionScripts")->trigger();
    const QList<ScriptRunnerWindow*> consoles = main.findChildren<ScriptRunnerWindow*>();
    QCOMPARE(consoles.size(), 2);
    for (ScriptRunnerWindow* console : consoles) {
        WindowHandle* handle = WindowHandle::forWidget(console);
        QVERIFY(handle);
        // Both consoles carry the same id, so an id by itself does not limit a tool to one window.
        QCOMPARE(handle->options().id, QStringLiteral("tool.scripts"));
        QCOMPARE(handle->frame()->windowTitle(), QStringLiteral("Scripting console"));
        QVERIFY(console->isVisible());
    }
}

void TestToolLaunchers::moduleScannerOpensAsADocumentAndOpensAJobList()
{
    MainWindow& main = window(false);
    QSignalSpy detected(&main, &MainWindow::ecuDetected);
    action("actionModule_Scanner")->trigger();
    auto* scanner = main.findChild<ModuleScanWindow*>();
    QVERIFY(scanner);
    WindowHandle* handle = WindowHandle::forWidget(scanner);
    QVERIFY(handle);
    QCOMPARE(handle->options().placement, int(WindowOptions::Document));
    QCOMPARE(handle->options().title, QStringLiteral("Module Scanner"));
    QVERIFY(scanner->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(scanner->isVisible());

    // A found module whose group and variant differ, so the check below can tell them apart: the
    // job list must be opened for the variant MSD80, not for the group D_MOTOR.
    ModuleInfo engine;
    engine.address = QStringLiteral("12");
    engine.grp = QStringLiteral("D_MOTOR");
    engine.variant = QStringLiteral("MSD80");
    engine.setStatus(ModuleInfo::Present);
    scanner->onModuleFound(engine);
    auto* table = scanner->findChild<QTableWidget*>(QStringLiteral("moduleTable"));
    // The slot is called directly in the next line, so the current cell is set by hand, as a real
    // double-click would have done first.
    table->setCurrentCell(0, 0);
    scanner->onTableDoubleClicked(0, 0);
    QCOMPARE(detected.count(), 1);
    QCOMPARE(detected.first().first().toString(), QStringLiteral("MSD80"));

    QPointer<ModuleScanWindow> alive(scanner);
    handle->close();
    QTRY_VERIFY(!alive);
}

void TestToolLaunchers::loggingOpensANewToolEachTime_data()
{
    documentIsShownByItsLauncher_data();
}

void TestToolLaunchers::loggingOpensANewToolEachTime()
{
    QFETCH(bool, docking);
    MainWindow& main = window(docking);
    // The first window comes from the main window's own method and the second from the action, so
    // both ways of opening one are covered.
    QPointer<LoggingWindow> first = qobject_cast<LoggingWindow*>(main.openLoggingWindow());
    QVERIFY(first);
    WindowHandle* handle = WindowHandle::forWidget(first);
    QVERIFY(handle);
    QCOMPARE(handle->options().id, QStringLiteral("tool.logging"));
    QCOMPARE(handle->options().title, QStringLiteral("Logging"));
    QTRY_VERIFY(first->isVisible());

    action("actionLogging")->trigger();
    QCOMPARE(main.findChildren<LoggingWindow*>().size(), 2);
    // Each window follows the plot windows through the main window's relay, which rebuilds its
    // save filter.
    for (LoggingWindow* logging : main.findChildren<LoggingWindow*>()) {
        logging->prepareForJob(plotJob());
        // Both results, RPM and TEMP, start in the filter. One of them is then unchecked, so the
        // rebuilt filter must hold a single name.
        QCOMPARE(logging->saveFilter().size(), 2);
        logging->findChild<LoggingResultTableView*>()->itemModel()->item(0)->setCheckState(
            Qt::Unchecked);
    }
    // One signal from the main window must reach both logging windows.
    emit main.plotWidgetStatusChanged(0, plotJob(), QStringLiteral("RPM"));
    for (LoggingWindow* logging : main.findChildren<LoggingWindow*>())
        QCOMPARE(logging->saveFilter().size(), 1);
    handle->close();
    QTRY_VERIFY(first.isNull());
    // The second window has to outlive the first.
    QCOMPARE(main.findChildren<LoggingWindow*>().size(), 1);
}

void TestToolLaunchers::phoneLinkOpensAsAToolOnTheServer()
{
    MainWindow& main = window(false);
    action("actionPhone_Link")->trigger();
    QPointer<PhoneLinkWindow> phoneLink = main.findChild<PhoneLinkWindow*>();
    QVERIFY(phoneLink);
    WindowHandle* handle = WindowHandle::forWidget(phoneLink);
    QVERIFY(handle);
    QCOMPARE(handle->options().id, QStringLiteral("tool.phonelink"));
    QCOMPARE(handle->frame()->windowTitle(), QStringLiteral("Phone Link"));
    // Handed the main window's server, not left without one.
    QVERIFY(!phoneLink->findChild<QPlainTextEdit*>(QStringLiteral("logView"))
                 ->toPlainText()
                 .contains(QStringLiteral("not available")));
    handle->close();
    QTRY_VERIFY(phoneLink.isNull());
}

void TestToolLaunchers::translationsOpensADocumentWhoseViewerJoinsTheDocuments_data()
{
    QTest::addColumn<bool>("docking");
    QTest::newRow("mdi") << false;
    QTest::newRow("docking") << true;
}

void TestToolLaunchers::translationsOpensADocumentWhoseViewerJoinsTheDocuments()
{
    QFETCH(bool, docking);
    MainWindow& main = window(docking);
    // Without a job-text table the viewer says so in a box.
    ModalAnswerer answerer;
    action("actionTranslations")->trigger();
    auto* files = main.findChild<TranslationManagerWindow*>();
    QVERIFY(files);
    WindowHandle* handle = WindowHandle::forWidget(files);
    QVERIFY(handle);
    QCOMPARE(handle->options().placement, int(WindowOptions::Document));
    QVERIFY(files->isVisible());
    files->findChild<QPushButton*>(QStringLiteral("btnOpenViewer"))->click();
    QMdiSubWindow* viewer = nullptr;
    // Searching the documents area, and not the whole application, shows that the viewer opened
    // beside the file list as a document.
    for (QMdiSubWindow* sub : main.documentsArea()->subWindowList()) {
        if (qobject_cast<TranslationViewrForm*>(sub->widget()))
            viewer = sub;
    }
    QVERIFY(viewer);
    QVERIFY(viewer->widget()->isVisible());
    viewer->close();
    handle->close();
}

void TestToolLaunchers::surfaceAndBarGraphOpenAsDocuments()
{
    MainWindow& main = window(false);
    // Sets no factory of its own and relies on the main window having been rebuilt since an
    // earlier test put a plain call on this action.
    action("actionMap3D")->trigger();
    auto* surface = main.findChild<Map3DWindow*>();
    QVERIFY(surface);
    QVERIFY(surface->dataReceiver());
    // No job yet: the surface takes the first job it sees.
    QVERIFY(surface->dataReceiver()->jobKey().job.isEmpty());
    WindowHandle* handle = WindowHandle::forWidget(surface);
    QVERIFY(handle);
    QCOMPARE(handle->frame()->windowTitle(), QStringLiteral("3D Surface"));
    QCOMPARE(handle->frame()->size(), QSize(900, 650));
    QVERIFY(handle->frame()->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(surface->isVisible());
    const QPointer<Map3DWindow> closed = surface;
    handle->frame()->close();
    QTRY_VERIFY(!closed);

    const QList<WindowHandle*> before = main.windowHost()->windows();
    action("actionBar_Graph")->trigger();
    QList<WindowHandle*> opened = main.windowHost()->windows();
    for (WindowHandle* old : before)
        opened.removeOne(old);
    // Beside it the page for the phones' browsers.
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.first()->frame()->windowTitle(), QStringLiteral("GPU Bar Graph"));
    QCOMPARE(opened.first()->frame()->size(), QSize(900, 700));
    QCOMPARE(opened.last()->frame()->windowTitle(), QStringLiteral("Bar Graph"));
    // The container embeds the window, which is no QObject child of it.
    NanoBarGraphWindow* bars = nullptr;
    for (QWindow* w : QGuiApplication::allWindows()) {
        if (auto* found = qobject_cast<NanoBarGraphWindow*>(w))
            bars = found;
    }
    QVERIFY(bars);
    // Waits until the graph has finished its own set-up, so that closing covers a window in full
    // use.
    QTRY_VERIFY(bars->isReady());
    const QPointer<NanoBarGraphWindow> gone = bars;
    opened.first()->frame()->close();
    QTRY_VERIFY(!gone);
}

// Loads the demo vehicle into the session, points the settings at the demo scripts and opens the
// engine window. It returns null when the description cannot be used or no window appears, so
// callers check the result first. KOVR0_DEMO_DIR must name the demo folder. Callers put
// kDescription back when they are done.
InpaEngineWindow* TestToolLaunchers::openInpaEngine(MainWindow& main)
{
    const QString demo = qEnvironmentVariable("KOVR0_DEMO_DIR");
    if (!m_session->useDescription(testsupport::readBytes(demo + QStringLiteral("/standin.json"))))
        return nullptr;
    // Set before the trigger, so that the engine window finds its script folder as it opens.
    AppSettings::instance()->setValue(QLatin1String(InpaSettings::kGroup),
                                      QLatin1String(InpaSettings::kFolderKey),
                                      demo + QStringLiteral("/inpa"));
    action("actionINPA_Engine")->trigger();
    return main.findChild<InpaEngineWindow*>();
}

// Follows the runner thread's status through one INPA session: starting the script must lend
// EDIABAS out, and closing the window with the script still active must bring the runner back to
// Running.
void TestToolLaunchers::inpaEngineHoldsEdiabasWhileItsWindowLives()
{
    MainWindow& main = window(false);
    QRunnerThread* runner = main.runnerThread();
    QVERIFY(runner);
    // Ties the connection to this test: the lambda runs in the test's thread, and the connection
    // ends when the object goes, so later status changes do not reach the local list.
    QObject context;
    QList<QRunnerThread::Status> statuses;
    connect(runner, &QRunnerThread::statusChanged, &context,
            [&statuses](QRunnerThread::Status status) { statuses << status; });

    QPointer<InpaEngineWindow> engine = openInpaEngine(main);
    QVERIFY(engine);
    WindowHandle* handle = WindowHandle::forWidget(engine);
    QVERIFY(handle);
    QCOMPARE(handle->frame()->windowTitle(), QStringLiteral("INPA Engine"));
    QVERIFY(engine->testAttribute(Qt::WA_DeleteOnClose));
    auto* start = engine->findChild<QToolButton*>(QStringLiteral("startInpaButton"));
    QVERIFY(start && start->isEnabled());
    start->click();
    auto* screen = engine->findChild<Inpa::InpaGraphicScreen*>();
    // The title on the screen shows that the script has really run, not merely that the button was
    // pressed.
    QTRY_COMPARE_WITH_TIMEOUT(screen->frame().title, QStringLiteral("Kovr0 Demo E90 335i"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!statuses.isEmpty(), 10000);
    QCOMPARE(statuses.last(), QRunnerThread::Status::Lent);
    // Pins the number behind the name as well, so inserting or reordering values in the
    // enumeration fails here.
    QCOMPARE(int(statuses.last()), 3);

    handle->close();
    QTRY_VERIFY_WITH_TIMEOUT(!engine, 10000);
    // The window's deletion and the runner's return are waited for separately, as the status may
    // arrive after the window is gone.
    QTRY_COMPARE_WITH_TIMEOUT(statuses.last(), QRunnerThread::Status::Running, 10000);
    QVERIFY(m_session->useDescription(kDescription));
}

void TestToolLaunchers::inpaEngineStartIsRefusedWhileAnotherToolHoldsEdiabas()
{
    // The borrow's failure went unseen: INPA drove EDIABAS beside the tool that held it.
    MainWindow& main = window(false);
    QPointer<InpaEngineWindow> engine = openInpaEngine(main);
    QVERIFY(engine);
    {
        // Holds EDIABAS for the length of this block, as another tool would. The start is tried
        // while the guard lives, and the message has to appear before the guard goes.
        EdiabasSessionGuard other(main.runnerThread(), 3000);
        QVERIFY(other.ok());
        engine->findChild<QToolButton*>(QStringLiteral("startInpaButton"))->click();
        auto* message = engine->findChild<QLabel*>(QStringLiteral("messageLabel"));
        QTRY_COMPARE_WITH_TIMEOUT(
            message->text(),
            QStringLiteral("INPA: EDIABAS is busy (another tool holds it); not started"), 10000);
    }
    // A refused start must leave the window as it was: the three start buttons usable, stop
    // disabled, no session running, no overlay and the idle text, so the user can simply try
    // again.
    for (const char* name : { "startInpaButton", "findScriptButton", "runIpoButton" })
        QVERIFY2(engine->findChild<QToolButton*>(QLatin1String(name))->isEnabled(), name);
    QVERIFY(!engine->findChild<QToolButton*>(QStringLiteral("stopButton"))->isEnabled());
    QVERIFY(!engine->sessionCoordinator()->isRunning());
    QVERIFY(!engine->findChild<Inpa::InpaGraphicScreen*>()->overlayVisible());
    QCOMPARE(engine->findChild<QLabel*>(QStringLiteral("statusLight"))->text(),
             QStringLiteral("No script running"));
    // Closed here, before the session's description is changed back, so that no engine window is
    // open on the old one.
    WindowHandle::forWidget(engine)->close();
    QTRY_VERIFY(!engine);
    QVERIFY(m_session->useDescription(kDescription));
}

void TestToolLaunchers::descriptionTranslationsOpensTheOneEditor()
{
    MainWindow& main = window(false);
    QAction* open = action("actionDescription_Translations");
    QVERIFY(open->isEnabled());
    const qsizetype windows = main.windowHost()->windows().size();
    open->trigger();
    open->trigger();
    const auto dialogs = main.findChildren<DescriptionEditorDialog*>();
    // Two triggers, one dialog: the second use must find the open editor instead of making
    // another.
    QCOMPARE(dialogs.size(), 1);
    QPointer<DescriptionEditorDialog> dialog = dialogs.first();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->parentWidget(), &main);
    // Its own window, not one of the host's.
    QCOMPARE(main.windowHost()->windows().size(), windows);
    dialog->close();
    // Closing deletes the editor, so nothing of it is left on the shared window for later lookups.
    QTRY_VERIFY(dialog.isNull());
}

// Supplies main() with the application object and runs the class. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestToolLaunchers)
#include "tst_toollaunchers.moc"
