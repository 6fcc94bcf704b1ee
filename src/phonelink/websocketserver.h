#pragma once

#include "diagnostics/repeatedfailurelog.h"
#include "jobs/cjob.h"
#include "jobs/jobresultring.h"
#include "phonelink/phonediscovery.h"
#include "phonelink/wsjobframes.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

#include <atomic>
#include <functional>
#include <memory>

class CredentialStore;
class JobQueue;
class JobResultListProcessor;
class JobService;
class PerfTimer;
class QRunnerThread;
class TranslationMgr;
class QTimer;
class QUdpSocket;
class QWebSocket;
class QWebSocketServer;
class RingReader;
struct WsHello;
struct WsMessage;
struct WsRunJobOnceMsg;
struct WsStopJobMsg;

// The phone link's WebSocket server: browser pages and phones connect, pair with the install's
// secret, get a socket id and the time, start, stop, list and run jobs once, and receive every
// job that lands in the job-result ring. Built on the GUI thread
// without a parent and moved to a thread of its own (moveToWorkerThread); from then on every
// slot and invokable runs there, and other threads only post to it. Nothing but `runner` is
// touched from another thread, so no member needs a lock.
class WebSocketServer : public QObject
{
    Q_OBJECT
public:
    // What the server works with; null services are the process-wide ones.
    struct Setup
    {
        JobQueue* queue = nullptr;
        JobService* jobService = nullptr;
        CredentialStore* credentials = nullptr;
        JobResultRing* ring = nullptr;
        TranslationMgr* translation = nullptr;
        std::function<QDateTime()> clock; // empty: the wall clock
        int timeIntervalMs = 5000;
        int pairingTimeoutMs = 10000; // an unpaired connection is closed after this
        // Incoming connections waiting for the secret at once; a further one is closed (1013).
        int maxUnpaired = 16;
        // A client with more unsent bytes gets the frames of each job key coalesced, the latest
        // run kept, until it has caught up.
        qint64 maxUnsentBytes = qint64(4) * 1024 * 1024;
        std::function<qint64()> steadyMs; // empty: a monotonic clock; paces repeated log lines
        qint64 maxMessageBytes = 64 * 1024; // per message and per frame
        int drainIntervalMs = 2;
        quint16 discoveryPort = PhoneDiscovery::kDiscoveryPort; // the listener the start opens
        // Where both discovery sockets bind: every IPv4 address, where the phones are.
        QHostAddress discoveryAddress = QHostAddress(QHostAddress::AnyIPv4);
        int phoneConnectTimeoutMs = 5000; // an outgoing connection not open by then fails
        // The LAN as discovery sees it. Tests replace these, so that nothing they run joins a
        // multicast group or sends to a broadcast address. Empty: the system's.
        std::function<QList<PhoneDiscovery::Interface>()> interfaces;
        std::function<bool(QUdpSocket&, const QHostAddress& group)> joinMulticast;
        std::function<qint64(QUdpSocket&, const QByteArray&, const QHostAddress&, quint16)>
            sendDatagram;
    };

    // What the job push has built since construction.
    struct PushStats
    {
        quint64 jobsFramed = 0; // copied and translated for at least one client
        quint64 browserFrames = 0;
        quint64 phoneFrames = 0;
        quint64 coalescedFrames = 0; // replaced by a later run of their job key, never sent
    };

    static constexpr int kWrongSecretsBeforeClose = 3;
    // Try again later: sent to a connection beyond the unpaired bound.
    static constexpr int kCloseCodeTryAgainLater = 1013;

    explicit WebSocketServer(QObject* parent = nullptr);
    explicit WebSocketServer(Setup setup, QObject* parent = nullptr);
    ~WebSocketServer() override;

    // GUI thread, once, before anything is posted.
    void moveToWorkerThread();
    // Any thread.
    void setRunnerThread(QRunnerThread* runner);
    // GUI thread, at shutdown: stops the server on its thread and ends that thread, waiting up to
    // timeoutMs in all. On true the server is deleted (later, if it never left the calling
    // thread); on false its thread is stuck, and the server and the thread are left to the
    // process exit.
    bool stopAndEndThread(int timeoutMs);

