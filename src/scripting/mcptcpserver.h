#pragma once

#include <QTcpServer>

// The listening socket of the MCP HTTP transport: puts a size gate in front of every connection
// and an answer queue behind it before the HTTP server takes it. Lives on the transport's
// thread.
class McpTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    McpTcpServer(qint64 maxBodyBytes, int requestTimeoutMs, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    qint64 m_maxBodyBytes;
    int m_requestTimeoutMs;
};
