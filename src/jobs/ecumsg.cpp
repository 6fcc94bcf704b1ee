/*
 * Finds one reply telegram in the bytes read back from the port, which begin with the echo of the
 * request. setTelegram must come first, since it fixes the echo to expect and the framing. Each
 * feed then runs the stages echo, length byte, body and checksum from the start of the buffer and
 * leaves a status; on StatusIncomplete the caller can feed more. clear empties the buffer before
 * another exchange.
 */
#include "jobs/ecumsg.h"

#include "diagnostics/logformat.h"

namespace {
const QByteArray kKwpHeader = QByteArray::fromHex("b812f1");

// KWP: the length byte follows three header bytes and counts only the data.
constexpr int kKwpLengthOffset = 3;
constexpr int kKwpFraming = 5; // header, length byte, checksum
// DS2: the length byte follows the address and counts the whole telegram.
constexpr int kDs2LengthOffset = 1;
// Address, length byte and checksum: anything shorter has no checksum of its own.
constexpr int kDs2MinimumLength = 2;
} // namespace

EcuMsg::EcuMsg()
    : m_logger(log4cplus::Logger::getInstance("serial"))
{
}

// The bytes 12 05 0B give 1C; a telegram with its right checksum appended gives 0.
unsigned char EcuMsg::calcCheckSum(const QByteArray& bytes)
{
    unsigned char sum = 0;
    for (const char b : bytes)
        sum ^= static_cast<unsigned char>(b);
    return sum;
}

void EcuMsg::clear()
{
    m_buffer.clear();
    m_status = StatusIncomplete;
}

// The framing follows from the request alone. Buffer and status stay as they are until clear or
// the next feed.
void EcuMsg::setTelegram(const QByteArray& request)
{
    m_telegram = request;
    m_type = request.startsWith(kKwpHeader) ? TypeME72 : TypeMS4x;
}

void EcuMsg::feed(const QByteArray& chunk)
{
    KLOG_DEBUG(m_logger, ">append: len %d,'%S'", chunk.size(), chunk.toHex());
    m_buffer.append(chunk);
    // Holds the echo too until extractBody replaces it with the reply alone.
    m_message = m_buffer;
    updateStatus();
}

// StatusIncomplete is not an error, so reading can go on.
bool EcuMsg::hasErrors() const
{
    return m_status == StatusEchoMismatch || m_status == StatusChecksumError;
}

void EcuMsg::updateStatus()
{
    KLOG_DEBUG(m_logger, ">updateStatus, buf len=%d:'%S'", m_buffer.size(), m_buffer.toHex());
    Stage stage = Stage::Echo;
    // Ends because a stage returns only a later stage or, through finish, Done.
    while (stage != Stage::Done) {
        switch (stage) {
        case Stage::Echo:
            stage = checkEcho();
            break;
        case Stage::LengthByte:
            stage = readLengthByte();
            break;
        case Stage::Body:
            stage = extractBody();
            break;
        case Stage::Checksum:
            stage = verifyChecksum();
            break;
        case Stage::Done:
            break;
        }
    }
    KLOG_DEBUG(m_logger, "<updateStatus, buf='%S'", m_buffer.toHex());
}

EcuMsg::Stage EcuMsg::finish(Status status)
{
    m_status = status;
    return Stage::Done;
}

EcuMsg::Stage EcuMsg::checkEcho()
{
    // A short buffer is never a mismatch yet: the cable may still be echoing.
    if (m_buffer.size() < m_telegram.size()) {
        KLOG_DEBUG(m_logger, " buf len < tel");
        return finish(StatusIncomplete);
    }
    if (!m_buffer.startsWith(m_telegram)) {
        KLOG_DEBUG(m_logger, "buf does not start with tel");
        return finish(StatusEchoMismatch);
    }
    KLOG_DEBUG(m_logger, " start with tel: ok");
    return Stage::LengthByte;
}

EcuMsg::Stage EcuMsg::readLengthByte()
{
    const bool kwp = m_type == TypeME72;
    const int offset = m_telegram.size() + (kwp ? kKwpLengthOffset : kDs2LengthOffset);
    // With a 4-byte DS2 request the length byte is at index 5, so 6 bytes are needed.
    if (m_buffer.size() < offset + 1) {
        KLOG_INFO(m_logger, "not enough data to read full msg");
        return finish(StatusIncomplete);
    }
    m_length = static_cast<unsigned char>(m_buffer.at(offset));
    if (kwp)
        KLOG_DEBUG(m_logger, " ME72 msg len=%x (%d)", m_length, m_length);
    else
        KLOG_DEBUG(m_logger, " MS4x msg len=%x (%d)", m_length, m_length);
    KLOG_DEBUG(m_logger, "<getActualMsgLength:%d", m_length);
    return Stage::Body;
}

EcuMsg::Stage EcuMsg::extractBody()
{
    const bool kwp = m_type == TypeME72;
    // A length byte of 2 means 7 bytes in KWP framing; a DS2 reply of 5 bytes has the length byte
    // 5.
    const int total = kwp ? m_length + kKwpFraming : m_length;
    if (m_buffer.size() < m_telegram.size() + total) {
        KLOG_INFO(m_logger, " not enough data to read msg len");
        return finish(StatusIncomplete);
    }
    if (kwp)
        KLOG_DEBUG(m_logger, " ME72 enough data to read full msg");
    else
        KLOG_DEBUG(m_logger, " enough data to read full msg");
    // Bytes behind the reply are left in the buffer and play no part.
    m_message = m_buffer.mid(m_telegram.size(), total);
    if (kwp)
        KLOG_INFO(m_logger, " ME72 msg total length: %d", total);
    KLOG_INFO(m_logger, " Read msg: len %d,'%S'", m_message.size(), m_message.toHex());
    return Stage::Checksum;
}

EcuMsg::Stage EcuMsg::verifyChecksum()
{
    // Must come before back(), which needs a byte: a DS2 length of 0 leaves the message empty. A
    // KWP message has at least 5 bytes.
    if (m_type == TypeMS4x && m_length < kDs2MinimumLength) {
        KLOG_ERROR(m_logger, "msg len %d leaves no room for a checksum", m_length);
        return finish(StatusChecksumError);
    }
    const unsigned char received = static_cast<unsigned char>(m_message.back());
    const unsigned char expected = calcCheckSum(m_message.chopped(1));
    if (expected != received) {
        KLOG_ERROR(m_logger, "chksum error expected %x got %x", expected, received);
        return finish(StatusChecksumError);
    }
    return finish(StatusComplete);
}
