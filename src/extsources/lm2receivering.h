#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <array>
#include <cstdint>
#include <optional>

// The bytes the LM-2 reader thread has received and the stream handler has not yet taken: 512
// slots, at most 511 bytes, since equal indexes mean empty. A byte that finds it full is lost and
// counted. One writer thread and one reader thread; every access is under the one mutex.
class Lm2ReceiveRing
{
public:
    static constexpr int kSize = 512;

    void reset();
    // Returns how many of the bytes were lost to a full ring.
    int store(const uint8_t* bytes, int count);
    bool isEmpty() const;
    // The next byte, waiting at most waitMs for one to arrive.
    std::optional<uint8_t> take(int waitMs);
    uint64_t lostBytes() const;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_stored;
    std::array<uint8_t, kSize> m_bytes{};
    int m_writeIndex = 0;
    int m_readIndex = 0;
    uint64_t m_lostBytes = 0;
};
