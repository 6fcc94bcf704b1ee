#pragma once

#include "scripting/mcpserverconfig.h"

#include <QObject>
#include <QString>

#include <memory>

class McpDispatcher;
class McpToolRegistry;
class McpTransport;
class McpWorkerPool;

// The MCP server the main window makes from the settings: the eighteen scripting tools, their
// dispatcher, the worker threads on which the tools that wait run, and, while it serves, one
// HTTP transport. Warnings go to Qt's warning channel and never show the token. Made, used and
// deleted on the GUI thread, whose event loop answers the requests and never waits for a tool.
class McpServer : public QObject
{
    Q_OBJECT

public:
    explicit McpServer(McpServerConfig config, QObject* parent = nullptr);
    // Stops a running transport, and the tool calls still running (a script is interrupted, an
    // EDIABAS wait given up), waiting for them a few seconds at most.
    ~McpServer() override;

    // True when serving afterwards; false at once for a configuration not enabled, and for a
    // bind host that is no numeric address.
    bool start();
    void stop();
    // The transport's address, or "(not running)".
    QString url() const;
    bool isRunning() const { return running; }
    // Why the last start failed, word for word as its warning; empty after a successful start
    // and for a configuration not enabled.
    QString errorString() const { return lastError; }

    const McpToolRegistry& registry() const { return *toolRegistry; }

private:
    McpServerConfig config;
    std::unique_ptr<McpToolRegistry> toolRegistry;
    std::unique_ptr<McpWorkerPool> workers;
    std::unique_ptr<McpDispatcher> dispatcher;
    std::unique_ptr<McpTransport> transport;
    bool running = false;
    QString lastError;
};
