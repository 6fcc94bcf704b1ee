/*
 * Builds a WebSocketServer with its own queue, service and credential store, starts it on loopback
 * and keeps the port it got. The network hooks in its setup are replaced by functions that record
 * joins and datagrams in shared lists. The members the setup points to must outlive the server.
 */
#include "support/wsserverrig.h"

#include "phonelink/phonelinksettings.h"

#include <QUdpSocket>

namespace testsupport {

WsServerRig::WsServerRig(const QString& secret, JobResultRing* ring, const Adjust& adjust)
    : m_service(&m_queue)
    , m_store(CredentialStore::inMemory())
{
    // The secret is in the store before the server is built.
    m_store->write(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName), secret);
    WebSocketServer::Setup setup;
    setup.queue = &m_queue;
    setup.jobService = &m_service;
    setup.credentials = m_store.get();
    setup.ring = ring;
    setup.timeIntervalMs = 60000; // no time frames between a test's frames
    keepToLoopback(setup, m_sent, m_joins);
    // Runs after the defaults, so a test can override each of them, the network hooks included.
    if (adjust)
        adjust(setup);
    m_server = std::make_unique<WebSocketServer>(setup);
    m_server->setBindAddress(QStringLiteral("127.0.0.1"));
    // Port 0 lets the system pick a free one.
    m_server->start(0);
    m_port = m_server->listeningPort();
}

WsServerRig::~WsServerRig()
{
    // The setup gave the server plain pointers to the queue, service and store, so it goes first.
    m_server.reset();
}

QList<PhoneDiscovery::Interface> WsServerRig::standInInterfaces()
{
    PhoneDiscovery::Interface loopback;
    loopback.humanName = QStringLiteral("lo");
    loopback.up = loopback.running = loopback.loopback = true;
    loopback.entries.append({ QHostAddress(QHostAddress::LocalHost), QHostAddress(), 8 });
    PhoneDiscovery::Interface lan;
    lan.humanName = QStringLiteral("lan0");
    lan.up = lan.running = lan.canBroadcast = true;
    lan.entries.append({ QHostAddress(QStringLiteral("10.0.0.2")),
                         QHostAddress(QStringLiteral("10.0.0.255")), 24 });
    return { loopback, lan };
}

void WsServerRig::keepToLoopback(WebSocketServer::Setup& setup,
                                 std::shared_ptr<QList<SentDatagram>> sent,
                                 std::shared_ptr<QList<QHostAddress>> joins)
{
    setup.discoveryAddress = QHostAddress(QHostAddress::LocalHost);
    setup.interfaces = [] { return standInInterfaces(); };
    // The lambda shares ownership of the list; a null list means that nothing is recorded.
    setup.joinMulticast = [joins](QUdpSocket&, const QHostAddress& group) {
        if (joins)
            joins->append(group);
        return false;
    };
    setup.sendDatagram = [sent](QUdpSocket& socket, const QByteArray& data, const QHostAddress& to,
                                quint16 port) -> qint64 {
        if (sent)
            sent->append({ to, port, data });
        return to.isLoopback() ? socket.writeDatagram(data, to, port) : data.size();
    };
}

} // namespace testsupport
