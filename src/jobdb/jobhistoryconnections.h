#pragma once

#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

// The job history window's own connections to day databases, one per path, opened on the first
// deletion of jobs in that database and kept until its file is deleted or this goes. Only the
// thread that made it (the GUI thread) uses it; every id is bound, never spliced into SQL.
class JobHistoryConnections
{
public:
    using Clock = qint64 (*)();

    // clock gives ms since the epoch for closing stale rows; the system clock by default.
    explicit JobHistoryConnections(Clock clock = nullptr);
    // Closes every connection and removes it from Qt's registry.
    ~JobHistoryConnections();
    JobHistoryConnections(const JobHistoryConnections&) = delete;
    JobHistoryConnections& operator=(const JobHistoryConnections&) = delete;

    static QString connectionName(const QString& path);

    bool holds(const QString& path) const { return m_connections.contains(path); }
    // The stored runs of the job, through a connection already held; -1 without one or on any
    // failure.
    int executionsCount(const QString& path, int jobId);
    // Deletes the jobs in one transaction, opening a connection when none is held. In a file the
    // database writer does not have open, rows a crashed run left open are closed first: nothing
    // else will ever close them.
    bool deleteJobsInDatabase(const QString& path, const QList<int>& ids, QString* error);
    // Closes and forgets the connection to path, so that this holds the file no longer.
    void releaseDatabase(const QString& path);

private:
    Clock m_clock;
    QMap<QString, QSqlDatabase> m_connections;
};
