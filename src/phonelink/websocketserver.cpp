/*
 * Runs a WebSocket server that admits a connection only after it has shown the pairing secret,
 * then answers its commands and pushes time and queue events. A new socket is either paired at
 * once by its address, refused, or put in unpairedSockets, where handleUnpaired waits for a hello
 * or pair frame. acceptPaired moves it on, and an entry in socketIds marks it as paired from then
 * on; phoneSockets additionally marks the ones treated as phones. The maps are changed without
 * locks, so start, stop and the socket slots belong on the server's own thread. stop undoes start,
 * and start may follow again.
 */
#include "phonelink/websocketserver.h"

#include "datalog/jobresultlistprocessor.h"
#include "diagnostics/logformat.h"
#include "diagnostics/perftimer.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobservice.h"
#include "liveviews/ringreader.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/wsoriginpolicy.h"
#include "phonelink/wsprotocol.h"
#include "platform/credentialstore.h"
#include "platform/jsonnumbers.h"
#include "platform/secrettoken.h"
#include "translation/translationmgr.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonObject>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <memory>

namespace {

constexpr char kLoggerName[] = "websocket";
constexpr char kServerName[] = "Kovr0";
constexpr int kSecretBytes = 16;

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

WebSocketServer::WebSocketServer(QObject* parent)
    : WebSocketServer(Setup{}, parent)
{
}

// Services left null in the setup are replaced by the program's shared instances, so the rest of
// the class uses them without checks. The queue is connected last, because setup.queue must be
// filled first.
WebSocketServer::WebSocketServer(Setup s, QObject* parent)
    : QObject(parent)
    , setup(std::move(s))
    , logger(log4cplus::Logger::getInstance(kLoggerName))
    , resultProcessor(new JobResultListProcessor(this))
    , perfTimer(std::make_unique<PerfTimer>(QStringLiteral("WebSocketServer::onJobFinished"), 2000,
                                            false))
{
    m_refusals = RepeatedFailureLog(1000, setup.steadyMs);
    if (!setup.queue)
        setup.queue = JobQueue::instance();
    if (!setup.jobService)
        setup.jobService = JobService::instance();
    if (!setup.credentials)
        setup.credentials = CredentialStore::instance();
    if (!setup.ring)
        setup.ring = JobResultRing::instance();
    if (!setup.translation)
        setup.translation = TranslationMgr::instance();
    connectJobQueue(setup.queue);
}

WebSocketServer::~WebSocketServer()
{
    stop();
}

// The event and job are copied into the queued call, so the lambda does not depend on the
// emitter's job still existing. Events also arrive while the server is stopped; with no phones
// they end at once in sendQueueEventToPhones.
void WebSocketServer::connectJobQueue(JobQueue* queue)
{
    // Queued with the server as context: the queue changes on any thread, and an event still on
    // its way when the server goes is dropped with it.
    connect(
        queue, &JobQueue::statusChanged, this,
        [this](JobQueue::Event event, const CJob& job) {
            sendQueueEventToPhones(event == JobQueue::JobAdded, fromStd(job.ecu), job.key());
        },
        Qt::QueuedConnection);
}

// Needs a server without a parent, called on the thread it lives in, as moveToThread demands. It
// must come before start, so that timers and sockets are made on the worker. When the thread
// finishes, server and thread object delete themselves, so no one else may own either.
void WebSocketServer::moveToWorkerThread()
{
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("WebSocketServer"));
    moveToThread(thread);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    KLOG_INFO(logger, "WebSocketServer moved to worker thread");
}

void WebSocketServer::setRunnerThread(QRunnerThread* r)
{
    runner.store(r);
}

