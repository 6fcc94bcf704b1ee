/*
 * Answers three requests about stored jobs through one shared set of database connections, each
 * request ending in one signal even when its input is empty.
 */
#include "jobdb/jobhistorydeletion.h"

#include "jobdb/jobdatabasemaintenance.h"
#include "jobdb/jobhistoryconnections.h"

#include <QFileInfo>

JobHistoryDeletion::JobHistoryDeletion()
    : m_connections(std::make_unique<JobHistoryConnections>())
{
}

JobHistoryDeletion::~JobHistoryDeletion() = default;

void JobHistoryDeletion::countExecutions(const QList<JobRef>& jobs)
{
    // One count per job in the order of jobs, so the receiver can match them by position.
    QList<int> counts;
    counts.reserve(jobs.size());
    for (const JobRef& job : jobs)
        counts << m_connections->executionsCount(job.first, job.second);
    emit countsReady(counts);
}

void JobHistoryDeletion::deleteJobs(const QMap<QString, QList<int>>& idsByFile)
{
    QStringList failures;
    for (auto it = idsByFile.cbegin(); it != idsByFile.cend(); ++it) {
        QString error;
        if (!m_connections->deleteJobsInDatabase(it.key(), it.value(), &error))
            failures << QStringLiteral("%1: %2").arg(QFileInfo(it.key()).fileName(), error);
    }
    emit jobsDeleted(failures);
}

void JobHistoryDeletion::deleteFile(const QString& path)
{
    // The connection goes first, because Windows can refuse to remove a file that is still open.
    m_connections->releaseDatabase(path);
    QString message;
    const bool removed = deleteJobDatabaseFile(path, &message);
    emit fileDeleted(path, removed, message);
}
