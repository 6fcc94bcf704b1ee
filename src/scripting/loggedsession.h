#pragma once

#include <QJsonObject>
#include <QString>

struct JobDatabaseFile;

// One row of a day database's jobs table: one job's stay in the job queue.
struct LoggedSession
{
    qint64 id = 0; // unique only within its day database
    QString ecu;
    QString jobName;
    QString displayName;
    QString virtualName;
    qint64 startTime = 0; // epoch ms
    qint64 endTime = 0; // epoch ms; 0 while the job is still queued
    qint64 sampleCount = 0;

    bool isRunning() const { return endTime <= 0; }
    // "(running)" while queued, else the local time text of endTime.
    QString endText() const;
};

// The summary listSessions gives of a session and the file it came from.
QJsonObject sessionSummaryJson(const LoggedSession& session, const JobDatabaseFile& file);
