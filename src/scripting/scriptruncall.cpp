#include "scripting/scriptruncall.h"

#include "diagnostics/logformat.h"
#include "jsscripting/scriptinterrupt.h"
#include "jsscripting/scriptrunner.h"
#include "scripting/scriptinganswers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

ScriptRunCall::ScriptRunCall(int limitMs, const log4cplus::Logger& logger)
    : m_limitMs(limitMs)
    , m_logger(logger)
{
}

QJsonObject ScriptRunCall::run(const QString& code) const
{
    KLOG_INFO(m_logger, "runScript code length=%d", code.size());
    QString returnValue;
    QJsonArray errors;
    QJsonArray console;
    bool done = false;
    bool ended = false;
    bool timedOut = false;
    bool callerStopped = false;

    QEventLoop loop;
    ScriptRunner runner;
    // The answer waits for the engine thread's end: the callbacks of async jobs that were done
    // when the script ended run first, and what they print is part of the answer.
    QObject::connect(&runner, &ScriptRunner::scriptCompleted, &loop, [&](const QString& result) {
        returnValue = result;
        done = true;
        runner.finishAfterRun();
    });
    QObject::connect(&runner, &ScriptRunner::scriptFailed, &loop, [&](const QString& error) {
        errors.append(error);
        done = true;
        runner.finishAfterRun();
    });
    QObject::connect(&runner, &ScriptRunner::threadFinished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QObject::connect(&runner, &ScriptRunner::consoleOutput, &loop,
                     [&](const QString& text) { console.append(text); });

    QElapsedTimer clock;
    clock.start();
    runner.runScriptCode(code);

    QTimer limit;
    limit.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the limit is a promise to the caller.
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        runner.interruptScript();
        loop.quit();
    });
    // Called from a script: that script's stop ends this wait like any other native wait of it.
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
        if (!currentScriptInterrupted())
            return;
        callerStopped = true;
        runner.interruptScript();
        loop.quit();
    });
    if (!ended) {
        limit.start(m_limitMs);
        stopPoll.start(kInterruptPollMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    const qint64 elapsed = clock.elapsed();
    if (callerStopped && !done) {
        errors.append(QStringLiteral("The script was stopped before its script run finished."));
    } else if (timedOut && !done) {
        errors.append(QStringLiteral("Script aborted after %1 ms without finishing. Note there is "
                                     "no sleep/async in this context, so a wait loop can only "
                                     "spin.")
                          .arg(elapsed));
    }
    KLOG_INFO(m_logger, "runScript finished in %d ms, console=%d errors=%d", elapsed,
              console.size(), errors.size());
    return okResult(QJsonObject{
        { QStringLiteral("returnValue"), done ? returnValue : QString() },
        { QStringLiteral("consoleOutput"), console },
        { QStringLiteral("errors"), errors },
        { QStringLiteral("executionTimeMs"), elapsed },
        { QStringLiteral("timedOut"), timedOut && !done },
    });
}
