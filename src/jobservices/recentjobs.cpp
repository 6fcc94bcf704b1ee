/*
 * Merges two scans of recent jobs, words the time and duration columns, and finds the list item
 * that belongs to a row. Each function works from its arguments alone, so calls need no order.
 */
#include "jobservices/recentjobs.h"

#include "jobdb/joblisttexts.h"

#include <QSet>

QList<JobData> mergeRecentJobs(const QList<JobData>& fresh, const QList<JobData>& old, int limit)
{
    QSet<QString> keys;
    keys.reserve(fresh.size());
    for (const JobData& job : fresh)
        keys.insert(recentJobKey(job));
    QList<JobData> merged = fresh;
    for (const JobData& job : old) {
        if (merged.size() >= limit)
            break;
        if (!keys.contains(recentJobKey(job)))
            merged.append(job);
    }
    return merged;
}

QString relativeTimeText(const QDateTime& t, const QDateTime& now)
{
    if (!t.isValid())
        return QStringLiteral("unknown");
    // Negative for a future t, which the first test then catches too. 125 seconds give "2 min
    // ago".
    const qint64 s = t.secsTo(now);
    if (s <= 59)
        return QStringLiteral("just now");
    if (s <= 3599)
        return QStringLiteral("%1 min ago").arg(s / 60);
    const QString time = t.toString(QStringLiteral("HH:mm"));
    // Calendar days count only after the first hour: 23:50 seen at 00:20 is "30 min ago", not
    // "yesterday".
    const QDate day = t.date();
    if (day == now.date())
        return QStringLiteral("today %1").arg(time);
    if (day == now.date().addDays(-1))
        return QStringLiteral("yesterday %1").arg(time);
    // 604799 is one second short of seven days; 200000 seconds give "2d ago".
    if (s > 604799)
        return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return QStringLiteral("%1d ago %2").arg(s / 86400).arg(time);
}

QString recentTookText(const JobData& job)
{
    if (job.durationText.isEmpty() || job.durationText == formatDuration(0))
        return QStringLiteral("-");
    return job.durationText;
}

int findRecentJobItem(const QList<RecentJobItem>& items, const JobData& job)
{
    const QString name = job.name.toUpper();
    // If either name is missing, the first item with the job's name wins.
    const bool anyText = job.virtualName.isEmpty() || job.displayName.isEmpty();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const RecentJobItem& item = items.at(i);
        if (item.jobName == name && (anyText || item.text == job.displayName))
            return static_cast<int>(i);
    }
    return -1;
}
