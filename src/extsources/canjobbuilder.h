#pragma once

#include "extsources/canframe.h"
#include "jobs/cjob.h"

#include <QString>

#include <array>
#include <cstdint>

// Turns the CAN adapter's frames into finished jobs of seven results: each frame updates the
// values its identifier carries and republishes the others. Tracks the device's wrapping
// millisecond counter, and fixes the time origin at the first frame. One thread at a time.
class CANJobBuilder
{
public:
    // The time stamp has four hex digits.
    static constexpr int64_t kCounterPeriodMs = 65536;
    static constexpr int kValueCount = 7;

    explicit CANJobBuilder(const QString& jobName);

    // hostNowMs (ms since the epoch) is read only at the first frame, to fix the origin.
    JobPtr build(const CANFrame& frame, int64_t hostNowMs);

    bool started() const { return m_started; }
    // Host time at device time 0; 0 until the first frame.
    int64_t usbTinStart() const { return m_usbTinStart; }
    // Device ms since the counter's first zero, wraps included, of the last frame.
    int64_t deviceTime() const { return m_deviceTime; }

private:
    void advanceClock(uint16_t timestamp);
    void decode(const CANFrame& frame);

    CJob m_job;
    std::array<double, kValueCount> m_values{};
    bool m_started = false;
    int64_t m_usbTinStart = 0;
    int64_t m_wrapOffset = 0;
    uint16_t m_previousTimestamp = 0;
    int64_t m_deviceTime = 0;
};
