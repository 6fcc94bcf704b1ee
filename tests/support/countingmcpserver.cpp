/*
 * Registers one tool whose handler raises a counter, and serves it through a dispatcher made once
 * and a transport made anew by each start. The count runs on across restarts.
 */
#include "support/countingmcpserver.h"

#include <QJsonObject>

namespace testsupport {

CountingMcpServer::CountingMcpServer()
{
    m_registry.registerTool(McpTool{ "count", "Counts its calls.", objectSchema({}),
                                     McpToolSafety::Read, [this](const QJsonObject&) {
                                         ++m_calls;
                                         return QJsonObject{ { "ok", true } };
                                     } });
    m_dispatcher = std::make_unique<McpDispatcher>(m_registry);
}

bool CountingMcpServer::start(McpHttpTransportConfig config)
{
    // The old transport is destroyed before its successor is built, so two never exist side by
    // side.
    m_transport.reset();
    m_transport = std::make_unique<McpHttpTransport>(*m_dispatcher, std::move(config));
    return m_transport->start();
}

} // namespace testsupport
