/*
 * Times 2000 calls one after another on a runner in its own thread, then the same counter
 * increment through PlainHandOff. Each call blocks until the other thread has run it, so a sample
 * covers the way there and back. The runner is torn down before the second half starts, and the
 * exit code is 0 only if the counter reached 4000.
 */
#include "benchsupport.h"
#include "jobs/qrunnerthread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// Round trip of a trivial call posted onto an idle runner with callOnRunner, beside the same work
// handed to a worker thread through a bare mutex and condition.
namespace {

constexpr int kCalls = 2000;

void print(const char* what, const std::vector<double>& ms)
{
    std::printf("%s (%d calls): median %.3f ms, p90 %.3f ms, max %.3f ms\n", what, kCalls,
                benchsupport::percentile(ms, 0.5), benchsupport::percentile(ms, 0.9),
                benchsupport::percentile(ms, 1.0));
}

// The least hand-off: one slot, one worker, the caller waits for "done".
class PlainHandOff
{
public:
    PlainHandOff()
        : worker(QThread::create([this] { serve(); }))
    {
        worker->start();
    }
    ~PlainHandOff()
    {
        {
            // Set under the mutex, so the worker cannot miss it between testing the flag and
            // starting to wait. The thread must have ended before the members it uses are
            // destroyed.
            QMutexLocker lock(&mutex);
            quit = true;
        }
        cond.wakeAll();
        worker->wait();
    }

    void call(const std::function<void()>& fn)
    {
        QMutexLocker lock(&mutex);
        pending = fn;
        // Cleared before the wake, or the true left by the previous call would end the wait at
        // once. There is a single slot, so calls must not overlap.
        done = false;
        cond.wakeAll();
        while (!done)
            cond.wait(&mutex);
    }

private:
    void serve()
    {
        QMutexLocker lock(&mutex);
        for (;;) {
            while (!pending && !quit)
                cond.wait(&mutex);
            if (quit)
                return;
            std::function<void()> fn = std::move(pending);
            // A moved-from std::function may still test as set; without this the worker could run
            // the slot a second time.
            pending = nullptr;
            // fn runs without the mutex, and done is set after the lock is taken again, so the
            // caller sees the effects of fn once it wakes.
            lock.unlock();
            fn();
            lock.relock();
            done = true;
            cond.wakeAll();
        }
    }

    QMutex mutex;
    QWaitCondition cond;
    std::function<void()> pending;
    bool done = false;
    bool quit = false;
    std::unique_ptr<QThread> worker;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;

    auto host = std::make_unique<benchsupport::RunnerOnThread>();
    QRunnerThread* runner = host->runner();

    long long counter = 0;
    std::vector<double> runnerMs;
    runnerMs.reserve(kCalls);
    QElapsedTimer timer;
    QString error;
    for (int i = 0; i < kCalls; ++i) {
        timer.restart();
        if (!runner->callOnRunner([&counter](CRunner&) { ++counter; }, 5000, &error)) {
            std::fprintf(stderr, "call %d failed: %s\n", i, qPrintable(error));
            return 1;
        }
        runnerMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    host.reset();

    std::vector<double> plainMs;
    plainMs.reserve(kCalls);
    {
        PlainHandOff plain;
        for (int i = 0; i < kCalls; ++i) {
            timer.restart();
            plain.call([&counter] { ++counter; });
            plainMs.push_back(timer.nsecsElapsed() / 1e6);
        }
    }

    print("callOnRunner round trip, idle runner", runnerMs);
    print("plain mutex-and-condition hand-off", plainMs);
    return counter == 2 * kCalls ? 0 : 1;
}
