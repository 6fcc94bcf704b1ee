#pragma once

#include <QJsonObject>
#include <QString>

#include <log4cplus/logger.h>

// The scripting service's questions about logged job sessions in the day databases: which
// sessions exist, and what one holds (statistics over every stored row, an evenly decimated
// series of samples). Each call lists the files anew, reads them through connections of its own
// (SessionDbConnection) and never writes them; it answers the service's envelope
// (scriptinganswers.h). Any thread; no state between calls.
class SessionQueries
{
public:
    static constexpr int kDefaultSessionLimit = 20;
    static constexpr int kDefaultSampleLimit = 100;

    // logger: the service's, so every line of one operation lands in one place.
    explicit SessionQueries(const log4cplus::Logger& logger);

    // at: empty, a day ("yyyy-MM-dd": only that day's file, newest start first) or a moment
    // (sessions open within a minute of it, nearest start first). Limits below 1 mean default.
    QJsonObject listSessions(const QString& ecu, const QString& jobName, int limit,
                             const QString& nameFilter, const QString& at) const;
    // The newest session of the job, as getSessionById answers it.
    QJsonObject getSession(const QString& ecu, const QString& jobName, const QString& fieldName,
                           int limit) const;
    // date: the session's day; without it the day of a dated `from`, else the newest file that
    // holds the ID (with a warning when several do). from/to: inclusive bounds on the rows.
    QJsonObject getSessionById(int sessionId, const QString& date, const QString& fieldName,
                               int limit, const QString& from, const QString& to) const;

private:
    log4cplus::Logger m_logger;
};
