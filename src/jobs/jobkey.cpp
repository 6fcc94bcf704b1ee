/*
 * Builds, compares, prints and hashes the keys that identify jobs. Equality is exact over all four
 * fields, while matches() treats some empty fields as wildcards, so it can't replace equality in a
 * hash lookup. The hash covers the same four fields as equality, as equal keys must hash alike.
 */
#include "jobs/jobkey.h"

#include "jobs/cjob.h"

#include <cstdint>

JobKey JobKey::forJob(const CJob& job)
{
    JobKey k;
    // Upper-casing here lets the exact comparison and the hash ignore the case of the ECU name.
    k.prg = QString::fromStdString(job.ecu).toUpper();
    k.job = job.key();
    return k;
}

JobKey JobKey::forVirtualJob(const CJob& job)
{
    JobKey k = forJob(job);
    k.argument = QString::fromStdString(job.argument);
    k.isVirtual = true;
    return k;
}

bool JobKey::operator==(const JobKey& other) const
{
    return isVirtual == other.isVirtual && job == other.job && prg == other.prg
        && argument == other.argument;
}

bool JobKey::matches(const CJob& candidate) const
{
    if (!job.isEmpty() && candidate.key() != job)
        return false;
    // Empty on either side passes: a candidate without an ECU fits a key for any ECU.
    if (!prg.isEmpty() && !candidate.ecu.empty()
        && QString::fromStdString(candidate.ecu).compare(prg, Qt::CaseInsensitive) != 0)
        return false;
    // No wildcard here: a virtual key with an empty argument matches only candidates without one.
    if (isVirtual && QString::fromStdString(candidate.argument) != argument)
        return false;
    return true;
}

QString JobKey::toString() const
{
    // Job "READ" on ECU "DME" prints as "READ.DME", and as "READ.DME#5" for a virtual key with
    // argument "5".
    QString s = job + QLatin1Char('.') + prg;
    if (isVirtual)
        s += QLatin1Char('#') + argument;
    return s;
}

namespace {

uint64_t combine(uint64_t h, uint64_t value)
{
    // The shifted h makes the order count, so swapping the job and ECU texts normally gives
    // another hash.
    return h ^ (value + 0x9e3779b9ULL + (h << 6) + (h >> 2));
}

uint64_t mixFlag(bool flag)
{
    uint64_t b = flag ? 1 : 0;
    b *= 0xd6e8feb86659fd93ULL;
    b ^= b >> 32;
    b *= 0xd6e8feb86659fd93ULL;
    b ^= b >> 32;
    return b;
}

} // namespace

size_t qHash(const JobKey& key, size_t seed)
{
    uint64_t h = seed;
    h = combine(h, qHash(key.job, 0));
    h = combine(h, qHash(key.prg, 0));
    h = combine(h, qHash(key.argument, 0));
    h = combine(h, mixFlag(key.isVirtual));
    return static_cast<size_t>(h);
}
