/*
 * Brings the background services of the main window up from their settings and lets the settings
 * dialog start and stop them later. The phone link server lives on its own thread and gets its
 * start and stop as queued calls, the database writer loop runs on the global pool behind one
 * future watcher, and the MCP server is replaced or deleted in place. finishInit needs the runner
 * and its thread to exist: it starts that thread, then builds the ADX source on the runner and
 * connects the runner to the phone link. The ADX menu and the log sender share one log recorder,
 * reached through setAdxLogRecording and isAdxLogRecording.
 */
#include "app/mainwindow.h"

// The background services the main window starts and stops: the phone link, the day-database
// writer, the MCP server and the ADX source.

#include "adx/adxinterfaceline.h"
#include "adx/adxlibrary.h"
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
#include "diagnostics/ui/logsender.h"
#include "ediabas/serialsettings.h"
#include "elm/elmbridgeservice.h"
#include "inpaengine/src/runtime/inpa_frame.h"
#include "jobdb/databaseworker.h"
#include "jobdb/jobdata.h"
#include "jobdb/jobdbsettings.h"
#include "jobdb/ui/jobstoringoffnotice.h"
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
#include "shell/serviceports.h"
#include "shell/stylesheetfiles.h"
#include "shell/ui/fontselectiondialog.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/mdicolumnplacement.h"
#include "shell/ui/mdiwindowhost.h"
#include "shell/ui/themeselectiondialog.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "shell/ui/windowhostchoice.h"
#include "shell/windowplacement.h"
#include "shell/windowsettings.h"
#include "ui_mainwindow.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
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
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtConcurrent>

// Makes the server even when the setting has it disabled, so that a later startWebSocketServer
// from the settings dialog finds an object to start.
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
    bool portValid = false;
    quint16 port = ServicePorts::fromSetting(
        setting(PhoneLinkSettings::kPortKey, PhoneLinkSettings::kDefaultPort),
        PhoneLinkSettings::kDefaultPort, &portValid);
    if (!portValid)
        KLOG_WARN(logger, "websocket/port is no port number; using %d",
                  PhoneLinkSettings::kDefaultPort);
    const bool answerScans = setting(PhoneLinkSettings::kAnswerPhoneScansKey,
                                     PhoneLinkSettings::kDefaultAnswerPhoneScans)
                                 .toBool();
    QString bindAddress = setting(PhoneLinkSettings::kBindAddressKey,
                                  QString::fromLatin1(PhoneLinkSettings::kDefaultBindAddress))
                              .toString();

    // The adjuster runs after the settings are read and so has the last word on bind address and
    // port, which it gets by reference. It has to come before the set-up is moved into the server.
    WebSocketServer::Setup setup;
    if (m_adjustWebSocket)
        m_adjustWebSocket(setup, bindAddress, port);
    m_webSocketServer = new WebSocketServer(std::move(setup));
    m_webSocketServer->moveToWorkerThread();
    WebSocketServer* server = m_webSocketServer;
    // The lambda runs on the server's thread after this method has returned, so it captures
    // copies. With the server as context object, Qt drops the call if the server is destroyed
    // first.
    QMetaObject::invokeMethod(
        server,
        [server, bindAddress, answerScans] {
            server->setBindAddress(bindAddress);
            server->setAnswerPhoneScans(answerScans);
        },
        Qt::QueuedConnection);
    // Posted after the call above. Qt delivers events of equal priority to one object in posting
    // order, so the bind address and the scan answer are set before start runs.
    if (enabled)
        startWebSocketServer(port);
    KLOG_DEBUG(logger, "initWebSocketServer: done");
}

// Returns before the server has acted on the call, so a caller can't take the return as a sign
// that the port is open.
void MainWindow::startWebSocketServer(quint16 port)
{
    if (WebSocketServer* server = m_webSocketServer)
        QMetaObject::invokeMethod(
            server, [server, port] { server->start(port); }, Qt::QueuedConnection);
}

// The server object stays after the stop, and a start queued afterwards reaches the same object in
// order.
void MainWindow::stopWebSocketServer()
{
    if (WebSocketServer* server = m_webSocketServer)
        QMetaObject::invokeMethod(
            server, [server] { server->stop(); }, Qt::QueuedConnection);
}

