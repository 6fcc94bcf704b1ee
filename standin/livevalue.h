#pragma once

#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {

struct LiveSignal;

// One summand of a live value, a function of the simulated time t in seconds.
struct LiveTerm
{
    enum class Shape { Constant, Sine, Ramp, Noise, Signal };

    Shape shape = Shape::Constant;
    double value = 0.0; // constant
    double amplitude = 0.0; // sine, noise
    double periodS = 1.0; // sine
    double phaseS = 0.0; // sine
    double from = 0.0; // ramp
    double to = 0.0; // ramp
    double durationS = 1.0; // ramp
    double delayS = 0.0; // ramp
    bool repeat = false; // ramp: saw tooth instead of a single rise
    double stepS = 1.0; // noise: a new random point every stepS, joined by straight lines
    uint32_t seed = 0; // noise: from where the term stands, so every term has its own noise
    double scale = 1.0; // signal
    std::string signalName; // signal
    std::shared_ptr<const LiveSignal> signal; // signal, linked after parsing
};

// A value that changes over time: the sum of its terms, clamped, rounded when asked.
struct LiveSignal
{
    std::vector<LiveTerm> terms;
    bool hasMin = false;
    bool hasMax = false;
    double min = 0.0;
    double max = 0.0;
    int decimals = -1; // -1 keeps every digit

    double valueAt(double t) const;
};

using SignalMap = std::map<std::string, std::shared_ptr<LiveSignal>>;

// Parse failures are thrown as this and caught by the description parser.
struct LiveParseError
{
    QString message;
};

// The named signals of a description: every "signal" term must name one of them, and no
// signal may reach itself through such terms.
SignalMap parseSignals(const QString& where, const QJsonValue& value);
// A result's "live" entry: a signal name, or an object like a named signal's.
std::shared_ptr<const LiveSignal> parseLive(const QString& where, const QJsonValue& value,
                                            const SignalMap& liveSignals);

} // namespace standin
