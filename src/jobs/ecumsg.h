#pragma once

#include <QByteArray>

#include <log4cplus/logger.h>

// Collects the bytes read back from the interface cable (echo of the request, then the ECU's
// reply), finds one whole reply telegram and checks its XOR checksum. Used on the runner thread
// only, so it needs no locking.
class EcuMsg
{
public:
    enum Status : int {
        StatusEchoMismatch = 0,
        StatusComplete = 1,
        StatusChecksumError = 2,
        StatusIncomplete = 3,
    };

    enum TelegramType : int {
        TypeME72 = 0, // KWP framing: 3 header bytes, length byte of the data, data, checksum
        TypeMS4x = 1, // DS2 framing: address, length byte of the whole telegram, data, checksum
    };

    EcuMsg();

    // XOR of all bytes; 0 for an empty array.
    static unsigned char calcCheckSum(const QByteArray& bytes);

    // Empties the buffer; telegram, message and type stay.
    void clear();
    // The request as written to the port, checksum byte included.
    void setTelegram(const QByteArray& request);
    // Appends one chunk read from the port and judges the buffer again from its start.
    void feed(const QByteArray& chunk);
    void addData(const QByteArray& chunk) { feed(chunk); }

    int state() const { return m_status; }
    int type() const { return m_type; }
    bool hasErrors() const;
    // The reply with its checksum byte once one is found; until then the bytes received so far.
    QByteArray message() const { return m_message; }

private:
    // Parse stages of one pass over the buffer; no stage result survives the pass.
    enum class Stage { Echo, LengthByte, Body, Checksum, Done };

    void updateStatus();
    Stage checkEcho();
    Stage readLengthByte();
    Stage extractBody();
    Stage verifyChecksum();
    Stage finish(Status status);

    QByteArray m_buffer;
    QByteArray m_telegram;
    QByteArray m_message;
    int m_status = StatusIncomplete;
    int m_type = TypeMS4x;
    int m_length = 0; // length byte of the pass in progress
    log4cplus::Logger m_logger;
};
