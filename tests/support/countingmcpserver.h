#pragma once

#include "scripting/mcpdispatcher.h"
#include "scripting/mcphttptransport.h"
#include "scripting/mcptoolregistry.h"

#include <memory>

namespace testsupport {

// An MCP HTTP transport with one tool, "count", that counts its calls: the server that tests of
// the transport's HTTP handling send their bytes to.
class CountingMcpServer
{
public:
    CountingMcpServer();

    // A new transport with the configuration; true when it serves.
    bool start(McpHttpTransportConfig config);

    McpHttpTransport& transport() { return *m_transport; }
    const McpDispatcher& dispatcher() const { return *m_dispatcher; }
    quint16 port() const { return m_transport ? m_transport->boundPort() : quint16(0); }
    int calls() const { return m_calls; }

private:
    McpToolRegistry m_registry;
    std::unique_ptr<McpDispatcher> m_dispatcher;
    std::unique_ptr<McpHttpTransport> m_transport;
    int m_calls = 0;
};

} // namespace testsupport
