/*
 * Makes job rows usable by type name in queued Qt signals, and derives the key and the times the
 * job lists work with.
 */
#include "jobdb/jobdata.h"

void registerJobDataMetaTypes()
{
    qRegisterMetaType<JobData>("JobData");
    qRegisterMetaType<QVector<JobData>>("QVector<JobData>");
    qRegisterMetaType<QVector<JobData>*>("QVector<JobData>*");
}

QDateTime jobDataTime(qint64 msSinceEpoch, bool zeroIsUnset)
{
    // Without the flag, 0 is an ordinary time and gives the epoch itself.
    if (zeroIsUnset && msSinceEpoch <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
}

QString recentJobKey(const JobData& job)
{
    return job.prgName + QLatin1Char('|') + job.name + QLatin1Char('|') + job.virtualName;
}
