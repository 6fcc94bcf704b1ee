/*
 * Builds the main window and ties the program's services to it. The constructor runs the init
 * steps in a fixed order, from the form and the settings to the job queue, the window host and
 * then the threads and servers, because later steps use pointers set by earlier ones. Tool windows
 * go through m_hosting and m_toolLaunchers into the host that the settings select. Signals from
 * the job queue and the runner come back to refresh the status labels. closeEvent() saves the
 * layout, and the destructor passes the workers to ShutdownSequence before the form is released.
 */
#include "app/mainwindow.h"

#include "ui_mainwindow.h"

#include "adx/adxinterfaceline.h"
#include "adx/adxsourcemanager.h"
#include "adx/ui/adxlogrecording.h"
#include "adx/ui/adxmenu.h"
#include "app/appstartup.h"
#include "app/darklook.h"
#include "app/firstrunportdetection.h"
#include "app/shutdownsequence.h"
#include "app/toollaunchers.h"
#include "app/viewfactories.h"
#include "app/windowmenu.h"
#include "customjobs/customexpressionseditor.h"
#include "datalog/loggingservice.h"
#include "diagnostics/logformat.h"
#include "ediabas/serialsettings.h"
#include "elm/elmbridgeservice.h"
#include "inpaengine/src/runtime/inpa_frame.h"
#include "jobdb/databaseworker.h"
#include "jobdb/jobdata.h"
#include "jobdb/jobdbsettings.h"
#include "jobs/ediabasgateway.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/kovraglobaldata.h"
#include "jobs/qrunnerthread.h"
#include "jobservices/jobservice.h"
#include "jobservices/jobviews.h"
#include "jobservices/ui/ecujoblistwindow.h"
#include "modulescan/modulescanmetatypes.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/websocketserver.h"
#include "platform/credentialstore.h"
#include "scripting/mcpserver.h"
#include "scripting/mcpsettings.h"
#include "shell/appsettings.h"
#include "shell/looksettings.h"
#include "shell/mdibackground.h"
#include "shell/qtthemes.h"
#include "shell/stylesheetfiles.h"
#include "shell/ui/fontselectiondialog.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/mdicolumnplacement.h"
#include "shell/ui/mdiwindowhost.h"
#include "shell/ui/screenfit.h"
#include "shell/ui/themeselectiondialog.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "shell/ui/windowhostchoice.h"
#include "shell/windowplacement.h"
#include "shell/windowsettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QtConcurrent>

