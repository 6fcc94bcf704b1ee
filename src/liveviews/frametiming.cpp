/*
 * Each interval replaces the oldest ring slot and the whole ring is averaged again; 60 slots of 20
 * ms give 50 frames per second.
 */
#include "liveviews/frametiming.h"

#include <numeric>

void FrameTiming::frame(qint64 nowMs)
{
    if (m_previous == 0) {
        m_previous = nowMs;
        return;
    }
    m_lastInterval = float(nowMs - m_previous);
    m_ring[size_t(m_writeIndex)] = m_lastInterval;
    m_writeIndex = (m_writeIndex + 1) % kRingSize;
    const float mean = std::accumulate(m_ring.begin(), m_ring.end(), 0.0f) / float(kRingSize);
    // Frames that all fall within one millisecond average to 0; the old rate then stands.
    if (mean > 0.0f)
        m_fps = 1000.0f / mean;
    m_previous = nowMs;
}
