/*
 * Everything hangs on two pointers, m_server and m_serial, plus the current client. start() binds
 * the listener and arms a timer, and that timer is the one route into openSerial(), for the first
 * attempt and for retries alike. Once the port is open, client bytes go straight to it and its
 * answers go back to the client; before that, client bytes wait in m_pending. A lost port goes
 * through serialFailure() and then, from the event loop, giveUpSerial(), which also drops the
 * client and arms the timer again.
 */
#include "elm/elmserialbridge.h"

#include "diagnostics/logformat.h"
#include "elm/elmlog.h"

#include <QHostAddress>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {

const log4cplus::Logger& logger()
{
    return ElmLog::logger();
}

// Only ever called inside a KLOG_* argument list, so only when the level is enabled.
QString dump(const QByteArray& bytes)
{
    return ElmSerialBridge::printableBytes(bytes, ElmSerialBridge::kDumpLimit);
}

} // namespace

ElmSerialBridge::ElmSerialBridge(PortFactory portFactory, QObject* parent)
    : QObject(parent)
    , m_portFactory(std::move(portFactory))
{
}

ElmSerialBridge::~ElmSerialBridge()
{
    stop();
}

ElmSerialBridge::PortFactory ElmSerialBridge::serialPortFactory(const QString& portName,
                                                                int baudRate)
{
    // The arguments are captured by value because the factory is called again for each reopen,
    // long after the caller's own variables may be gone.
    return [portName, baudRate](QObject* parent) -> QIODevice* {
        auto* port = new QSerialPort(portName, parent);
        port->setBaudRate(baudRate, QSerialPort::AllDirections);
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        return port;
    };
}

QString ElmSerialBridge::stateText(State state)
{
    switch (state) {
    case State::Stopped:
        return QStringLiteral("stopped");
    case State::WaitingForSerial:
        return QStringLiteral("waiting for COM port");
    case State::Ready:
        return QStringLiteral("ready");
    case State::ClientConnected:
        return QStringLiteral("connected");
    }
    return {};
}

// The limit counts characters of the output, not input bytes, and is tested after each append, so
// the text can run a little past it. With limit 4, the bytes 41 0D 42 give "A", then "A<CR>" (5
// characters), and the result is "A<CR>..." without the last byte. Other control and high bytes
// become hex, such as <1B>.
QString ElmSerialBridge::printableBytes(const QByteArray& bytes, int limit)
{
    QString text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x0D)
            text += QLatin1String("<CR>");
        else if (byte == 0x0A)
            text += QLatin1String("<LF>");
        else if (byte >= 0x20 && byte <= 0x7E)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("<%1>").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        if (text.size() >= limit) {
            text += QLatin1String("...");
            break;
        }
    }
    return text;
}

quint16 ElmSerialBridge::serverPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

// A non-null m_server means "started". When the bind fails the server is deleted again, so a later
// call makes a fresh attempt.
bool ElmSerialBridge::start()
{
    if (m_server)
        return true;
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, m_tcpPort)) {
        m_lastError = QStringLiteral("Cannot listen on 127.0.0.1:%1: %2")
                          .arg(m_tcpPort)
                          .arg(m_server->errorString());
        KLOG_ERROR(logger(), "%S", m_lastError);
        delete m_server;
        m_server = nullptr;
        updateState();
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &ElmSerialBridge::onNewConnection);

    // Single shot: an attempt that should be repeated has to arm the timer itself, so attempts
    // never overlap.
    m_reopenTimer = new QTimer(this);
    m_reopenTimer->setSingleShot(true);
    connect(m_reopenTimer, &QTimer::timeout, this, &ElmSerialBridge::openSerial);

    KLOG_INFO(logger(), "ELM327 bridge listening on 127.0.0.1:%u", m_server->serverPort());
    m_openFailureReported = false;
    // The first open runs from the event loop, right after start returns.
    m_reopenTimer->start(0);
    updateState();
    return true;
}

