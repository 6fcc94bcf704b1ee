#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// One moment of the simulated engine and vehicle.
struct SimEngineState
{
    bool running = false;
    double seconds = 0; // clock time
    double rpm = 0;
    double load = 0; // 0..1
    double speed = 0; // km/h
    double pedal = 0; // percent
    double coolant = 0; // °C
    double oil = 0; // °C
};

// A time-driven engine: a 120-second drive cycle, idling, or off. Not modified once the value
// model reads it, so any thread may read it.
class SimEngineModel
{
public:
    enum class Mode { Cycle = 0, Idle = 1, Off = 2 };

    static constexpr double kIdleRpm = 750;
    static constexpr double kIdleLoad = 0.15;
    static constexpr double kColdTemperature = 20; // °C, where a cold start begins

    // Starts the clock: the cycle begins at its first point now.
    explicit SimEngineModel(Mode mode = Mode::Cycle);

    // "idle" and "off", trimmed and in any case; anything else is the drive cycle.
    static Mode modeFromText(const QString& text);

    // stateAt of the clock's current value; of 0 without a clock.
    SimEngineState state() const;
    SimEngineState stateAt(qint64 milliseconds) const;

    Mode mode;
    // Milliseconds since construction; a test may replace it.
    std::function<qint64()> clock;
};