    // Server thread: the port listened on, 0 while stopped.
    quint16 listeningPort() const;
    // Any thread: whether the last start succeeded and no stop came after it. A start that found
    // no free port leaves it false, so nothing shows a server that is not there.
    bool isListening() const { return m_listening.load(std::memory_order_acquire); }
    // Any thread: the paired connections, as clientCountChanged last reported them.
    int clientCount() const { return m_clientCount.load(std::memory_order_acquire); }
    // Server thread.
    PushStats pushStats() const { return m_pushStats; }
    // Server thread: jobs the ring overwrote before the server read them.
    quint64 lostJobs() const { return m_lostJobs; }
    // Server thread: the phones heard of by UDP, in order of discovery.
    const QList<KnownPhone>& knownPhoneList() const { return knownPhones; }
    // Server thread: the discovery listener's port, 0 while it is stopped.
    quint16 discoveryPort() const;

signals:
    void clientCountChanged(int count);
    // Emitted on the server's thread when isListening changes.
    void listeningChanged(bool listening);
    void phoneConnectionChanged(QString ip, quint16 port, QString state);
    void phoneLog(QString line);
    void phoneDiscovered(QString ip, quint16 port);
    void phoneReplied(QString ip, quint16 wsPort, QString name, QString reportedIp);
    // What a phone needs to pair: the secret and the port listened on (0 while stopped). Only for
    // the phone link window's pairing box, in this process.
    void pairingInfo(QString secret, quint16 port);

public slots:
    void start(quint16 port);
    void stop();
    void sendText(QString text);
    void onJobFinished(QSharedPointer<CJob> argJob, int result);
    void drainRingBuffer();
    // Queued from the runner thread, which has already translated the job.
    void onOneShotFinished(quint64 socketId, QString requestId, QSharedPointer<CJob> job,
                           int result);

private slots:
    void onNewConnection();
    void processTextMessage(QString message);
    void processBinaryMessage();
    void socketDisconnected();
    void sendTimeToClients();
    void onClosed();
    void onDiscoveryDatagram();
    void onQueryReplyDatagram();

public:
    // Empty text: every local address, IPv4 and IPv6; "localhost" is loopback. Text that is no
    // address keeps the server from starting rather than widening it to every address.
    Q_INVOKABLE void setBindAddress(QString address);
    // Whether the discovery listener is wanted; it starts at once when the server listens, else
    // with the server's start.
    Q_INVOKABLE void setAnswerPhoneScans(bool on);
    // Makes a new pairing secret and closes every paired connection (1008): phones and pages
    // must pair again. Emits pairingInfo with the new secret.
    Q_INVOKABLE void renewPairingSecret();
    Q_INVOKABLE void reportPairingInfo();

    // Discovery over UDP: answers phone scans and hears beacons on the listener, sends queries
    // and hears replies on a query socket bound to a port the system picks.
    Q_INVOKABLE void startDiscoveryListener(quint16 beaconPort = PhoneDiscovery::kDiscoveryPort);
    Q_INVOKABLE void stopDiscoveryListener();
    // An empty target: every broadcast address and the multicast group.
    Q_INVOKABLE void queryPhones(QString target = QString(),
                                 quint16 queryPort = PhoneDiscovery::kDiscoveryPort);

