/*
 * Looks up a spec's recorded statistics for one engine mode; the pointer it returns points into
 * ownStats and lasts only while that hash is unchanged.
 */
#include "jobsim/simresultspec.h"

const SimValueStats* SimResultSpec::statsForMode(const QString& mode) const
{
    if (ownStats.isEmpty())
        return nullptr;
    if (const auto it = ownStats.constFind(mode); it != ownStats.constEnd())
        return &*it;
    if (const auto it = ownStats.constFind(QLatin1String(SimStatsMode::kUnknown));
        it != ownStats.constEnd())
        return &*it;
    return largestStats(ownStats);
}