namespace {

QString windowsKey(const char* key)
{
    return QString::fromLatin1(key);
}

using FormAction = QAction* Ui::MainWindow::*;

// Holds a pointer to a member of the form, not an action, so the table can be constexpr;
// setupToolBar() applies it to the live form.
struct ActionIcon
{
    FormAction action;
    const char* id; // names ":/icons/toolbar/<id>.svg"
};

// A row gives an action its icon wherever the action appears, but puts it on no tool bar;
// kToolBarActions decides that. actionPLX_Config, for example, has an icon and no button.
constexpr ActionIcon kActionIcons[] = {
    { &Ui::MainWindow::actionDetect_ECU, "detect-ecu" },
    { &Ui::MainWindow::actionModule_Scanner, "module-scanner" },
    { &Ui::MainWindow::actionLogging, "data-logger" },
    { &Ui::MainWindow::actionCustom_jobs, "custom-jobs" },
    { &Ui::MainWindow::actionJob_History, "job-history" },
    { &Ui::MainWindow::actionAI_Chat, "ai-chat" },
    { &Ui::MainWindow::actionScripts, "scripts" },
    { &Ui::MainWindow::actionOpen_CSV, "log-viewer" },
    { &Ui::MainWindow::actionChart2D, "chart2d" },
    { &Ui::MainWindow::actionMulti_plot_window, "multi-plot" },
    { &Ui::MainWindow::actionMap3D, "surface-3d" },
    { &Ui::MainWindow::actionJob_Tool, "job-tool" },
    { &Ui::MainWindow::actionWeb_View, "web-view" },
    { &Ui::MainWindow::actionCustom_expressions, "custom-expressions" },
    { &Ui::MainWindow::actionJob_Control, "web-interface" },
    { &Ui::MainWindow::actionBar_Graph, "bar-graph" },
    { &Ui::MainWindow::actionINPA_Engine, "inpa-engine" },
    { &Ui::MainWindow::actionStats, "stats" },
    { &Ui::MainWindow::actionPhone_Link, "phone-link" },
    { &Ui::MainWindow::actionSerial_Port_2, "settings" },
    { &Ui::MainWindow::actionTranslations, "translations" },
    { &Ui::MainWindow::actionExternal_source, "gauges" },
    { &Ui::MainWindow::actionPLX_Config, "plx-config" },
    { &Ui::MainWindow::actionInnovate_Config, "innovate-config" },
    { &Ui::MainWindow::actionInnovate, "innovate-sim" },
    { &Ui::MainWindow::actionDonate, "info" },
};

// In tool-bar order; null stands for a separator.
constexpr FormAction kToolBarActions[] = {
    &Ui::MainWindow::actionDetect_ECU,
    nullptr,
    &Ui::MainWindow::actionModule_Scanner,
    &Ui::MainWindow::actionLogging,
    &Ui::MainWindow::actionJob_History,
    &Ui::MainWindow::actionCustom_jobs,
    &Ui::MainWindow::actionCustom_expressions,
    &Ui::MainWindow::actionJob_Tool,
    nullptr,
    &Ui::MainWindow::actionOpen_CSV,
    &Ui::MainWindow::actionChart2D,
    &Ui::MainWindow::actionMulti_plot_window,
    &Ui::MainWindow::actionMap3D,
    &Ui::MainWindow::actionBar_Graph,
    &Ui::MainWindow::actionExternal_source,
    nullptr,
    &Ui::MainWindow::actionScripts,
    &Ui::MainWindow::actionAI_Chat,
    &Ui::MainWindow::actionINPA_Engine,
    &Ui::MainWindow::actionWeb_View,
    &Ui::MainWindow::actionJob_Control,
    nullptr,
    &Ui::MainWindow::actionStats,
    &Ui::MainWindow::actionTranslations,
    &Ui::MainWindow::actionSerial_Port_2,
    &Ui::MainWindow::actionDonate,
};

QIcon toolbarIcon(const char* id)
{
    // The id is the bare file name: "chart2d" loads ":/icons/toolbar/chart2d.svg" from the
    // resources.
    return QIcon(QStringLiteral(":/icons/toolbar/%1.svg").arg(QLatin1String(id)));
}

} // namespace

