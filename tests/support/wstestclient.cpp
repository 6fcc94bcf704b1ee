/*
 * Drives a QWebSocket from a test: signal handlers collect frames and note the close, while the
 * waiting methods run the event loop until a condition holds or time runs out. Frames pile up in
 * one list, which waitForFrames() counts, sync() strips of its own pongs and takeFrames() empties.
 */
#include "support/wstestclient.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

namespace testsupport {

namespace {
constexpr char kSyncPrefix[] = "sync-";
}

WsTestClient::WsTestClient(const QString& origin)
    : m_socket(origin)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        // Text that is no object is kept as {"raw": text}, so a test sees it.
        m_frames.append(document.isObject() ? document.object()
                                            : QJsonObject{ { QStringLiteral("raw"), text } });
    });
    // Not set back anywhere, so each connection needs a new client: open() would give up at once
    // after a close.
    connect(&m_socket, &QWebSocket::disconnected, this, [this] { m_closed = true; });
}

bool WsTestClient::open(quint16 port, const QString& secret, int timeoutMs)
{
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(port));
    if (!secret.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("secret"), secret);
        url.setQuery(query);
    }
    bool failed = false;
    const QMetaObject::Connection onError
        = connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                  [&failed] { failed = true; });
    m_socket.open(url);
    // The wait also ends on an error or a close, so a refused connection does not use up the
    // timeout. That is why the state is checked again below.
    const bool connected = QTest::qWaitFor(
        [&] { return failed || m_closed || m_socket.state() == QAbstractSocket::ConnectedState; },
        timeoutMs);
    // The handler refers to the local `failed` and must not outlive this call.
    disconnect(onError);
    return connected && m_socket.state() == QAbstractSocket::ConnectedState;
}

void WsTestClient::send(const QString& text)
{
    m_socket.sendTextMessage(text);
}

void WsTestClient::send(const QJsonObject& frame)
{
    send(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

bool WsTestClient::waitForFrames(int count, int timeoutMs)
{
    // Counts frames still held, so after takeFrames() the count starts from zero again.
    return QTest::qWaitFor([&] { return m_frames.size() >= count; }, timeoutMs);
}

bool WsTestClient::sync(int timeoutMs)
{
    const QString id = QString::fromLatin1(kSyncPrefix) + QString::number(++m_syncs);
    send(QJsonObject{ { QStringLiteral("cmd"), QStringLiteral("ping") },
                      { QStringLiteral("requestId"), id } });
    const auto answered = [this, &id] {
        for (const QJsonObject& frame : std::as_const(m_frames)) {
            if (frame.value(QStringLiteral("requestId")).toString() == id)
                return true;
        }
        return false;
    };
    // On a timeout the frames stay as they are.
    if (!QTest::qWaitFor(answered, timeoutMs))
        return false;
    // Matching the prefix instead of this id also drops a late pong from an earlier sync() that
    // timed out.
    m_frames.removeIf([](const QJsonObject& frame) {
        return frame.value(QStringLiteral("requestId"))
            .toString()
            .startsWith(QLatin1String(kSyncPrefix));
    });
    return true;
}

QList<QJsonObject> WsTestClient::takeFrames()
{
    return std::exchange(m_frames, {});
}

bool WsTestClient::waitForClosed(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_closed; }, timeoutMs);
}

} // namespace testsupport
