/*
 * Borrows the EDIABAS session in two steps: the runner lends it, then the process-wide user lock
 * is taken. The guard is ok only when both succeed, and a failed lock undoes the lend. Destruction
 * returns the session to the runner first and then frees the lock.
 */
#include "jobs/ediabassessionguard.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabasuserlock.h"
#include "jobs/qrunnerthread.h"
#include "jobs/runnerlink.h"

#include <QDeadlineTimer>

#include <climits>

EdiabasSessionGuard::EdiabasSessionGuard(QRunnerThread* runner, int timeoutMs)
    : runner(runner ? runner->link() : nullptr)
    , m_logger(log4cplus::Logger::getInstance("ediabas.handoff"))
{
    // One deadline spans both waits: with 5000 ms and a lend that took 3000, the lock gets the
    // remaining 2000. A negative time-out waits forever.
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                                : QDeadlineTimer(timeoutMs));
    if (this->runner) {
        // The lend comes first: a borrower waiting for the user lock keeps the runner lent, so
        // the session passes from one borrower to the next without the runner reopening it.
        const RunnerLink::Use use(this->runner.get());
        lent = use.runner() && use.runner()->lendEdiabas(timeoutMs);
        if (!lent) {
            KLOG_WARN(m_logger,
                      "runner did not release EDIABAS within timeout; NOT taking the "
                      "session");
            return;
        }
    }
    // Forever reads as -1 and an expired deadline as 0; the cap keeps a long wait from overflowing
    // int.
    const qint64 remaining = deadline.remainingTime();
    m_userLocked = EdiabasUserLock::instance().tryLock(
        remaining < 0 ? -1 : static_cast<int>(qMin<qint64>(remaining, INT_MAX)));
    if (!m_userLocked) {
        KLOG_WARN(m_logger,
                  "another tool drives EDIABAS and did not finish within timeout; NOT "
                  "taking the session");
        if (lent)
            returnToRunner();
        lent = false;
        return;
    }
    m_ok = true;
    if (this->runner)
        KLOG_INFO(m_logger, "EDIABAS session handed off from runner");
}

EdiabasSessionGuard::~EdiabasSessionGuard()
{
    // Each part is undone only if it was taken, so a guard that failed to build releases nothing
    // here.
    if (lent)
        returnToRunner();
    if (m_userLocked)
        EdiabasUserLock::instance().unlock();
}

void EdiabasSessionGuard::returnToRunner()
{
    const RunnerLink::Use use(runner.get());
    if (use.runner()) {
        use.runner()->returnEdiabas();
        KLOG_INFO(m_logger, "EDIABAS session returned to runner");
    } else {
        KLOG_INFO(m_logger, "the runner has gone; nothing to return the EDIABAS session to");
    }
    lent = false;
}
