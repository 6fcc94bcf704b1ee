#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>

namespace Inpa {

// The engine's one source of time: the local date and time scripts read, the monotonic
// millisecond count their timers run on, and the wait of delay. Tests install their own so that
// nothing sleeps or reads the wall clock.
class EngineClock
{
public:
    static constexpr std::int64_t kSliceMs = 50;

    virtual ~EngineClock() = default;

    virtual QDateTime localNow() = 0;
    // Milliseconds on a scale that never steps back, shared by every VM of the process.
    virtual std::int64_t monotonicMs() = 0;
    // Waits ms milliseconds, or less once interrupted returns true; the system clock asks it at
    // least every kSliceMs.
    virtual void sleep(std::int64_t ms, const std::function<bool()>& interrupted) = 0;

    // The real clock; stateless, so one serves every thread.
    static EngineClock& system();
};

} // namespace Inpa