// On the server's own thread it stops at once and lets the event loop delete the object. From
// another thread it queues the stop, waits for it, then ends the thread. After true the server
// must not be used again; after false the thread may still be running with the server in it.
bool WebSocketServer::stopAndEndThread(int timeoutMs)
{
    QThread* thread = this->thread();
    if (thread == QThread::currentThread()) {
        stop();
        deleteLater();
        return true;
    }
    // A copy, because the server and its logger member may already be deleted when the warning
    // below is written.
    const log4cplus::Logger log = logger;
    // One deadline covers both waits: with 5000 ms, a stop that takes 3200 ms leaves 1800 ms for
    // the thread to end.
    const QDeadlineTimer deadline(timeoutMs);
    // Not a blocking queued call: a server thread stuck in a call must not hold the GUI forever.
    auto stopped = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [this, stopped] {
            stop();
            stopped->release();
        },
        Qt::QueuedConnection);
    const bool stoppedInTime = stopped->tryAcquire(1, int(deadline.remainingTime()));
    // Asked for even when the stop was late: the thread then leaves its loop as soon as it gets
    // back to it.
    thread->quit();
    if (stoppedInTime && thread->wait(deadline))
        return true;
    // Terminating it could leave a lock of the log or the job ring held by the dead thread.
    KLOG_WARN(log, "WebSocketServer thread did not finish in 5s, leaving it to process exit");
    return false;
}

// The port really in use, which may be the one after the port asked for; 0 while not listening.
quint16 WebSocketServer::listeningPort() const
{
    return wsServer && wsServer->isListening() ? wsServer->serverPort() : 0;
}

// Text that is neither empty, "localhost" nor an IP address leaves a null address, which start
// takes as the sign not to listen. A server already listening keeps its old address until it is
// stopped and started.
void WebSocketServer::setBindAddress(QString address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        bindAddress = QHostAddress::Any;
    else if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        bindAddress = QHostAddress::LocalHost;
    else
        bindAddress = QHostAddress(text);
    if (bindAddress.isNull())
        KLOG_ERROR(logger, "WebSocket bind address '%S' is not an IP address", text);
}

bool WebSocketServer::listenOn(quint16 port)
{
    return wsServer->listen(bindAddress, port);
}

void WebSocketServer::start(quint16 port)
{
    if (wsServer && wsServer->isListening()) {
        KLOG_WARN(logger, "WebSocketServer::start() called while already listening — ignoring");
        return;
    }
    KLOG_INFO(logger, "WebSocketServer::start() attempting port %d", port);
    if (bindAddress.isNull()) {
        // Listening everywhere instead would widen what the user meant to narrow.
        KLOG_ERROR(logger, "WebSocket server not started: the bind address is not an IP address");
        return;
    }
    // Before listening, so the first connection already has a secret to be compared with.
    ensurePairingSecret();

    wsServer = new QWebSocketServer(QString::fromLatin1(kServerName),
                                    QWebSocketServer::NonSecureMode, this);
    // Connected before listen, so no handshake can get past the origin check.
    connect(wsServer, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator* authenticator) {
                const bool allowed = WsOriginPolicy::isAllowed(authenticator->origin());
                authenticator->setAllowed(allowed);
                if (!allowed)
                    KLOG_WARN(logger, "refused a WebSocket handshake from origin '%S'",
                              authenticator->origin());
            });

    // One fallback only: if 7000 is taken, 7001 is tried, and then start gives up.
    if (!listenOn(port)) {
        const quint16 next = quint16(port + 1);
        KLOG_WARN(logger, "WebSocket server FAILED on port %d, error=%S — trying %d", port,
                  wsServer->errorString(), next);
        qWarning() << "WebSocket server FAILED on port" << port << "— trying" << next;
        if (!listenOn(next)) {
            KLOG_ERROR(logger, "WebSocket server FAILED on both ports: %S",
                       wsServer->errorString());
            qWarning() << "WebSocket server FAILED on both ports:" << wsServer->errorString();
            wsServer->deleteLater();
            // Back to null, so listeningPort gives 0 and a later start can try afresh.
            wsServer = nullptr;
            return;
        }
    }
    KLOG_INFO(logger, "WebSocket server listening on port %d", wsServer->serverPort());

    // Connecting after listen loses nothing, as new connections are reported from the event loop,
    // which runs again only after start returns.
    connect(wsServer, &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection);
    connect(wsServer, &QWebSocketServer::closed, this, &WebSocketServer::onClosed);

    // Timers and the ring reader outlive stop and are reused, so a second start does not connect
    // their slots twice.
    if (!timeTimer) {
        timeTimer = new QTimer(this);
        connect(timeTimer, &QTimer::timeout, this, &WebSocketServer::sendTimeToClients);
    }
    timeTimer->start(setup.timeIntervalMs);

    if (!drainTimer) {
        drainTimer = new QTimer(this);
        // A coarse timer's slack would stretch 2 ms to several.
        drainTimer->setTimerType(Qt::PreciseTimer);
        connect(drainTimer, &QTimer::timeout, this, &WebSocketServer::drainRingBuffer);
        drainTimer->setInterval(setup.drainIntervalMs);
    }
    // From the ring's current position: jobs finished before the first start are never sent.
    if (!ringReader)
        ringReader = std::make_unique<RingReader>(*setup.ring, QStringLiteral("Phone"), logger);
    drainTimer->start();

    // Announced only when timers and reader are running, so a receiver sees a server that is
    // ready.
    setListening(true);
    if (answerPhoneScans)
        startDiscoveryListener(setup.discoveryPort);
    KLOG_INFO(logger, "WebSocketServer::start() done, server=%p isListening=%d",
              static_cast<const void*>(wsServer), wsServer->isListening());
}

