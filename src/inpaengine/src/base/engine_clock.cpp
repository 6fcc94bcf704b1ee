/*
 * Implements the engine's clock on the system's wall clock, steady clock and thread sleep, and
 * hands out one shared instance.
 */
#include "inpaengine/src/base/engine_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Inpa {

namespace {

class SystemClock final : public EngineClock
{
public:
    QDateTime localNow() override { return QDateTime::currentDateTime(); }

    std::int64_t monotonicMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    void sleep(std::int64_t ms, const std::function<bool()>& interrupted) override
    {
        // Sliced, so that a stop request waits at most one slice instead of the whole delay.
        const std::int64_t deadline = monotonicMs() + ms;
        // Asks interrupted before each slice, the first included: 120 ms become sleeps of about
        // 50, 50 and 20 ms. A delay of zero or less returns at once without asking.
        for (std::int64_t now = monotonicMs(); now < deadline; now = monotonicMs()) {
            if (interrupted && interrupted())
                return;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(kSliceMs, deadline - now)));
        }
    }
};

} // namespace

EngineClock& EngineClock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace Inpa
