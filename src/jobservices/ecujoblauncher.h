#pragma once

#include <log4cplus/logger.h>

#include <functional>

class CJob;
class CPRGFile;
class JobScheduler;
class JobViews;
class QWidget;

// Opens the live view of a job picked in the job list window: a serial job first needs a port,
// then the view takes its run lease (which queues the job) and the job is registered with the
// scheduler. GUI thread.
class EcuJobLauncher
{
public:
    // False means the job must not start. The window that owns the port dialog binds it, so the
    // guard may ask the user.
    using SerialPortGuard = std::function<bool(CJob&)>;

    // The process-wide views and scheduler.
    explicit EcuJobLauncher(SerialPortGuard guard);
    EcuJobLauncher(JobViews* views, JobScheduler* scheduler, SerialPortGuard guard);

    // The opened or raised view; null when nothing was opened.
    QWidget* launch(const CPRGFile* prg, int index);

private:
    JobViews* m_views;
    JobScheduler* m_scheduler;
    SerialPortGuard m_guard;
    log4cplus::Logger m_logger;
};