// May be called before start or twice, since each step tolerates missing objects. The timers stop
// first and the listening socket goes before the connections, so no new one comes in while they
// are being closed.
void WebSocketServer::stop()
{
    if (drainTimer)
        drainTimer->stop();
    if (timeTimer)
        timeTimer->stop();
    stopDiscovery();
    if (wsServer) {
        // Cutting its signals first keeps close() from calling back into onClosed.
        wsServer->disconnect();
        wsServer->close();
        wsServer->deleteLater();
        wsServer = nullptr;
    }
    // The disconnect also protects the loop: the list is passed by reference, and
    // socketDisconnected would remove entries from clients while it is being walked.
    const auto closeAll = [this](const QList<QWebSocket*>& sockets) {
        for (QWebSocket* socket : sockets) {
            // Its disconnected signal must no longer reach socketDisconnected.
            disconnect(socket, nullptr, this, nullptr);
            socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
            socket->deleteLater();
        }
    };
    closeAll(clients);
    closeAll(unpairedSockets.keys());
    // A phone that came in by itself is in clients as well as here; what is left are phones
    // outside that list, and these are dropped without a closing handshake.
    for (auto it = phoneSockets.constBegin(); it != phoneSockets.constEnd(); ++it) {
        if (clients.contains(it.key()))
            continue; // closed above
        disconnect(it.key(), nullptr, this, nullptr);
        it.key()->abort();
        it.key()->deleteLater();
    }
    // The pairing secret and nextSocketId are not reset, so phones stay paired over a restart of
    // the server and an old id is not given to a new socket.
    clients.clear();
    unpairedSockets.clear();
    socketsById.clear();
    socketIds.clear();
    phoneSockets.clear();
    outgoingPhones.clear();
    pendingOneShots.clear();
    pushBacklogs.clear();
    reportClientCount(0);
    setListening(false);
    KLOG_INFO(logger, "WebSocketServer::stop()");
}

// Three outcomes: a stored secret is used; an unreadable one is replaced for this session only; a
// missing one is made and stored. The new secret is in memory before the write, so even after a
// failed write later calls keep it and do not make another.
void WebSocketServer::ensurePairingSecret()
{
    if (!pairingSecret.isEmpty())
        return;
    const QString name = QString::fromLatin1(PhoneLinkSettings::kPairingSecretName);
    const CredentialStore::Lookup stored = setup.credentials->read(name);
    if (!stored.value.isEmpty()) {
        pairingSecret = stored.value;
        return;
    }
    pairingSecret = SecretToken::generateHex(kSecretBytes);
    if (stored.failed()) {
        // Overwriting a secret that exists but cannot be read now would unpair every phone.
        KLOG_WARN(logger,
                  "the pairing secret could not be read (%S); this session uses one of its own",
                  stored.error);
        return;
    }
    QString error;
    if (!setup.credentials->write(name, pairingSecret, &error)) {
        KLOG_WARN(logger,
                  "the new pairing secret could not be stored (%S); phones must pair again "
                  "after a restart",
                  error);
        return;
    }
    KLOG_INFO(logger, "made a new pairing secret");
}

