#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <memory>

// Functions that other threads post onto the runner thread, first in first out, each waited for
// by its caller with a time limit. call() runs on the caller's thread, runPending() on the
// runner thread; every method is thread-safe.
class RunnerCallQueue
{
public:
    // Shared by the caller and the queue: either may let go first.
    struct Item
    {
        enum State { Queued = 0, Running = 1, Done = 2, Failed = 3 };

        std::function<void()> fn;
        int state = Queued;
        bool abandoned = false; // the caller gave up; skipped unless already started
        QString error; // why, when state is Failed
    };

    RunnerCallQueue() = default;
    RunnerCallQueue(const RunnerCallQueue&) = delete;
    RunnerCallQueue& operator=(const RunnerCallQueue&) = delete;

    // Blocks the caller until `fn` has run on the runner (true), or until the call was refused,
    // failed, timed out after `timeoutMs` or `stop` returned true (false, with the reason in
    // `error`). `stop` is polled under the queue's lock at least every 50 ms: it must be quick
    // and must not post calls. `error` may be null.
    bool call(std::function<void()> fn, int timeoutMs, QString* error,
              const std::function<bool()>& stop = {});

    // Called without the queue's lock after each queued call.
    void setWakeup(std::function<void()> fn);
    // Non-empty: new calls are refused with this text.
    void setRejectReason(const QString& reason);
    // Fails every queued call with the text, abandoned ones too.
    void failAll(const QString& reason);
    bool hasPending() const;
    // Runner thread: runs the queued calls one at a time, without the lock; returns how many ran.
    int runPending();

private:
    mutable QMutex mutex;
    QWaitCondition cond;
    QList<std::shared_ptr<Item>> items;
    QString rejectReason;
    std::function<void()> wakeup;
};
