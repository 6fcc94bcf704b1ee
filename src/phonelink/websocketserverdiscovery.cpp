// The discovery members of WebSocketServer: phones and the program find each other by small JSON
// datagrams over UDP.
#include "phonelink/websocketserver.h"

#include "diagnostics/logformat.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QWebSocketServer>

#include <algorithm>

using namespace PhoneDiscovery;

namespace {

// Shared form of a sender for the scan log lines, so the ignored and the answered line name the
// phone alike.
QString senderPortText(const QHostAddress& address, quint16 port)
{
    return senderText(address) + QLatin1Char(':') + QString::number(port);
}

} // namespace

// Read back from the socket, not from the setup, so a listener started on port 0 reports the port
// the system gave it.
quint16 WebSocketServer::discoveryPort() const
{
    return discoverySocket ? discoverySocket->localPort() : 0;
}

// The wish is stored even while the server is stopped. Switching it off closes the listener alone:
// the query socket and the phones already known stay.
void WebSocketServer::setAnswerPhoneScans(bool on)
{
    answerPhoneScans = on;
    if (!on)
        stopDiscoveryListener();
    else if (wsServer && wsServer->isListening())
        startDiscoveryListener(setup.discoveryPort);
}

// A second call while the listener runs changes nothing, even with another port; to move it, call
// stopDiscoveryListener first.
void WebSocketServer::startDiscoveryListener(quint16 beaconPort)
{
    if (discoverySocket) {
        KLOG_INFO(logger, "Discovery listener already running");
        return;
    }
    auto* socket = new QUdpSocket(this);
    // Shared, so that another program listening for the same phones may bind the port too.
    if (!socket->bind(setup.discoveryAddress, beaconPort,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        KLOG_ERROR(logger, "Failed to bind discovery listener to port %d", beaconPort);
        logPhone(QStringLiteral("UDP listener bind to %1 failed: %2")
                     .arg(beaconPort)
                     .arg(socket->errorString()));
        // discoverySocket has not been set yet, so discoveryPort still gives 0 and a later call
        // can try the bind again.
        socket->deleteLater();
        return;
    }
    discoverySocket = socket;
    logPhone(QStringLiteral("UDP listener on %1 (phone scans + beacons)").arg(beaconPort));
    // Must come after the bind, since Qt joins groups only on a bound socket. A failed join is not
    // fatal: datagrams sent by broadcast or straight to this machine still arrive.
    if (joinMulticast(*socket, QHostAddress(QLatin1String(kMulticastGroup))))
        KLOG_INFO(logger, "Joined multicast group %s", kMulticastGroup);
    else
        KLOG_WARN(logger, "Failed to join multicast group %s, falling back to broadcast only",
                  kMulticastGroup);
    connect(socket, &QUdpSocket::readyRead, this, &WebSocketServer::onDiscoveryDatagram);
    KLOG_INFO(logger, "Discovery listener started on UDP port %d", beaconPort);
}

void WebSocketServer::stopDiscoveryListener()
{
    if (!discoverySocket)
        return;
    // Disconnected first, so nothing the socket emits while closing reaches this object. It is
    // deleted later because the stop can be reached while one of the socket's own signals is being
    // handled; the null pointer is what ends the loop in onDiscoveryDatagram.
    discoverySocket->disconnect(this);
    discoverySocket->close();
    discoverySocket->deleteLater();
    discoverySocket = nullptr;
    KLOG_INFO(logger, "Discovery listener stopped");
    logPhone(QStringLiteral("UDP listener stopped"));
}

// Goes further than stopDiscoveryListener: the known phones and the query socket go too.
// nextQueryId is left alone, so later queries carry on the numbering.
void WebSocketServer::stopDiscovery()
{
    stopDiscoveryListener();
    knownPhones.clear();
    if (querySocket) {
        querySocket->disconnect(this);
        querySocket->close();
        querySocket->deleteLater();
        querySocket = nullptr;
    }
}

// Reads until nothing is pending, because QUdpSocket does not signal readyRead again for datagrams
// left unread. The socket pointer is checked on each round, as a handler of a signal emitted in
// the loop may stop the listener. One timestamp serves the whole batch.
void WebSocketServer::onDiscoveryDatagram()
{
    const qint64 nowMs = now().toMSecsSinceEpoch();
    while (discoverySocket && discoverySocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = discoverySocket->receiveDatagram();
        const QHostAddress sender = datagram.senderAddress();
        const quint16 senderPort = quint16(datagram.senderPort());
        const QByteArray data = datagram.data();
        KLOG_DEBUG(logger, "Discovery datagram from %S:%d data=%S", sender.toString(), senderPort,
                   QString::fromUtf8(data));
        const std::optional<QJsonObject> object = objectFrom(data);
        if (!object) {
            KLOG_DEBUG(logger, "Discovery: invalid JSON");
            // The datagram has already been taken off the socket, so a malformed one is dropped
            // without holding up those behind it.
            continue;
        }
        const QString type = textOf(*object, "type");
        if (type == QLatin1String(kFindType)) {
            answerPhoneScan(*object, sender, senderPort);
        } else if (type == QLatin1String(kBeaconType)) {
            const Beacon beacon = beaconFrom(*object);
            // A beacon without an ip is dropped although that ip is never stored; port 0 is
            // dropped because nothing could connect to it.
            if (beacon.ip.isEmpty() || beacon.port == 0) {
                KLOG_DEBUG(logger, "Discovery: empty ip or port");
                continue;
            }
            // Kept under the address the datagram came from: the claimed one is only shown, so
            // a LAN host cannot point "Connect selected" at an address of its choice.
            const QString from = senderText(sender);
            logPhone(QStringLiteral("Beacon from %1: ip=%2 port=%3")
                         .arg(from, beacon.ip)
                         .arg(beacon.port));
            rememberPhone(from, beacon.port, nowMs);
        } else {
            KLOG_DEBUG(logger, "Discovery: wrong type='%S'", type);
        }
    }
    // Runs after the batch with the same timestamp, so a phone heard in it has age 0 and stays.
    // Pruning here depends on traffic: while no datagram arrives, this slot removes nothing.
    forgetStalePhones(nowMs);
}

// The caller must have discoverySocket open, as the answer leaves through it, back to the very
// address and port the scan came from. A scan does not enter its sender into knownPhones; a beacon
// or a query reply does.
void WebSocketServer::answerPhoneScan(const QJsonObject& scan, const QHostAddress& sender,
                                      quint16 senderPort)
{
    const QString from = senderPortText(sender, senderPort);
    if (!wsServer || !wsServer->isListening()) {
        logPhone(QStringLiteral("Phone scan from ") + from
                 + QStringLiteral(" ignored: WebSocket server not listening"));
        return;
    }
    const quint16 wsPort = wsServer->serverPort();
    const QByteArray here = buildHere(scan, localAddressFor(sender, interfaces()), wsPort,
                                      QHostInfo::localHostName());
    sendDatagram(*discoverySocket, here, sender, senderPort);
    logPhone(QStringLiteral("Phone scan from %1 -> answered (ws port %2)").arg(from).arg(wsPort));
}

// A phone is the pair of ip and port: the same ip with ports 8080 and 8081 makes two entries.
// Hearing a known pair again only refreshes its time, without a signal; one that was dropped in
// between is announced as new.
void WebSocketServer::rememberPhone(const QString& ip, quint16 port, qint64 nowMs)
{
    for (KnownPhone& phone : knownPhones) {
        if (phone.port == port && phone.ip == ip) {
            phone.lastSeenMs = nowMs;
            return;
        }
    }
    // Entries keep their order of discovery when refreshed, so the one silent longest has to be
    // searched for and need not be the first. On equal times the earlier entry goes. Removing
    // before appending keeps the list within kMaxKnownPhones.
    if (knownPhones.size() >= kMaxKnownPhones) {
        const auto oldest = std::min_element(
            knownPhones.begin(), knownPhones.end(),
            [](const KnownPhone& a, const KnownPhone& b) { return a.lastSeenMs < b.lastSeenMs; });
        knownPhones.erase(oldest);
    }
    knownPhones.append({ ip, port, nowMs });
    KLOG_INFO(logger, "New phone discovered: %S:%d (total=%d)", ip, port, knownPhones.size());
    emit phoneDiscovered(ip, port);
}

void WebSocketServer::forgetStalePhones(qint64 nowMs)
{
    // The limit itself still counts as fresh: a phone goes once its age is at least 1 ms over
    // kForgetAfterMs.
    knownPhones.removeIf(
        [nowMs](const KnownPhone& phone) { return nowMs - phone.lastSeenMs > kForgetAfterMs; });
}

// The query socket is opened by the first query and kept, so replies that come late still find it.
// If the bind fails, no query number is used up and the next call tries again.
void WebSocketServer::queryPhones(QString target, quint16 queryPort)
{
    if (!querySocket) {
        auto* socket = new QUdpSocket(this);
        if (!socket->bind(setup.discoveryAddress, 0)) {
            logPhone(QStringLiteral("Query socket bind failed: ") + socket->errorString());
            socket->deleteLater();
            return;
        }
        querySocket = socket;
        connect(socket, &QUdpSocket::readyRead, this, &WebSocketServer::onQueryReplyDatagram);
    }
    // One number per call, shared by all targets, so a phone reached by both broadcast and
    // multicast sees the same id twice.
    const quint32 queryId = nextQueryId++;
    // Unlike a scan answer, a query also goes out while the server is stopped; it then carries
    // port 0.
    const QByteArray query = buildQuery(queryId, listeningPort(), QHostInfo::localHostName());
    const QList<QHostAddress> targets = queryTargets(target, interfaces());
    for (const QHostAddress& address : targets) {
        // A null address stands for target text that gave no usable address; it is logged and
        // skipped.
        if (address.isNull()) {
            logPhone(QStringLiteral("Query: invalid target address '") + target
                     + QLatin1Char('\''));
            continue;
        }
        // Sent means the whole datagram was taken; an error return of -1 differs from the size and
        // so counts as failed.
        const bool sent = sendDatagram(*querySocket, query, address, queryPort) == query.size();
        logPhone(QStringLiteral("Query #%1 -> %2:%3 %4")
                     .arg(queryId)
                     .arg(address.toString())
                     .arg(queryPort)
                     .arg(sent ? QStringLiteral("sent")
                               : QStringLiteral("FAILED: ") + querySocket->errorString()));
    }
}

// Drains the query socket as onDiscoveryDatagram does the listener. The reply's query id is logged
// but not compared, so an answer to an earlier query counts as well. Stale phones are not pruned
// here.
void WebSocketServer::onQueryReplyDatagram()
{
    const qint64 nowMs = now().toMSecsSinceEpoch();
    while (querySocket && querySocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = querySocket->receiveDatagram();
        const QString from = senderText(datagram.senderAddress());
        const quint16 fromPort = quint16(datagram.senderPort());
        const QByteArray data = datagram.data();
        const std::optional<QJsonObject> object = objectFrom(data);
        if (!object || textOf(*object, "type") != QLatin1String(kReplyType)) {
            // The cut bounds the log line whatever the sender puts in; it counts bytes, so a
            // multi-byte character at the end may show as a replacement character.
            logPhone(QStringLiteral("Ignored datagram from %1:%2: %3")
                         .arg(from)
                         .arg(fromPort)
                         .arg(QString::fromUtf8(data.left(kIgnoredDatagramBytes))));
            continue;
        }
        const Reply reply = replyFrom(*object);
        logPhone(QStringLiteral("Reply to #%1 from %2:%3 name='%4' reportedIp=%5 wsPort=%6")
                     .arg(reply.queryId)
                     .arg(from)
                     .arg(fromPort)
                     .arg(reply.name, reply.ip)
                     .arg(reply.port));
        // Such a reply stays in the log but is neither signalled nor remembered, as there is no
        // port to connect to.
        if (reply.port == 0)
            continue;
        // Emitted for each usable reply, also from known phones, and ahead of the phoneDiscovered
        // that rememberPhone may emit. The phone is kept under the datagram's address; the ip it
        // reports is only passed along.
        emit phoneReplied(from, reply.port, reply.name, reply.ip);
        rememberPhone(from, reply.port, nowMs);
    }
}

// Asked again for each scan answer and each query; no copy is kept in this class.
QList<PhoneDiscovery::Interface> WebSocketServer::interfaces() const
{
    return setup.interfaces ? setup.interfaces() : systemInterfaces();
}

bool WebSocketServer::joinMulticast(QUdpSocket& socket, const QHostAddress& group) const
{
    return setup.joinMulticast ? setup.joinMulticast(socket, group)
                               : socket.joinMulticastGroup(group);
}

// A replacement must return the number of bytes sent, as writeDatagram does, because queryPhones
// compares it with the datagram's size.
qint64 WebSocketServer::sendDatagram(QUdpSocket& socket, const QByteArray& datagram,
                                     const QHostAddress& to, quint16 port) const
{
    return setup.sendDatagram ? setup.sendDatagram(socket, datagram, to, port)
                              : socket.writeDatagram(datagram, to, port);
}
