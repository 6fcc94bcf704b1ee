#pragma once

#include "jobs/cjob.h"
#include "jobs/qrunnerthread.h"
#include "jobs/serialportsettings.h"
#include "phonelink/websocketserver.h"
#include "plots/ui/plotwindowhost.h"
#include "shell/appearancehost.h"
#include "shell/ui/toolhost.h"
#include "shell/ui/toolhosting.h"

#include <QFutureWatcher>
#include <QHash>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

#include <functional>
#include <memory>

class AdxLogRecording;
class AdxSourceManager;
class LogSender;
class DatabaseWorker;
class EcuJobListWindow;
class GlobalJobReceiver;
class JobQueue;
class LoggingService;
class McpServer;
class MdiArea;
class PlotWindow;
class QCloseEvent;
class QMenu;
class QThread;
class QToolButton;
class ToolLaunchers;
class ViewFactories;
class WindowHost;

namespace Ui {
class MainWindow;
}

// The program's one top-level window: brings the long-lived workers up in a fixed order, owns
// them and has ShutdownSequence stop them again. It wires subsystems together and does no work
// of its own. GUI thread.
class MainWindow : public QMainWindow, public AppearanceHost, public ToolHost, public PlotWindowHost
{
    Q_OBJECT
public:
    explicit MainWindow(const QStringList& arguments, QWidget* parent = nullptr);
    // Adjusts the phone link server's setup, and the bind address and port the settings give it,
    // before the server is made and started; tests of the whole window keep it on loopback and
    // free ports this way.
    using WebSocketStartAdjust
        = std::function<void(WebSocketServer::Setup&, QString& bindAddress, quint16& port)>;
    MainWindow(const QStringList& arguments, WebSocketStartAdjust adjustWebSocket,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    QWidget* hostWidget() override { return this; }
    QMdiSubWindow* openInHost(QWidget* widget, Qt::WindowFlags flags, bool dockToggle) override;
    // Serves the tools and the plot windows alike.
    QMdiSubWindow* addSubWindow(QWidget* widget) override;
    // Styled, given this window as its host, hosted at 800 x 400 and recorded under the job
    // name; the caller shows it.
    PlotWindow* createPlotWindow(const CJob& job, Qt::WindowFlags flags,
                                 const JobKey& key) override;
    // The plot window last made for the job name, while it exists.
    PlotWindow* plotWindowFor(const QString& jobName) const;
    QSize hostSize() const override;
    // A logging window fixed to the job.
    QWidget* openLoggingWindow(const CJob& job) override;
    WindowHandle* addToolWindow(QWidget* widget, const QString& id, const QString& title) override;
    QRunnerThread* runnerThread() const override { return runner; }
    GlobalJobReceiver* globalJobReceiver() const override { return m_globalJobReceiver; }
    QString currentEcu() const override { return m_currentEcu; }
    QString mainStyleSheet() const override { return styleSheet(); }
    void showEcuJobs(const QString& ecu) override;
    McpServer* mcpServer() const override { return m_mcpServer; }
    // The settings dialog's MCP requests. A start while a server runs does nothing; otherwise
    // a new server on the port replaces the old one and is dropped again when it cannot start.
    void startMcpServer(quint16 port) override;
    void stopMcpServer() override;
    QString mcpStartFailure() const override { return m_mcpStartFailure; }

    ToolLaunchers& toolLaunchers() const { return *m_toolLaunchers; }
    // A new logging window, opened and hosted as the Data Logger action opens it.
    QWidget* openLoggingWindow();
    // The settings dialog's Apply: it closes and is forgotten. A plain method, as a slot of this
    // name would be taken for a by-name connection of the form.
    void on_settings_applied();
    // Lives on its own thread: reach it by queued calls only.
    WebSocketServer* webSocketServer() const override { return m_webSocketServer; }
    // Queued calls of the server's start and stop on its thread; nothing without a server.
    void startWebSocketServer(quint16 port) override;
    void stopWebSocketServer() override;
    LoggingService* loggingService() const override { return m_loggingService; }
    WindowHost* windowHost() const { return m_windowHost; }
    MdiArea* documentsArea() const { return mdiArea; }
    EcuJobListWindow* ecuJobListWindow() const { return m_ecuJobListWindow; }
    // Installed into the process-wide job views while the runner thread exists.
    ViewFactories* viewFactories() const { return m_viewFactories.get(); }
    // Stores finished runs in the day database; the settings dialog shows its state.
    DatabaseWorker* databaseWorker() const override { return m_databaseWorker; }

    // Fusion, the dark palette and the dark style sheet in the application font; then the
    // documents area's background from the settings and every sub-window re-polished.
    void applyDarkLook();
    void applyMdiAreaBackground(bool fromTheme) override;
    void applyMdiAreaBackgroundFromSettings();
    void repolishSubWindows() override;
    // The geometry (kept inside the screen) and dock state saved when the window last closed.
    void restoreWindowState();
    // The ADX menu stays disabled until its filler is installed; the filler then fills the menu
    // each time it is about to show.
    void setAdxMenuFiller(std::function<void(QMenu*)> filler);

signals:
    void jobFinished(CJob job, int result);
    void plotWidgetStatusChanged(int dummystatus, CJob job, QString result);
    void ecuDetected(QString ecu);
    void closed(QCloseEvent* e);

public slots:
    void ecuSelected(QString ecu);
    // Applies the style sheet of the Themes menu entry that sent it.
    void onThemeSelected();
    // Stores and applies the chosen font, with the dark look, when the dialog is accepted.
    void showFontDialog();
    void showThemeDialog();
    // EDIABAS could not start because the port is taken; a box without parent.
    void showConnFailedDialog();
    // A new tool button without text showing the SVG at size x size; the caller owns it.
    QToolButton* createSvgButton(QString svgPath, int size);
    QToolButton* createSvgButton(QString svgPath);
    // The settings dialog's database requests.
    void stopDatabaseWorker() override;
    // Only a stopped worker is started; its new writer loop runs on the global pool.
    void startDatabaseWorker() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private slots:
    void onRunnerThreadStatusChanged(QRunnerThread::Status status);
    void onRunnerThreadFinished();
    void onRunnerThreadTerminated();
    void onJobQueueStatusChanged(int);
    void onPlotWidgetStatusChanged(int dummystatus, CJob job, QString result);
    void fillAdxMenu();
    void setAdxLogRecording(bool on);
    void sendLogs();
    void updateWindowMenu();

private:
    bool isAdxLogRecording() const;
    void initBasicSetup(const QStringList& arguments);
    void initMetaTypes();
    void initSettings();
    void maybeAutoDetectPortOnFirstRun();
    void initCoreServices();
    void initMainUI();
    void initGlobalJobReceiver();
    void initRunnerThread(bool simulation);
    void initWebSocketServer();
    void initDatabaseWorker();
    void initMcpServer();
    // The server of the "mcp" settings on the port, running, or none; true when it runs.
    bool replaceMcpServer(quint16 port);
    void finishInit();
    void initAdxSource();

    void setupThemesMenu();
    void setupAdxMenu();
    void addDescriptionTranslationsAction();
    void setupToolBar();
    void initEcuJobList();
    void initToolLaunchers();
    void fitToScreenOnFirstStart();
    void showJobCount();
    // The job and geometry of the plot window attached last, into the "windows" group.
    void saveLastPlotWindow();
    void showRunState();

    std::unique_ptr<Ui::MainWindow> ui;
    // Deleted first at shutdown: its thread holds the runner's session while any ADX job runs.
    std::unique_ptr<AdxSourceManager> m_adxSourceManager;
    log4cplus::Logger logger;
    qint64 startTimeMs = 0;
    SerialPortSettings serialSettings;
    JobQueue* jobQueue = nullptr;
    MdiArea* mdiArea = nullptr;
    WindowHost* m_windowHost = nullptr;
    ToolHosting m_hosting{ nullptr };
    // Goes first at shutdown, so no launcher step runs into a window that is being taken down.
    std::unique_ptr<ToolLaunchers> m_toolLaunchers;
    QAction* m_descriptionTranslations = nullptr;
    std::unique_ptr<ViewFactories> m_viewFactories;
    QMenu* windowMenu = nullptr;
    QMenu* m_adxMenu = nullptr;
    std::function<void(QMenu*)> m_adxMenuFiller;
    // Made on first use; going with the members, after the destructor body, it ends a running
    // recording.
    std::unique_ptr<AdxLogRecording> m_adxLogRecording;
    LogSender* m_logSender = nullptr;
    EcuJobListWindow* m_ecuJobListWindow = nullptr; // its frame belongs to the window host
    QString m_currentEcu;
    QHash<QString, QPointer<QWidget>> m_plotWindows; // plot windows by job name
    GlobalJobReceiver* m_globalJobReceiver = nullptr;
    QPointer<QThread> receiverThread; // deletes itself once finished
    QRunnerThread* runner = nullptr;
    bool m_runnerLent = false;
    // Guarded: the thread deletes itself once it has finished.
    QPointer<QThread> runnerQThread;
    WebSocketServer* m_webSocketServer = nullptr;
    WebSocketStartAdjust m_adjustWebSocket;
    QFutureWatcher<void>* databaseWatcher = nullptr;
    DatabaseWorker* m_databaseWorker = nullptr; // deleted by the shutdown sequence
    LoggingService* m_loggingService = nullptr; // lives to the process exit
    McpServer* m_mcpServer = nullptr; // owned; deleted by the shutdown sequence
    QString m_mcpStartFailure; // why the last start failed; empty after a start
    QString baseStyleName = QStringLiteral("fusion");
};
