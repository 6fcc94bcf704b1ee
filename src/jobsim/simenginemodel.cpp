/*
 * Computes the simulated engine's state as a pure function of time and mode, so the same
 * millisecond value gives the same state. state() reads the clock and stateAt() does the work: it
 * sets idle values and warm-up temperatures, lets followCycle() replace the driving values in
 * cycle mode, and adds a small ripple to the speed of the running engine.
 */
#include "jobsim/simenginemodel.h"

#include <QElapsedTimer>

#include <array>
#include <cmath>
#include <memory>

namespace {

// One corner of the drive cycle, in the units of SimEngineState. The rows must rise in seconds,
// and the first and last must agree in their values, or the engine jumps when the cycle wraps.
struct CyclePoint
{
    double seconds;
    double rpm;
    double load;
    double speed;
    double pedal;
};

// Idle, two hard pulls, a cruise, a stop, a town run and back to idle; repeats every 120 s.
constexpr std::array<CyclePoint, 14> kDriveCycle{ {
    { 0, 750, 0.15, 0, 0 },
    { 20, 750, 0.15, 0, 0 },
    { 24, 3200, 0.85, 40, 80 },
    { 26, 2000, 0.6, 45, 60 },
    { 32, 3500, 0.9, 95, 90 },
    { 34, 2200, 0.5, 100, 45 },
    { 60, 2200, 0.35, 100, 30 },
    { 70, 900, 0.05, 30, 0 },
    { 75, 750, 0.15, 0, 0 },
    { 90, 750, 0.15, 0, 0 },
    { 96, 2800, 0.6, 60, 55 },
    { 110, 2400, 0.4, 70, 35 },
    { 118, 800, 0.1, 5, 0 },
    { 120, 750, 0.15, 0, 0 },
} };

// Must equal the seconds of the last point: a time beyond it would match no segment and leave the
// idle values standing.
constexpr double kCycleSeconds = 120;

void followCycle(SimEngineState& state)
{
    const double d = std::fmod(state.seconds, kCycleSeconds);
    for (std::size_t i = 0; i + 1 < kDriveCycle.size(); ++i) {
        const CyclePoint& a = kDriveCycle[i];
        const CyclePoint& b = kDriveCycle[i + 1];
        if (a.seconds > d || d > b.seconds)
            continue;
        // Linear between two corners. At 22 s, between 20 and 24, f is 0.5, which gives 1975 rpm,
        // load 0.5, speed 20 and pedal 40. The equality test avoids a division by zero.
        const double f = b.seconds == a.seconds ? 0 : (d - a.seconds) / (b.seconds - a.seconds);
        state.rpm = a.rpm + f * (b.rpm - a.rpm);
        state.load = a.load + f * (b.load - a.load);
        state.speed = a.speed + f * (b.speed - a.speed);
        state.pedal = a.pedal + f * (b.pedal - a.pedal);
        return;
    }
}

} // namespace

SimEngineModel::SimEngineModel(Mode mode)
    : mode(mode)
{
    // Shared because std::function needs a copyable callable; copies of the model then run on one
    // timer.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clock = [timer] { return timer->elapsed(); };
}

SimEngineModel::Mode SimEngineModel::modeFromText(const QString& text)
{
    const QString name = text.trimmed();
    if (name.compare(QLatin1String("idle"), Qt::CaseInsensitive) == 0)
        return Mode::Idle;
    if (name.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return Mode::Off;
    return Mode::Cycle;
}

SimEngineState SimEngineModel::state() const
{
    return stateAt(clock ? clock() : 0);
}

SimEngineState SimEngineModel::stateAt(qint64 milliseconds) const
{
    SimEngineState state;
    state.seconds = static_cast<double>(milliseconds) / 1000.0;
    if (mode == Mode::Off) {
        // An engine that is off stays cold and returns before the ripple, so its rpm is exactly 0.
        state.coolant = state.oil = kColdTemperature;
        return state;
    }
    state.running = true;
    state.rpm = kIdleRpm;
    state.load = kIdleLoad;
    // Uses the total time, not the time in the cycle, so the engine stays warm across repeats.
    // Coolant nears 90 °C and is at about 64 after 180 s; oil nears 95 more slowly.
    state.coolant = kColdTemperature + 70 * (1 - std::exp(-state.seconds / 180));
    state.oil = kColdTemperature + 75 * (1 - std::exp(-state.seconds / 360));
    if (mode == Mode::Cycle)
        followCycle(state);
    // Idle is never quite steady.
    state.rpm += 6 * std::sin(7.1 * state.seconds) + 12 * std::sin(2.3 * state.seconds);
    return state;
}