// Makes the worker and its watcher together, also when storing is disabled. startDatabaseWorker
// relies on this: it checks the worker for null and then uses the watcher unchecked.
void MainWindow::initDatabaseWorker()
{
    KLOG_DEBUG(logger, "initDatabaseWorker: start");
    const bool enabled
        = AppSettings::instance()
              ->value(QLatin1String(JobDbSettings::kServicesGroup),
                      QLatin1String(JobDbSettings::kEnabledKey), JobDbSettings::kDefaultEnabled)
              .toBool();
    m_databaseWorker = new DatabaseWorker;
    // Set before the loop is put on the pool, so the loop begins with the setting in place.
    m_databaseWorker->setEnabled(enabled);
    databaseWatcher = new QFutureWatcher<void>(this);
    // Finished while no writer loop runs, so shutdown's wait returns at once.
    databaseWatcher->setFuture(enabled ? m_databaseWorker->runOnPool()
                                       : QtFuture::makeReadyFuture());
    // Asked whether or not storing is enabled. The folder is captured by value because the notice
    // opens from the event loop, after this method has returned.
    if (m_databaseWorker->isLockedOut()) {
        const QString folder = QFileInfo(m_databaseWorker->databasePath()).absolutePath();
        // Once the window is up, so that the box stands over it.
        QTimer::singleShot(0, this, [this, folder] { showJobStoringOffNotice(this, folder); });
    }
    KLOG_DEBUG(logger, "initDatabaseWorker: done");
}

// Keeps both the worker and the watcher's future: the same worker can be started again, and the
// old loop can still be waited for through the watcher.
void MainWindow::stopDatabaseWorker()
{
    if (!m_databaseWorker)
        return;
    m_databaseWorker->setEnabled(false);
    m_databaseWorker->stop();
}

// Does nothing without a worker or while it isn't stopped. The watcher gets a new future only when
// a new loop is really begun; after a refused start it goes on following the loop that has yet to
// return.
void MainWindow::startDatabaseWorker()
{
    if (!m_databaseWorker || !m_databaseWorker->isStopped())
        return;
    m_databaseWorker->setEnabled(true);
    // Refused while the previous loop has not returned: no second loop then.
    if (m_databaseWorker->start())
        databaseWatcher->setFuture(m_databaseWorker->runOnPool());
}

// When disabled, no server object is made at all, unlike the phone link; startMcpServer creates
// one on demand.
void MainWindow::initMcpServer()
{
    AppSettings* settings = AppSettings::instance();
    const QString group = QLatin1String(McpSettings::kGroup);
    const bool enabled
        = settings
              ->value(group, QLatin1String(McpSettings::kEnabledKey), McpSettings::kDefaultEnabled)
              .toBool();
    if (!enabled) {
        KLOG_DEBUG(logger, "MCP server disabled in settings");
        return;
    }
    bool portValid = false;
    const quint16 port
        = ServicePorts::fromSetting(settings->value(group, QLatin1String(McpSettings::kHttpPortKey),
                                                    McpSettings::kDefaultHttpPort),
                                    McpSettings::kDefaultHttpPort, &portValid);
    if (!portValid)
        KLOG_WARN(logger, "mcp/httpPort is no port number; using %d",
                  McpSettings::kDefaultHttpPort);
    // The result can be ignored, as a failure is already logged and kept in m_mcpStartFailure.
    replaceMcpServer(port);
}

// Leaves one of two states: a started server with an empty failure text, or a null m_mcpServer
// with the reason in m_mcpStartFailure. The other methods depend on a failed server not being left
// behind.
bool MainWindow::replaceMcpServer(quint16 port)
{
    // The configuration holds the bearer token, so it is never logged here.
    QString tokenError;
    McpServerConfig config = McpServerConfig::fromSettings(
        *AppSettings::instance(), *CredentialStore::instance(), &tokenError);
    // The old server goes before the new one starts, so the two can't compete for the same port.
    // It is gone even if the token error below then prevents a new start.
    delete m_mcpServer;
    m_mcpServer = nullptr;
    if (!tokenError.isEmpty()) {
        // Serving without the token the user set would let any local program in.
        m_mcpStartFailure
            = QStringLiteral("its bearer token could not be read (%1)").arg(tokenError);
        KLOG_WARN(logger, "MCP server not started: %S", m_mcpStartFailure);
        return false;
    }
    // The caller's request overrides what the settings hold: the settings dialog may start the
    // server on a port other than the stored one, or while the stored switch is off.
    config.enabled = true;
    config.httpPort = port;
    m_mcpServer = new McpServer(std::move(config));
    if (m_mcpServer->start()) {
        m_mcpStartFailure.clear();
        KLOG_INFO(logger, "MCP server listening at %S", m_mcpServer->url());
        return true;
    }
    // The error text is copied out before the server that holds it is deleted.
    m_mcpStartFailure = m_mcpServer->errorString();
    KLOG_WARN(logger, "MCP server failed to start: %S", m_mcpStartFailure);
    delete m_mcpServer;
    m_mcpServer = nullptr;
    return false;
}

