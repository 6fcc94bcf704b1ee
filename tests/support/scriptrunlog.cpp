/*
 * Listens to the signals of a script runner and files each one twice: as a line in events, which
 * keeps the order across signals, and in a container of its own for lookup. The wait functions run
 * the event loop until the wanted entry is there, so they also succeed for something that arrived
 * earlier.
 */
#include "support/scriptrunlog.h"

#include "jsscripting/scriptrunner.h"

#include <QTest>

namespace testsupport {

ScriptRunLog::ScriptRunLog(ScriptRunner* runner)
{
    // With this as the context object, the slots run in the log's thread and are disconnected when
    // the log is destroyed.
    connect(runner, &ScriptRunner::threadReady, this,
            [this] { events << QStringLiteral("ready"); });
    connect(runner, &ScriptRunner::runStarted, this, [this](qlonglong runId) {
        // The completed and failed signals carry no run id, so their text is filed under the run
        // started last, or under 0 if none was started.
        m_running = runId;
        events << QStringLiteral("started %1").arg(runId);
    });
    connect(runner, &ScriptRunner::consoleOutput, this, [this](const QString& text) {
        console << text;
        events << QStringLiteral("console ") + text;
    });
    connect(runner, &ScriptRunner::jobCompleted, this,
            [this](const QString& jobName, const QString& result) {
                jobAnswers.insert(jobName, result);
                events << QStringLiteral("job ") + jobName;
            });
    connect(runner, &ScriptRunner::scriptCompleted, this, [this](const QString& result) {
        completedText.insert(m_running, result);
        events << QStringLiteral("completed ") + result;
    });
    connect(runner, &ScriptRunner::scriptFailed, this, [this](const QString& error) {
        failedText.insert(m_running, error);
        events << QStringLiteral("failed ") + error;
    });
    connect(runner, &ScriptRunner::runFinished, this,
            [this](qlonglong runId, const ScriptRun& run) {
                // This entry is what waitForRun() looks for, not the completed or failed text.
                finished.insert(runId, run);
                events << QStringLiteral("finished %1").arg(runId);
            });
}

bool ScriptRunLog::waitForRun(qint64 runId, int timeoutMs)
{
    return QTest::qWaitFor([&] { return finished.contains(runId); }, timeoutMs);
}

bool ScriptRunLog::waitForConsole(const QString& text, int timeoutMs)
{
    // Compares whole console entries: waiting for "done" is not satisfied by "done 1".
    return QTest::qWaitFor([&] { return console.contains(text); }, timeoutMs);
}

bool ScriptRunLog::waitForReady(int timeoutMs)
{
    return QTest::qWaitFor([&] { return events.contains(QStringLiteral("ready")); }, timeoutMs);
}

} // namespace testsupport