// Unlike ensurePairingSecret this overwrites the stored secret on purpose. The loop walks a copy
// of clients, because a socket that disconnects while being closed removes itself from the
// original. Connections still waiting are left open and are measured against the new secret.
void WebSocketServer::renewPairingSecret()
{
    pairingSecret = SecretToken::generateHex(kSecretBytes);
    QString error;
    if (!setup.credentials->write(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName),
                                  pairingSecret, &error))
        KLOG_WARN(logger, "the renewed pairing secret could not be stored (%S)", error);
    KLOG_INFO(logger, "pairing secret renewed; closing %d paired connections", clients.size());
    // Their disconnected signals unregister them.
    for (QWebSocket* socket : QList<QWebSocket*>(clients))
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("Pairing secret renewed"));
    emit pairingInfo(pairingSecret, listeningPort());
}

// Makes the secret if need be, so it can be shown before the server has ever started; the port is
// then 0.
void WebSocketServer::reportPairingInfo()
{
    ensurePairingSecret();
    emit pairingInfo(pairingSecret, listeningPort());
}

void WebSocketServer::onNewConnection()
{
    // All that wait: a connection left pending would read frames without the size limits.
    while (QWebSocket* socket = wsServer ? wsServer->nextPendingConnection() : nullptr)
        acceptConnection(socket);
}

// Size limits and signals are set before anything is decided, so they hold for refused sockets
// too. A right secret in the address pairs at once; otherwise the socket waits, and a wrong one
// there already counts as a failed try.
void WebSocketServer::acceptConnection(QWebSocket* socket)
{
    // Its own parent: the listening socket may go (stop) while connections are still closing.
    socket->setParent(this);
    socket->setMaxAllowedIncomingFrameSize(quint64(setup.maxMessageBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(setup.maxMessageBytes));
    connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketServer::processTextMessage);
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            &WebSocketServer::processBinaryMessage);
    connect(socket, &QWebSocket::disconnected, this, &WebSocketServer::socketDisconnected);

    const QUrlQuery query(socket->requestUrl());
    const bool secretInUrl = query.hasQueryItem(QStringLiteral("secret"));
    const QString urlSecret = query.queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded);
    // Tested before the limit on waiting connections, so a phone that knows the secret gets in
    // even when every waiting place is taken.
    if (secretInUrl && SecretToken::equals(pairingSecret, urlSecret)) {
        acceptPaired(socket, "its address");
        return;
    }
    // With a limit of 4, four may wait and the fifth is refused.
    if (incomingUnpairedCount() >= setup.maxUnpaired) {
        refuseUnpaired(socket);
        return;
    }
    // Must precede checkSecret, which counts wrong tries only for sockets in this map.
    unpairedSockets.insert(socket, 0);
    KLOG_INFO(logger, "connection from %S waits for the pairing secret", peerText(socket));
    if (secretInUrl)
        checkSecret(socket, urlSecret, QString());
    // The socket is the timer's context, so the call lapses if the socket is deleted first. One
    // that has paired by then is no longer in the map and is left alone.
    QTimer::singleShot(setup.pairingTimeoutMs, socket, [this, socket] {
        if (unpairedSockets.contains(socket))
            closeUnpaired(socket, QStringLiteral("Pairing timed out"));
    });
}

// Phones this program connected to itself also wait in the map, but must not use up the places
// meant for incoming connections.
int WebSocketServer::incomingUnpairedCount() const
{
    int count = 0;
    for (auto it = unpairedSockets.constBegin(); it != unpairedSockets.constEnd(); ++it) {
        if (!isOutgoingPhone(it.key()))
            ++count;
    }
    return count;
}

