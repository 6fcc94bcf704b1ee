/*
 * Measures each tick from the actual time of the one before, so one stall counts once.
 */
#include "support/timerlatenessprobe.h"

#include <algorithm>

namespace testsupport {

TimerLatenessProbe::TimerLatenessProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TimerLatenessProbe::onTick);
    m_clock.start();
    m_timer.start(kIntervalMs);
}

void TimerLatenessProbe::onTick()
{
    const qint64 now = m_clock.elapsed();
    // Ticks at 50 and 180 ms give 180 - 50 - 50 = 80 ms.
    m_maxLatenessMs = std::max(m_maxLatenessMs, now - m_lastTickMs - kIntervalMs);
    m_lastTickMs = now;
    ++m_ticks;
}

} // namespace testsupport
