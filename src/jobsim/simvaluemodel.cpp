/*
 * Produces the next number for a result from the best source at hand. valueFor takes the lock and
 * one engine state, then tries in turn the discrete values, the engine state itself, recorded
 * statistics, a number in the fixed text, the declared range and finally a plain default walk. A
 * catalog rule links a result to a quantity and perhaps to a driver, which moves the value with
 * the engine instead of letting it wander. The last value per key is kept in valueCache, from
 * which walks and discrete values continue. The private helpers rely on the lock valueFor holds
 * and must not take it again.
 */
#include "jobsim/simvaluemodel.h"

#include "jobsim/quantitycatalog.h"
#include "jobsim/simenginemodel.h"
#include "jobsim/simresultformats.h"
#include "jobsim/simresultspec.h"
#include "jobsim/simvaluestats.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A double holds 53 significant bits, so each integer below this bound divides by it without
// rounding.
constexpr double kTwoTo53 = 9007199254740992.0;
constexpr double kDiscreteRedraw = 0.02;
constexpr double kIdleRpm = SimEngineModel::kIdleRpm;
constexpr double kColdTemperature = SimEngineModel::kColdTemperature;
constexpr char kEngineSpeed[] = "engine_speed";
constexpr char kVehicleSpeed[] = "vehicle_speed";

// Clamps into the two bounds in whichever order they come; bad statistics may swap them.
double bounded(double x, double a, double b)
{
    return std::clamp(x, std::min(a, b), std::max(a, b));
}

bool overlaps(const SimValueStats& stats, const SimResultSpec& spec)
{
    // Bands that only touch count as overlapping: a p90 of 10 meets a range that starts at 10.
    return stats.p90 >= spec.min && spec.max >= stats.p10;
}

double clampToSpec(const SimResultSpec& spec, bool integer, double x)
{
    if (spec.hasRange) {
        if (x > spec.max)
            x = spec.max;
        if (x < spec.min)
            x = spec.min;
    }
    // Half away from zero, as the ECU's own rounding gives it.
    if (integer)
        x = x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    return x;
}

// Gives the driver's position from 0 to 1, which the callers stretch over a band of values. For
// "airflow", load 0.5 at 2000 rpm gives (0.375 + 0.25) * 2000 / 4000 = 0.3125.
double driverLevel(const QString& driver, const SimEngineState& state, double phase)
{
    const auto unit = [](double x) { return std::clamp(x, 0.0, 1.0); };
    if (driver == QLatin1String("rpm"))
        return unit((state.rpm - kIdleRpm) / 3250);
    if (driver == QLatin1String("load"))
        return unit(state.load);
    if (driver == QLatin1String("-load"))
        return unit(1 - state.load);
    if (driver == QLatin1String("speed"))
        return unit(state.speed / 200);
    if (driver == QLatin1String("pedal"))
        return unit(state.pedal / 100);
    if (driver == QLatin1String("airflow"))
        return unit((0.75 * state.load + 0.25) * state.rpm / 4000);
    if (driver == QLatin1String("warmup"))
        return unit((state.coolant - kColdTemperature) / 70);
    if (driver == QLatin1String("warmup_slow"))
        return unit((state.oil - kColdTemperature) / 75);
    // One swing takes 1.2 seconds; the phase keeps values with different keys from moving in step.
    if (driver == QLatin1String("oscillate"))
        return 0.5 + 0.5 * std::sin(state.seconds * 2 * std::numbers::pi / 1.2 + phase);
    // A driver name not handled above holds the value near the middle of its band.
    return 0.5;
}

// Without an engine model: an idling engine with a cold start, or one that is off.
SimEngineState standingState(bool running)
{
    SimEngineState state;
    state.running = running;
    state.rpm = kIdleRpm;
    state.load = SimEngineModel::kIdleLoad;
    state.coolant = state.oil = kColdTemperature;
    return state;
}

const SimValueStats* findStats(const QHash<QString, SimValueStats>& stats, const QString& mode)
{
    const auto it = stats.constFind(mode);
    return it == stats.constEnd() ? nullptr : &*it;
}

} // namespace