// The socket is entered in no map. Frames it sends while closing end at the state check in
// handleUnpaired, and socketDisconnected deletes it.
void WebSocketServer::refuseUnpaired(QWebSocket* socket)
{
    // A flood refuses at rate: one line a second says how many.
    if (int held = 0; m_refusals.admit(QStringLiteral("unpaired"), QString(), &held)) {
        KLOG_WARN(logger,
                  "refused %d connections (the last from %S): %d connections already wait for "
                  "the pairing secret",
                  held + 1, peerText(socket), setup.maxUnpaired);
    }
    socket->close(QWebSocketProtocol::CloseCode(kCloseCodeTryAgainLater),
                  QStringLiteral("Too many connections waiting for pairing"));
    // A peer that never answers the close frame must not hold the socket.
    QTimer::singleShot(setup.pairingTimeoutMs, socket, [socket] { socket->abort(); });
}

// The caller must have checked the secret. An outgoing phone goes to registerOutgoingPhone and
// skips the steps below; the parameter how is used only for the log.
void WebSocketServer::acceptPaired(QWebSocket* socket, const char* how)
{
    unpairedSockets.remove(socket);
    if (isOutgoingPhone(socket)) {
        registerOutgoingPhone(socket);
        return;
    }
    clients.append(socket);
    registerSocket(socket);
    KLOG_INFO(logger, "connection from %S paired by %s, socketId=%d", peerText(socket), how,
              socketIds.value(socket));
    reportClientCount(int(clients.size()));
}

// Ids come from a counter and are not reused, so an owner text or pending request of a closed
// connection cannot match a later one. Id 0 means "none" to unregisterSocket and must not be
// handed out.
void WebSocketServer::registerSocket(QWebSocket* socket)
{
    const quint64 id = nextSocketId++;
    socketsById.insert(id, socket);
    socketIds.insert(socket, id);
    sendJson(socket, WsProtocol::buildConnectedFrame(id));
}

// Forgets the socket but neither closes nor deletes it. Returns how often it was in clients: 1 for
// a paired incoming connection, 0 for one that was never listed. Calling it for an unknown socket
// does no harm.
int WebSocketServer::unregisterSocket(QWebSocket* socket)
{
    if (const quint64 id = socketIds.value(socket, 0); id != 0) {
        socketsById.remove(id);
        socketIds.remove(socket);
        // Their answers find no entry and are dropped.
        pendingOneShots.removeIf([id](const auto& entry) { return entry.value().socketId == id; });
    }
    phoneSockets.remove(socket);
    pushBacklogs.remove(socket);
    return int(clients.removeAll(socket));
}

// Only compares and reports; on true the caller still has to pair the socket. On false the error
// has already been sent, so the caller just returns.
bool WebSocketServer::checkSecret(QWebSocket* socket, const QString& secret,
                                  const QString& requestId)
{
    if (SecretToken::equals(pairingSecret, secret))
        return true;
    sendError(socket, requestId, WsProtocol::kPairingFailed, WsProtocol::kPairingFailedMessage);
    if (!unpairedSockets.contains(socket))
        return false; // a paired connection asking again: nothing to count
    // Tries add up over the connection's life, including one made in the address: with a limit of
    // 3, a wrong address secret and two wrong hellos close it.
    const int wrong = ++unpairedSockets[socket];
    KLOG_WARN(logger, "connection from %S presented a wrong pairing secret (%d of %d)",
              peerText(socket), wrong, kWrongSecretsBeforeClose);
    if (wrong >= kWrongSecretsBeforeClose)
        closeUnpaired(socket, QStringLiteral("Wrong pairing secret"));
    return false;
}

// The entry stays in unpairedSockets until socketDisconnected removes it, so a socket still
// closing goes on taking up a waiting place.
void WebSocketServer::closeUnpaired(QWebSocket* socket, const QString& reason)
{
    KLOG_WARN(logger, "closing unpaired connection from %S: %S", peerText(socket), reason);
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
}

