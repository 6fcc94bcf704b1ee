#pragma once

#include "jsscripting/scriptrun.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class ScriptRunner;

namespace testsupport {

// What a ScriptRunner reports, collected on the runner's thread in arrival order. `events` holds
// one line per signal: "started <id>", "console <text>", "job <name>", "completed <text>",
// "failed <text>", "finished <id>" and "ready".
class ScriptRunLog : public QObject
{
public:
    explicit ScriptRunLog(ScriptRunner* runner);

    // Processes events until the run has been announced, at most timeoutMs; false when not.
    bool waitForRun(qint64 runId, int timeoutMs = 30000);
    bool waitForConsole(const QString& text, int timeoutMs = 30000);
    bool waitForReady(int timeoutMs = 30000);

    // The announced run; a default run when it was not announced.
    ScriptRun run(qint64 runId) const { return finished.value(runId); }

    QStringList events;
    QStringList console;
    QHash<qint64, ScriptRun> finished;
    // The text of scriptCompleted or scriptFailed that came while the run was running.
    QHash<qint64, QString> completedText;
    QHash<qint64, QString> failedText;
    QHash<QString, QString> jobAnswers; // last answer per job name

private:
    qint64 m_running = 0;
};

} // namespace testsupport
