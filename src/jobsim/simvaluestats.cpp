/*
 * Reads one statistics record from JSON and picks the record with the most weight from a table of
 * them. A "value" member alone decides that a record is constant, and its other figures are then
 * not read.
 */
#include "jobsim/simvaluestats.h"

#include "jobsim/simjson.h"

#include <QJsonObject>

SimValueStats SimValueStats::fromJson(const QJsonObject& object)
{
    SimValueStats stats;
    stats.n = readJsonInt(object.value(QLatin1String("n")), 0);
    if (object.contains(QLatin1String("value"))) {
        stats.constant = true;
        stats.value = object.value(QLatin1String("value")).toDouble(0);
        // A constant has no spread, so std stays 0 and both step figures stay at -1.
        stats.min = stats.max = stats.median = stats.p10 = stats.p90 = stats.value;
        return stats;
    }
    stats.min = object.value(QLatin1String("min")).toDouble(0);
    stats.max = object.value(QLatin1String("max")).toDouble(0);
    stats.median = object.value(QLatin1String("median")).toDouble(0);
    stats.std = object.value(QLatin1String("std")).toDouble(0);
    // min and max must be read before this, as they stand in for missing percentiles.
    stats.p10 = object.value(QLatin1String("p10")).toDouble(stats.min);
    stats.p90 = object.value(QLatin1String("p90")).toDouble(stats.max);
    stats.stepMedian = object.value(QLatin1String("stepMedian")).toDouble(-1);
    stats.stepMax = object.value(QLatin1String("stepMax")).toDouble(-1);
    return stats;
}

const SimValueStats* largestStats(const QHash<QString, SimValueStats>& stats)
{
    const SimValueStats* best = nullptr;
    QString bestKey;
    for (auto it = stats.constBegin(); it != stats.constEnd(); ++it) {
        // Hash order can differ between runs, so equal counts are settled by the key.
        if (!best || it->n > best->n || (it->n == best->n && it.key() < bestKey)) {
            best = &*it;
            bestKey = it.key();
        }
    }
    return best;
}
