#include "extsources/qextrunnerthread.h"

#include "diagnostics/logformat.h"
#include "diagnostics/tracescope.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

namespace {
constexpr char kLoggerName[] = "qextrunnerthread";
}

QExtRunnerThread::QExtRunnerThread(const QString& jobName, QObject* parent,
                                   const ExtRunnerLimits& limits)
    : QObject(parent)
    , m_jobName(jobName)
    , logger(log4cplus::Logger::getInstance(kLoggerName))
    , m_loop(std::make_shared<ExtRunnerLoop>(jobName, limits))
{
    KLOG_DEBUG(logger, "QExtRunner started");
    KLOG_DEBUG(logger, "QExtRunner creted with jobname:'%S'", m_jobName);
    m_workerThread = new QThread;
    m_workerThread->setObjectName(QStringLiteral("ExtRunner ") + jobName);
    // Direct: the loop runs on the worker thread while this object stays on the GUI thread.
    connect(m_workerThread, &QThread::started, this, &QExtRunnerThread::runLoop,
            Qt::DirectConnection);
    m_workerThread->start(QThread::InheritPriority);
}

QExtRunnerThread::~QExtRunnerThread()
{
    KLOG_SCOPE(logger, " ~QExtRunnerThread()");
    stop();
    if (!m_abandoned)
        delete m_workerThread;
}

void QExtRunnerThread::setDataHandler(ExtSourceDataHandler* handler)
{
    m_loop->setDataHandler(handler);
}

void QExtRunnerThread::setReadLine(bool on)
{
    KLOG_DEBUG(logger, "setReadLine");
    m_loop->setReadLine(on);
}

bool QExtRunnerThread::isFinished() const
{
    return !m_workerThread || m_workerThread->isFinished();
}

void QExtRunnerThread::runLoop()
{
    // Its own reference: a runner whose stop gave up may be destroyed while the loop still runs.
    const std::shared_ptr<ExtRunnerLoop> loop = m_loop;
    loop->run();
}

bool QExtRunnerThread::stop()
{
    m_loop->requestStop();
    if (m_abandoned)
        return isFinished();
    if (!m_workerThread)
        return true;
    // The loop has returned once the thread idles in its event loop; this ends that at once.
    m_workerThread->exit(0);
    const ExtRunnerLimits& limits = m_loop->limits();
    QElapsedTimer waited;
    waited.start();
    while (!m_workerThread->isFinished()) {
        if (waited.elapsed() >= limits.stopBudgetMs) {
            abandonWorker();
            return false;
        }
        KLOG_DEBUG(logger, "waiting for QExtRunnerThread to finish");
        m_workerThread->wait(QDeadlineTimer(limits.stopCheckMs));
    }
    return true;
}

void QExtRunnerThread::abandonWorker()
{
    KLOG_WARN(logger,
              "%S: the serial reader did not finish within %d ms; it is left running with its "
              "port and data handler, to end on its own or at process exit",
              m_jobName, m_loop->limits().stopBudgetMs);
    m_abandoned = true;
    QThread* thread = m_workerThread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // It may have finished before the connection existed; a second deleteLater is harmless.
    if (thread->isFinished())
        thread->deleteLater();
}
