#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// Watches the bytes of one HTTP connection ahead of the HTTP server, which buffers each request
// whole before its routes see it, and refuses what would make it buffer without bound: a body over
// the limit by Content-Length, by its chunk sizes or by its raw size (413); a head over 16 KiB or
// a head line over 8 KiB (431); framing the two could read differently, and trailers (400). A
// request not complete within the request time is cut off. A refused request's remaining bytes
// are read and dropped, so the client reads the answer rather than a reset, until they end, the
// client goes quiet or the drain limits are reached; then the connection closes. Lives on the
// socket's thread, as its child; its readyRead slot must be connected before the HTTP server's.
class McpBodyLimitGate : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;
    static constexpr qsizetype kMaxLineBytes = 8 * 1024;
    static constexpr qint64 kMaxDrainBytes = 16 * 1024 * 1024;
    static constexpr int kDrainTimeoutMs = 5000;
    // A refused client that has stopped sending for this long has read its answer.
    static constexpr int kQuietCloseMs = 250;
    static constexpr int kRequestTimeoutMs = 10000;

    McpBodyLimitGate(QTcpSocket* socket, qint64 maxBodyBytes,
                     int requestTimeoutMs = kRequestTimeoutMs);

    // The answer to a body over the limit: 413 with a JSON-RPC -32600 error object.
    static QByteArray tooLargeBody();

private:
    // Head: reading a request head. Body: skipping a body of known length. ChunkSize,
    // ChunkData, ChunkEnd, Trailer: following a chunked body. Refused: dropping input until the
    // connection closes.
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Refused };

    void onReadyRead();
    qsizetype step(QByteArrayView bytes);
    qsizetype readHead(QByteArrayView bytes);
    qsizetype skipBody(QByteArrayView bytes);
    qsizetype skipChunkData(QByteArrayView bytes);
    // Collects one line of a chunked body into m_line; true once it ended.
    bool readLine(QByteArrayView bytes, qsizetype* used, qsizetype limit);
    void endChunkLine();
    void judgeHead(QByteArrayView head);
    void requestDone();
    void refuse(int status, const QString& reason, qint64 bodyLeft);
    void drain();
    void close();

    QTcpSocket* m_socket;
    qint64 m_maxBodyBytes;
    State m_state = State::Head;
    QByteArray m_head;
    qsizetype m_lineBytes = 0; // of the head line being read
    QByteArray m_line; // chunk-size, chunk-end or trailer line being read
    qint64 m_bodyLeft = 0; // of a body of known length, or of the current chunk
    qint64 m_chunkedBytes = 0; // the sum of the chunk sizes so far
    qint64 m_chunkedRawBytes = 0; // every byte of the chunked body so far
    qint64 m_consumed = 0; // bytes of the current read judged so far
    qint64 m_drainLeft = 0;
    int m_requestTimeoutMs;
    QElapsedTimer m_requestClock; // from the first byte of the request being read
    QTimer m_requestTimer;
    QTimer m_quietTimer;
};