// Bundles what one valueFor call passes to its helpers. The references point at that call's
// arguments and locals, so a Call must not be stored.
struct SimValueModel::Call
{
    const QString& key;
    const SimResultSpec& spec;
    bool integer;
    const SimEngineState& state;
    QString driver; // empty when no driver applies
    double phase;

    double clamp(double x) const { return clampToSpec(spec, integer, x); }
};

SimValueModel::SimValueModel(quint32 seed)
    : rng(seed != 0 ? seed : QRandomGenerator::global()->generate())
    , modeText(QLatin1String(SimStatsMode::kRunning))
{
}

void SimValueModel::setEngineModel(const SimEngineModel* engineModel)
{
    QMutexLocker lock(&mutex);
    engine = engineModel;
}

void SimValueModel::setCatalog(const QuantityCatalog* quantityCatalog)
{
    QMutexLocker lock(&mutex);
    catalog = quantityCatalog;
    // The cached numbers are indexes into the previous catalog's rules and would pick wrong rules,
    // or run past the end, in another one.
    ruleCache.clear();
}

double SimValueModel::valueFor(const QString& valueKey, const SimResultSpec& spec)
{
    QMutexLocker lock(&mutex);
    const SimEngineState state
        = engine ? engine->state() : standingState(modeText != QLatin1String(SimStatsMode::kOff));
    QString mode = modeText;
    if (engine)
        mode = QLatin1String(state.running ? SimStatsMode::kRunning : SimStatsMode::kOff);
    // A result with listed values takes one of them and never reaches the engine, rule or range
    // steps below.
    if (!spec.values.isEmpty())
        return discreteValue(valueKey, spec, mode);

    const bool integer = isIntegerFormat(spec.format);
    const int rule = ruleIndexFor(spec);
    QString quantity;
    QString driver;
    if (rule >= 0) {
        quantity = catalog->rules.at(rule).quantity;
        driver = catalog->rules.at(rule).driver;
    }
    const QString unit = catalog ? catalog->canonicalUnit(spec.unit) : spec.unit;
    // Speeds follow the state even with the engine off: a stopped car reads 0.
    if (state.running || quantity == QLatin1String(kEngineSpeed)
        || quantity == QLatin1String(kVehicleSpeed)) {
        if (const std::optional<double> value = engineValue(quantity, unit, state))
            return clampToSpec(spec, integer, *value);
    }

    // Each value key keeps its own phase, stable across runs.
    const double phase = static_cast<double>(qHash(valueKey, 0) % 628) / 100.0;
    // With the engine off nothing drives the value, so it wanders around its centre instead.
    if (!state.running || driver == QLatin1String(QuantityRule::kNoDriver))
        driver.clear();
    const Call call{ valueKey, spec, integer, state, driver, phase };
    // Recorded figures come before the fixed text and the declared range, because they describe
    // how the value really behaved.
    if (const SimValueStats* stats = statsFor(spec, rule, mode))
        return stats->constant ? call.clamp(stats->value) : statsValue(call, *stats);
    if (spec.fixed) {
        bool ok = false;
        const double number = spec.text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return call.clamp(number);
    }
    // Equal or swapped bounds give no band to move in; such a spec falls through to the default
    // walk, and the clamp still applies its bounds.
    if (spec.hasRange && spec.min < spec.max)
        return rangeValue(call);
    if (integer)
        return call.clamp(randomWalk(valueKey, 5, 0, 10, 0, 10, 1, 5));
    return call.clamp(randomWalk(valueKey, 50, 0, 100, 0, 100, 2, 50));
}

double SimValueModel::uniform01()
{
    // The shift keeps the top 53 of 64 random bits, so the result can be 0 but never reaches 1.
    return static_cast<double>(rng.generate64() >> 11) / kTwoTo53;
}

double SimValueModel::noise(double amplitude)
{
    // Maps the draw from 0..1 to -amplitude..amplitude. Each call uses up one random number, so
    // adding or reordering calls changes the sequence a given seed produces.
    return (2 * uniform01() - 1) * amplitude;
}

