// The outgoing phone connections of WebSocketServer: for a phone the computer's firewall keeps
// from connecting in, the server opens the WebSocket itself. Once the phone has sent the pairing
// secret on it, such a connection is served like an accepted client.
#include "phonelink/websocketserver.h"

#include "diagnostics/logformat.h"
#include "phonelink/wsprotocol.h"

#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace {

// These texts are both what phoneConnectionChanged carries and what the phone log shows, so a
// change of wording reaches the listeners of that signal too.
const QString kConnecting = QStringLiteral("connecting");
const QString kWaitingForPairing = QStringLiteral("connected, waiting for pairing");
const QString kConnected = QStringLiteral("connected");
// Also steers dropPhoneConnection, which aborts the socket for any other state.
const QString kDisconnected = QStringLiteral("disconnected");
const QString kError = QStringLiteral("error");

} // namespace

// The map runs from socket to address key, so the lookup by address is a scan. It finds a socket
// in any state, also one still opening or unpaired.
QWebSocket* WebSocketServer::findPhoneSocket(const QString& ip, quint16 port) const
{
    const QString key = PhoneDiscovery::phoneKey(ip, port);
    for (auto it = phoneSockets.constBegin(); it != phoneSockets.constEnd(); ++it) {
        if (it.value() == key)
            return it.key();
    }
    return nullptr;
}

void WebSocketServer::connectToPhone(QString ip, quint16 port)
{
    // An attempt under way counts as well, so a second request for the same address does not open
    // a second socket.
    if (findPhoneSocket(ip, port)) {
        KLOG_DEBUG(logger, "Already connected to phone %S:%d", ip, port);
        return;
    }
    KLOG_INFO(logger, "Connecting to phone WebSocket at %S:%d", ip, port);
    const QString key = PhoneDiscovery::phoneKey(ip, port);
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    // Set before the socket opens, so the limits hold from the first frame the phone sends.
    socket->setMaxAllowedIncomingFrameSize(quint64(setup.maxMessageBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(setup.maxMessageBytes));
    // Entered before anything can fail: dropPhoneConnection ignores a socket that has no entry
    // here.
    phoneSockets.insert(socket, key);
    outgoingPhones.insert(socket);
    emit phoneConnectionChanged(ip, port, kConnecting);
    // Built from its parts: "ws://" + key would be no URL for an IPv6 address.
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(ip);
    url.setPort(port);
    url.setPath(QStringLiteral("/ws"));
    logPhone(QStringLiteral("Connecting to %1 ...").arg(url.toString()));

    connect(socket, &QWebSocket::connected, this, [this, socket] { onPhoneConnected(socket); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket, ip, port] {
        // A connection that never opened failed, whichever signal comes first.
        const bool opened = unpairedSockets.contains(socket) || socketIds.contains(socket);
        // UnknownSocketError is also what a socket without any error returns, so it cannot count
        // as a failed connect.
        if (!opened && socket->error() != QAbstractSocket::UnknownSocketError) {
            dropPhoneConnection(socket, kError, socket->errorString());
            return;
        }
        if (phoneSockets.contains(socket))
            KLOG_INFO(logger, "Disconnected from phone WebSocket %S:%d", ip, port);
        dropPhoneConnection(socket, kDisconnected, socket->closeReason());
    });
    // Qt 6.4 reports socket errors by the overloaded error signal.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket, ip, port](QAbstractSocket::SocketError error) {
                KLOG_WARN(logger, "Phone WebSocket error %S:%d error=%d", ip, port, int(error));
                dropPhoneConnection(socket, kError, socket->errorString());
            });
    connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketServer::processTextMessage);
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            &WebSocketServer::processBinaryMessage);
    // The socket is the timer's context, so the timer dies with it and the lambda never sees a
    // deleted socket.
    QTimer::singleShot(setup.phoneConnectTimeoutMs, socket, [this, socket] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            dropPhoneConnection(socket, kError, QStringLiteral("connect timeout 5 s"));
    });
    // Last, so every handler and the time limit are in place before the first signal.
    socket->open(url);
}

// The socket is open but not yet in clients, the list onJobFinished pushes to, so no job reaches
// it while it waits.
void WebSocketServer::onPhoneConnected(QWebSocket* socket)
{
    const auto [ip, port] = PhoneDiscovery::splitPhoneKey(phoneSockets.value(socket));
    // Nothing goes out before the phone proves it holds the secret: whoever answers on that
    // address could otherwise read every job.
    unpairedSockets.insert(socket, 0);
    emit phoneConnectionChanged(ip, port, kWaitingForPairing);
    logPhone(PhoneDiscovery::phoneKey(ip, port) + QLatin1Char(' ') + kWaitingForPairing);
    // Pairing does not cancel this timer; whether the socket is still in unpairedSockets when it
    // fires decides.
    QTimer::singleShot(setup.pairingTimeoutMs, socket, [this, socket] {
        if (unpairedSockets.contains(socket))
            dropPhoneConnection(socket, kError, QStringLiteral("pairing time-out"));
    });
}

