/*
 * Hands bytes from one thread to another through a fixed array whose two indexes wrap at kSize.
 * store() drops what does not fit and never waits for space, while take() can sleep until a byte
 * is stored.
 */
#include "extsources/lm2receivering.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

void Lm2ReceiveRing::reset()
{
    QMutexLocker lock(&m_mutex);
    m_writeIndex = 0;
    m_readIndex = 0;
}

int Lm2ReceiveRing::store(const uint8_t* bytes, int count)
{
    int lost = 0;
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < count; ++i) {
        m_bytes[size_t(m_writeIndex)] = bytes[i];
        m_writeIndex = (m_writeIndex + 1) % kSize;
        // With the read index at 0 and the write index at 511, the index wraps to 0 and is stepped
        // back to 511; otherwise a full ring would look empty.
        if (m_writeIndex == m_readIndex) {
            // Full: the byte went into the one free slot without being counted.
            m_writeIndex = (m_writeIndex + kSize - 1) % kSize;
            ++lost;
        }
    }
    m_lostBytes += uint64_t(lost);
    if (lost < count)
        m_stored.wakeAll();
    return lost;
}

bool Lm2ReceiveRing::isEmpty() const
{
    QMutexLocker lock(&m_mutex);
    return m_writeIndex == m_readIndex;
}

std::optional<uint8_t> Lm2ReceiveRing::take(int waitMs)
{
    QMutexLocker lock(&m_mutex);
    // Fixed once, so repeated wake-ups do not lengthen the wait.
    const QDeadlineTimer deadline(waitMs);
    while (m_writeIndex == m_readIndex) {
        if (!m_stored.wait(&m_mutex, deadline) && m_writeIndex == m_readIndex)
            return std::nullopt;
    }
    const uint8_t byte = m_bytes[size_t(m_readIndex)];
    m_readIndex = (m_readIndex + 1) % kSize;
    return byte;
}

uint64_t Lm2ReceiveRing::lostBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_lostBytes;
}
