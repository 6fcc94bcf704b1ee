/*
 * Finds day databases by file name alone, without opening them. The folder search does the work:
 * it filters names through the pattern, checks that they form a real date and sorts the result;
 * the other listing functions only choose its folders or reduce its output. The functions for
 * today's file bypass the search and build the name from the local date.
 */
#include "jobdb/jobdatabasecatalogue.h"

#include "jobdb/jobdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QRegularExpression& dayFilePattern()
{
    // A function-local static is initialised once even when several threads arrive together.
    static const QRegularExpression pattern = [] {
        QRegularExpression p(QStringLiteral("^(\\d{4})_(\\d{2})_(\\d{2})\\.db$"));
        p.optimize(); // compiled now, so threads only ever read it
        return p;
    }();
    return pattern;
}

} // namespace

QList<JobDatabaseFile> listJobDatabasesIn(const QStringList& folders, const QDate& day)
{
    const QRegularExpression& pattern = dayFilePattern();
    QList<JobDatabaseFile> found;
    QSet<QString> taken;
    QList<QDir> searched;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        // Both folders of listJobDatabases() are the same when the program is started from its own
        // directory.
        if (searched.contains(dir))
            continue;
        searched.append(dir);
        const QStringList names
            = dir.entryList({ QStringLiteral("*.db") }, QDir::Files, QDir::Unsorted);
        for (const QString& name : names) {
            const QRegularExpressionMatch match = pattern.match(name);
            if (!match.hasMatch() || taken.contains(name))
                continue;
            const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                             match.captured(3).toInt());
            // The pattern checks digits only: 2025_02_30.db matches it but yields an invalid date.
            if (!date.isValid() || (day.isValid() && date != day))
                continue;
            taken.insert(name);
            found.append({ name, dir.absoluteFilePath(name), date });
        }
    }
    // Names are unique here and a date has just one matching name, so no two entries tie and the
    // unstable sort still gives a fixed order.
    std::sort(found.begin(), found.end(),
              [](const JobDatabaseFile& a, const JobDatabaseFile& b) { return a.date > b.date; });
    return found;
}

QList<JobDatabaseFile> listJobDatabases(const QDate& day)
{
    return listJobDatabasesIn({ QDir::currentPath(), QCoreApplication::applicationDirPath() }, day);
}

QStringList jobDatabasePaths()
{
    QStringList paths;
    for (const JobDatabaseFile& file : listJobDatabases())
        paths.append(file.filePath);
    return paths;
}

QString todayJobDatabaseFileName()
{
    return jobDatabaseFileName(QDate::currentDate());
}

QString todayJobDatabasePath()
{
    const QString path = jobDatabasePath(QDate::currentDate());
    return QFileInfo(path).isFile() ? path : QString();
}
