/*
 * Runs an ElmSerialBridge on a worker thread and keeps a mutex-guarded record of its state and
 * errors for the status queries. startIfConfigured reads the settings and either notes why it
 * refuses or creates thread and bridge, then has the bridge start on that thread and waits for the
 * outcome. Later reports come back as queued signals to the service's own thread. stop takes both
 * apart again and also cleans up after a failed start.
 */
#include "elm/elmbridgeservice.h"

#include "diagnostics/logformat.h"
#include "ediabas/ediabasloader.h"
#include "elm/elmlog.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace {

const log4cplus::Logger& logger()
{
    return ElmLog::logger();
}

constexpr int kThreadTimeoutMs = 5000;
constexpr char kDisabledReason[] = "disabled ([elm327] enabled=0)";

// Runs fn on the context object's thread and waits for it until the deadline. The functor and
// its semaphore are shared, so a call that is still queued when the wait gives up stays valid.
template<typename Fn> bool callOnThread(QObject* context, Fn fn, QDeadlineTimer deadline)
{
    auto done = std::make_shared<QSemaphore>();
    const bool queued = QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn), done]() mutable {
            fn();
            done->release();
        },
        Qt::QueuedConnection);
    // tryAcquire takes a negative timeout as "wait without limit", hence the clamp to 0. False
    // means that fn was not queued or not finished in time; in the second case it may still run
    // later.
    return queued
        && done->tryAcquire(1, static_cast<int>(qMax<qint64>(0, deadline.remainingTime())));
}

} // namespace

ElmBridgeService* ElmBridgeService::instance()
{
    static ElmBridgeService* const s_service = new ElmBridgeService;
    return s_service;
}

ElmBridgeService::ElmBridgeService(QObject* parent)
    : QObject(parent)
{
}

ElmBridgeService::~ElmBridgeService()
{
    stop();
}

// An empty result means the bridge may start. The settings are checked before the loaded library,
// so a disabled bridge is reported as disabled whichever library is loaded.
QString ElmBridgeService::reasonNotToStart(const ElmBridgeConfig& config) const
{
    if (!config.enabled)
        return QLatin1String(kDisabledReason);
    if (config.comPort.isEmpty())
        return QStringLiteral("no COM port set ([elm327] comPort)");
    const EdiabasLoader::ModuleInfo loaded = EdiabasLoader::currentlyLoaded();
    if (!loaded.loaded)
        return QStringLiteral("EdiabasLib is not loaded");
    if (loaded.implementation != EdiabasLoader::kImplementationEdiabasLib)
        return QStringLiteral("BMW EDIABAS is loaded; the ELM327 bridge needs EdiabasLib");
    return {};
}

bool ElmBridgeService::startIfConfigured()
{
    // m_thread is set only between a successful start and the next stop; a failed start clears it
    // through stop().
    if (m_thread)
        return true;
    const ElmBridgeConfig config = ElmBridgeConfig::load();
    const QString reason = reasonNotToStart(config);
    {
        QMutexLocker lock(&m_mutex);
        // Stored even when empty, so the reason of an earlier refusal does not linger.
        m_notStartedReason = reason;
    }
    if (!reason.isEmpty()) {
        // Being switched off is a normal setting and not worth a warning.
        if (reason == QLatin1String(kDisabledReason))
            KLOG_DEBUG(logger(), "ELM327 bridge not started: %S", reason);
        else
            KLOG_WARN(logger(), "ELM327 bridge not started: %S", reason);
        return false;
    }
    m_config = config;
    // The state travels through queued connections, which need its type registered.
    qRegisterMetaType<ElmSerialBridge::State>();

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("ElmBridge"));
    auto* bridge = new ElmSerialBridge(
        ElmSerialBridge::serialPortFactory(m_config.comPort, m_config.baudRate));
    m_bridge = bridge;
    // The handlers below keep this number. After a restart raises it from 1 to 2, a report still
    // queued from bridge 1 no longer matches and is dropped; between stop and the next start the
    // null m_bridge does the same.
    const quint64 generation = ++m_generation;
    // A direct call is fine here because the thread is not running yet. After the move, calls into
    // the bridge must be queued.
    bridge->setTcpPort(static_cast<quint16>(m_config.tcpPort));
    bridge->moveToThread(m_thread);

    // The bridge has no parent, as moveToThread requires, so this connection is what frees it, on
    // its own thread as that ends.
    connect(m_thread, &QThread::finished, bridge, &QObject::deleteLater);
    // Reports of a bridge that was already given up must not overwrite the current state.
    connect(
        bridge, &ElmSerialBridge::stateChanged, this,
        [this, generation](ElmSerialBridge::State state) {
            if (generation == m_generation && m_bridge)
                onBridgeStateChanged(state);
        },
        Qt::QueuedConnection);
    connect(
        bridge, &ElmSerialBridge::serialFailed, this,
        [this, generation](const QString& error) {
            if (generation == m_generation && m_bridge)
                setLastError(error);
        },
        Qt::QueuedConnection);
    m_thread->start();

    // Shared with the lambda, because a call that runs after the wait gave up would otherwise
    // write into a stack frame that is gone.
    auto outcome = std::make_shared<std::pair<bool, QString>>(false, QString());
    const bool answered = callOnThread(
        bridge,
        [bridge, outcome] {
            outcome->first = bridge->start();
            if (!outcome->first)
                outcome->second = bridge->lastError();
        },
        QDeadlineTimer(kThreadTimeoutMs));
    if (answered && outcome->first) {
        KLOG_INFO(logger(), "ELM327 bridge started: %S <-> 127.0.0.1:%d (EdiabasLib ObdComPort=%S)",
                  m_config.comPort, m_config.tcpPort, m_config.interfaceString());
        return true;
    }
    // After a timeout the outcome is not read, since the bridge thread may still be writing it.
    if (answered)
        setLastError(outcome->second);
    KLOG_ERROR(logger(), "ELM327 bridge could not start (TCP port %d in use?)", m_config.tcpPort);
    // stop() takes m_mutex in onBridgeStateChanged and the mutex is not recursive, so the lock
    // below may only be taken once it has returned.
    stop();
    QMutexLocker lock(&m_mutex);
    m_notStartedReason = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_config.tcpPort);
    return false;
}

