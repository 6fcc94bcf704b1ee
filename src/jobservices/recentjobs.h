#pragma once

#include "jobdb/jobdata.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The headless rules of the ECU job list's "Recent" page: merging scans, the texts of a row and
// the search for the list item a row runs again. Free functions without state; any thread.

inline constexpr int kRecentJobsLimit = 100;

// The fresh rows in their order, then the old rows whose key is not among them, until the list
// holds limit rows; a fresh list of limit rows or more stays whole.
QList<JobData> mergeRecentJobs(const QList<JobData>& fresh, const QList<JobData>& old,
                               int limit = kRecentJobsLimit);

// How long ago t was, as the "Last run" column shows it; a time in the future is "just now".
QString relativeTimeText(const QDateTime& t, const QDateTime& now);

// The "Took" column: the loader's running-time text, or "-" when there is none or it is zero.
QString recentTookText(const JobData& job);

// One entry of a job list as the relaunch search sees it.
struct RecentJobItem
{
    QString jobName; // upper case
    QString text; // as shown
};

// The index of the first item of the row's job (name compared in upper case) that fits its names:
// with a virtual and a display name, only an item showing that display name fits. -1 when none.
int findRecentJobItem(const QList<RecentJobItem>& items, const JobData& job);
