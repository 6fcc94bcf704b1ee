#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

namespace testsupport {

// One part of a multipart/form-data body.
struct MultipartPart
{
    QByteArray name;
    QByteArray fileName; // empty for a text field
    QByteArray contentType;
    QByteArray body;
};

// One request as the peer received it.
struct RecordedRequest
{
    QByteArray method; // "GET", "POST", ...
    QString path;
    QString query;
    QString encodedQuery; // percent-encoding kept, as a service would parse it
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of a header, looked up without regard to case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    // The parts of a multipart/form-data body, in order; empty for any other body.
    QList<MultipartPart> parts() const;
};

// The canned answer of one path.
struct CannedReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    bool silent = false; // accept and record, never answer
    // At 0 or more: the head and only this many bytes of the body are sent, the rest never.
    int stallAfter = -1;

    static CannedReply json(const QJsonDocument& doc, int status = 200);
    static CannedReply text(const QByteArray& body, int status = 200);
    static CannedReply redirect(const QUrl& location, int status = 307);
    static CannedReply quiet();
};

// An HTTP server on 127.0.0.1 that records every request (method, path, headers, body) and
// answers each path with its canned reply; unknown paths get 404. Lives on the test's thread.
class RecordingHttpPeer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit RecordingHttpPeer(QObject* parent = nullptr);

    // Listens on a free loopback port; false when that fails.
    bool listen();
    // The same over TLS with the test certificate of tests/data/tls, issued for 127.0.0.1.
    bool listenTls();
    // A client configuration that trusts that certificate.
    static QSslConfiguration trustingTlsConfiguration();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    QUrl url(const QString& path = QString()) const;

    void answer(const QString& path, const CannedReply& reply) { m_replies.insert(path, reply); }
    // The next requests of the path get these replies in turn, then the path's own answer again.
    void answerInTurn(const QString& path, const QList<CannedReply>& replies)
    {
        m_queued[path] += replies;
    }

    QList<RecordedRequest> requests() const { return m_requests; }
    int requestCount() const { return m_requests.size(); }
    RecordedRequest lastRequest() const { return m_requests.value(m_requests.size() - 1); }
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QHash<QString, CannedReply> m_replies;
    QHash<QString, QList<CannedReply>> m_queued;
    QList<RecordedRequest> m_requests;
    quint16 m_port = 0;
    bool m_tls = false;
};

} // namespace testsupport
