/*
 * Runs queued jobs between startRun() and endRun() and reports back by signals. A real run holds
 * the session guard from start to end; a simulated one takes none. Once requestStop() has set its
 * flag, nothing here clears it.
 */
#include "jobservices/jobtoolworker.h"

#include "jobs/crunner.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/qrunnerthread.h"

JobToolWorker::JobToolWorker(CRunner* runner, QRunnerThread* mainRunner, int lendTimeoutMs)
    : m_runner(runner)
    , m_mainRunner(mainRunner)
    , m_lendTimeoutMs(lendTimeoutMs)
{
}

JobToolWorker::~JobToolWorker() = default;

void JobToolWorker::requestStop()
{
    m_stopping = true;
    m_runner->stop();
}

void JobToolWorker::startRun(bool simulate)
{
    m_simulating = simulate;
    m_runner->setSimulationMode(simulate);
    if (!simulate) {
        m_guard = std::make_unique<EdiabasSessionGuard>(m_mainRunner.data(), m_lendTimeoutMs);
        if (!m_guard->ok()) {
            m_guard.reset();
            emit runRefused(tr("Cannot start: the job runner did not release the EDIABAS "
                               "session. Nothing was sent."));
            return;
        }
    }
    emit runReady();
}

void JobToolWorker::runJob(CJob job, bool waitForBusy)
{
    // A skipped job emits no jobFinished, so signals may be fewer than the jobs queued.
    if (m_stopping)
        return;
    const int code = m_runner->runJob(job, waitForBusy);
    emit jobFinished(job, code);
}

void JobToolWorker::endRun()
{
    // The private session goes first, while the guard still keeps the main runner out.
    if (!m_simulating)
        m_runner->releaseSession();
    m_guard.reset();
}