    // Outgoing connections to phones that serve WebSocket, keyed "ip:port". A connection gets a
    // socket id, the job list and the push only once the phone has sent the pairing secret on it.
    Q_INVOKABLE void connectToPhone(QString ip, quint16 port);
    Q_INVOKABLE void connectToAllDiscoveredPhones();
    Q_INVOKABLE void disconnectPhone(QString ip, quint16 port);
    // An empty ip: every paired phone connection, each with its own sequence number.
    Q_INVOKABLE void sendPhoneTest(QString ip = QString(), quint16 port = 0);
    // Re-emits the state of every phone connection, then every known phone.
    Q_INVOKABLE void reportPhoneConnections();

private:
    void connectJobQueue(JobQueue* queue);
    bool listenOn(quint16 port);
    void acceptConnection(QWebSocket* socket);
    void ensurePairingSecret();
    void acceptPaired(QWebSocket* socket, const char* how);
    void handleUnpaired(QWebSocket* socket, const QString& message);
    // False after a wrong secret, which is answered and counted (the third closes).
    bool checkSecret(QWebSocket* socket, const QString& secret, const QString& requestId);
    void handleHello(QWebSocket* socket, const WsHello& hello);
    // True when the phone frame is consumed (a test reply).
    bool handlePhoneFrame(QWebSocket* socket, const QString& message);
    void dispatch(QWebSocket* socket, const WsMessage& message);
    void runJobOnce(QWebSocket* socket, const WsRunJobOnceMsg& message);
    void stopJobFor(QWebSocket* socket, const WsStopJobMsg& message);
    // Empty when the connection may stop a job of this owner.
    QString stopRefusal(quint64 socketId, const QString& owner) const;
    // What the job service keeps as the owner of a job this connection starts.
    static QString ownerText(quint64 socketId);
    int incomingUnpairedCount() const;
    void refuseUnpaired(QWebSocket* socket);
    // Sends the frame, or, for a client too far behind, keeps it as its job key's latest.
    void pushFrame(QWebSocket* socket, const QString& jobKey, const QString& frame);
    void catchUp(QWebSocket* socket);
    void registerSocket(QWebSocket* socket);
    int unregisterSocket(QWebSocket* socket);
    void sendJobList(QWebSocket* socket);
    void sendQueueEventToPhones(bool added, const QString& ecu, const QString& jobKey);
    void sendJson(QWebSocket* socket, const QJsonObject& frame);
    void sendError(QWebSocket* socket, const QString& requestId, const char* code,
                   const QString& message);
    void sendError(QWebSocket* socket, const QString& requestId, const char* code,
                   const char* message);
    // To the logger and to the phone link window.
    void logPhone(const QString& line);
    void setListening(bool listening);
    void reportClientCount(int count);
    void closeUnpaired(QWebSocket* socket, const QString& reason);
    // Discovery.
    void answerPhoneScan(const QJsonObject& scan, const QHostAddress& sender, quint16 senderPort);
    void rememberPhone(const QString& ip, quint16 port, qint64 nowMs);
    void forgetStalePhones(qint64 nowMs);
    void stopDiscovery();
    QList<PhoneDiscovery::Interface> interfaces() const;
    bool joinMulticast(QUdpSocket& socket, const QHostAddress& group) const;
    qint64 sendDatagram(QUdpSocket& socket, const QByteArray& datagram, const QHostAddress& to,
                        quint16 port) const;
    // Outgoing phone connections.
    QWebSocket* findPhoneSocket(const QString& ip, quint16 port) const;
    void onPhoneConnected(QWebSocket* socket);
    void registerOutgoingPhone(QWebSocket* socket);
    // The first of close, error and time-outs wins; the others find nothing to do.
    void dropPhoneConnection(QWebSocket* socket, const QString& state, const QString& detail);
    bool isOutgoingPhone(QWebSocket* socket) const { return outgoingPhones.contains(socket); }
    QString phoneStateOf(QWebSocket* socket) const;
    QDateTime now() const;
    static QString peerText(const QWebSocket* socket);
    static QString peerIp(const QWebSocket* socket);

    Setup setup;
    QHostAddress bindAddress = QHostAddress::Any;
    QWebSocketServer* wsServer = nullptr;
    QList<QWebSocket*> clients; // paired connections, in order of pairing
    QTimer* timeTimer = nullptr;
    log4cplus::Logger logger;
    std::atomic<QRunnerThread*> runner{ nullptr };
    quint64 nextSocketId = 1;
    QHash<quint64, QWebSocket*> socketsById;
    QHash<QWebSocket*, quint64> socketIds;
    // Connections that have not presented the secret yet, with their wrong attempts.
    QHash<QWebSocket*, int> unpairedSockets;
    QHash<QWebSocket*, QString> phoneSockets; // "ip:port"
    QSet<QWebSocket*> outgoingPhones; // those of phoneSockets that the server opened
    quint32 nextTestSeq = 1;
    QUdpSocket* discoverySocket = nullptr;
    QUdpSocket* querySocket = nullptr;
    QList<KnownPhone> knownPhones;
    quint32 nextQueryId = 1;
    QHash<QString, PendingOneShot> pendingOneShots; // by pendingKey
    bool answerPhoneScans = false;
    QString pairingSecret; // never logged

    QTimer* drainTimer = nullptr;
    // Made at the first start and kept across stops, so a later start reads on.
    std::unique_ptr<RingReader> ringReader;
    JobResultListProcessor* resultProcessor = nullptr; // child
    std::unique_ptr<PerfTimer> perfTimer;
    quint64 m_lostJobs = 0;

    // The job frames waiting for a client that fell behind.
    struct PushBacklog
    {
        QStringList keys; // in order of first arrival
        QHash<QString, QString> latest; // by job key
        bool active = false;
        bool warned = false;
    };
    QHash<QWebSocket*, PushBacklog> pushBacklogs;
    RepeatedFailureLog m_refusals;
    std::atomic<bool> m_listening{ false };
    std::atomic<int> m_clientCount{ 0 };
    PushStats m_pushStats;
};
