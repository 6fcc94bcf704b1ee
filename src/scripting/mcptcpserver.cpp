#include "scripting/mcptcpserver.h"

#include "scripting/mcpbodylimitgate.h"

#include <QTcpSocket>

McpTcpServer::McpTcpServer(qint64 maxBodyBytes, int requestTimeoutMs, QObject* parent)
    : QTcpServer(parent)
    , m_maxBodyBytes(maxBodyBytes)
    , m_requestTimeoutMs(requestTimeoutMs)
{
}

void McpTcpServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // Connected first, so the gate sees each chunk before the HTTP server reads it.
    new McpBodyLimitGate(socket, m_maxBodyBytes, m_requestTimeoutMs);
    addPendingConnection(socket);
}