// Turns an outgoing connection into a full client. The socket must still have its phoneSockets
// entry, which supplies the address for the reports.
void WebSocketServer::registerOutgoingPhone(QWebSocket* socket)
{
    const auto [ip, port] = PhoneDiscovery::splitPhoneKey(phoneSockets.value(socket));
    KLOG_INFO(logger, "Connected to phone WebSocket at %S:%d, total clients=%d", ip, port,
              clients.size());
    // From here on onJobFinished counts the socket as a phone and pushes every new job to it.
    clients.append(socket);
    registerSocket(socket);
    sendJobList(socket);
    reportClientCount(int(clients.size()));
    emit phoneConnectionChanged(ip, port, kConnected);
    logPhone(QStringLiteral("%1:%2 connected, socketId=%3")
                 .arg(ip)
                 .arg(port)
                 .arg(socketIds.value(socket, 0)));
}

// The common end of an outgoing connection, reached from socket signals, timers and
// disconnectPhone. Several of them can report the same end, so a socket without an entry is passed
// over.
void WebSocketServer::dropPhoneConnection(QWebSocket* socket, const QString& state,
                                          const QString& detail)
{
    if (!phoneSockets.contains(socket))
        return;
    // The address and the client status are read first, while the socket is still registered; the
    // reports at the end need both.
    const auto [ip, port] = PhoneDiscovery::splitPhoneKey(phoneSockets.value(socket));
    const bool wasClient = clients.contains(socket);
    unpairedSockets.remove(socket);
    outgoingPhones.remove(socket);
    unregisterSocket(socket);
    // Must come before the abort, which can emit disconnected at once and would run this method
    // again from inside itself. It also cuts the bytesWritten link to catchUp that pushFrame may
    // have made.
    disconnect(socket, nullptr, this, nullptr);
    if (state != kDisconnected)
        socket->abort();
    // Not a plain delete: the call may come from a signal of this very socket, which is still on
    // the stack.
    socket->deleteLater();
    emit phoneConnectionChanged(ip, port, state);
    // State and detail go in by one arg call, which fills both in a single pass. The detail can be
    // the phone's own close reason, and a "%1" in it stays plain text.
    logPhone(QStringLiteral("%1:%2 %3%4")
                 .arg(ip)
                 .arg(port)
                 .arg(state, detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail)));
    // A phone that never paired was not counted, so its end leaves the count alone.
    if (wasClient)
        reportClientCount(int(clients.size()));
}

void WebSocketServer::connectToAllDiscoveredPhones()
{
    // A copy, because connectToPhone emits signals and a receiver could change knownPhones during
    // the loop.
    const QList<KnownPhone> phones = knownPhones;
    for (const KnownPhone& phone : phones) {
        if (!findPhoneSocket(phone.ip, phone.port))
            connectToPhone(phone.ip, phone.port);
    }
}

void WebSocketServer::disconnectPhone(QString ip, quint16 port)
{
    QWebSocket* socket = findPhoneSocket(ip, port);
    if (!socket) {
        logPhone(QStringLiteral("%1:%2 not connected").arg(ip).arg(port));
        return;
    }
    // An open connection gets a proper close with a reason; its entry goes later, when the
    // disconnected signal arrives.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("closed by Kovra"));
        return;
    }
    // If this does emit disconnected, the handler has already dropped the connection. The pointer
    // is still good for the check below, since deleteLater waits for the event loop.
    socket->abort();
    // An abort while opening need not report a disconnect.
    if (isOutgoingPhone(socket))
        dropPhoneConnection(socket, kDisconnected, QString());
}

// An empty ip means every paired phone, and the port is then ignored.
void WebSocketServer::sendPhoneTest(QString ip, quint16 port)
{
    const QString wanted = PhoneDiscovery::phoneKey(ip, port);
    bool sentAny = false;
    for (auto it = phoneSockets.constBegin(); it != phoneSockets.constEnd(); ++it) {
        QWebSocket* socket = it.key();
        if (!ip.isEmpty() && it.value() != wanted)
            continue;
        // An unpaired phone gets nothing, tests included.
        if (socket->state() != QAbstractSocket::ConnectedState || !socketIds.contains(socket))
            continue;
        // Taken per phone, not per call: a test to two phones uses two numbers.
        const quint32 seq = nextTestSeq++;
        socket->sendTextMessage(
            WsProtocol::toText(WsProtocol::buildTestFrame(seq, now().toMSecsSinceEpoch())));
        logPhone(QStringLiteral("%1: test sent seq=%2").arg(it.value()).arg(seq));
        sentAny = true;
    }
    if (!sentAny)
        logPhone(QStringLiteral("Test not sent: no connected phone"));
}

QString WebSocketServer::phoneStateOf(QWebSocket* socket) const
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return kConnecting;
    return unpairedSockets.contains(socket) ? kWaitingForPairing : kConnected;
}

// Repeats the present state through the signals that otherwise report changes, so a listener that
// missed them can catch up.
void WebSocketServer::reportPhoneConnections()
{
    for (auto it = phoneSockets.constBegin(); it != phoneSockets.constEnd(); ++it) {
        const auto [ip, port] = PhoneDiscovery::splitPhoneKey(it.value());
        emit phoneConnectionChanged(ip, port, phoneStateOf(it.key()));
    }
    for (const KnownPhone& phone : std::as_const(knownPhones))
        emit phoneDiscovered(phone.ip, phone.port);
}
