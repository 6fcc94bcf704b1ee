#pragma once

#include <QString>

#include <log4cplus/logger.h>

class QObject;
class QThread;

// The worker thread of a history loader together with the object that works on it. Held by the
// loader, on the loader's thread. The worker is deleted on its own thread when the thread
// finishes; a thread that does not quit in time is never terminated: it and its worker are left
// to delete themselves once it ends.
class LoaderThread
{
public:
    static constexpr int kQuitWaitMs = 5000;

    // Takes the worker (which has no parent), moves it onto a new thread and starts that with
    // the inherited priority.
    LoaderThread(QObject* worker, const QString& name);
    // Calls shutDown when the owner has not.
    ~LoaderThread();
    LoaderThread(const LoaderThread&) = delete;
    LoaderThread& operator=(const LoaderThread&) = delete;

    // Asks the thread's event loop to quit and waits up to waitMs. The owner has asked the
    // worker to stop first. On a time-out logs warning and lets go of the thread.
    void shutDown(const log4cplus::Logger& logger, const char* warning, int waitMs = kQuitWaitMs);
    // Null after shutDown.
    QThread* thread() const { return m_thread; }

private:
    QThread* m_thread = nullptr;
};