// A running server keeps its port: with one on 8000, a call with 8001 changes nothing until
// stopMcpServer has been called. A server that exists but no longer runs is replaced.
void MainWindow::startMcpServer(quint16 port)
{
    if (m_mcpServer && m_mcpServer->isRunning())
        return;
    replaceMcpServer(port);
}

// The pointer is nulled so that a second stop does nothing and the next start builds a new server.
// The failure text needs no clearing, since a server is kept only after a start that emptied it.
void MainWindow::stopMcpServer()
{
    if (!m_mcpServer)
        return;
    m_mcpServer->stop();
    delete m_mcpServer;
    m_mcpServer = nullptr;
    KLOG_INFO(logger, "MCP server stopped");
}

// Runs after the runner, its thread and the phone link server have been set up; runnerQThread is
// used without a null check.
void MainWindow::finishInit()
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    fitToScreenOnFirstStart();
    runnerQThread->start(QThread::InheritPriority);
    showJobCount();
    showRunState();
    ui->actionExternal_source->setVisible(true);
    ui->actionSerial_Port_2->setVisible(true);
    initAdxSource();
    if (m_webSocketServer && runner) {
        m_webSocketServer->setRunnerThread(runner);
        // One-shot jobs of phones and pages come back to the server's thread.
        connect(runner, &QRunnerThread::oneShotFinished, m_webSocketServer,
                &WebSocketServer::onOneShotFinished, Qt::QueuedConnection);
    }
}

// Creates the recorder on the first call, whichever way the switch goes, and keeps it for later
// recordings.
void MainWindow::setAdxLogRecording(bool on)
{
    if (!m_adxLogRecording)
        m_adxLogRecording = std::make_unique<AdxLogRecording>(statusBar(), this);
    m_adxLogRecording->setRecording(on);
}

// Before first use there is no recorder, which counts as not recording; asking doesn't create one.
bool MainWindow::isAdxLogRecording() const
{
    return m_adxLogRecording && m_adxLogRecording->isRecording();
}

// The sender is made once and reused. Its hooks go through this window's methods instead of
// holding the recorder, which may not exist yet when the sender is made.
void MainWindow::sendLogs()
{
    if (!m_logSender) {
        LogSender::Recording recording;
        recording.isRecording = [this] { return isAdxLogRecording(); };
        recording.stop = [this] { setAdxLogRecording(false); };
        m_logSender = new LogSender(this, std::move(recording), this);
    }
    m_logSender->send();
}

// The order matters: the expressions are loaded and the hook is set before the source starts, so
// the first job it handles already finds both.
void MainWindow::initAdxSource()
{
    KLOG_DEBUG(logger, "initAdxSource: start");
    // Shared with the source thread's hook, which may outlive this window at a stuck shutdown.
    auto expressions = std::make_shared<CustomExpressionsEditor>();
    expressions->loadConfig();
    m_adxSourceManager = std::make_unique<AdxSourceManager>();
    AdxInterfaceLine::install(m_adxSourceManager->source(), runner);
    // Captures the shared expressions and not the window, because the hook runs on the source's
    // thread. It works on the job passed by reference.
    m_adxSourceManager->jobHook = [expressions](CJob& job) { expressions->evaluate(job); };
    m_adxSourceManager->start();
    auto* adxMenu = new AdxMenu(this, this);
    AdxMenu::Hooks hooks;
    hooks.isRecording = [this] { return isAdxLogRecording(); };
    hooks.recordingPath
        = [this] { return m_adxLogRecording ? m_adxLogRecording->filePath() : QString(); };
    hooks.setRecording = [this](bool on) { setAdxLogRecording(on); };
    hooks.sendLogs = [this] { sendLogs(); };
    // The hooks are in place before the filler is installed, since installing it enables the ADX
    // menu and each opening then calls fill.
    adxMenu->setHooks(std::move(hooks));
    setAdxMenuFiller([adxMenu](QMenu* menu) { adxMenu->fill(menu); });
    KLOG_DEBUG(logger, "initAdxSource: done");
}
