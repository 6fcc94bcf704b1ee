#pragma once

#include "jobs/cjob.h"
#include "jobs/qrunnerthread.h"
#include "jobs/serialportsettings.h"
#include "shell/appearancehost.h"

#include <QFutureWatcher>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

#include <functional>
#include <memory>

class EcuJobListWindow;
class GlobalJobReceiver;
class JobQueue;
class MdiArea;
class QCloseEvent;
class QMenu;
class QThread;
class QToolButton;
class ViewFactories;
class WebSocketServer;
class WindowHost;

namespace Ui {
class MainWindow;
}

// The program's one top-level window: brings the long-lived workers up in a fixed order, owns
// them and has ShutdownSequence stop them again. It wires subsystems together and does no work
// of its own. GUI thread.
class MainWindow : public QMainWindow, public AppearanceHost
{
    Q_OBJECT
public:
    explicit MainWindow(const QStringList& arguments, QWidget* parent = nullptr);
    ~MainWindow() override;

    QRunnerThread* runnerThread() const { return runner; }
    GlobalJobReceiver* globalJobReceiver() const { return m_globalJobReceiver; }
    // Lives on its own thread: reach it by queued calls only.
    WebSocketServer* webSocketServer() const { return m_webSocketServer; }
    WindowHost* windowHost() const { return m_windowHost; }
    MdiArea* documentsArea() const { return mdiArea; }
    EcuJobListWindow* ecuJobListWindow() const { return m_ecuJobListWindow; }
    // The ECU last selected in the ECU job list; empty before any selection.
    QString currentEcu() const { return m_currentEcu; }

    void applyMdiAreaBackground(bool fromTheme) override;
    void applyMdiAreaBackgroundFromSettings();
    void repolishSubWindows() override;
    // The geometry and dock state saved when the window last closed.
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
    // A new tool button without text showing the SVG at size x size; the caller owns it.
    QToolButton* createSvgButton(QString svgPath, int size);
    QToolButton* createSvgButton(QString svgPath);

protected:
    void closeEvent(QCloseEvent* e) override;

private slots:
    void onRunnerThreadStatusChanged(QRunnerThread::Status status);
    void onRunnerThreadFinished();
    void onRunnerThreadTerminated();
    void onJobQueueStatusChanged(int);
    void onPlotWidgetStatusChanged(int dummystatus, CJob job, QString result);
    void onClosed(QCloseEvent* e);
    void fillAdxMenu();
    void updateWindowMenu();

private:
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
    void finishInit();

    void setupAdxMenu();
    void addDescriptionTranslationsAction();
    void setupToolBar();
    void initEcuJobList();
    void initToolActions();
    // Hosts a tool window as a document deleted with its frame; the caller shows and activates
    // it. Null (and the widget deleted) when the host gives no handle.
    QWidget* openInHost(QWidget* widget, Qt::WindowFlags flags);
    // Hosts a new tool window, shows and activates it.
    void showTool(QWidget* tool);
    void fitToScreenOnFirstStart();
    void showJobCount();
    void showRunState();

    std::unique_ptr<Ui::MainWindow> ui;
    log4cplus::Logger logger;
    qint64 startTimeMs = 0;
    SerialPortSettings serialSettings;
    JobQueue* jobQueue = nullptr;
    MdiArea* mdiArea = nullptr;
    WindowHost* m_windowHost = nullptr;
    std::unique_ptr<ViewFactories> m_viewFactories;
    QMenu* windowMenu = nullptr;
    QMenu* m_adxMenu = nullptr;
    std::function<void(QMenu*)> m_adxMenuFiller;
    EcuJobListWindow* m_ecuJobListWindow = nullptr; // its frame belongs to the window host
    QString m_currentEcu;
    GlobalJobReceiver* m_globalJobReceiver = nullptr;
    QPointer<QThread> receiverThread; // deletes itself once finished
    QRunnerThread* runner = nullptr;
    bool m_runnerLent = false;
    // Guarded: the thread deletes itself once it has finished.
    QPointer<QThread> runnerQThread;
    WebSocketServer* m_webSocketServer = nullptr;
    QFutureWatcher<void>* databaseWatcher = nullptr;
    QString baseStyleName = QStringLiteral("fusion");
};
