#pragma once

#include <QtGlobal>

namespace kovra {

// One monotonic time base for every thread: milliseconds that start at the wall-clock time of
// the first use and then advance with the steady clock, so a wall-clock step or a thread that
// has run for days never stamps a sample outside the window that snapshots compare against.
class MetricClock
{
public:
    static qint64 nowMs();
    static qint64 epochNowMs();
    // Wall-clock time of a stamp, judged by its age at (nowMs, epochNowMs).
    static qint64 toEpochMs(qint64 stampMs, qint64 nowMs, qint64 epochNowMs)
    {
        return epochNowMs - (nowMs - stampMs);
    }
};

} // namespace kovra