MainWindow::MainWindow(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
{
    serialSettings.parity = QSerialPort::EvenParity;
    // The order matters: initCoreServices() sets the job queue that initMainUI() connects to, and
    // initMainUI() creates the window host that initRunnerThread() gives to the view factories.
    initBasicSetup(arguments);
    initMetaTypes();
    initSettings();
    initCoreServices();
    initMainUI();
    initGlobalJobReceiver();
    // Its ring cursor starts here, so sessions see every job the runner publishes.
    m_loggingService = LoggingService::instance();
    const bool simulation = arguments.contains(QString::fromLatin1(AppStartup::kSimulationWord));
    initRunnerThread(simulation);
    initWebSocketServer();
    initDatabaseWorker();
    initMcpServer();
    finishInit();
    show();
}

void MainWindow::initBasicSetup(const QStringList&)
{
    // Assigned before anything else, since each init step logs through it. setupUi() then creates
    // the labels and actions that the later steps use.
    logger = log4cplus::Logger::getInstance("main");
    KLOG_DEBUG(logger, "initBasicSetup: start");
    ui->setupUi(this);
    startTimeMs = QDateTime::currentMSecsSinceEpoch();
    KovraGlobalData::instance()->startTime = startTimeMs;
    KLOG_DEBUG(logger, "initBasicSetup: done");
}

void MainWindow::initMetaTypes()
{
    // Queued signals between threads copy their arguments and need registered types, so this runs
    // before the receiver and runner threads are set up.
    KLOG_DEBUG(logger, "initMetaTypes: start");
    registerJobMetaTypes();
    registerJobDataMetaTypes();
    registerModuleScanMetaTypes();
    Inpa::registerFrameMetaType();
    KLOG_DEBUG(logger, "initMetaTypes: done");
}

void MainWindow::initSettings()
{
    KLOG_DEBUG(logger, "initSettings: start");
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(SerialSettings::kGroup);
    // The pauses and the sync flag hang on the port key alone: when it is missing they are all
    // overwritten, and when it is there none of them is touched.
    if (!settings->contains(group, QString::fromLatin1(SerialSettings::kPortKey))) {
        settings->setValue(group, QString::fromLatin1(SerialSettings::kPortKey),
                           QStringLiteral("COM1"));
        settings->setValue(group, QString::fromLatin1(SerialSettings::kPauseBeforeKey), 0);
        settings->setValue(group, QString::fromLatin1(SerialSettings::kPauseReadKey), 0);
        settings->setValue(group, QString::fromLatin1(SerialSettings::kPauseAfterKey), 20);
        settings->setValue(group, QString::fromLatin1(SerialSettings::kSyncWriteKey), 1);
    }
    maybeAutoDetectPortOnFirstRun();
    KLOG_DEBUG(logger, "initSettings: done");
}

void MainWindow::maybeAutoDetectPortOnFirstRun()
{
    FirstRunPortDetection(*AppSettings::instance()).run();
}

void MainWindow::initCoreServices()
{
    KLOG_DEBUG(logger, "initCoreServices: start");
    jobQueue = JobQueue::instance();
    ElmBridgeService::instance()->startIfConfigured();
    KLOG_DEBUG(logger, "initCoreServices: done");
}

void MainWindow::initMainUI()
{
    KLOG_DEBUG(logger, "initMainUI: start");
    setupThemesMenu();
    // The host replaces the central widget, which would delete the status labels with it;
    // they move to the status bar instead. The form's third label has nothing to show.
    if (QWidget* labels = takeCentralWidget()) {
        if (QLayout* layout = labels->layout())
            layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        statusBar()->addWidget(labels);
    }
    ui->label->clear();
    ui->label->hide();

    mdiArea = new MdiArea(this);
    const WindowHostChoice choice = WindowHostChoice::fromSettings(*AppSettings::instance());
    if (choice.docking)
        KLOG_INFO(logger, "initMainUI: window mode ads, tools %s",
                  choice.toolsFloating ? "floating" : "docked");
    else if (choice.unknownMode)
        KLOG_WARN(logger, "initMainUI: unknown [ui] windowMode '%S', using mdi", choice.mode);
    m_windowHost = choice.createHost(this, mdiArea);
    // Renewed once the host exists. openInHost(), addSubWindow() and addToolWindow() forward to
    // it, so they are of use only from here on.
    m_hosting = ToolHosting(m_windowHost);

    windowMenu = new QMenu(tr("&Window"), this);
    menuBar()->insertMenu(ui->menuAbout->menuAction(), windowMenu);
    connect(windowMenu, &QMenu::aboutToShow, this, &MainWindow::updateWindowMenu);
    setupAdxMenu();
    addDescriptionTranslationsAction();
    setupToolBar();

    initEcuJobList();
    // Comes after the host and addDescriptionTranslationsAction(), because the launchers are given
    // both the host and the action created there.
    initToolLaunchers();

    // The event is passed on but not used: the slot reads the current count from the queue, so a
    // late or repeated signal still shows the right figure.
    connect(jobQueue, &JobQueue::statusChanged, this,
            [this](JobQueue::Event event, const CJob&) { onJobQueueStatusChanged(event); });
    KLOG_DEBUG(logger, "initMainUI: done");
}

void MainWindow::setupThemesMenu()
{
    QMenu* menu = ui->menuThemes_2;
    QAction* themes = menu->addAction(tr("Themes..."));
    themes->setObjectName(QStringLiteral("actionThemes"));
    connect(themes, &QAction::triggered, this, &MainWindow::showThemeDialog);
    QAction* font = menu->addAction(tr("Font..."));
    font->setObjectName(QStringLiteral("actionFont"));
    connect(font, &QAction::triggered, this, &MainWindow::showFontDialog);
    menu->addSeparator();
    // Read once: sheets added later are offered after a restart.
    for (const StyleSheetFiles::Entry& entry : StyleSheetFiles::list(QStringLiteral("themes"))) {
        QAction* action = menu->addAction(StyleSheetFiles::menuText(entry.name));
        // The path travels with the action; onThemeSelected() gets the action back through
        // sender() and reads the path from it.
        action->setData(entry.path);
        connect(action, &QAction::triggered, this, &MainWindow::onThemeSelected);
    }
}

void MainWindow::onThemeSelected()
{
    // sender() is null or no QAction unless a menu entry triggered this slot, and then nothing
    // happens.
    const auto* action = qobject_cast<const QAction*>(sender());
    if (!action)
        return;
    const QString path = action->data().toString();
    QString sheet;
    if (!StyleSheetFiles::read(path, &sheet)) {
        KLOG_WARN(logger, "style sheet %S cannot be read; the look stays", path);
        return;
    }
    // Replaces the application's whole style sheet instead of adding to it, so rules set by the
    // dark look no longer apply. Nothing is stored here: the choice lasts until another look is
    // applied or the program ends.
    qApp->setStyleSheet(sheet);
    repolishSubWindows();
}

void MainWindow::showThemeDialog()
{
    ThemeSelectionDialog dialog(this, this);
    dialog.exec();
}

void MainWindow::showFontDialog()
{
    FontSelectionDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString family = dialog.selectedFamily();
    const int size = dialog.selectedSize();
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(LookSettings::kGroup);
    settings->setValue(group, QString::fromLatin1(LookSettings::kFontFamilyKey), family);
    settings->setValue(group, QString::fromLatin1(LookSettings::kFontSizeKey), size);
    // Starting from the current font changes family and size alone and keeps its other properties.
    // The font has to be set before applyDarkLook(), which builds the style sheet from the
    // application's current font.
    QFont font = QApplication::font();
    font.setFamily(family);
    font.setPointSize(size);
    QApplication::setFont(font);
    applyDarkLook();
}

void MainWindow::applyDarkLook()
{
    DarkLook::applyToApplication();
    applyMdiAreaBackgroundFromSettings();
    // Last, so the open windows are polished with the new style, palette and sheet already in
    // place.
    repolishSubWindows();
}

void MainWindow::setupAdxMenu()
{
    m_adxMenu = new QMenu(QStringLiteral("ADX"), this);
    m_adxMenu->setObjectName(QStringLiteral("menuAdx"));
    m_adxMenu->setIcon(QIcon(QStringLiteral(":/icons/toolbar/adx.svg")));
    m_adxMenu->setToolTipsVisible(true);
    // Nothing to offer until the ADX set-up installs its filler.
    m_adxMenu->setEnabled(false);
    const QList<QAction*> tools = ui->menuTools->actions();
    const qsizetype scanner = tools.indexOf(ui->actionModule_Scanner);
    // Puts the menu right behind Module Scanner: with the scanner at index 3 of 10 actions, before
    // is the one at index 4. If the scanner is last or absent, before is null and insertMenu()
    // appends the menu at the end.
    QAction* before = scanner >= 0 && scanner + 1 < tools.size() ? tools.at(scanner + 1) : nullptr;
    ui->menuTools->insertMenu(before, m_adxMenu);
    connect(m_adxMenu, &QMenu::aboutToShow, this, &MainWindow::fillAdxMenu);
}

void MainWindow::setAdxMenuFiller(std::function<void(QMenu*)> filler)
{
    // A filler enables the menu and an empty function disables it again.
    m_adxMenuFiller = std::move(filler);
    if (m_adxMenu)
        m_adxMenu->setEnabled(static_cast<bool>(m_adxMenuFiller));
}

void MainWindow::fillAdxMenu()
{
    // Called on each opening with the same menu object, so entries added last time are still there
    // unless the filler removes them.
    if (m_adxMenuFiller)
        m_adxMenuFiller(m_adxMenu);
}

void MainWindow::addDescriptionTranslationsAction()
{
    // What it opens is wired with the other tool launchers.
    auto* action = new QAction(QIcon(QStringLiteral(":/icons/toolbar/edit-translations.svg")),
                               tr("Description Translations (DE → EN)..."), this);
    action->setObjectName(QStringLiteral("actionDescription_Translations"));
    ui->menuTranslations->addAction(action);
    // Kept in a member because the action is not part of the form; initToolLaunchers() has to pass
    // it on separately.
    m_descriptionTranslations = action;
}

void MainWindow::setupToolBar()
{
    // Needs the form's actions to exist, so it can run only after setupUi().
    for (const ActionIcon& entry : kActionIcons)
        ((*ui).*(entry.action))->setIcon(toolbarIcon(entry.id));
    // Hides the action itself, and with it its entry in any menu that holds it, although it has an
    // icon.
    ui->actionPhone_Link->setVisible(false);

    QToolBar* toolBar = addToolBar(tr("Main toolbar"));
    // saveState() and restoreState() recognise a tool bar by its object name. With another name, a
    // saved position would no longer be applied to it.
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    toolBar->setIconSize(QSize(28, 28));
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (FormAction action : kToolBarActions) {
        if (action)
            toolBar->addAction((*ui).*action);
        else
            toolBar->addSeparator();
    }
}

QToolButton* MainWindow::createSvgButton(QString svgPath, int size)
{
    // Made without a parent, so the caller has to put it into a layout or delete it. The height is
    // fixed at the icon size while the width may stretch: size 48 gives a button 48 high and as
    // wide as its layout allows.
    auto* button = new QToolButton;
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(QIcon(svgPath));
    button->setIconSize(QSize(size, size));
    button->setFixedHeight(size);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setAutoRaise(true);
    return button;
}

QToolButton* MainWindow::createSvgButton(QString svgPath)
{
    return createSvgButton(std::move(svgPath), 48);
}

void MainWindow::updateWindowMenu()
{
    WindowMenu(m_windowHost).fill(windowMenu);
}

void MainWindow::initEcuJobList()
{
    m_ecuJobListWindow = new EcuJobListWindow(*this, this);
    WindowOptions options = ToolHosting::toolOptions(
        QStringLiteral("tool.ecujobs"), m_ecuJobListWindow->windowTitle(), WindowOptions::Left);
    // Unlike the tools whose placement follows the settings, the ECU list is asked to be docked in
    // any case and without a way to close it.
    options.closable = false;
    options.forceDocked = true;
    WindowHandle* handle = m_windowHost->openWindow(m_ecuJobListWindow, options);
    // openWindow() may return no handle; the list is then neither activated nor placed in a
    // column.
    if (handle)
        handle->activate();
    // The MDI host ignores dock placement: the list would open small over the documents.
    if (auto* mdiHost = qobject_cast<MdiWindowHost*>(m_windowHost); mdiHost && handle)
        new MdiColumnPlacement(mdiHost, handle, this);

    // The connections run in opposite directions: a choice made in the list reaches m_currentEcu
    // through ecuSelected(), while showEcuJobs() reaches the list by emitting ecuDetected().
    connect(m_ecuJobListWindow, &EcuJobListWindow::ecuSelected, this, &MainWindow::ecuSelected);
    connect(this, &MainWindow::ecuDetected, m_ecuJobListWindow, &EcuJobListWindow::selectEcu);
}

void MainWindow::initToolLaunchers()
{
    m_toolLaunchers
        = std::make_unique<ToolLaunchers>(*this, m_windowHost, *ui, m_descriptionTranslations);
}

QMdiSubWindow* MainWindow::openInHost(QWidget* widget, Qt::WindowFlags flags, bool dockToggle)
{
    return m_hosting.openInHost(widget, flags, dockToggle);
}

QMdiSubWindow* MainWindow::addSubWindow(QWidget* widget)
{
    return m_hosting.addSubWindow(widget);
}

WindowHandle* MainWindow::addToolWindow(QWidget* widget, const QString& id, const QString& title)
{
    return m_hosting.addToolWindow(widget, id, title);
}

void MainWindow::showEcuJobs(const QString& ecu)
{
    emit ecuDetected(ecu);
}

QWidget* MainWindow::openLoggingWindow()
{
    // Null when there are no launchers yet, before initMainUI() has finished, or none any more,
    // once the destructor has reset them. Callers must test the result.
    return m_toolLaunchers ? m_toolLaunchers->launch(ui->actionLogging) : nullptr;
}

void MainWindow::on_settings_applied()
{
    if (m_toolLaunchers)
        m_toolLaunchers->closeOpenDialog(ui->actionSerial_Port_2);
}

void MainWindow::showConnFailedDialog()
{
    // The call returns only after the user has answered. Without a parent the box is a top-level
    // window of its own.
    QMessageBox::warning(nullptr, QStringLiteral("Kovr-A"),
                         tr("EDIABAS init failed\nSome other program is using com port"),
                         QMessageBox::Ok);
}

void MainWindow::ecuSelected(QString ecu)
{
    m_currentEcu = ecu;
}

void MainWindow::initGlobalJobReceiver()
{
    KLOG_DEBUG(logger, "initGlobalJobReceiver: start");
    m_globalJobReceiver = GlobalJobReceiver::instance();
    // Created without a parent, so the thread object has to free itself: when the receiver is
    // destroyed the thread is told to quit, and its finished signal then deletes it.
    receiverThread = new QThread;
    receiverThread->setObjectName(QStringLiteral("GlobalJobReceiver"));
    connect(m_globalJobReceiver, &QObject::destroyed, receiverThread, &QThread::quit);
    connect(receiverThread, &QThread::finished, receiverThread, &QObject::deleteLater);
    // The move comes before start(), so the receiver already belongs to the new thread when that
    // thread's event loop begins. From here on its queued slots run there and not in the GUI
    // thread.
    m_globalJobReceiver->moveToThread(receiverThread);
    receiverThread->start(QThread::InheritPriority);
    KLOG_DEBUG(logger, "initGlobalJobReceiver: done");
}

void MainWindow::initRunnerThread(bool simulation)
{
    KLOG_DEBUG(logger, "initRunnerThread: start");
    runnerQThread = new QThread;
    runnerQThread->setObjectName(QStringLiteral("Runner"));
    runner = new QRunnerThread(simulation);
    // Only connected here: runLoop() begins when runnerQThread emits started. Because the runner
    // is moved to that thread below, the loop runs there and leaves the GUI thread free. Qt
    // decides how to deliver when the signal is emitted, so connecting before the move is fine.
    connect(runnerQThread, &QThread::started, runner, &QRunnerThread::runLoop);
    connect(runnerQThread, &QThread::finished, runnerQThread, &QObject::deleteLater);
    connect(runnerQThread, &QThread::finished, this, &MainWindow::onRunnerThreadFinished);
    // The runner lives in another thread than the window, so its status arrives as a queued call
    // and the labels are touched in the GUI thread alone.
    connect(runner, &QRunnerThread::statusChanged, this, &MainWindow::onRunnerThreadStatusChanged);
    runner->moveToThread(runnerQThread);
    JobService::instance();
    // Scripting and MCP calls reach EDIABAS through this runner.
    EdiabasGateway::setRunner(runner);
    // The callback captures this, so the factories must not outlive the window. The destructor
    // gives them to the shutdown sequence while both still exist.
    m_viewFactories
        = std::make_unique<ViewFactories>(m_windowHost, [this](const CJob& job, const JobKey& key) {
              return createPlotWindow(job, {}, key);
          });
    m_viewFactories->install(JobViews::instance());
    KLOG_DEBUG(logger, "initRunnerThread: done");
}

void MainWindow::fitToScreenOnFirstStart()
{
    // A saved geometry is restored once the window is shown (restoreWindowState).
    if (!AppSettings::instance()
             ->value(QString::fromLatin1(WindowSettings::kGroup),
                     windowsKey(WindowSettings::kGeometryKey))
             .toByteArray()
             .isEmpty())
        return;
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    // availableGeometry() leaves out areas such as the task bar. The position is set as well as
    // the size, because that area need not begin at 0,0, for example on a second screen. An empty
    // frame keeps the size from the form.
    const QRect frame = WindowPlacement::firstStartFrame(screen->availableGeometry());
    if (frame.isEmpty())
        return;
    resize(frame.size());
    move(frame.topLeft());
}

void MainWindow::showJobCount()
{
    // The destructor resets ui, so a signal that arrives during teardown finds no label to write
    // to.
    if (!ui)
        return;
    ui->lblJobsStatus->setText(QStringLiteral("%1 jobs").arg(jobQueue ? jobQueue->count() : 0));
}

void MainWindow::showRunState()
{
    if (!ui)
        return;
    // A lent session runs no jobs, whatever the queue holds.
    if (m_runnerLent)
        ui->lblRunStatus->setText(tr("EDIABAS in use by another tool."));
    else if (jobQueue && jobQueue->count() > 0)
        ui->lblRunStatus->setText(tr("Running."));
    else
        ui->lblRunStatus->setText(tr("Paused."));
}

void MainWindow::onRunnerThreadStatusChanged(QRunnerThread::Status status)
{
    KLOG_DEBUG(logger, "onRunnerStatusChanged:%d", static_cast<int>(status));
    // Any status other than Lent clears the flag, and the label then follows the number of queued
    // jobs again. With 5 jobs in the queue, the text goes from "in use by another tool" back to
    // "Running."
    m_runnerLent = status == QRunnerThread::Status::Lent;
    showRunState();
}

void MainWindow::onRunnerThreadFinished()
{
    KLOG_DEBUG(logger, "runnerThreadFinished");
}

void MainWindow::onRunnerThreadTerminated()
{
    KLOG_DEBUG(logger, "runnerThreadTerminated");
}

void MainWindow::onJobQueueStatusChanged(int)
{
    // Both labels depend on the queue's count, so they are refreshed together on each event,
    // whatever its kind.
    showJobCount();
    showRunState();
}

void MainWindow::onPlotWidgetStatusChanged(int dummystatus, CJob job, QString result)
{
    // Passes the plot's signal on unchanged, so that receivers can connect to the main window and
    // need not know each plot.
    emit plotWidgetStatusChanged(dummystatus, job, result);
}

void MainWindow::applyMdiAreaBackground(bool fromTheme)
{
    if (!mdiArea)
        return;
    // Without fromTheme an empty optional is passed, and colourFor() has to settle on a colour
    // with no theme to go by.
    const QColor colour = MdiBackground::colourFor(fromTheme ? qt_themes::getTheme(QString())
                                                             : std::optional<qt_themes::Theme>());
    // Cleared first, since a background rule in the area's own style sheet could take precedence
    // over the brush set next.
    mdiArea->setStyleSheet(QString());
    mdiArea->setBackground(QBrush(colour));
}

void MainWindow::applyMdiAreaBackgroundFromSettings()
{
    // A missing key counts as false, so the theme's colour is used only when the settings ask for
    // it.
    applyMdiAreaBackground(AppSettings::instance()
                               ->value(QString::fromLatin1(LookSettings::kGroup),
                                       QString::fromLatin1(LookSettings::kMdiAreaThemeBgKey), false)
                               .toBool());
}

void MainWindow::repolishSubWindows()
{
    if (!mdiArea)
        return;
    // Taking the style off and applying it again makes each window pick up a changed sheet or
    // palette; otherwise windows already open could keep parts of their earlier look. Windows that
    // the host keeps outside the MDI area are not in this list.
    for (QMdiSubWindow* window : mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (QStyle* style = window->style()) {
            style->unpolish(window);
            style->polish(window);
            window->update();
        }
    }
}

void MainWindow::restoreWindowState()
{
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(WindowSettings::kGroup);
    const QByteArray geometry
        = settings->value(group, windowsKey(WindowSettings::kGeometryKey)).toByteArray();
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
        // Saved on a larger screen, or while the window had grown, it could lie out of reach.
        ScreenFit::keepOnScreen(this);
    }
    // Follows the geometry, so tool bars and docks are laid out in the final window size. The
    // version must be the one closeEvent() saved with: restoreState() refuses a state with another
    // number and leaves the layout as it is.
    const QByteArray state
        = settings->value(group, windowsKey(WindowSettings::kWindowStateKey)).toByteArray();
    if (!state.isEmpty())
        restoreState(state, WindowSettings::kWindowStateVersion);
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Geometry, state and the last plot window are saved before closeAllSubWindows(), while the
    // sub-windows still exist. Saving after that would record an emptied area.
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(WindowSettings::kGroup);
    settings->setValue(group, windowsKey(WindowSettings::kGeometryKey), saveGeometry());
    settings->setValue(group, windowsKey(WindowSettings::kWindowStateKey),
                       saveState(WindowSettings::kWindowStateVersion));
    settings->setValue(group, windowsKey(WindowSettings::kMdiGeometryKey), mdiArea->saveGeometry());
    saveLastPlotWindow();
    mdiArea->closeAllSubWindows();
    // Accepted whatever the sub-windows answered, so one that refuses to close does not keep the
    // main window open.
    e->accept();
}

