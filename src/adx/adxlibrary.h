#pragma once

#include "jobs/cjob.h"

#include <QList>
#include <QString>

// The ADX definition files in "config/adx" and the jobs they offer. Keeps no state: every call
// reads the folder and the files again. Any thread.

// One startable job of a definition file.
struct AdxLibraryJob
{
    QString jobName; // "MONITOR" for the monitor command, else the command id
    QString commandId;
    QString title;
};

// One definition file found in the folder, usable or not.
struct AdxLibraryEntry
{
    QString jobName; // the ECU name of the file's jobs
    QString filePath; // absolute
    QString fileName;
    QString title; // the definition's title, else the file's complete base name
    QList<AdxLibraryJob> jobs; // empty when not usable
    bool usable = false;
    QString error; // the parser's text; empty when usable
};

// "config/adx" below the current directory, absolute; not created.
QString adxLibraryDir();
// The name, trimmed, begins with "ADX_" in any case.
bool isAdxJobName(const QString& name);
// "ADX_" and the file's complete base name, upper-cased, every character but an ASCII letter or
// digit made "_".
QString adxJobNameForFile(const QString& fileName);
// Empty (the definition's monitor command) for "MONITOR" in any case, else the name.
QString adxCommandForJobName(const QString& jobName);
// The first file in name order whose job name is the name; empty when none is, and without
// reading the folder when the name has no "ADX_" prefix.
QString findAdxFile(const QString& jobName, const QString& folder);
QList<AdxLibraryEntry> loadAdxLibrary(const QString& folder);
// The job that stands for one job of an entry; the file is read again for its telegram.
CJob makeAdxJob(const AdxLibraryEntry& entry, const AdxLibraryJob& job);
