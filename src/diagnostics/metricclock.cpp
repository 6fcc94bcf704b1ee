/*
 * Derives time stamps by adding steady-clock progress to a wall-clock reading taken once.
 */
#include "diagnostics/metricclock.h"

#include <QDateTime>

#include <chrono>

namespace kovra {

namespace {

struct Base
{
    qint64 epochMs;
    std::chrono::steady_clock::time_point steady;
};

const Base& base()
{
    // Both clocks are read together, once; initialization of a local static is thread-safe, so all
    // threads share this pair.
    static const Base s_base{ QDateTime::currentMSecsSinceEpoch(),
                              std::chrono::steady_clock::now() };
    return s_base;
}

} // namespace

qint64 MetricClock::nowMs()
{
    const Base& b = base();
    const auto elapsed = std::chrono::steady_clock::now() - b.steady;
    return b.epochMs + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

qint64 MetricClock::epochNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace kovra
