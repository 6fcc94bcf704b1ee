#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>

#include <deque>

class QTcpSocket;

// The answers of one HTTP connection, written in the order its requests came however late each
// is ready, so a quick answer never overtakes one still being worked on. An answer may close the
// connection once it is written. Lives on the socket's thread, as the socket's child: a late
// answer for a connection that is gone finds no queue.
class McpAnswerQueue : public QObject
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit McpAnswerQueue(QTcpSocket* socket);

    // The socket's queue, made on first use.
    static McpAnswerQueue* of(QTcpSocket* socket);

    // A complete HTTP/1.1 answer with Content-Type (when there is a body or a type) and
    // Content-Length; headOnly leaves the body out and keeps its length.
    static QByteArray format(int status, const QByteArray& contentType, const QByteArray& body,
                             const Headers& extra = {}, bool headOnly = false);

    // The place of the next request's answer, in arrival order.
    quint64 reserve();
    // Fills a reserved place; written once every answer before it is. closeAfter ends the
    // connection after it, and nothing after it is written.
    void answer(quint64 ticket, const QByteArray& bytes, bool closeAfter = false);
    // An answer outside the requests the HTTP server saw (a refusal of the gate in front of
    // it): written after those before it, and nothing after it. The gate closes the connection
    // once it has dropped the refused input, so the client is not reset before it reads this.
    void refuse(const QByteArray& bytes);

    // Answers reserved and not yet written.
    bool hasPending() const { return !m_slots.empty(); }

private:
    // What follows a written answer.
    enum class After { Next, Close, Nothing };

    struct Slot
    {
        quint64 ticket = 0;
        QByteArray bytes;
        bool ready = false;
        After after = After::Next;
    };

    void fill(quint64 ticket, const QByteArray& bytes, After after);

    void flush();

    QTcpSocket* m_socket;
    std::deque<Slot> m_slots;
    quint64 m_nextTicket = 1;
    bool m_done = false; // nothing more is written
};
