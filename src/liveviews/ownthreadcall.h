#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

// Runs f at once when called on the object's thread, else queues it onto that thread without
// waiting; a queued call is dropped when the object goes first. How live views take what their
// ring reader hands them on the receiver thread.
template<typename F> void callOnOwnThread(QObject* object, F&& f)
{
    if (QThread::currentThread() == object->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(object, std::forward<F>(f), Qt::QueuedConnection);
}
