/*
 * Reads signal definitions from JSON and computes their values over time. A signal is a sum of
 * terms, and a term may refer to another signal, so parsing has stages: parseSignals builds the
 * named signals, then checks the references for cycles, then links them by pointer. parseLive runs
 * after that and either returns a named signal, shared between its users, or builds an unnamed
 * one. valueAt follows the links recursively and ends only because cycles were refused. It depends
 * on nothing but the signal and the time passed in, so equal times give equal values.
 */
#include "livevalue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>

namespace standin {

namespace {

[[noreturn]] void fail(const QString& where, const QString& what)
{
    throw LiveParseError{ where + QStringLiteral(": ") + what };
}

uint32_t fnv1a(const QString& text)
{
    uint32_t h = 2166136261u;
    for (const char c : text.toUtf8()) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// A repeatable pseudo-random number in [-1, 1] for one noise point.
double noisePoint(uint32_t seed, long long k)
{
    // Seed and index are packed into one word, then shifts and multiplications mix the bits so
    // that neighbouring points get unrelated values.
    uint64_t x = (static_cast<uint64_t>(seed) << 32) ^ static_cast<uint64_t>(k);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    // The shift leaves 53 bits, which a double holds exactly. Dividing by 2^52 gives 0 up to just
    // under 2, and taking 1 away moves that to -1 up to just under 1.
    return static_cast<double>(x >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

double number(const QString& where, const QJsonObject& o, const char* key, double fallback,
              bool required = false)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        if (required)
            fail(where, QStringLiteral("'%1' is missing").arg(QLatin1String(key)));
        return fallback;
    }
    if (!v.isDouble())
        fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("not a number"));
    return v.toDouble();
}

// The values checked here become divisors in valueAt: periodS, durationS and stepS.
double positive(const QString& where, const QJsonObject& o, const char* key, double fallback)
{
    const double d = number(where, o, key, fallback);
    if (!(d > 0.0))
        fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be above 0"));
    return d;
}

LiveTerm parseTerm(const QString& where, const QJsonValue& v)
{
    if (!v.isObject())
        fail(where, QStringLiteral("a term must be an object"));
    const QJsonObject o = v.toObject();
    const QString shape = o.value(QLatin1String("shape")).toString();
    LiveTerm t;
    if (shape == QLatin1String("constant")) {
        t.shape = LiveTerm::Shape::Constant;
        t.value = number(where, o, "value", 0.0, true);
    } else if (shape == QLatin1String("sine")) {
        t.shape = LiveTerm::Shape::Sine;
        t.amplitude = number(where, o, "amplitude", 0.0, true);
        t.periodS = positive(where, o, "periodS", 60.0);
        t.phaseS = number(where, o, "phaseS", 0.0);
    } else if (shape == QLatin1String("ramp")) {
        t.shape = LiveTerm::Shape::Ramp;
        t.from = number(where, o, "from", 0.0, true);
        t.to = number(where, o, "to", 0.0, true);
        t.durationS = positive(where, o, "durationS", 60.0);
        t.delayS = number(where, o, "delayS", 0.0);
        t.repeat = o.value(QLatin1String("repeat")).toBool(false);
    } else if (shape == QLatin1String("noise")) {
        t.shape = LiveTerm::Shape::Noise;
        t.amplitude = number(where, o, "amplitude", 0.0, true);
        t.stepS = positive(where, o, "stepS", 1.0);
        // Hashing the term's path gives the same noise on each run and sets terms at different
        // places apart; moving a term to another index changes its curve.
        t.seed = fnv1a(where);
    } else if (shape == QLatin1String("signal")) {
        t.shape = LiveTerm::Shape::Signal;
        // Only the name is stored; the pointer stays unset until link runs, as the named signal
        // may not have been read yet.
        t.signalName = o.value(QLatin1String("name")).toString().toStdString();
        if (t.signalName.empty())
            fail(where, QStringLiteral("a signal term needs a 'name'"));
        t.scale = number(where, o, "scale", 1.0);
    } else {
        fail(where + QStringLiteral(".shape"), QStringLiteral("unknown shape '%1'").arg(shape));
    }
    return t;
}

std::shared_ptr<LiveSignal> parseSignalObject(const QString& where, const QJsonValue& v)
{
    if (!v.isObject())
        fail(where, QStringLiteral("must be a signal name or an object with 'terms'"));
    const QJsonObject o = v.toObject();
    const QJsonValue terms = o.value(QLatin1String("terms"));
    if (!terms.isArray() || terms.toArray().isEmpty())
        fail(where + QStringLiteral(".terms"), QStringLiteral("must be a non-empty array"));
    auto s = std::make_shared<LiveSignal>();
    const QJsonArray a = terms.toArray();
    for (qsizetype i = 0; i < a.size(); ++i)
        s->terms.push_back(parseTerm(QStringLiteral("%1.terms[%2]").arg(where).arg(i), a.at(i)));
    s->hasMin = o.contains(QLatin1String("min"));
    s->min = number(where, o, "min", 0.0);
    s->hasMax = o.contains(QLatin1String("max"));
    s->max = number(where, o, "max", 0.0);
    if (s->hasMin && s->hasMax && s->min > s->max)
        fail(where, QStringLiteral("min is above max"));
    // The default of -1, like any negative whole number, turns rounding off in valueAt.
    s->decimals = static_cast<int>(number(where, o, "decimals", -1));
    if (s->decimals > 15)
        fail(where + QStringLiteral(".decimals"), QStringLiteral("at most 15"));
    return s;
}

void link(const QString& where, LiveSignal& s, const SignalMap& liveSignals)
{
    for (LiveTerm& t : s.terms) {
        if (t.shape != LiveTerm::Shape::Signal)
            continue;
        const auto it = liveSignals.find(t.signalName);
        if (it == liveSignals.end())
            fail(where,
                 QStringLiteral("unknown signal '%1'").arg(QString::fromStdString(t.signalName)));
        t.signal = it->second;
    }
}

} // namespace

double LiveSignal::valueAt(double t) const
{
    double sum = 0.0;
    for (const LiveTerm& term : terms) {
        switch (term.shape) {
        case LiveTerm::Shape::Constant:
            sum += term.value;
            break;
        case LiveTerm::Shape::Sine:
            sum += term.amplitude
                * std::sin(2.0 * std::numbers::pi * (t + term.phaseS) / term.periodS);
            break;
        case LiveTerm::Shape::Ramp: {
            // From 20 to 90 with delayS 10 and durationS 100, t = 60 gives x = 0.5 and adds 55.
            double x = (t - term.delayS) / term.durationS;
            // Wrapping starts only after the delay; without the x > 0 test, x = -0.25 would wrap
            // to 0.75 instead of holding at "from". A ramp that does not repeat stays at "to" once
            // x reaches 1.
            if (term.repeat && x > 0.0)
                x -= std::floor(x);
            x = std::clamp(x, 0.0, 1.0);
            sum += term.from + (term.to - term.from) * x;
            break;
        }
        case LiveTerm::Shape::Noise: {
            const double x = t / term.stepS;
            const double k = std::floor(x);
            const auto i = static_cast<long long>(k);
            const double a = noisePoint(term.seed, i);
            const double b = noisePoint(term.seed, i + 1);
            // Blends linearly between the two points around t, so the curve has no jumps and stays
            // within the amplitude. With stepS 2, t = 3 gives x = 1.5, halfway between points 1
            // and 2.
            sum += term.amplitude * (a + (b - a) * (x - k));
            break;
        }
        case LiveTerm::Shape::Signal:
            if (term.signal)
                sum += term.scale * term.signal->valueAt(t);
            break;
        }
    }
    if (hasMin)
        sum = std::max(sum, min);
    if (hasMax)
        sum = std::min(sum, max);
    // Rounding comes after the limits, so a limit with more decimals is rounded as well: a max of
    // 12.34 with decimals 1 gives 12.3.
    if (decimals >= 0) {
        const double f = std::pow(10.0, decimals);
        sum = std::round(sum * f) / f;
    }
    return sum;
}

SignalMap parseSignals(const QString& where, const QJsonValue& value)
{
    SignalMap liveSignals;
    if (value.isUndefined())
        return liveSignals;
    if (!value.isObject())
        fail(where, QStringLiteral("must be an object of named signals"));
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        liveSignals[it.key().toStdString()]
            = parseSignalObject(where + QLatin1Char('.') + it.key(), it.value());

    // Refuse cycles before linking, so a refused description leaves no shared_ptr cycle behind.
    std::map<std::string, int> state; // 1 visiting, 2 done
    // Depth-first walk over the references. If a refers to b and b to a, the walk from a meets a
    // again in state 1 and fails, while a signal that two others share is met in state 2 and
    // accepted.
    std::function<void(const std::string&)> visit = [&](const std::string& name) {
        const auto found = liveSignals.find(name);
        if (found == liveSignals.end())
            fail(where + QLatin1Char('.') + QString::fromStdString(name),
                 QStringLiteral("unknown signal"));
        // operator[] starts a new name at 0, and a std::map reference stays valid while the
        // recursion inserts more names.
        int& s = state[name];
        if (s == 2)
            return;
        if (s == 1)
            fail(where + QLatin1Char('.') + QString::fromStdString(name),
                 QStringLiteral("the signal depends on itself"));
        s = 1;
        for (const LiveTerm& t : found->second->terms) {
            if (t.shape != LiveTerm::Shape::Signal)
                continue;
            if (!liveSignals.count(t.signalName))
                fail(where + QLatin1Char('.') + QString::fromStdString(name),
                     QStringLiteral("unknown signal '%1'")
                         .arg(QString::fromStdString(t.signalName)));
            visit(t.signalName);
        }
        state[name] = 2;
    };
    for (const auto& [name, signal] : liveSignals)
        visit(name);
    for (auto& [name, signal] : liveSignals)
        link(where + QLatin1Char('.') + QString::fromStdString(name), *signal, liveSignals);
    return liveSignals;
}

// Expects liveSignals as parseSignals returned it, already linked. An inline signal has no name
// that others could refer to, so linking it cannot close a cycle and needs no walk.
std::shared_ptr<const LiveSignal> parseLive(const QString& where, const QJsonValue& value,
                                            const SignalMap& liveSignals)
{
    if (value.isString()) {
        const auto it = liveSignals.find(value.toString().toStdString());
        if (it == liveSignals.end())
            fail(where, QStringLiteral("unknown signal '%1'").arg(value.toString()));
        return it->second;
    }
    std::shared_ptr<LiveSignal> s = parseSignalObject(where, value);
    link(where, *s, liveSignals);
    return s;
}

} // namespace standin