// Accepts exactly two ways in, a hello with the secret or a pair frame. Anything else, unreadable
// text included, is answered with "pairing required" and does not count as a wrong try.
void WebSocketServer::handleUnpaired(QWebSocket* socket, const QString& message)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return; // being closed for failed pairing
    // A cheap text search first, so that JSON is parsed for a hello only when the type name occurs
    // at all.
    if (message.contains(QLatin1String(WsProtocol::kHelloType))) {
        if (const auto hello = WsProtocol::typedObject(message, WsProtocol::kHelloType)) {
            const WsHello parsed = WsProtocol::helloFrom(*hello);
            // A hello without a secret is a question rather than a guess, so it is not counted.
            if (parsed.secret.isEmpty()) {
                sendError(socket, QString(), WsProtocol::kPairingRequired,
                          WsProtocol::kPairingRequiredMessage);
                return;
            }
            if (!checkSecret(socket, parsed.secret, QString()))
                return;
            // handleHello would enter the socket as a phone that called in, so it is skipped for
            // outgoing phones, which acceptPaired registers in their own way. The kind is read
            // before that registration.
            const bool outgoing = isOutgoingPhone(socket);
            acceptPaired(socket, "its hello");
            if (!outgoing)
                handleHello(socket, parsed);
            return;
        }
    }
    const std::unique_ptr<WsMessage> parsed = WsProtocol::parseWsMessage(message);
    if (parsed && parsed->kind == WsMessage::Kind::Pair) {
        const auto& pair = static_cast<const WsPairMsg&>(*parsed);
        if (!checkSecret(socket, pair.secret, pair.requestId))
            return;
        // The acknowledgement goes out before acceptPaired, so the client sees the answer to its
        // request ahead of the connected frame.
        sendJson(socket, WsProtocol::buildAck(pair.requestId, QStringLiteral("pair"), {}));
        acceptPaired(socket, "a pair frame");
        return;
    }
    sendError(socket, parsed ? parsed->requestId : QString(), WsProtocol::kPairingRequired,
              WsProtocol::kPairingRequiredMessage);
}

// Must be reached through a socket's signal, as sender() names the connection. Order matters: an
// unpaired socket gets no further than handleUnpaired, then a first hello is taken, then phone
// frames, and only the rest is parsed as a command.
void WebSocketServer::processTextMessage(QString message)
{
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    if (!socketIds.contains(socket)) {
        handleUnpaired(socket, message);
        return;
    }
    // Only the first hello registers a phone; a repeated one falls through to the phone branch and
    // does not announce the connection again.
    if (!phoneSockets.contains(socket) && message.contains(QLatin1String(WsProtocol::kHelloType))) {
        if (const auto hello = WsProtocol::typedObject(message, WsProtocol::kHelloType)) {
            handleHello(socket, WsProtocol::helloFrom(*hello));
            return;
        }
    }
    // Only a test reply is used up there; other phone frames are logged and go on as ordinary
    // commands.
    if (phoneSockets.contains(socket) && handlePhoneFrame(socket, message))
        return;

    const std::unique_ptr<WsMessage> parsed = WsProtocol::parseWsMessage(message);
    if (!parsed) {
        sendError(socket, QString(), WsProtocol::kUnknownCommand,
                  WsProtocol::kUnknownCommandMessage);
        return;
    }
    dispatch(socket, *parsed);
}

void WebSocketServer::processBinaryMessage()
{
    // The protocol is JSON text only; a binary frame is answered like unreadable text.
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    if (!socketIds.contains(socket)) {
        handleUnpaired(socket, QString());
        return;
    }
    sendError(socket, QString(), WsProtocol::kUnknownCommand, WsProtocol::kUnknownCommandMessage);
}