MainWindow::~MainWindow()
{
    KLOG_DEBUG(logger, "> ~MainWindow");
    // The source manager and the launchers go first, while the queue, the runner and the window
    // host that they may still use are alive.
    m_adxSourceManager.reset();
    m_toolLaunchers.reset();
    ShutdownSequence::Workers workers;
    workers.window = this;
    workers.windowHost = m_windowHost;
    // get() lends the factories for the run and leaves ownership here; the member frees them after
    // this body has ended.
    workers.viewFactories = m_viewFactories.get();
    workers.jobQueue = jobQueue;
    workers.globalJobReceiver = m_globalJobReceiver;
    workers.receiverThread = receiverThread;
    workers.runner = runner;
    workers.runnerThread = runnerQThread;
    workers.databaseWatcher = databaseWatcher;
    workers.databaseWorker = m_databaseWorker;
    workers.loggingService = m_loggingService;
    workers.webSocketServer = m_webSocketServer;
    workers.mcpServer = m_mcpServer;
    ShutdownSequence(std::move(workers), logger).run();
    // The workers must not be used after the run. With the pointers cleared, a slot that is still
    // called meets a null test, as in showJobCount(), and not an object that is gone.
    m_mcpServer = nullptr;
    // Gone, or left to process exit.
    m_webSocketServer = nullptr;
    m_databaseWorker = nullptr;
    m_ecuJobListWindow = nullptr;
    jobQueue = nullptr;
    m_globalJobReceiver = nullptr;
    runner = nullptr;

    // Released after the run, so signals delivered during shutdown still find their labels; later
    // ones stop at the null tests for ui.
    ui.reset();
    KLOG_DEBUG(logger, "< ~MainWindow");
}
