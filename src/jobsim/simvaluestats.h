#pragma once

#include <QHash>
#include <QString>

class QJsonObject;

// The engine-mode keys of recorded statistics; "unknown" is the fallback a recording writes when
// it could not tell.
namespace SimStatsMode {
inline constexpr char kRunning[] = "running";
inline constexpr char kOff[] = "off";
inline constexpr char kUnknown[] = "unknown";
} // namespace SimStatsMode

// Statistics of one recorded value, as the recorded runs and the quantity file write them.
// "value" marks a value that never changed: then every figure but n is that value.
struct SimValueStats
{
    int n = 0;
    bool constant = false;
    double value = 0;
    double min = 0;
    double max = 0;
    double median = 0;
    double std = 0;
    double p10 = 0;
    double p90 = 0;
    double stepMedian = -1; // -1: not recorded
    double stepMax = -1;

    // Members of the wrong type keep their defaults; p10 and p90 default to min and max.
    static SimValueStats fromJson(const QJsonObject& object);

    friend bool operator==(const SimValueStats&, const SimValueStats&) = default;
};

// The entry with the largest n; among equal n the smallest key, so the answer never depends on
// the hash order. Null for an empty table.
const SimValueStats* largestStats(const QHash<QString, SimValueStats>& stats);
