#pragma once

#include <QString>
#include <Qt>
#include <QtGlobal>

class CJob;
class DatabaseWorker;
class GlobalJobReceiver;
class JobKey;
class LoggingService;
class McpServer;
class PlotWindow;
class QMdiSubWindow;
class QRunnerThread;
class QWidget;
class WebSocketServer;
class WindowHandle;

// What a tool window may ask of the main window, which implements it. Tool windows take a
// ToolHost where they would take the main window, so none of them reaches into the program's top
// level. GUI thread.
class ToolHost
{
public:
    virtual ~ToolHost() = default;
    ToolHost(const ToolHost&) = delete;
    ToolHost& operator=(const ToolHost&) = delete;

    // The parent for the tool's dialogs and message boxes.
    virtual QWidget* hostWidget() = 0;

    // Hosts the widget as a document; neither shows nor activates it. Null for a null widget or
    // when the frame is not an MDI sub-window (the widget is hosted all the same).
    virtual QMdiSubWindow* openInHost(QWidget* widget, Qt::WindowFlags flags, bool dockToggle) = 0;
    // openInHost without flags and without the dock toggle.
    virtual QMdiSubWindow* addSubWindow(QWidget* widget) = 0;
    // Hosts the widget as a tool (a dock where the host docks) under a stable id such as
    // "tool.stats", and activates it. Null for a null widget.
    virtual WindowHandle* addToolWindow(QWidget* widget, const QString& id, const QString& title)
        = 0;

    // A plot window over a copy of the job under the key (the job's own for an empty key),
    // hosted as a sub-window and not yet shown. Null where the host makes no plot windows.
    virtual PlotWindow* createPlotWindow(const CJob& job, Qt::WindowFlags flags, const JobKey& key)
    {
        Q_UNUSED(job);
        Q_UNUSED(flags);
        Q_UNUSED(key);
        return nullptr;
    }

    // The ECU last selected in the ECU job list; empty before any selection.
    virtual QString currentEcu() const = 0;
    // Borrow EDIABAS from it with EdiabasSessionGuard; null while the program has no runner.
    virtual QRunnerThread* runnerThread() const = 0;
    virtual GlobalJobReceiver* globalJobReceiver() const = 0;
    virtual QString mainStyleSheet() const = 0;
    // Selects the ECU in the ECU job list, so the user sees its jobs.
    virtual void showEcuJobs(const QString& ecu) = 0;

    // The running MCP server, or null; the settings dialog shows it and asks for its start and
    // stop. A host without one starts nothing.
    virtual McpServer* mcpServer() const { return nullptr; }
    virtual void startMcpServer(quint16 port) { Q_UNUSED(port); }
    virtual void stopMcpServer() { }
    // Why the last start failed, word for word; empty once a start succeeded.
    virtual QString mcpStartFailure() const { return {}; }

    // The other background services the settings dialog shows; null where the host has none,
    // and then their start and stop requests do nothing. The WebSocket server lives on its own
    // thread: the requests reach it queued, and its listeningChanged signal tells the outcome.
    virtual WebSocketServer* webSocketServer() const { return nullptr; }
    virtual void startWebSocketServer(quint16 port) { Q_UNUSED(port); }
    virtual void stopWebSocketServer() { }
    virtual DatabaseWorker* databaseWorker() const { return nullptr; }
    virtual void startDatabaseWorker() { }
    virtual void stopDatabaseWorker() { }
    virtual LoggingService* loggingService() const { return nullptr; }

protected:
    ToolHost() = default;
};
