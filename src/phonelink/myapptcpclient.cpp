#include "phonelink/myapptcpclient.h"

#include <QDebug>
#include <QTcpSocket>

#include <utility>

MyAppTcpClient::MyAppTcpClient(QObject* parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
{
    m_idQuiet.setSingleShot(true);
    m_idQuiet.setInterval(kDefaultIdQuietTime);
    connect(&m_idQuiet, &QTimer::timeout, this, [this] {
        // The relay ended its id without a line feed: what came within the quiet time is the id.
        if (m_state == State::Authenticating && !m_buffer.isEmpty())
            acceptClientId(std::exchange(m_buffer, {}));
    });
    connect(m_socket, &QTcpSocket::connected, this, &MyAppTcpClient::onConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &MyAppTcpClient::onDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &MyAppTcpClient::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &MyAppTcpClient::onErrorOccurred);
}

MyAppTcpClient::~MyAppTcpClient()
{
    // The socket goes with this object: nothing it reports on the way may reach a half-gone client.
    m_socket->disconnect(this);
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost();
}

void MyAppTcpClient::setIdQuietTime(std::chrono::milliseconds quiet)
{
    m_idQuiet.setInterval(quiet);
}

void MyAppTcpClient::connectToServer(const QString& host, quint16 port)
{
    if (m_state != State::Disconnected) {
        qWarning("Already connected or connecting");
        return;
    }
    setState(State::Connecting);
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void MyAppTcpClient::disconnectFromServer()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost();
}

void MyAppTcpClient::sendData(const QByteArray& data)
{
    if (m_state != State::Authenticated) {
        qWarning("Cannot send data: not authenticated");
        emit errorOccurred(tr("Not authenticated"));
        return;
    }
    if (m_socket->write(data) < 0) {
        emit errorOccurred(tr("Failed to write data"));
        return;
    }
    m_socket->flush();
}

void MyAppTcpClient::onConnected()
{
    emit connected();
    setState(State::Authenticating);
    m_socket->write(m_token);
    m_socket->flush();
}

void MyAppTcpClient::onDisconnected()
{
    m_idQuiet.stop();
    setState(State::Disconnected);
    m_clientId.clear();
    m_buffer.clear();
    emit disconnected();
}

void MyAppTcpClient::onReadyRead()
{
    m_buffer.append(m_socket->readAll());
    if (m_state == State::Authenticating)
        readClientId();
    if (m_state == State::Authenticated)
        emitLines();
}

void MyAppTcpClient::onErrorOccurred(QAbstractSocket::SocketError socketError)
{
    // Code and text only: the token never reaches a log line.
    qWarning() << "Socket error:" << socketError << m_socket->errorString();
    setState(State::Error);
    emit errorOccurred(m_socket->errorString());
}

void MyAppTcpClient::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

// TCP keeps no message boundaries: the id is the first line, however the bytes arrive, and
// whatever follows it is already data.
void MyAppTcpClient::readClientId()
{
    const qsizetype lineEnd = m_buffer.indexOf('\n');
    if (lineEnd > kMaxClientIdBytes || (lineEnd < 0 && m_buffer.size() > kMaxClientIdBytes)) {
        failProtocol();
        return;
    }
    if (lineEnd < 0) {
        if (!m_buffer.isEmpty() && !m_idQuiet.isActive())
            m_idQuiet.start();
        return;
    }
    const QByteArray id = m_buffer.left(lineEnd);
    m_buffer.remove(0, lineEnd + 1);
    acceptClientId(id);
}

void MyAppTcpClient::acceptClientId(const QByteArray& bytes)
{
    m_idQuiet.stop();
    const QString id = QString::fromUtf8(bytes.trimmed());
    if (id.isEmpty()) {
        failProtocol();
        return;
    }
    m_clientId = id;
    setState(State::Authenticated);
    emit authenticated(m_clientId);
}

void MyAppTcpClient::failProtocol()
{
    m_idQuiet.stop();
    qWarning("Invalid client id from relay");
    // Closed first, so the reason is the last thing the client reports.
    m_socket->abort();
    m_buffer.clear();
    setState(State::Error);
    emit errorOccurred(tr("Invalid client id from relay"));
}

void MyAppTcpClient::emitLines()
{
    // A receiver may end the connection from its slot; the state says when to stop.
    while (m_state == State::Authenticated) {
        const qsizetype lineEnd = m_buffer.indexOf('\n');
        if (lineEnd < 0)
            return;
        const QByteArray line = m_buffer.left(lineEnd);
        m_buffer.remove(0, lineEnd + 1);
        emit dataReceived(line);
    }
}