void ElmBridgeService::stop()
{
    if (!m_thread)
        return;
    QThread* thread = m_thread;
    ElmSerialBridge* bridge = m_bridge;
    // Cleared first, so that reports already queued by this bridge are ignored from here on.
    m_thread = nullptr;
    m_bridge = nullptr;

    // One time limit for both steps: a bridge thread that is stuck must not hang the GUI.
    const QDeadlineTimer deadline(kThreadTimeoutMs);
    // The queued call needs the thread's event loop, so it has to come before quit().
    if (bridge && thread->isRunning())
        callOnThread(
            bridge, [bridge] { bridge->stop(); }, deadline);
    thread->quit();
    if (thread->wait(deadline)) {
        delete thread;
    } else {
        KLOG_WARN(logger(), "ELM327 bridge thread did not finish in 5 s");
        // Destroying a running QThread aborts the process: let it go once it finishes.
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // Covers a thread that finished between the failed wait and the connect. A second
        // deleteLater on the same object does no harm.
        if (thread->isFinished())
            thread->deleteLater();
    }
    // The bridge's own reports are ignored by now, so the stopped state is recorded here.
    onBridgeStateChanged(ElmSerialBridge::State::Stopped);
}

bool ElmBridgeService::restart()
{
    stop();
    return startIfConfigured();
}

// Repeated reports of the same state emit nothing. Reaching Ready or ClientConnected clears the
// last error.
void ElmBridgeService::onBridgeStateChanged(ElmSerialBridge::State state)
{
    {
        QMutexLocker lock(&m_mutex);
        if (state == m_state)
            return;
        m_state = state;
        if (state == ElmSerialBridge::State::Ready
            || state == ElmSerialBridge::State::ClientConnected)
            m_lastError.clear();
    }
    // Emitted after the lock is released, because a directly connected slot may call state() or
    // status(), which lock the same mutex.
    emit stateChanged(state);
}

void ElmBridgeService::setLastError(const QString& error)
{
    QMutexLocker lock(&m_mutex);
    m_lastError = error;
}

bool ElmBridgeService::isRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_state != ElmSerialBridge::State::Stopped;
}

QString ElmBridgeService::notRunningReason() const
{
    QMutexLocker lock(&m_mutex);
    return m_state != ElmSerialBridge::State::Stopped ? QString() : m_notStartedReason;
}

ElmSerialBridge::State ElmBridgeService::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

QString ElmBridgeService::status() const
{
    QMutexLocker lock(&m_mutex);
    // After a plain stop of a running bridge the reason is empty and the text is "stopped"; after
    // a refused start it is "not running: " with the reason.
    if (m_state == ElmSerialBridge::State::Stopped)
        return m_notStartedReason.isEmpty() ? QStringLiteral("stopped")
                                            : QStringLiteral("not running: ") + m_notStartedReason;
    QString text = QStringLiteral("%1 (%2 <-> 127.0.0.1:%3)")
                       .arg(ElmSerialBridge::stateText(m_state), m_config.comPort)
                       .arg(m_config.tcpPort);
    if (m_state == ElmSerialBridge::State::WaitingForSerial && !m_lastError.isEmpty())
        text += QStringLiteral(" - ") + m_lastError;
    return text;
}
