/*
 * Creates one shared thread on demand and ends it in an orderly way at application shutdown. The
 * mutex guards the pointer and the stopped flag, which is set when a stop timed out and the thread
 * was left running. Once a stop has deleted the thread, the next request starts a new one.
 */
#include "jobs/sharedreceiverthread.h"

#include "diagnostics/logformat.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace {

std::mutex s_mutex;
QThread* s_thread = nullptr;
bool s_stopped = false;

void stopAtAppShutdown()
{
    stopSharedReceiverThread(5000);
}

} // namespace

QThread* sharedReceiverThread()
{
    std::scoped_lock lock(s_mutex);
    if (!s_thread) {
        s_thread = new QThread();
        s_thread->setObjectName(QStringLiteral("SharedReceiver"));
        s_thread->start(QThread::InheritPriority);
        s_stopped = false;
        // Runs inside ~QCoreApplication, while the event system still exists.
        if (QCoreApplication::instance())
            qAddPostRoutine(stopAtAppShutdown);
    }
    return s_thread;
}

void stopSharedReceiverThread(int timeoutMs)
{
    std::scoped_lock lock(s_mutex);
    if (!s_thread)
        return;
    if (s_stopped) {
        // Left running by an earlier stop; once it has ended it can go.
        if (s_thread->isFinished()) {
            delete s_thread;
            s_thread = nullptr;
            s_stopped = false;
        }
        return;
    }
    s_thread->quit();
    // The object may be deleted only after the wait succeeds, as destroying a QThread that still
    // runs aborts the program.
    if (s_thread->wait(timeoutMs)) {
        delete s_thread;
        s_thread = nullptr;
        return;
    }
    s_stopped = true;
    KLOG_WARN(log4cplus::Logger::getInstance("qrunnerthread"),
              "shared receiver thread did not stop within %d ms; left running", timeoutMs);
}
