#pragma once

#include "jobs/jobqueue.h"
#include "jobservices/jobservice.h"
#include "phonelink/websocketserver.h"
#include "platform/credentialstore.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class JobResultRing;

namespace testsupport {

// A datagram the server meant to send.
struct SentDatagram
{
    QHostAddress to;
    quint16 port = 0;
    QByteArray data;
};

// A WebSocket server on the test thread, listening on 127.0.0.1 at a free port, with a job queue
// and job service of its own and an in-memory credential store that holds the given pairing
// secret. Reads the given ring, or the process-wide one. Its LAN is a stand-in: a loopback
// interface and "lan0" at 10.0.0.2/24; multicast joins are refused, and of the datagrams it sends
// (all recorded) only those to loopback leave, so no test reaches a broadcast or multicast address.
class WsServerRig
{
public:
    using Adjust = std::function<void(WebSocketServer::Setup&)>;
    explicit WsServerRig(const QString& secret, JobResultRing* ring = nullptr,
                         const Adjust& adjust = {});
    ~WsServerRig();

    WebSocketServer& server() { return *m_server; }
    JobService& service() { return m_service; }
    CredentialStore& credentials() { return *m_store; }
    // 0 when the server did not start.
    quint16 port() const { return m_port; }
    const QList<SentDatagram>& sentDatagrams() const { return *m_sent; }
    QList<QHostAddress> multicastJoins() const { return *m_joins; }

    // The stand-in LAN and its loopback-only sending, for a server set up elsewhere.
    static void keepToLoopback(WebSocketServer::Setup& setup,
                               std::shared_ptr<QList<SentDatagram>> sent = {},
                               std::shared_ptr<QList<QHostAddress>> joins = {});
    static QList<PhoneDiscovery::Interface> standInInterfaces();

private:
    JobQueue m_queue;
    JobService m_service;
    std::unique_ptr<CredentialStore> m_store;
    std::shared_ptr<QList<SentDatagram>> m_sent = std::make_shared<QList<SentDatagram>>();
    std::shared_ptr<QList<QHostAddress>> m_joins = std::make_shared<QList<QHostAddress>>();
    std::unique_ptr<WebSocketServer> m_server;
    quint16 m_port = 0;
};

} // namespace testsupport