double SimValueModel::discreteValue(const QString& key, const SimResultSpec& spec,
                                    const QString& mode)
{
    // Statistics and mode matter only for the first value of a key. After that the value stays
    // put, apart from a 2 percent chance per call of a new draw, which may pick the same value
    // again.
    if (const auto cached = valueCache.find(key); cached != valueCache.end()) {
        if (uniform01() < kDiscreteRedraw) {
            // Scales a 32-bit draw to an index below the list size: with 3 values, a draw of
            // 2147483648 gives 1.5, cut to index 1.
            const quint64 index = (static_cast<quint64>(spec.values.size()) * rng.generate()) >> 32;
            *cached = spec.values.at(static_cast<qsizetype>(index));
        }
        return *cached;
    }
    double chosen = spec.values.first();
    if (const SimValueStats* stats = spec.statsForMode(mode)) {
        double nearest = std::abs(chosen - stats->median);
        for (const double value : spec.values) {
            // The strict comparison keeps the earlier value on a tie: for values 0 and 1 with a
            // median of 0.5 the answer is 0.
            if (std::abs(value - stats->median) < nearest) {
                nearest = std::abs(value - stats->median);
                chosen = value;
            }
        }
    }
    valueCache.insert(key, chosen);
    return chosen;
}

// Quantity and canonical unit must both match, as no conversion takes place here; a pedal value in
// another unit gets nothing and goes on to the statistics.
std::optional<double> SimValueModel::engineValue(const QString& quantity, const QString& unit,
                                                 const SimEngineState& state)
{
    const auto is = [&](const char* q, const char* u) {
        return quantity == QLatin1String(q) && unit == QLatin1String(u);
    };
    if (is(kEngineSpeed, "rpm"))
        return state.rpm;
    if (is(kVehicleSpeed, "km/h"))
        return state.speed;
    if (is("pedal", "%"))
        return state.pedal + noise(0.3);
    if (is("engine_load", "%"))
        return state.load * 100 + noise(0.5);
    if (is("coolant_temp", "C"))
        return state.coolant + noise(0.2);
    if (is("oil_temp", "C"))
        return state.oil + noise(0.2);
    return std::nullopt;
}

double SimValueModel::statsValue(const Call& call, const SimValueStats& stats)
{
    double lo = stats.p10;
    double hi = stats.p90;
    // When both percentiles coincide they leave no room to move, so the full recorded span serves
    // as the band.
    if (hi <= lo) {
        lo = stats.min;
        hi = stats.max;
    }
    if (call.spec.hasRange) {
        lo = std::max(lo, call.spec.min);
        hi = std::min(hi, call.spec.max);
        // The band and the declared range may not meet. Statistics of 10..20 with a range of
        // 30..40 give lo 30 and hi 20, which collapses to the single point 30.
        if (hi < lo)
            hi = lo;
    }
    if (!call.driver.isEmpty()) {
        // With a band of 20..60 and a driver level of 0.25 the value is 30, give or take 0.8.
        double value = lo + driverLevel(call.driver, call.state, call.phase) * (hi - lo)
            + noise(0.02 * (hi - lo));
        value = bounded(value, std::min(lo, stats.min), std::max(hi, stats.max));
        // Stored so that a walk under the same key, for example once the engine stops and the
        // driver falls away, starts from here without a jump.
        valueCache.insert(call.key, value);
        return call.clamp(value);
    }
    double step = stats.stepMedian;
    // A step of -1 (not recorded) or 0 would freeze the walk; a tenth of the band replaces it, or
    // a tenth of the full span if the band is a single point.
    if (step <= 0)
        step = (hi - lo) / 10;
    if (step <= 0)
        step = (stats.max - stats.min) / 10;
    return call.clamp(
        randomWalk(call.key, stats.median, lo, hi, stats.min, stats.max, step, stats.median));
}

