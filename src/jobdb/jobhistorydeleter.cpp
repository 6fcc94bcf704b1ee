/*
 * Turns each request into a call queued on a worker object's thread, so the caller returns at
 * once. The worker's signals are connected to this object's own and cross back the same way.
 */
#include "jobdb/jobhistorydeleter.h"

#include "diagnostics/filelogger.h"

#include <QMetaObject>

namespace {

constexpr char kLoggerName[] = "jobhistory";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

JobHistoryDeleter::JobHistoryDeleter(QObject* parent)
    : QObject(parent)
    , m_work(new JobHistoryDeletion)
    , m_thread(m_work, QStringLiteral("JobHistoryDeleter"))
{
    connect(m_work, &JobHistoryDeletion::countsReady, this, &JobHistoryDeleter::countsReady);
    connect(m_work, &JobHistoryDeletion::jobsDeleted, this, &JobHistoryDeleter::jobsDeleted);
    connect(m_work, &JobHistoryDeletion::fileDeleted, this, &JobHistoryDeleter::fileDeleted);
}

JobHistoryDeleter::~JobHistoryDeleter()
{
    // Cut off first, so that no answer is passed on while this object is being destroyed.
    disconnect(m_work, nullptr, this, nullptr);
    // A transaction under way ends on its own thread, which then closes the connections.
    m_thread.shutDown(logger(), "a deletion still runs; it is left to finish", kQuitWaitMs);
}

void JobHistoryDeleter::requestCounts(const QList<JobRef>& jobs)
{
    // The lambda copies the list because it runs after the caller has returned.
    QMetaObject::invokeMethod(
        m_work, [work = m_work, jobs] { work->countExecutions(jobs); }, Qt::QueuedConnection);
}

void JobHistoryDeleter::requestDeleteJobs(const QMap<QString, QList<int>>& idsByFile)
{
    QMetaObject::invokeMethod(
        m_work, [work = m_work, idsByFile] { work->deleteJobs(idsByFile); }, Qt::QueuedConnection);
}

void JobHistoryDeleter::requestDeleteFile(const QString& path)
{
    // It queues behind earlier requests, so deleteJobs calls already requested return before the
    // file is touched.
    QMetaObject::invokeMethod(
        m_work, [work = m_work, path] { work->deleteFile(path); }, Qt::QueuedConnection);
}
