#include "support/runnerthreadharness.h"

#include "jobs/qrunnerthread.h"

#include <QThread>

namespace testsupport {

RunnerThreadHarness::RunnerThreadHarness(bool simulation)
    : m_context(std::make_unique<QObject>())
    , m_thread(std::make_unique<QThread>())
    , m_runner(std::make_unique<QRunnerThread>(simulation))
{
    m_thread->setObjectName(QStringLiteral("runner"));
    m_runner->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::started, m_runner.get(), &QRunnerThread::runLoop);
    QObject::connect(m_runner.get(), &QRunnerThread::statusChanged, m_context.get(),
                     [this](int status) { statuses.append(status); });
    QObject::connect(
        m_runner.get(), &QRunnerThread::oneShotFinished, m_context.get(),
        [this](qulonglong socketId, const QString& requestId, const JobPtr& job, int result) {
            oneShots.append({ socketId, requestId, job, result });
        });
}

RunnerThreadHarness::~RunnerThreadHarness()
{
    stop();
    // Deliveries still queued for the context must not reach a half-destroyed harness.
    m_context.reset();
    m_runner.reset();
}

void RunnerThreadHarness::start()
{
    m_thread->start();
}

bool RunnerThreadHarness::stop(int timeoutMs)
{
    m_runner->stop();
    m_thread->quit();
    return m_thread->wait(timeoutMs);
}

} // namespace testsupport
