#include "app/mainwindow.h"

#include "ui_mainwindow.h"

#include "app/appstartup.h"
#include "app/firstrunportdetection.h"
#include "diagnostics/logformat.h"
#include "elm/elmbridgeservice.h"
#include "jobs/builtindatatables.h"
#include "jobs/ediabasgateway.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"
#include "jobs/kovraglobaldata.h"
#include "jobs/qrunnerthread.h"
#include "jobs/runnersettings.h"
#include "jobservices/jobservice.h"
#include "jobservices/jobviews.h"
#include "jobservices/ui/ecujoblistwindow.h"
#include "jobservices/ui/jobresultsview.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/websocketserver.h"
#include "shell/appsettings.h"
#include "shell/looksettings.h"
#include "shell/mdiarea.h"
#include "shell/qtthemes.h"
#include "shell/windowhandle.h"
#include "shell/windowhost.h"
#include "shell/windowhostchoice.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QtConcurrent>

namespace {

constexpr char kWindowsGroup[] = "windows";
constexpr int kRunnerBudgetMs = 2000;
constexpr int kRunnerPollMs = 100;
constexpr int kWebSocketStopMs = 5000;

QString windowsKey(const char* key)
{
    return QString::fromLatin1(key);
}

} // namespace

MainWindow::MainWindow(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
{
    serialSettings.parity = QSerialPort::EvenParity;
    initBasicSetup(arguments);
    initMetaTypes();
    initSettings();
    initCoreServices();
    initMainUI();
    initGlobalJobReceiver();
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
    logger = log4cplus::Logger::getInstance("main");
    KLOG_DEBUG(logger, "initBasicSetup: start");
    ui->setupUi(this);
    startTimeMs = QDateTime::currentMSecsSinceEpoch();
    KovraGlobalData::instance()->startTime = startTimeMs;
    KLOG_DEBUG(logger, "initBasicSetup: done");
}

void MainWindow::initMetaTypes()
{
    KLOG_DEBUG(logger, "initMetaTypes: start");
    registerJobMetaTypes();
    KLOG_DEBUG(logger, "initMetaTypes: done");
}

void MainWindow::initSettings()
{
    KLOG_DEBUG(logger, "initSettings: start");
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(RunnerSettings::kSerialGroup);
    if (!settings->contains(group, QString::fromLatin1(RunnerSettings::kPortKey))) {
        settings->setValue(group, QString::fromLatin1(RunnerSettings::kPortKey),
                           QStringLiteral("COM1"));
        settings->setValue(group, QString::fromLatin1(RunnerSettings::kPauseBeforeKey), 0);
        settings->setValue(group, QString::fromLatin1(RunnerSettings::kPauseReadKey), 0);
        settings->setValue(group, QString::fromLatin1(RunnerSettings::kPauseAfterKey), 20);
        settings->setValue(group, QString::fromLatin1(RunnerSettings::kSyncWriteKey), 1);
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
    // The host replaces the central widget, which would delete the status labels with it;
    // they move to the status bar instead.
    if (QWidget* labels = takeCentralWidget())
        statusBar()->addWidget(labels);

    mdiArea = new MdiArea(this);
    const WindowHostChoice choice = WindowHostChoice::fromSettings(*AppSettings::instance());
    if (choice.docking)
        KLOG_INFO(logger, "initMainUI: window mode ads, tools %s",
                  choice.toolsFloating ? "floating" : "docked");
    else if (choice.unknownMode)
        KLOG_WARN(logger, "initMainUI: unknown [ui] windowMode '%S', using mdi", choice.mode);
    m_windowHost = choice.createHost(this, mdiArea);

    windowMenu = new QMenu(tr("&Window"), this);
    menuBar()->insertMenu(ui->menuAbout->menuAction(), windowMenu);

    initEcuJobList();

    connect(jobQueue, &JobQueue::statusChanged, this,
            [this](JobQueue::Event event, const CJob&) { onJobQueueStatusChanged(event); });
    KLOG_DEBUG(logger, "initMainUI: done");
}

void MainWindow::initEcuJobList()
{
    m_ecuJobListWindow = new EcuJobListWindow(*this, this);
    WindowOptions options;
    options.id = QStringLiteral("tool.ecujobs");
    options.title = m_ecuJobListWindow->windowTitle();
    options.placement = WindowOptions::Dock;
    options.floatable = true;
    options.closable = false;
    options.dockArea = WindowOptions::Left;
    options.forceDocked = true;
    options.dockToggle = false;
    if (WindowHandle* handle = m_windowHost->openWindow(m_ecuJobListWindow, options))
        handle->activate();

    connect(m_ecuJobListWindow, &EcuJobListWindow::ecuSelected, this, &MainWindow::ecuSelected);
    connect(this, &MainWindow::ecuDetected, m_ecuJobListWindow, &EcuJobListWindow::selectEcu);
}

void MainWindow::ecuSelected(QString ecu)
{
    m_currentEcu = ecu;
}

QWidget* MainWindow::createJobView(const CJob& job, const JobKey& key, JobViews::Kind kind)
{
    // Until the plot windows exist, both kinds show the job's latest results as a table.
    if (kind != JobViews::Graphs && kind != JobViews::LineStripUnified)
        return nullptr;
    auto* view = new JobResultsView(job, key);
    WindowOptions options;
    options.placement = WindowOptions::Document;
    options.size = QSize(640, 400);
    WindowHandle* handle = m_windowHost->openWindow(view, options);
    if (!handle) {
        delete view;
        return nullptr;
    }
    if (QWidget* frame = handle->frame())
        frame->setAttribute(Qt::WA_DeleteOnClose);
    view->show();
    handle->activate();
    return view;
}

void MainWindow::raiseJobView(QWidget* view)
{
    if (WindowHandle* handle = WindowHandle::forWidget(view))
        handle->activate();
}

void MainWindow::initGlobalJobReceiver()
{
    KLOG_DEBUG(logger, "initGlobalJobReceiver: start");
    m_globalJobReceiver = GlobalJobReceiver::instance();
    receiverThread = new QThread;
    receiverThread->setObjectName(QStringLiteral("GlobalJobReceiver"));
    connect(m_globalJobReceiver, &QObject::destroyed, receiverThread, &QThread::quit);
    connect(receiverThread, &QThread::finished, receiverThread, &QObject::deleteLater);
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
    connect(runnerQThread, &QThread::started, runner, &QRunnerThread::runLoop);
    connect(runnerQThread, &QThread::finished, runnerQThread, &QObject::deleteLater);
    connect(runnerQThread, &QThread::finished, this, &MainWindow::onRunnerThreadFinished);
    connect(runner, &QRunnerThread::statusChanged, this, &MainWindow::onRunnerThreadStatusChanged);
    runner->moveToThread(runnerQThread);
    JobService::instance();
    // Scripting and MCP calls reach EDIABAS through this runner.
    EdiabasGateway::setRunner(runner);
    JobViews::instance()->setViewFactories(
        [this](const CJob& job, JobViews::Kind kind, const JobKey& key) {
            return createJobView(job, key, kind);
        },
        [this](QWidget* view) { raiseJobView(view); });
    KLOG_DEBUG(logger, "initRunnerThread: done");
}

void MainWindow::initWebSocketServer()
{
    KLOG_DEBUG(logger, "initWebSocketServer: start");
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(PhoneLinkSettings::kServicesGroup);
    const auto setting = [&](const char* key, const QVariant& fallback) {
        return settings->value(group, QString::fromLatin1(key), fallback);
    };
    const bool enabled
        = setting(PhoneLinkSettings::kEnabledKey, PhoneLinkSettings::kDefaultEnabled).toBool();
    const auto port
        = quint16(setting(PhoneLinkSettings::kPortKey, PhoneLinkSettings::kDefaultPort).toInt());
    const bool answerScans = setting(PhoneLinkSettings::kAnswerPhoneScansKey,
                                     PhoneLinkSettings::kDefaultAnswerPhoneScans)
                                 .toBool();
    const QString bindAddress = setting(PhoneLinkSettings::kBindAddressKey,
                                        QString::fromLatin1(PhoneLinkSettings::kDefaultBindAddress))
                                    .toString();

    m_webSocketServer = new WebSocketServer;
    m_webSocketServer->moveToWorkerThread();
    WebSocketServer* server = m_webSocketServer;
    QMetaObject::invokeMethod(
        server,
        [server, bindAddress, answerScans] {
            server->setBindAddress(bindAddress);
            server->setAnswerPhoneScans(answerScans);
        },
        Qt::QueuedConnection);
    if (enabled)
        QMetaObject::invokeMethod(
            server, [server, port] { server->start(port); }, Qt::QueuedConnection);
    KLOG_DEBUG(logger, "initWebSocketServer: done");
}

void MainWindow::initDatabaseWorker()
{
    KLOG_DEBUG(logger, "initDatabaseWorker: start");
    // Starts out finished, so shutdown's wait returns at once while no writer loop runs.
    databaseWatcher = new QFutureWatcher<void>(this);
    databaseWatcher->setFuture(QtFuture::makeReadyFuture());
    KLOG_DEBUG(logger, "initDatabaseWorker: done");
}

void MainWindow::initMcpServer()
{
    const bool enabled = AppSettings::instance()
                             ->value(QStringLiteral("mcp"), QStringLiteral("enabled"), false)
                             .toBool();
    if (!enabled) {
        KLOG_DEBUG(logger, "MCP server disabled in settings");
        return;
    }
    // The server's settings hold its bearer token, so none of them are logged here.
    KLOG_WARN(logger, "MCP server is enabled in the settings but not part of this build");
}

void MainWindow::finishInit()
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    runnerQThread->start(QThread::InheritPriority);
    showJobCount();
    ui->actionExternal_source->setVisible(true);
    ui->actionSerial_Port_2->setVisible(true);
    if (m_webSocketServer && runner)
        m_webSocketServer->setRunnerThread(runner);
}

void MainWindow::showJobCount()
{
    if (!ui)
        return;
    ui->lblJobsStatus->setText(QStringLiteral("%1 jobs").arg(jobQueue ? jobQueue->count() : 0));
}

void MainWindow::onRunnerThreadStatusChanged(int status)
{
    KLOG_DEBUG(logger, "onRunnerStatusChanged:%d", status);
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
    showJobCount();
}

void MainWindow::onPlotWidgetStatusChanged(int dummystatus, CJob job, QString result)
{
    emit plotWidgetStatusChanged(dummystatus, job, result);
}

void MainWindow::onClosed(QCloseEvent*)
{
    if (mdiArea)
        mdiArea->closeActiveSubWindow();
}

void MainWindow::applyMdiAreaBackground(bool fromTheme)
{
    if (!mdiArea)
        return;
    QColor colour(QStringLiteral("#000000"));
    if (fromTheme) {
        if (const std::optional<qt_themes::Theme> theme = qt_themes::getTheme(QString())) {
            QColor picked;
            if (!theme->isDark()) {
                if (theme->crust.isValid())
                    picked = theme->crust;
                else if (theme->mantle.isValid())
                    picked = theme->mantle;
                else if (theme->base.isValid())
                    picked = theme->base.darker(115);
            } else if (theme->base.isValid()) {
                const QColor tint = theme->text.isValid() ? theme->text : QColor(Qt::white);
                picked.setRgbF(0.86f * theme->base.redF() + 0.14f * tint.redF(),
                               0.86f * theme->base.greenF() + 0.14f * tint.greenF(),
                               0.86f * theme->base.blueF() + 0.14f * tint.blueF(), 1.0f);
            }
            if (picked.isValid())
                colour = QColor(picked.name(QColor::HexRgb));
        }
    }
    mdiArea->setStyleSheet(QString());
    mdiArea->setBackground(QBrush(colour));
}

void MainWindow::applyMdiAreaBackgroundFromSettings()
{
    applyMdiAreaBackground(AppSettings::instance()
                               ->value(QString::fromLatin1(LookSettings::kGroup),
                                       QString::fromLatin1(LookSettings::kMdiAreaThemeBgKey), false)
                               .toBool());
}

void MainWindow::repolishSubWindows()
{
    if (!mdiArea)
        return;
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
    const QString group = QString::fromLatin1(kWindowsGroup);
    const QByteArray geometry = settings->value(group, windowsKey("geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = settings->value(group, windowsKey("windowState")).toByteArray();
    if (!state.isEmpty())
        restoreState(state, 2);
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(kWindowsGroup);
    settings->setValue(group, windowsKey("geometry"), saveGeometry());
    settings->setValue(group, windowsKey("windowState"), saveState(2));
    settings->setValue(group, windowsKey("MDIgeometry"), mdiArea->saveGeometry());
    mdiArea->closeAllSubWindows();
    e->accept();
}

void MainWindow::destroyHostedWindows()
{
    if (!m_windowHost)
        return;
    // Views release their job leases as they go, so they must go while the queue still exists.
    // No event loop runs any more: closed frames and the views that follow their frame are
    // deleted here, and frames that refused to close are deleted directly.
    m_windowHost->closeAllWindows();
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<WindowHandle*> handles = m_windowHost->windows();
    for (WindowHandle* handle : handles) {
        if (QWidget* frame = handle->frame())
            delete frame;
    }
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool MainWindow::waitForRunnerThread()
{
    if (!runnerQThread)
        return true;
    runnerQThread->exit(0);
    int budget = kRunnerBudgetMs;
    while (runnerQThread && !runnerQThread->isFinished()) {
        KLOG_DEBUG(logger, "waiting for runnerThread to finish");
        QThread::msleep(kRunnerPollMs);
        budget -= kRunnerPollMs;
        if (budget < 0)
            break;
    }
    return !runnerQThread || runnerQThread->isFinished();
}

MainWindow::~MainWindow()
{
    KLOG_DEBUG(logger, "> ~MainWindow");
    if (runner)
        runner->stop();

    // A server thread that does not end is left to the process exit with the server on it.
    if (m_webSocketServer)
        m_webSocketServer->stopAndEndThread(kWebSocketStopMs);
    m_webSocketServer = nullptr;

    // The process-wide views outlive this window; their factories must not call into it.
    JobViews::instance()->setViewFactories({}, {});
    destroyHostedWindows();
    m_ecuJobListWindow = nullptr;
    // Leases still held by widgets the base class deletes later must not reach the label.
    if (jobQueue)
        disconnect(jobQueue, nullptr, this, nullptr);

    if (m_globalJobReceiver)
        m_globalJobReceiver->disconnect();
    if (runner)
        runner->disconnect();
    QThread::msleep(500);

    if (receiverThread) {
        receiverThread->quit();
        receiverThread->wait();
    }

    const bool runnerFinished = waitForRunnerThread();
    ElmBridgeService::instance()->stop();

    if (runnerFinished) {
        JobQueue::destroy();
        JobScheduler::destroyInstance();
    } else {
        // Freeing what the runner still uses would crash it; the process is about to exit.
        KLOG_WARN(logger,
                  "runner thread did not finish in %d ms; leaving the runner, the job queue and "
                  "the data tables to process exit",
                  kRunnerBudgetMs);
    }
    jobQueue = nullptr;

    if (databaseWatcher) {
        KLOG_DEBUG(logger, "waiting for dbWorker to finish");
        databaseWatcher->waitForFinished();
        KLOG_DEBUG(logger, "dbWorker finished");
    }

    if (runnerFinished)
        destroyBuiltinDataTables();

    delete m_globalJobReceiver;
    m_globalJobReceiver = nullptr;
    // Script, MCP and phone threads may still be inside a gateway call onto the runner; the
    // gateway lets go of it and waits for them before the runner goes.
    if (runnerFinished && EdiabasGateway::setRunner(nullptr))
        delete runner;
    runner = nullptr;

    ui.reset();
    KLOG_DEBUG(logger, "< ~MainWindow");
}