// Does nothing while stopped or with a port already open. A factory that yields no device ends the
// attempts, as the timer is not armed again; a device that fails to open is retried after
// m_reopenIntervalMs.
void ElmSerialBridge::openSerial()
{
    if (!m_server || m_serial)
        return;
    QIODevice* device = m_portFactory ? m_portFactory(this) : nullptr;
    if (!device) {
        m_lastError = QStringLiteral("No COM port configured");
        KLOG_ERROR(logger(), "%S", m_lastError);
        updateState();
        return;
    }
    auto* serialPort = qobject_cast<QSerialPort*>(device);
    const QString name = serialPort ? serialPort->portName() : QStringLiteral("adapter");

    if (!device->open(QIODevice::ReadWrite)) {
        // The error text is copied before the device that holds it is deleted. Nothing is
        // connected to the device yet, so a direct delete is enough here.
        const QString error = device->errorString();
        delete device;
        m_lastError = QStringLiteral("Cannot open %1: %2").arg(name, error);
        // Only the first failure of a series is logged as a warning, while serialFailed goes out
        // for each attempt. A successful open or a new start() begins a new series.
        if (!m_openFailureReported) {
            KLOG_WARN(logger(), "%S - retrying every %d ms", m_lastError, m_reopenIntervalMs);
            m_openFailureReported = true;
        }
        emit serialFailed(m_lastError);
        m_reopenTimer->start(m_reopenIntervalMs);
        updateState();
        return;
    }

    // Set before the signals are connected, because the handlers return early when m_serial is
    // null.
    m_serial = device;
    m_closingSerial = false;
    m_openFailureReported = false;
    connect(device, &QIODevice::readyRead, this, &ElmSerialBridge::onSerialReadyRead);
    if (serialPort) {
        connect(serialPort, &QSerialPort::errorOccurred, this,
                [this, serialPort](QSerialPort::SerialPortError error) {
                    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
                        return;
                    serialFailure(serialPort->errorString());
                });
    }
    connect(device, &QIODevice::aboutToClose, this, [this] {
        if (!m_closingSerial)
            serialFailure(QStringLiteral("COM port closed"));
    });

    // Whatever the adapter said before anyone listened belongs to nobody.
    device->readAll();
    if (serialPort)
        serialPort->clear(QSerialPort::Input);

    KLOG_INFO(logger(), "COM port %S open", name);
    m_lastError.clear();
    emit serialOpened();

    // Sent only after the stale input was discarded, so the answers to these commands are kept.
    // m_pending is emptied before the write, so a failed write does not leave them to be sent a
    // second time.
    if (!m_pending.isEmpty()) {
        KLOG_DEBUG(logger(), "-> ELM (buffered) %S", dump(m_pending));
        const QByteArray buffered = std::exchange(m_pending, QByteArray());
        m_toElmBytes += buffered.size();
        if (device->write(buffered) < 0)
            serialFailure(device->errorString());
    }
    updateState();
}

// The newest client wins: with several connections queued, each one replaces the one before it.
void ElmSerialBridge::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        if (m_client) {
            KLOG_INFO(logger(), "New client replaces the current one");
            dropClient();
        }
        m_client = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &ElmSerialBridge::onClientReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &ElmSerialBridge::onClientDisconnected);

        // Totals are per client. Commands and late answers left over from the previous client are
        // thrown away too, or the new one would read replies to questions it never asked.
        m_toElmBytes = 0;
        m_fromElmBytes = 0;
        m_pending.clear();
        if (m_serial)
            m_serial->readAll();

        KLOG_INFO(logger(), "Client connected from %S:%u%s", socket->peerAddress().toString(),
                  socket->peerPort(), m_serial ? "" : " (COM port not open yet)");
        emit clientConnected();
    }
    updateState();
}

void ElmSerialBridge::onClientReadyRead()
{
    if (!m_client)
        return;
    const QByteArray bytes = m_client->readAll();
    if (bytes.isEmpty())
        return;

    // After serialFailure() the port is still set but closing, so bytes arriving then fall through
    // to m_pending, which giveUpSerial() clears.
    if (m_serial && !m_closingSerial) {
        KLOG_DEBUG(logger(), "-> ELM %S", dump(bytes));
        m_toElmBytes += bytes.size();
        if (m_serial->write(bytes) < 0)
            serialFailure(m_serial->errorString());
        return;
    }
    // A chunk is kept whole or dropped whole, so no command is cut in the middle by this limit.
    // With 4000 bytes held and a limit of 4096, 96 more still fit, but a chunk of 100 is dropped.
    if (m_pending.size() + bytes.size() > m_maxPendingBytes) {
        KLOG_WARN(logger(), "COM port not open: dropping %d bytes from the client", bytes.size());
        return;
    }
    m_pending += bytes;
    KLOG_DEBUG(logger(), "-> (waiting for COM port) %S", dump(bytes));
}