double SimValueModel::rangeValue(const Call& call)
{
    const double min = call.spec.min;
    const double max = call.spec.max;
    // Keeps the usual values in the middle half of the range: 0..200 gives a band of 50..150, a
    // centre of 100 and a step of 2. A walk may stray outside the band but not outside the range.
    const double quarter = (max - min) * 0.25;
    const double lo = min + quarter;
    const double hi = max - quarter;
    if (!call.driver.isEmpty()) {
        const double value = lo + driverLevel(call.driver, call.state, call.phase) * (hi - lo);
        valueCache.insert(call.key, value);
        return call.clamp(value);
    }
    const double centre = (lo + hi) / 2;
    return call.clamp(randomWalk(call.key, centre, lo, hi, min, max, (max - min) / 100, centre));
}

int SimValueModel::ruleIndexFor(const SimResultSpec& spec)
{
    // An index of -1 stands for no rule, which also tells the callers not to touch the catalog.
    if (!catalog || catalog->rules.isEmpty())
        return -1;
    const QString cacheKey = spec.name + QLatin1Char('|') + spec.unit;
    if (const auto cached = ruleCache.constFind(cacheKey); cached != ruleCache.constEnd())
        return *cached;
    int rule = catalog->classify(spec, spec.unit);
    if (rule >= 0 && spec.hasRange) {
        // Pooled statistics that never reach the declared range belong to another quantity.
        const QString& quantity = catalog->rules.at(rule).quantity;
        const QString unit = catalog->canonicalUnit(spec.unit);
        bool recorded = false;
        bool overlapping = false;
        for (const char* mode :
             { SimStatsMode::kRunning, SimStatsMode::kOff, SimStatsMode::kUnknown }) {
            if (const SimValueStats* stats
                = catalog->pooledStats(quantity, unit, QLatin1String(mode))) {
                recorded = true;
                overlapping = overlapping || overlaps(*stats, spec);
            }
        }
        // Only recorded figures can refute a rule; without any for this quantity and unit it
        // stands.
        if (recorded && !overlapping)
            rule = -1;
    }
    // A result of -1 is stored as well, so names without a rule are not classified again.
    ruleCache.insert(cacheKey, rule);
    return rule;
}

const SimValueStats* SimValueModel::pooledFor(int rule, const SimResultSpec& spec,
                                              const QString& mode) const
{
    // This test must come first, since the catalog may be null when there is no rule.
    if (rule < 0)
        return nullptr;
    const SimValueStats* stats = catalog->pooledStats(catalog->rules.at(rule).quantity,
                                                      catalog->canonicalUnit(spec.unit), mode);
    if (stats && spec.hasRange && !overlaps(*stats, spec))
        return nullptr;
    return stats;
}

const SimValueStats* SimValueModel::statsFor(const SimResultSpec& spec, int rule,
                                             const QString& mode) const
{
    // The mode ranks above the source: pooled figures for the running engine win over the result's
    // own "unknown" ones. Within one mode the order is own, sibling, pooled.
    for (const QString& m : { mode, QString::fromLatin1(SimStatsMode::kUnknown) }) {
        if (const SimValueStats* stats = findStats(spec.ownStats, m))
            return stats;
        if (const SimValueStats* stats = findStats(spec.siblingStats, m))
            return stats;
        if (const SimValueStats* stats = pooledFor(rule, spec, m))
            return stats;
    }
    // As a last resort figures from whatever mode was recorded will do, the result's own before
    // the sibling's.
    if (const SimValueStats* stats = largestStats(spec.ownStats))
        return stats;
    return largestStats(spec.siblingStats);
}

double SimValueModel::randomWalk(const QString& key, double start, double lo, double hi,
                                 double lowest, double highest, double step, double centre)
{
    const auto cached = valueCache.find(key);
    // The first call for a key returns the start value itself, without noise.
    if (cached == valueCache.end()) {
        valueCache.insert(key, start);
        return start;
    }
    const double previous = *cached;
    // Each step pulls a tenth of the way back to the centre: from 60 with centre 50 and step 2 the
    // next value is 59, give or take 2.
    double next = previous + (centre - previous) * 0.1 + noise(step);
    // The band is a soft limit that halves the overshoot, so 59 with hi 55 becomes 57; lowest and
    // highest are the hard limits.
    if (next > hi)
        next -= (next - hi) * 0.5;
    if (next < lo)
        next += (lo - next) * 0.5;
    next = bounded(next, lowest, highest);
    *cached = next;
    return next;
}
