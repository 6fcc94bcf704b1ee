#include "scripting/mcpworkerpool.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jsscripting/scriptinterrupt.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <atomic>
#include <utility>

namespace {

constexpr char kLoggerName[] = "mcp.workers";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

struct McpWorkerPool::Shared
{
    QMutex mutex;
    McpWorkerPool* owner = nullptr; // null once the pool is being destroyed
    std::atomic_bool stop{ false };
};

McpWorkerPool::McpWorkerPool(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
    , m_pool(new QThreadPool)
{
    m_shared->owner = this;
    m_pool->setMaxThreadCount(kMaxThreads);
}

McpWorkerPool::~McpWorkerPool()
{
    {
        const QMutexLocker lock(&m_shared->mutex);
        m_shared->owner = nullptr;
    }
    m_shared->stop.store(true);
    m_pool->clear();
    if (m_pool->waitForDone(kStopWaitMs)) {
        delete m_pool;
        return;
    }
    // QThreadPool's destructor would wait without a limit.
    KLOG_WARN(logger(), "MCP tool work still running %d ms after the stop; left to end by itself",
              kStopWaitMs);
}

void McpWorkerPool::run(Work work, Done done)
{
    m_pool->start([shared = m_shared, work = std::move(work), done = std::move(done)] {
        registerScriptInterruptFlag(&shared->stop);
        const QJsonObject answer = work();
        registerScriptInterruptFlag(nullptr);
        // Posted under the lock the destructor takes: the owner cannot go in between, and an
        // event posted to it is dropped with it.
        const QMutexLocker lock(&shared->mutex);
        if (shared->owner)
            QMetaObject::invokeMethod(
                shared->owner, [done, answer] { done(answer); }, Qt::QueuedConnection);
    });
}
