#pragma once

#include "scripting/mcpserverconfig.h"

#include <QObject>
#include <QString>

#include <memory>

class McpDispatcher;
class McpToolRegistry;
class McpTransport;

// The MCP server the main window makes from the settings: the eighteen scripting tools, their
// dispatcher and, while it serves, one HTTP transport. Warnings go to Qt's warning channel and
// never show the token. Made, used and deleted on the GUI thread, whose event loop answers the
// requests.
class McpServer : public QObject
{
    Q_OBJECT

public:
    explicit McpServer(McpServerConfig config, QObject* parent = nullptr);
    // Stops a running transport.
    ~McpServer() override;

    // True when serving afterwards; false at once for a configuration not enabled, and for a
    // bind host that is no numeric address.
    bool start();
    void stop();
    // The transport's address, or "(not running)".
    QString url() const;
    bool isRunning() const { return running; }

    const McpToolRegistry& registry() const { return *toolRegistry; }

private:
    McpServerConfig config;
    std::unique_ptr<McpToolRegistry> toolRegistry;
    std::unique_ptr<McpDispatcher> dispatcher;
    std::unique_ptr<McpTransport> transport;
    bool running = false;
};