void ElmSerialBridge::onSerialReadyRead()
{
    if (!m_serial)
        return;
    // Read even when no client is there, so that old answers do not pile up for the next one.
    const QByteArray bytes = m_serial->readAll();
    if (bytes.isEmpty())
        return;

    if (m_client && m_client->state() == QAbstractSocket::ConnectedState) {
        KLOG_DEBUG(logger(), "<- ELM %S", dump(bytes));
        m_fromElmBytes += bytes.size();
        m_client->write(bytes);
        return;
    }
    KLOG_DEBUG(logger(), "<- ELM (no client, dropped) %S", dump(bytes));
}

void ElmSerialBridge::onClientDisconnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    // Only the current client counts; a signal from a replaced socket must not clear its
    // successor. The socket is still emitting, hence deleteLater() below.
    if (!socket || socket != m_client)
        return;
    KLOG_INFO(logger(), "Client disconnected (%lld bytes to ELM, %lld bytes back)", m_toElmBytes,
              m_fromElmBytes);
    m_client = nullptr;
    socket->deleteLater();
    m_pending.clear();
    emit clientDisconnected();
    updateState();
}

// One loss can be reported several times, by a failed write, errorOccurred and aboutToClose.
// m_closingSerial lets the first reason through and ignores the rest until the port is released.
void ElmSerialBridge::serialFailure(const QString& reason)
{
    if (!m_serial || m_closingSerial)
        return;
    m_closingSerial = true;
    m_lastError = QStringLiteral("COM port lost: %1").arg(reason);
    KLOG_WARN(logger(), "%S - dropping the client, reopening in %d ms", m_lastError,
              m_reopenIntervalMs);
    // The device may be inside its own signal right now: let go of it from the event loop.
    QMetaObject::invokeMethod(
        this, [this] { giveUpSerial(); }, Qt::QueuedConnection);
    emit serialFailed(m_lastError);
}

void ElmSerialBridge::giveUpSerial()
{
    // stop() may have run in between; then there is nothing left to reopen.
    if (!m_server)
        return;
    if (m_serial)
        releaseSerial();
    dropClient();
    m_pending.clear();
    m_reopenTimer->start(m_reopenIntervalMs);
    updateState();
}

// Needs a non-null m_serial. The pointer is cleared and the signals are cut before close(), which
// emits aboutToClose and would otherwise look like another loss.
void ElmSerialBridge::releaseSerial()
{
    QIODevice* device = m_serial;
    m_closingSerial = true;
    m_serial = nullptr;
    device->disconnect(this);
    device->close();
    device->deleteLater();
    m_closingSerial = false;
}

void ElmSerialBridge::dropClient()
{
    if (!m_client)
        return;
    QTcpSocket* socket = m_client;
    // Forgotten and disconnected first, because abort() can emit disconnected at once;
    // onClientDisconnected() would then run as well and clientDisconnected would be emitted twice.
    m_client = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    KLOG_INFO(logger(), "Client dropped (%lld bytes to ELM, %lld bytes back)", m_toElmBytes,
              m_fromElmBytes);
    emit clientDisconnected();
}

void ElmSerialBridge::stop()
{
    if (!m_server && !m_serial)
        return;
    // The client goes before the server, since accepted sockets are children of the QTcpServer and
    // die with it. Stopping the timer next keeps a pending reopen from running.
    dropClient();
    if (m_reopenTimer) {
        m_reopenTimer->stop();
        delete m_reopenTimer;
        m_reopenTimer = nullptr;
    }
    if (m_serial)
        releaseSerial();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
        KLOG_INFO(logger(), "ELM327 bridge stopped");
    }
    m_pending.clear();
    updateState();
}

// The state is derived from the pointers, so call this after changing them. A client that connects
// while the port is missing leaves the state at WaitingForSerial; it becomes ClientConnected when
// the port opens.
void ElmSerialBridge::updateState()
{
    State next = State::Stopped;
    if (m_server)
        next = !m_serial ? State::WaitingForSerial
                         : (m_client ? State::ClientConnected : State::Ready);
    if (next == m_state)
        return;
    m_state = next;
    KLOG_DEBUG(logger(), "State: %S", stateText(m_state));
    emit stateChanged(m_state);
}
