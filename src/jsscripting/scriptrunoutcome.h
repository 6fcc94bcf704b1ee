#pragma once

#include <QJsonObject>
#include <QString>

// Whether a finished script run counts as successful, and why not. A script that ends with the
// value of a scripting-service call is judged by that call's answer envelope, and a job by its
// JOB_STATUS as well: EDIABAS ends a job ready also when the ECU refused it.
struct ScriptRunOutcome
{
    bool ok = true;
    QString reason;
    QString kind = QStringLiteral("free"); // "free" or "job"
};

// Never fails: a result text that is no JSON envelope leaves a completed run successful.
ScriptRunOutcome judgeScriptRun(bool failed, const QString& errorText, const QString& resultText,
                                const QString& requestedKind);

// Why an "ok": false envelope failed: its error's message, else its code (strings only), else
// "The script reported an error".
QString scriptErrorText(const QJsonObject& envelope);