// The casts are unchecked and rely on the parser setting kind to match the object's real type; a
// new kind needs its own case here, or its message gets no answer.
void WebSocketServer::dispatch(QWebSocket* socket, const WsMessage& message)
{
    using WsProtocol::buildAck;
    switch (message.kind) {
    case WsMessage::Kind::StartJob: {
        const auto& start = static_cast<const WsStartJobMsg&>(message);
        // Bound to the connection, not to the marker text, which any client can copy.
        const JobStartParams params{ start.prg,         start.job,
                                     start.arg,         start.virtualName,
                                     start.requestorId, ownerText(socketIds.value(socket)) };
        QString error;
        if (setup.jobService->startJob(params, &error)) {
            sendJson(socket,
                     buildAck(start.requestId, QStringLiteral("startJob"),
                              { { QStringLiteral("prg"), start.prg },
                                { QStringLiteral("job"), start.job } }));
        } else {
            sendError(socket, start.requestId, WsProtocol::kStartFailed, error);
        }
        break;
    }
    case WsMessage::Kind::StopJob:
        // The socket goes along, because stopping depends on which connection asks.
        stopJobFor(socket, static_cast<const WsStopJobMsg&>(message));
        break;
    case WsMessage::Kind::ListJobs:
        sendJson(
            socket,
            WsProtocol::buildListJobsReply(message.requestId, setup.jobService->listStartedJobs()));
        break;
    case WsMessage::Kind::Ping:
        sendJson(socket, WsProtocol::buildPong(message.requestId));
        break;
    case WsMessage::Kind::RunJobOnce:
        runJobOnce(socket, static_cast<const WsRunJobOnceMsg&>(message));
        break;
    case WsMessage::Kind::Pair: {
        const auto& pair = static_cast<const WsPairMsg&>(message);
        // On an already paired connection a wrong secret brings an error reply but does not close
        // or unpair it.
        if (checkSecret(socket, pair.secret, pair.requestId))
            sendJson(socket, buildAck(pair.requestId, QStringLiteral("pair"), {}));
        break;
    }
    }
}

// The socket must already be registered, since its id is logged. Once it is in phoneSockets it
// receives queue events, and the job list sent right after gives it the state those events build
// on.
void WebSocketServer::handleHello(QWebSocket* socket, const WsHello& hello)
{
    const QString ip = peerIp(socket);
    const quint16 port = socket->peerPort();
    phoneSockets.insert(socket, PhoneDiscovery::phoneKey(ip, port));
    emit phoneConnectionChanged(ip, port, QStringLiteral("connected (phone -> Kovra)"));
    sendJobList(socket);
    const QString line = QStringLiteral("%1:%2 phone '%3' connected to Kovra, socketId=%4")
                             .arg(ip)
                             .arg(port)
                             .arg(hello.name)
                             .arg(socketIds.value(socket, 0));
    logPhone(line);
}

// Returns true when the frame is dealt with, false when it must still be parsed as a command. The
// round trip is the server's clock now minus the "t" in the reply: t=1000 read at 1035 gives 35
// ms.
bool WebSocketServer::handlePhoneFrame(QWebSocket* socket, const QString& message)
{
    const QString key = phoneSockets.value(socket);
    if (const auto reply = WsProtocol::typedObject(message, WsProtocol::kTestReplyType)) {
        const qint64 seq = JsonNumbers::toInt64(reply->value(QLatin1String("seq"))).value_or(0);
        const qint64 sent = JsonNumbers::toInt64(reply->value(QLatin1String("t"))).value_or(0);
        logPhone(QStringLiteral("%1: test reply seq=%2 RTT=%3 ms")
                     .arg(key)
                     .arg(seq)
                     .arg(now().toMSecsSinceEpoch() - sent));
        return true;
    }
    // Cut to 200 characters, so a large frame cannot fill the log.
    logPhone(QStringLiteral("%1 <- %2").arg(key, message.left(200)));
    return false;
}

void WebSocketServer::sendJobList(QWebSocket* socket)
{
    sendJson(socket, WsProtocol::buildJobListFrame(setup.jobService->rows()));
}

