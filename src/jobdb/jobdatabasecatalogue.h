#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The day databases on disk: those in the current directory, then those in the application's
// directory, newest day first. Stateless; any thread.

struct JobDatabaseFile
{
    QString fileName;
    QString filePath; // absolute
    QDate date; // the day the name encodes
};

// An invalid day lists every day database; a valid one at most that day's.
QList<JobDatabaseFile> listJobDatabases(const QDate& day = QDate());
// The same search over the given folders, in that order: a folder equal to an earlier one is
// skipped, and a name found twice is taken from the earlier folder.
QList<JobDatabaseFile> listJobDatabasesIn(const QStringList& folders, const QDate& day);

QStringList jobDatabasePaths();
QString todayJobDatabaseFileName();
// Empty until today's file exists in the current directory (the application's is not looked at).
QString todayJobDatabasePath();
