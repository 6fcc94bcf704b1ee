/*
 * Owns a CANAdapter and runs it on a thread of its own. The adapter exists from construction, so
 * settings can be given before start(), which moves it to a new thread. An object runs once:
 * stop() gives the adapter up, after which start() is refused and the settings come from the copy
 * kept here.
 */
#include "extsources/ui/canadapterfe.h"

#include "diagnostics/logformat.h"
#include "extsources/canadapter.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"

#include <QDeadlineTimer>
#include <QThread>

#include <utility>

namespace {
constexpr char kLoggerName[] = "can";
}

CANAdapterFE::CANAdapterFE(const QString& name, QObject* plotWindow, QObject* parent)
    : QObject(parent)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
    , m_adapter(new CANAdapter(name))
    , m_plotWindow(plotWindow)
{
    if (auto* window = qobject_cast<PlotWindow*>(plotWindow)) {
        // Queued by the context: the adapter emits on its own thread.
        connect(m_adapter, &CANAdapter::usbTinStartTimeChanged, window,
                [window](quint64 startTime) { window->setStartTime(qint64(startTime)); });
    } else {
        KLOG_WARN(m_logger, "canadapter %S: no plot window to take the time origin", name);
    }
}

CANAdapterFE::~CANAdapterFE()
{
    stop();
}

SerialPortSettings CANAdapterFE::serialSettings() const
{
    return m_adapter ? m_adapter->serialSettings() : m_settings;
}

void CANAdapterFE::setSerialSettings(const SerialPortSettings& settings)
{
    m_settings = settings;
    if (m_adapter)
        m_adapter->setSerialSettings(settings);
}

bool CANAdapterFE::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void CANAdapterFE::start()
{
    if (!m_adapter || m_thread) {
        KLOG_WARN(m_logger, "canadapter: start ignored, the adapter %S",
                  m_adapter ? "already runs" : "was stopped");
        return;
    }
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("CAN adapter"));
    m_adapter->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_adapter, &CANAdapter::startLoop);
    // The thread object lives on the thread that called start(); its delete waits for that
    // thread's event loop, so it cannot come while stop() blocks there in wait().
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start(QThread::HighPriority);
}

bool CANAdapterFE::stop()
{
    if (!m_adapter)
        return true;
    // Emptied first, so a second stop(), such as the destructor's, returns true at once, even when
    // the first one timed out.
    CANAdapter* adapter = std::exchange(m_adapter, nullptr);
    // quit() ends only the event loop and cannot break into a running slot, so the adapter is told
    // to stop first.
    adapter->stop();
    if (QThread* thread = m_thread) {
        thread->quit();
        if (!thread->wait(QDeadlineTimer(kStopBudgetMs))) {
            KLOG_WARN(m_logger,
                      "canadapter: the adapter's thread did not finish within %d ms; it is left "
                      "to end on its own and deletes the adapter then",
                      kStopBudgetMs);
            // Deferred deletes of a thread are carried out as it finishes.
            connect(thread, &QThread::finished, adapter, &QObject::deleteLater,
                    Qt::DirectConnection);
            return false;
        }
    }
    // Deleting from this thread is allowed because the adapter's thread has finished or was never
    // started.
    delete adapter;
    return true;
}
