#pragma once

#include "scripting/mcptransport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <memory>

class McpDispatcher;
class McpTcpServer;
class QHttpServer;
class QHttpServerRequest;
struct McpPendingAnswer;

struct McpHttpTransportConfig
{
    QHostAddress bindAddress{ QHostAddress::LocalHost };
    quint16 port = 13721; // 0 lets the system choose
    QString bearerToken; // empty: no Authorization check, and only 127.0.0.1 is served
    QString endpointPath = QStringLiteral("/mcp");
    // How long a request's head and body may take to arrive; a seam for tests.
    int requestTimeoutMs = 10000;
};

// MCP over HTTP: POST on the endpoint path carries JSON-RPC messages, single or batched (at most
// kMaxBatchCalls), and any method on "/health" answers "ok". Foreign browser origins, a wrong
// bearer token and oversized or unframeable requests are refused before anything is
// dispatched. Lives on the thread that calls start() (the GUI thread) and answers from that
// thread's event loop; a call that the dispatcher runs on a worker is answered when it is done,
// each connection's answers in the order of its requests. "Connection: close" closes the
// connection after its answer.
//
// Qt hands the server header values trimmed, so a blank after the bearer token goes unnoticed.
class McpHttpTransport : public McpTransport
{
public:
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;
    static constexpr int kMaxBatchCalls = 32;

    // The dispatcher must outlive the transport.
    McpHttpTransport(const McpDispatcher& dispatcher, McpHttpTransportConfig config);
    ~McpHttpTransport() override;

    bool start() override;
    void stop() override;
    // "http://<address>:<port><path>", IPv6 in brackets; the bound port once listening. Never
    // shows the token.
    QString url() const override;

    bool isRunning() const { return m_running; }
    // The port actually bound; 0 while stopped.
    quint16 boundPort() const { return m_boundPort; }
    // Why the last start failed, as its warning says it; empty after a successful start.
    QString errorString() const { return m_error; }

private:
    bool addRoutes();
    bool fail(const QString& reason);
    void handleEndpoint(const QHttpServerRequest& request, const McpPendingAnswer& answer) const;
    void handlePost(const QHttpServerRequest& request, const McpPendingAnswer& answer) const;
    bool originAllowed(const QHttpServerRequest& request) const;
    bool authorized(const QHttpServerRequest& request) const;

    const McpDispatcher& m_dispatcher;
    McpHttpTransportConfig m_config;
    QByteArray m_expectedAuthorizationDigest;
    std::unique_ptr<QHttpServer> m_httpServer;
    std::unique_ptr<McpTcpServer> m_tcpServer; // held only until the HTTP server owns it
    quint16 m_boundPort = 0;
    bool m_running = false;
    QString m_error;
};
