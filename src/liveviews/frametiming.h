#pragma once

#include <QtGlobal>

#include <array>

// Frame rate over the last 60 frame intervals. Slots not written yet count as 0, so the rate
// reads high during the first 59 frames.
class FrameTiming
{
public:
    static constexpr int kRingSize = 60;

    // The first call only stores the time.
    void frame(qint64 nowMs);

    float framesPerSecond() const { return m_fps; }
    float lastIntervalMs() const { return m_lastInterval; }

private:
    qint64 m_previous = 0;
    float m_lastInterval = 0.0f;
    float m_fps = 0.0f;
    std::array<float, kRingSize> m_ring{};
    int m_writeIndex = 0;
};
