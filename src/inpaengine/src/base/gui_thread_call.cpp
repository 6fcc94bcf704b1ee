#include "inpaengine/src/base/gui_thread_call.h"

#include <QCoreApplication>
#include <QThread>

namespace Inpa {

void runOnGuiThreadBlocking(const std::function<void()>& function)
{
    if (!function)
        throw std::bad_function_call();
    QCoreApplication* const application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        function();
        return;
    }
    // The queued call holds a copy of the function object; the copy refers to what the caller
    // passed by reference, which lives on the caller's stack until this returns.
    QMetaObject::invokeMethod(application, function, Qt::BlockingQueuedConnection);
}

} // namespace Inpa
