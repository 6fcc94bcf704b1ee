#include "modulescan/workerthreadstop.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabassessionguard.h"

#include <QObject>
#include <QThread>

#include <memory>

void stopWorkerThread(QThread* thread, QObject* worker, EdiabasSessionGuard* guard, int waitMs,
                      const log4cplus::Logger& logger, const char* lateWarning)
{
    if (thread) {
        thread->requestInterruption();
        thread->quit();
        if (!thread->wait(waitMs)) {
            KLOG_WARN(logger, "%s", lateWarning);
            // It may end between the wait and the connect: the check after it catches that, and
            // the flag keeps the two from both deleting.
            auto done = std::make_shared<bool>(false);
            auto release = [thread, worker, guard, done] {
                if (*done)
                    return;
                *done = true;
                delete worker;
                delete guard;
                thread->deleteLater();
            };
            QObject::connect(thread, &QThread::finished, thread, release);
            if (thread->isFinished())
                release();
            return;
        }
        delete thread;
    }
    delete worker;
    delete guard;
}
