#pragma once

#include <QString>

// How the MCP server reaches its clients. Not a QObject: a transport lives on the thread that
// starts it and answers requests from that thread's event loop.
class McpTransport
{
public:
    virtual ~McpTransport() = default;
    // True when serving, also when already serving.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual QString url() const = 0;
};
