/*
 * Builds HTTP answers and releases them in request order. reserve appends a slot, answer and
 * refuse fill one through fill, and flush writes from the front for as long as the front slot is
 * ready. An answer that ends the connection stops all later writing.
 */
#include "scripting/mcpanswerqueue.h"

#include <QTcpSocket>

#include <algorithm>

namespace {

// Codes without an entry still get a phrase, so the status line keeps its usual form.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Status";
    }
}

} // namespace

McpAnswerQueue::McpAnswerQueue(QTcpSocket* socket)
    : QObject(socket)
    , m_socket(socket)
{
}

McpAnswerQueue* McpAnswerQueue::of(QTcpSocket* socket)
{
    // Only direct children count, so the queue found is the one that belongs to this very socket.
    auto* queue = socket->findChild<McpAnswerQueue*>(QString(), Qt::FindDirectChildrenOnly);
    return queue ? queue : new McpAnswerQueue(socket);
}

QByteArray McpAnswerQueue::format(int status, const QByteArray& contentType, const QByteArray& body,
                                  const Headers& extra, bool headOnly)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : extra)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (!headOnly)
        out += body;
    return out;
}

quint64 McpAnswerQueue::reserve()
{
    const quint64 ticket = m_nextTicket++;
    m_slots.push_back(Slot{ ticket, {}, false, After::Next });
    return ticket;
}

void McpAnswerQueue::answer(quint64 ticket, const QByteArray& bytes, bool closeAfter)
{
    fill(ticket, bytes, closeAfter ? After::Close : After::Next);
}

void McpAnswerQueue::refuse(const QByteArray& bytes)
{
    fill(reserve(), bytes, After::Nothing);
}

void McpAnswerQueue::fill(quint64 ticket, const QByteArray& bytes, After after)
{
    const auto slot = std::find_if(m_slots.begin(), m_slots.end(),
                                   [ticket](const Slot& s) { return s.ticket == ticket; });
    // The ticket's slot is gone once it was written or dropped, so a second or late answer is
    // ignored.
    if (slot == m_slots.end())
        return;
    slot->bytes = bytes;
    slot->ready = true;
    slot->after = after;
    flush();
}

void McpAnswerQueue::flush()
{
    // With tickets 1 and 2 reserved, answering 2 first writes nothing; answering 1 then writes
    // both.
    while (!m_done && !m_slots.empty() && m_slots.front().ready) {
        // Taken out before writing, because clearing the deque below would destroy a slot still in
        // use.
        const Slot slot = std::move(m_slots.front());
        m_slots.pop_front();
        // Ready answers for a lost connection are discarded, so they don't stay pending.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            continue;
        m_socket->write(slot.bytes);
        if (slot.after == After::Next)
            continue;
        m_done = true;
        m_slots.clear();
        if (slot.after == After::Close)
            m_socket->disconnectFromHost(); // sends what is buffered first
    }
}
