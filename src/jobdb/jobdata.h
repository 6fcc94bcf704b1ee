#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>

// One row of the job lists: a stored job of a day database. A plain value; chunks of it travel
// by pointer from the history loaders to the windows.
struct JobData
{
    int id = 0;
    QString prgName;
    QString name;
    QString displayName;
    QString virtualName;
    QDateTime startTime;
    QDateTime endTime; // invalid while the job is still open
    QString durationText;
    QString dataCountText;
    QString dbFile;
};

Q_DECLARE_METATYPE(JobData)
Q_DECLARE_METATYPE(QVector<JobData>*)

// Registers "JobData", "QVector<JobData>" and "QVector<JobData>*". Idempotent; any thread.
void registerJobDataMetaTypes();

// What tells two jobs apart in the recent-jobs lists: ECU, job and virtual name.
QString recentJobKey(const JobData& job);

// A stored time in ms since the epoch as a local date-time; invalid for 0 or less when
// zeroIsUnset, as the job list shows it.
QDateTime jobDataTime(qint64 msSinceEpoch, bool zeroIsUnset);
