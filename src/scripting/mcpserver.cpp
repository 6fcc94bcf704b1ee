/*
 * Builds the registry, worker pool and dispatcher once, and makes a new HTTP transport for each
 * start that gets past the configuration checks. Requests reach the dispatcher through that
 * transport, which exists only while the server runs.
 */
#include "scripting/mcpserver.h"

#include "scripting/mcpdispatcher.h"
#include "scripting/mcphttptransport.h"
#include "scripting/mcptoolregistry.h"
#include "scripting/mcpworkerpool.h"
#include "scripting/scriptingtools.h"

#include <QDebug>
#include <QHostAddress>

McpServer::McpServer(McpServerConfig serverConfig, QObject* parent)
    : QObject(parent)
    , config(std::move(serverConfig))
    , toolRegistry(std::make_unique<McpToolRegistry>())
    , workers(std::make_unique<McpWorkerPool>())
{
    registerScriptingTools(*toolRegistry);
    // Takes the registry by reference and the pool as a bare pointer, so both must exist before
    // this line.
    dispatcher = std::make_unique<McpDispatcher>(*toolRegistry, workers.get());
}

McpServer::~McpServer()
{
    stop();
    // First: answers of work still running would continue batches in the dispatcher.
    workers.reset();
    // Users go before what they use: the transport refers to the dispatcher, which was built on
    // the registry.
    transport.reset();
    dispatcher.reset();
    toolRegistry.reset();
}

bool McpServer::start()
{
    if (running)
        return true;
    // Cleared before the enabled check, so a disabled configuration does not show an earlier
    // failure.
    lastError.clear();
    if (!config.enabled)
        return false;

    McpHttpTransportConfig transportConfig;
    // A host name would be resolved to whatever the resolver says, loopback or not: only a
    // numeric address says where the server listens.
    if (!transportConfig.bindAddress.setAddress(config.bindHost)) {
        lastError = QStringLiteral("bindHost \"%1\" is not a numeric IPv4 or IPv6 address; the "
                                   "server does not start")
                        .arg(config.bindHost);
        qWarning().noquote() << QStringLiteral("[McpServer] ") + lastError;
        return false;
    }
    transportConfig.port = config.httpPort;
    transportConfig.bearerToken = config.bearerToken;
    transportConfig.endpointPath = config.endpointPath;

    // Held locally until it listens: a failed start destroys it on return and leaves `transport`
    // null, so url() still gives "(not running)".
    auto started = std::make_unique<McpHttpTransport>(*dispatcher, transportConfig);
    if (!started->start()) {
        lastError = started->errorString();
        qWarning() << "[McpServer] HTTP transport failed to start";
        return false;
    }
    transport = std::move(started);
    running = true;
    return true;
}

void McpServer::stop()
{
    if (!running)
        return;
    transport->stop();
    transport.reset();
    running = false;
}

QString McpServer::url() const
{
    return transport ? transport->url() : QStringLiteral("(not running)");
}
