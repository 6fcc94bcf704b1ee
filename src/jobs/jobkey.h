#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

class CJob;

// The identity under which views, leases and ring readers find a job.
struct JobKey
{
    QString prg; // ECU name, upper-cased
    QString job; // CJob::key()
    QString argument;
    bool isVirtual = false;

    static JobKey forJob(const CJob& job);
    // Also tells apart runs of one job with different arguments.
    static JobKey forVirtualJob(const CJob& job);

    bool operator==(const JobKey& other) const;
    bool operator!=(const JobKey& other) const { return !(*this == other); }
    bool matches(const CJob& job) const;
    QString toString() const;
};

size_t qHash(const JobKey& key, size_t seed = 0);

Q_DECLARE_METATYPE(JobKey)
