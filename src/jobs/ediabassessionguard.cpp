#include "jobs/ediabassessionguard.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabasuserlock.h"
#include "jobs/qrunnerthread.h"

#include <QDeadlineTimer>

#include <climits>

EdiabasSessionGuard::EdiabasSessionGuard(QRunnerThread* runner, int timeoutMs)
    : runner(runner)
    , m_logger(log4cplus::Logger::getInstance("ediabas.handoff"))
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                                : QDeadlineTimer(timeoutMs));
    if (runner) {
        // The lend comes first: a borrower waiting for the user lock keeps the runner lent, so
        // the session passes from one borrower to the next without the runner reopening it.
        lent = runner->lendEdiabas(timeoutMs);
        if (!lent) {
            KLOG_WARN(m_logger,
                      "runner did not release EDIABAS within timeout; NOT taking the "
                      "session");
            return;
        }
    }
    const qint64 remaining = deadline.remainingTime();
    m_userLocked = EdiabasUserLock::instance().tryLock(
        remaining < 0 ? -1 : static_cast<int>(qMin<qint64>(remaining, INT_MAX)));
    if (!m_userLocked) {
        KLOG_WARN(m_logger,
                  "another tool drives EDIABAS and did not finish within timeout; NOT "
                  "taking the session");
        if (lent)
            runner->returnEdiabas();
        lent = false;
        return;
    }
    m_ok = true;
    if (runner)
        KLOG_INFO(m_logger, "EDIABAS session handed off from runner");
}

EdiabasSessionGuard::~EdiabasSessionGuard()
{
    if (lent && runner) {
        runner->returnEdiabas();
        KLOG_INFO(m_logger, "EDIABAS session returned to runner");
    }
    if (m_userLocked)
        EdiabasUserLock::instance().unlock();
}
