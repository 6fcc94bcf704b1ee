#pragma once

#include "jsscripting/scriptrun.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>

class ScriptRunStore;
class ScriptThread;

// Runs JavaScript for the rest of the program on one script engine thread of its own: hands out
// run ids, queues runs, re-emits the thread's signals on the thread it lives on, interrupts the
// running script and stores recorded runs in its run store before announcing them. Lives on
// the thread that made it (the GUI thread for the script service's runner); runScript and the
// store belong to that thread, interruptScript may be called from any.
class ScriptRunner : public QObject
{
    Q_OBJECT

public:
    // How long the destructor waits for the interrupted thread by default.
    static constexpr int kStopWaitMs = 5000;

    explicit ScriptRunner(QObject* parent = nullptr);
    // Runs on the given thread, not yet started, which it adopts as its child; for tests that
    // need a thread acting at set moments.
    explicit ScriptRunner(ScriptThread* thread, QObject* parent = nullptr);
    // Interrupts the running script and waits for the thread up to the stop wait. A thread
    // still inside a native call that ignores the interrupt is left to finish by itself (and
    // deleted then) with a warning. Runs not yet announced are neither stored nor announced.
    ~ScriptRunner() override;

    // Queues the run and returns its run id at once; ids count from 1 per runner.
    qint64 runScript(const QString& code, ScriptRunRequest request);
    // A run with a default request, which is not recorded.
    qint64 runScriptCode(const QString& code);
    void interruptScript();
    // Ends the engine thread once the run in progress and the async callbacks it left due are
    // done, without interrupting them; threadFinished follows.
    void finishAfterRun();

    // Not owned; while null, recorded runs are announced but not stored.
    ScriptRunStore* runStore() const { return m_runStore; }
    void setRunStore(ScriptRunStore* store) { m_runStore = store; }
    void setStopWaitMs(int ms) { m_stopWaitMs = ms; }

signals:
    void scriptCompleted(const QString& result);
    void scriptFailed(const QString& error);
    void jobCompleted(const QString& jobName, const QString& result);
    void consoleOutput(const QString& text);
    void threadReady();
    void runStarted(qlonglong runId);
    void runFinished(qlonglong runId, const ScriptRun& run);
    // After every signal the engine thread emitted before it ended.
    void threadFinished();

private:
    void onRunFinished(qlonglong runId, ScriptRun run);

    ScriptThread* m_thread = nullptr;
    ScriptRunStore* m_runStore = nullptr;
    std::atomic<qint64> m_nextRunId{ 1 };
    QSet<qint64> m_pendingRunIds; // recorded runs not yet finished
    int m_stopWaitMs = kStopWaitMs;
};
