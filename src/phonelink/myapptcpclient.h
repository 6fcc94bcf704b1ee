#pragma once

#include "phonelink/streamingclient.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QTcpSocket;

// The connection to the streaming relay: sends the relay token, takes the client id the relay
// answers with, then speaks newline-ended lines both ways. Lives on its creator's thread.
class MyAppTcpClient : public QObject, public StreamingClient
{
    Q_OBJECT
public:
    enum class State {
        Disconnected = 0,
        Connecting = 1,
        Authenticating = 2,
        Authenticated = 3,
        Error = 4,
    };
    Q_ENUM(State)

    // An id line longer than this is not an id: the peer is not the relay.
    static constexpr int kMaxClientIdBytes = 256;
    static constexpr std::chrono::milliseconds kDefaultIdQuietTime{ 500 };

    explicit MyAppTcpClient(QObject* parent = nullptr);
    ~MyAppTcpClient() override;

    // Sent bare, right after the connection opens.
    void setToken(const QByteArray& token) { m_token = token; }
    // How long an id without a line feed may still grow before it is taken as it stands.
    void setIdQuietTime(std::chrono::milliseconds quiet);

    State state() const { return m_state; }
    QString clientId() const { return m_clientId; }
    QByteArray bufferedBytes() const { return m_buffer; }

    void connectToServer(const QString& host, quint16 port);
    void disconnectFromServer();
    void sendData(const QByteArray& data);

    bool isAuthenticated() const override { return m_state == State::Authenticated; }
    void send(const QByteArray& bytes) override { sendData(bytes); }

signals:
    void connected();
    void disconnected();
    void authenticated(QString clientId);
    void dataReceived(QByteArray data);
    void errorOccurred(QString error);
    void stateChanged(MyAppTcpClient::State state);

private slots:
    void onConnected();
    void onDisconnected();
    void onReadyRead();
    void onErrorOccurred(QAbstractSocket::SocketError socketError);

private:
    void setState(State state);
    void readClientId();
    void acceptClientId(const QByteArray& bytes);
    void failProtocol();
    void emitLines();

    QTcpSocket* m_socket;
    State m_state = State::Disconnected;
    QString m_clientId;
    QByteArray m_buffer;
    QByteArray m_token;
    QTimer m_idQuiet;
};
