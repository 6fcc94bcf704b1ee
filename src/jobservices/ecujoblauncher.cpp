/*
 * Launches the job at an index of a PRG: it checks the index, runs the guard, opens a graph view
 * and hands the same job to the scheduler with a 2000 ms interval. The guard must come before
 * both, as it can stop the launch and may change the job they receive.
 */
#include "jobservices/ecujoblauncher.h"

#include "diagnostics/logformat.h"
#include "jobs/cjob.h"
#include "jobs/cprgfile.h"
#include "jobs/jobscheduler.h"
#include "jobservices/jobviews.h"

#include <QDateTime>

#include <utility>

namespace {
constexpr int64_t kScheduleIntervalMs = 2000;
}

EcuJobLauncher::EcuJobLauncher(SerialPortGuard guard)
    : EcuJobLauncher(JobViews::instance(), JobScheduler::instance(), std::move(guard))
{
}

EcuJobLauncher::EcuJobLauncher(JobViews* views, JobScheduler* scheduler, SerialPortGuard guard)
    : m_views(views)
    , m_scheduler(scheduler)
    , m_guard(std::move(guard))
    , m_logger(log4cplus::Logger::getInstance("ecujoblist"))
{
}

QWidget* EcuJobLauncher::launch(const CPRGFile* prg, int index)
{
    if (index < 0 || !prg) {
        KLOG_WARN(m_logger, "launchJobFromItem: no PRG index on item");
        return nullptr;
    }
    if (index >= prg->jobCount()) {
        KLOG_WARN(m_logger, "launchJobFromItem: no job at index %d", index);
        return nullptr;
    }
    // A copy, so that whatever the guard changes stays out of the PRG's own list.
    CJob job = *prg->jobAt(index);
    KLOG_DEBUG(m_logger, "selected job:'%S'", job.jobName);

    if (m_guard && !m_guard(job)) {
        KLOG_INFO(m_logger, "serial job aborted: no COM port selected");
        return nullptr;
    }

    QWidget* view
        = m_views ? m_views->open(job, JobViews::Graphs, JobLeaseMode::Run, JobKey()) : nullptr;
    // Scheduling does not depend on the view: the job is registered even when open() returned
    // null.
    if (m_scheduler) {
        JobScheduleOptions options;
        options.mode = JobScheduleOptions::Interval;
        options.intervalMs = kScheduleIntervalMs;
        options.sink = JobScheduleOptions::RingBuffer;
        options.socketId = 0;
        m_scheduler->schedule(job, options, QDateTime::currentMSecsSinceEpoch());
    }
    return view;
}
