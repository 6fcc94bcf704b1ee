/*
 * Runs a QRunnerThread on a thread of its own and gathers its signals on the constructing thread.
 * The runner is built in raw memory that the harness keeps after destroying it, which lets
 * destroyRunner() fill that memory with a poison pattern. The destructor goes through thread,
 * context, runner and memory, and that order matters.
 */
#include "support/runnerthreadharness.h"

#include "jobs/qrunnerthread.h"

#include <QThread>

#include <cstring>
#include <new>
#include <utility>

#include <sanitizer/asan_interface.h>

namespace testsupport {

namespace {

// Non-canonical as a pointer on x86-64, so a stale call faults at its first dereference.
constexpr unsigned char kPoison = 0xA5;

} // namespace

// Member order counts here: m_storage must be allocated before the runner is constructed in it.
RunnerThreadHarness::RunnerThreadHarness(bool simulation)
    : m_context(std::make_unique<QObject>())
    , m_thread(std::make_unique<QThread>())
    , m_storage(::operator new(sizeof(QRunnerThread), std::align_val_t(alignof(QRunnerThread))))
    , m_runner(new (m_storage) QRunnerThread(simulation))
{
    m_thread->setObjectName(QStringLiteral("runner"));
    m_runner->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::started, m_runner, &QRunnerThread::runLoop);
    // With m_context as the receiver, the lambdas run on its thread, and no longer once it is
    // deleted.
    QObject::connect(m_runner, &QRunnerThread::statusChanged, m_context.get(),
                     [this](QRunnerThread::Status status) { statuses.append(status); });
    QObject::connect(
        m_runner, &QRunnerThread::oneShotFinished, m_context.get(),
        [this](qulonglong socketId, const QString& requestId, const JobPtr& job, int result) {
            oneShots.append({ socketId, requestId, job, result });
        });
}

RunnerThreadHarness::~RunnerThreadHarness()
{
    stop();
    // Deliveries still queued for the context must not reach a half-destroyed harness.
    m_context.reset();
    destroyRunner();
    // The region is opened again before it goes back to the allocator.
    ASAN_UNPOISON_MEMORY_REGION(m_storage, sizeof(QRunnerThread));
    ::operator delete(m_storage, std::align_val_t(alignof(QRunnerThread)));
}

void RunnerThreadHarness::start()
{
    m_thread->start();
}

bool RunnerThreadHarness::stop(int timeoutMs)
{
    if (m_runner)
        m_runner->stop();
    m_thread->quit();
    return m_thread->wait(timeoutMs);
}

bool RunnerThreadHarness::waitForLoopEnd(int timeoutMs)
{
    m_thread->quit();
    return m_thread->wait(timeoutMs);
}

void RunnerThreadHarness::destroyRunner()
{
    if (!m_runner)
        return;
    // The member is cleared first, so a second call or a later stop() no longer touches the
    // runner.
    QRunnerThread* runner = std::exchange(m_runner, nullptr);
    runner->~QRunnerThread();
    // Filled before it is poisoned, as a write afterwards would itself be reported under
    // AddressSanitizer.
    std::memset(m_storage, kPoison, sizeof(QRunnerThread));
    ASAN_POISON_MEMORY_REGION(m_storage, sizeof(QRunnerThread));
}

} // namespace testsupport