void WebSocketServer::sendQueueEventToPhones(bool added, const QString& ecu, const QString& jobKey)
{
    if (phoneSockets.isEmpty())
        return;
    // Built once and sent to all, and only after the check that there are phones, so queue changes
    // cost little without them.
    const QString frame = WsProtocol::toText(WsProtocol::buildQueueEventFrame(added, ecu, jobKey));
    for (auto it = phoneSockets.constBegin(); it != phoneSockets.constEnd(); ++it) {
        // An outgoing phone that has not paired yet gets nothing.
        if (it.key()->state() == QAbstractSocket::ConnectedState && socketIds.contains(it.key()))
            it.key()->sendTextMessage(frame);
    }
}

// Paired sockets are reported and unregistered; others were never counted, so they are just
// deleted. Deletion is deferred because the socket is still emitting this signal.
void WebSocketServer::socketDisconnected()
{
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    // Still waiting for the secret, or refused before it could.
    if (unpairedSockets.remove(socket) > 0 || !socketIds.contains(socket)) {
        socket->deleteLater();
        return;
    }
    // Looked up before unregisterSocket, which removes the entry holding the phone's address and
    // port.
    if (const auto phone = phoneSockets.constFind(socket); phone != phoneSockets.constEnd()) {
        const auto [ip, port] = PhoneDiscovery::splitPhoneKey(phone.value());
        emit phoneConnectionChanged(ip, port, QStringLiteral("disconnected"));
        logPhone(phone.value() + QStringLiteral(" disconnected"));
    }
    unregisterSocket(socket);
    socket->deleteLater();
    reportClientCount(int(clients.size()));
}

void WebSocketServer::sendTimeToClients()
{
    sendText(WsProtocol::toText(WsProtocol::buildTimeFrame(now())));
}

// Reaches the sockets in clients only, so a connection still waiting for pairing gets nothing.
void WebSocketServer::sendText(QString text)
{
    for (QWebSocket* socket : std::as_const(clients)) {
        if (socket->isValid())
            socket->sendTextMessage(text);
    }
}

void WebSocketServer::onClosed() { }

void WebSocketServer::sendError(QWebSocket* socket, const QString& requestId, const char* code,
                                const QString& message)
{
    sendJson(socket, WsProtocol::buildError(requestId, QString::fromLatin1(code), message));
}

void WebSocketServer::sendError(QWebSocket* socket, const QString& requestId, const char* code,
                                const char* message)
{
    sendError(socket, requestId, code, QString::fromLatin1(message));
}

// exchange hands back the old value, so the signal fires only on a real change: a second stop() in
// a row emits nothing. Being atomic, the flag can be read from other threads.
void WebSocketServer::setListening(bool listening)
{
    if (m_listening.exchange(listening, std::memory_order_acq_rel) != listening)
        emit listeningChanged(listening);
}

// Stored before the signal, so a slot that asks for the count sees the new one. Unlike
// setListening it emits even when the number is unchanged.
void WebSocketServer::reportClientCount(int count)
{
    m_clientCount.store(count, std::memory_order_release);
    emit clientCountChanged(count);
}

void WebSocketServer::logPhone(const QString& line)
{
    // The line can contain text sent by a phone, so it is passed as a value and not as the format,
    // where a "%" would be interpreted.
    KLOG_INFO(logger, "%S", line);
    emit phoneLog(line);
}

void WebSocketServer::sendJson(QWebSocket* socket, const QJsonObject& frame)
{
    socket->sendTextMessage(WsProtocol::toText(frame));
}

// A clock given in the setup replaces the system time for time frames and round trips alike.
QDateTime WebSocketServer::now() const
{
    return setup.clock ? setup.clock() : QDateTime::currentDateTime();
}

QString WebSocketServer::peerIp(const QWebSocket* socket)
{
    return PhoneDiscovery::senderText(socket->peerAddress());
}

QString WebSocketServer::peerText(const QWebSocket* socket)
{
    return peerIp(socket) + QLatin1Char(':') + QString::number(socket->peerPort());
}
