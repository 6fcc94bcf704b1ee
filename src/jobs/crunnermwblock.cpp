// CRunner: rewriting the argument of measured-value block jobs.

#include "jobs/crunner.h"

#include "diagnostics/logformat.h"

#include <QMutexLocker>

namespace {

// Chooses the argument of measured-value block jobs from a state kept per ECU and job key.
// clearMWBlockFunk advances that state under mwMutex and writes the chosen argument back into the
// job, while onJobQueueStatusChanged drops the state so that the next call starts from a fresh
// one. Both build the key here, so the ECU's letter case cannot split one job into two states.
QString mwBlockKey(const CJob& job)
{
    return QString::fromStdString(job.ecu).toUpper() + QLatin1Char('|') + job.key();
}

} // namespace

void CRunner::clearMWBlockFunk(CJob* job)
{
    if (!clearMWBlock || !job || !isMWBlockJob(job->jobName))
        return;
    MWBlockStep step;
    {
        QMutexLocker lock(&mwMutex);
        // Inserts a default state for a job not seen yet. The reference holds only under the lock,
        // as a queue event may remove the entry; step is therefore a copy that outlives it.
        MWBlockState& state = mwBlocks[mwBlockKey(*job)];
        step = nextMWBlockArgument(state, job->jobName, job->argument);
    }
    job->argument = step.argument;

    const QString key = job->key();
    switch (step.event) {
    case MWBlockStep::NewArgument:
        KLOG_INFO(logger, "clear_mw_block: %S/%S new argument, define runs 1-%d: %S", job->ecu, key,
                  kMWBlockDefiningRuns, step.argument);
        break;
    case MWBlockStep::ChangedWhileDefining:
        KLOG_WARN(logger,
                  "clear_mw_block: %S/%S argument changed again before read-only (two jobs with "
                  "different arguments?), defining every change, not logged again until "
                  "read-only: %S",
                  job->ecu, key, step.argument);
        break;
    case MWBlockStep::ReadOnlyFromNow:
        KLOG_INFO(logger, "clear_mw_block: %S/%S run %d, read-only from now: %S", job->ecu, key,
                  kMWBlockDefiningRuns + 1, step.argument);
        break;
    default:
        break;
    }
}

void CRunner::onJobQueueStatusChanged(JobQueue::Event ev, CJob job)
{
    // Added or removed alike: the next run defines the block afresh.
    Q_UNUSED(ev);
    QMutexLocker lock(&mwMutex);
    mwBlocks.remove(mwBlockKey(job));
}
