#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class JobHistoryConnections;

// The job history window's SQL: the run counts of its confirmation, the deletion of jobs and of
// whole day files, through the window's own connections. Lives on the thread of its
// JobHistoryDeleter, where the connections are opened, used and closed; each call answers with
// one signal.
class JobHistoryDeletion : public QObject
{
    Q_OBJECT
public:
    // A job of one day database: its file and its row id.
    using JobRef = QPair<QString, int>;

    JobHistoryDeletion();
    ~JobHistoryDeletion() override;

    // Per job its runs, through a connection already held; -1 without one or on a failure.
    void countExecutions(const QList<JobRef>& jobs);
    // Each database in a transaction of its own, in path order; a line "file: error" per
    // database that failed, the others keep their deletions.
    void deleteJobs(const QMap<QString, QList<int>>& idsByFile);
    // Releases a held connection, then removes the file and its companions.
    void deleteFile(const QString& path);

signals:
    void countsReady(const QList<int>& counts);
    void jobsDeleted(const QStringList& failures);
    // message: why the file stayed, or the companions left behind beside a removed file.
    void fileDeleted(const QString& path, bool removed, const QString& message);

private:
    std::unique_ptr<JobHistoryConnections> m_connections;
};
