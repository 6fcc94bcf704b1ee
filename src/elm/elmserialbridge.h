#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QIODevice;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Relays bytes unchanged between one TCP client on 127.0.0.1 (EdiabasLib) and an ELM327
// adapter's COM port, keeping the TCP side up while the port is missing. Lives on one thread
// (the bridge service's "ElmBridge" thread); every method is called there, and the owner reaches
// it by queued calls.
class ElmSerialBridge : public QObject
{
    Q_OBJECT
public:
    enum class State { Stopped = 0, WaitingForSerial = 1, Ready = 2, ClientConnected = 3 };
    Q_ENUM(State)

    // Makes a new, unopened COM-port device with the given parent, or null.
    using PortFactory = std::function<QIODevice*(QObject* parent)>;

    static constexpr quint16 kDefaultTcpPort = 35000;
    static constexpr int kDefaultReopenIntervalMs = 3000;
    static constexpr int kDefaultMaxPendingBytes = 4096;
    static constexpr int kDumpLimit = 200;

    explicit ElmSerialBridge(PortFactory portFactory, QObject* parent = nullptr);
    ~ElmSerialBridge() override;

    // A QSerialPort at baudRate, 8N1, no flow control; DTR and RTS are left alone.
    static PortFactory serialPortFactory(const QString& portName, int baudRate);
    static QString stateText(State state);
    static QString printableBytes(const QByteArray& bytes, int limit);

    State state() const { return m_state; }
    QString lastError() const { return m_lastError; }
    quint16 tcpPort() const { return m_tcpPort; }
    // Takes effect at the next start; 0 lets the system pick a port.
    void setTcpPort(quint16 port) { m_tcpPort = port; }
    // The port actually bound; 0 while not listening.
    quint16 serverPort() const;
    int reopenIntervalMs() const { return m_reopenIntervalMs; }
    void setReopenIntervalMs(int ms) { m_reopenIntervalMs = ms; }
    int maxPendingBytes() const { return m_maxPendingBytes; }
    // Client bytes held until the COM port opens.
    qsizetype pendingBytes() const { return m_pending.size(); }
    qint64 toElmBytes() const { return m_toElmBytes; }
    qint64 fromElmBytes() const { return m_fromElmBytes; }

public slots:
    // True when listening (also when already started); false when the port cannot be bound.
    bool start();
    void stop();

signals:
    void stateChanged(ElmSerialBridge::State state);
    void serialOpened();
    void serialFailed(const QString& error);
    void clientConnected();
    void clientDisconnected();

private:
    void onNewConnection();
    void onClientReadyRead();
    void onClientDisconnected();
    void onSerialReadyRead();
    void openSerial();
    void serialFailure(const QString& reason);
    void giveUpSerial();
    void releaseSerial();
    void dropClient();
    void updateState();

    PortFactory m_portFactory;
    QTcpServer* m_server = nullptr;
    QPointer<QTcpSocket> m_client;
    QIODevice* m_serial = nullptr;
    QTimer* m_reopenTimer = nullptr;
    QByteArray m_pending;
    State m_state = State::Stopped;
    QString m_lastError;
    quint16 m_tcpPort = kDefaultTcpPort;
    int m_reopenIntervalMs = kDefaultReopenIntervalMs;
    int m_maxPendingBytes = kDefaultMaxPendingBytes;
    bool m_closingSerial = false;
    bool m_openFailureReported = false;
    qint64 m_toElmBytes = 0;
    qint64 m_fromElmBytes = 0;
};
