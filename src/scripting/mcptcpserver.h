#pragma once

#include <QTcpServer>

// The listening socket of the MCP HTTP transport: puts a body-size gate in front of every
// connection before the HTTP server takes it. Lives on the transport's thread.
class McpTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit McpTcpServer(qint64 maxBodyBytes, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    qint64 m_maxBodyBytes;
};
