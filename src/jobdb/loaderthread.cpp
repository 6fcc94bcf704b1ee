#include "jobdb/loaderthread.h"

#include "diagnostics/logformat.h"

#include <QObject>
#include <QThread>

#include <utility>

LoaderThread::LoaderThread(QObject* worker, const QString& name)
    : m_thread(new QThread)
{
    m_thread->setObjectName(name);
    worker->moveToThread(m_thread);
    // Runs on the worker's thread right after its event loop ends, before wait() returns.
    QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start(QThread::InheritPriority);
}

LoaderThread::~LoaderThread()
{
    if (m_thread)
        shutDown(log4cplus::Logger::getInstance("loaderthread"), "loader thread did not quit");
}

void LoaderThread::shutDown(const log4cplus::Logger& logger, const char* warning, int waitMs)
{
    QThread* thread = std::exchange(m_thread, nullptr);
    if (!thread)
        return;
    thread->quit();
    if (thread->wait(waitMs)) {
        delete thread;
        return;
    }
    KLOG_WARN(logger, "%s", warning);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // It may have finished between the time-out and the connection; a second deleteLater of
    // the same object is harmless.
    if (thread->isFinished())
        thread->deleteLater();
}
