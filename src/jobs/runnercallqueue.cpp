/*
 * Hands functions from other threads to the runner and brings the outcome back. call() appends a
 * shared item, wakes the runner and sleeps on the condition until the item is done, has failed or
 * is given up. runPending() takes items off the front and runs each without the lock. One mutex
 * guards the list and the items' state, and one condition serves all callers.
 */
#include "jobs/runnercallqueue.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabasrefusals.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <exception>

namespace {

// Nothing signals the condition when stop turns true or time runs out, so the wait ends at this
// interval to test both. A time-out can thus be noticed about 50 ms late.
constexpr unsigned long kCallerPollMs = 50;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

bool RunnerCallQueue::call(std::function<void()> fn, int timeoutMs, QString* error,
                           const std::function<bool()>& stop)
{
    auto item = std::make_shared<Item>();
    item->fn = std::move(fn);

    std::function<void()> wake;
    {
        QMutexLocker lock(&mutex);
        // Tested under the same lock as the append, so once setRejectReason() has returned with a
        // text, no further call gets into the list.
        if (!rejectReason.isEmpty()) {
            setError(error, rejectReason);
            return false;
        }
        items.append(item);
        wake = wakeup;
    }
    // Outside the lock: the wake-up takes the runner's jobsMutex, which comes first in the
    // lock order.
    if (wake)
        wake();

    QElapsedTimer elapsed;
    elapsed.start();
    QMutexLocker lock(&mutex);
    for (;;) {
        // The outcome is tested before stop and the clock, so a call that has finished counts as
        // done even when its time is up.
        if (item->state == Item::Done)
            return true;
        if (item->state == Item::Failed) {
            setError(error, item->error);
            return false;
        }
        QString reason;
        if (stop && stop())
            reason = QString::fromLatin1(EdiabasRefusals::kScriptStopped);
        else if (elapsed.elapsed() >= timeoutMs)
            reason = EdiabasRefusals::noAnswerText(timeoutMs);
        if (!reason.isEmpty()) {
            // A call the runner has started still finishes there; the item keeps what it uses.
            item->abandoned = true;
            setError(error, reason);
            return false;
        }
        cond.wait(&mutex, kCallerPollMs);
    }
}

void RunnerCallQueue::setWakeup(std::function<void()> fn)
{
    QMutexLocker lock(&mutex);
    wakeup = std::move(fn);
}

void RunnerCallQueue::setRejectReason(const QString& reason)
{
    QMutexLocker lock(&mutex);
    rejectReason = reason;
}

void RunnerCallQueue::failAll(const QString& reason)
{
    {
        QMutexLocker lock(&mutex);
        // Reaches only items still in the list. One that is already running was taken out by
        // runPending(), and its caller gets the real outcome.
        for (const std::shared_ptr<Item>& item : std::as_const(items)) {
            item->state = Item::Failed;
            item->error = reason;
        }
        items.clear();
    }
    cond.wakeAll();
}

bool RunnerCallQueue::hasPending() const
{
    QMutexLocker lock(&mutex);
    for (const std::shared_ptr<Item>& item : items) {
        if (!item->abandoned)
            return true;
    }
    return false;
}

int RunnerCallQueue::runPending()
{
    int run = 0;
    for (;;) {
        std::shared_ptr<Item> item;
        {
            QMutexLocker lock(&mutex);
            // Drops abandoned items on the way to the first live one; they are not counted as run.
            while (!items.isEmpty() && !item) {
                std::shared_ptr<Item> front = items.takeFirst();
                if (!front->abandoned)
                    item = std::move(front);
            }
            if (!item)
                return run;
            item->state = Item::Running;
        }

        int state = Item::Done;
        QString failure;
        // A throwing call must not end the runner loop; its caller gets the reason instead.
        try {
            item->fn();
        } catch (const std::exception& e) {
            state = Item::Failed;
            failure = QStringLiteral("The call on the job runner failed: %1")
                          .arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            state = Item::Failed;
            failure = QStringLiteral("The call on the job runner failed.");
        }
        if (state == Item::Failed)
            KLOG_ERROR(log4cplus::Logger::getInstance("qrunnerthread"), "runPending: %S", failure);

        {
            QMutexLocker lock(&mutex);
            item->state = state;
            item->error = failure;
            // All are woken because callers share the condition; each checks its own item and goes
            // back to waiting if that is unchanged.
            cond.wakeAll();
        }
        ++run;
    }
}
