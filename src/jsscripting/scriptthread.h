#pragma once

#include "jsscripting/scriptoutputbuffer.h"
#include "jsscripting/scriptrun.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <optional>

class JobRunner;
class QAbstractEventDispatcher;
class QJSEngine;
class QJSValue;

// One run waiting on a script engine thread.
struct QueuedScriptRun
{
    QString code;
    ScriptRunRequest request;
};

// The thread on which JavaScript runs: one engine for the thread's whole life, so top-level
// definitions of one run are there for the next, and the runs queued to it evaluated one at a
// time, oldest first. The object itself lives on the thread that made it (its runner's); the
// engine, the job runner and every native call of a script live and run on the engine thread,
// which runs no event loop but dispatches its own posted events while idle and after each run.
class ScriptThread : public QThread
{
    Q_OBJECT

public:
    explicit ScriptThread(QObject* parent = nullptr);
    // Stops a running script and waits for the thread without a time limit; an owner that must
    // not block deletes it only once it has finished.
    ~ScriptThread() override;

    // Any thread. Runs queued while the thread starts wait until it is ready.
    void enqueue(QueuedScriptRun run);
    // Any thread: the running evaluation, and any EDIABAS call it waits for, ends with an
    // error. Queued runs stay queued and run after it.
    void interruptScript();
    // Any thread: the thread ends after the run in progress and what that run left to deliver
    // (the callbacks of async jobs done by then), interrupting nothing; queued runs are dropped.
    void endAfterRun();

signals:
    void scriptFinished(const QString& result);
    void scriptError(const QString& error);
    void jobCompleted(const QString& jobName, const QString& result);
    void consoleOutput(const QString& text);
    void threadReady();
    void runStarted(qlonglong runId);
    void runFinished(qlonglong runId, const ScriptRun& run);

public slots:
    // Reached by scripts only through the console prelude; engine thread.
    void consoleLog(const QString& msg);

protected:
    void run() override;
    // Engine thread, right after a run left the queue with its interrupt state reset and
    // before anything of it is evaluated. Does nothing; a seam for tests that must act at
    // exactly that moment.
    virtual void runTaken(const QueuedScriptRun& run);

private:
    void startUp();
    void shutDown();
    std::optional<QueuedScriptRun> takeRun();
    void execute(const QueuedScriptRun& run);
    QString resultText(const QJSValue& value) const;

    ScriptOutputBuffer m_output;
    QList<QueuedScriptRun> m_runQueue;
    std::atomic_bool m_interruptFlag{ false };
    QJSEngine* m_engine = nullptr;
    JobRunner* m_jobRunner = nullptr;
    // Guards the queue, the engine pointer and the dispatcher pointer: an interrupt or a wake
    // never reaches a deleted engine or dispatcher.
    QMutex m_mutex;
    // The engine thread's dispatcher while run() is inside its loop; woken for every queued run
    // and every interrupt, as posted events wake it by themselves.
    QAbstractEventDispatcher* m_dispatcher = nullptr;
    qint64 m_runCount = 0;
};
