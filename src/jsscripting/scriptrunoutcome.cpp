/*
 * Judges a finished run in a fixed order: a failure of the evaluation itself, then the "ok"
 * envelope in the result text, then the status inside a job's result. The first stage that settles
 * the matter ends the check. The shape of the result can turn the kind from "free" to "job", but
 * not back.
 */
#include "jsscripting/scriptrunoutcome.h"

#include "scripting/jobstatus.h"

#include <QJsonDocument>
#include <QJsonValue>

ScriptRunOutcome judgeScriptRun(bool failed, const QString& errorText, const QString& resultText,
                                const QString& requestedKind)
{
    ScriptRunOutcome outcome;
    if (requestedKind.compare(QLatin1String("job"), Qt::CaseInsensitive) == 0)
        outcome.kind = QStringLiteral("job");
    if (failed) {
        outcome.ok = false;
        outcome.reason = errorText.isEmpty() ? QStringLiteral("The script failed") : errorText;
        return outcome;
    }

    const QJsonDocument document = QJsonDocument::fromJson(resultText.toUtf8());
    if (!document.isObject())
        return outcome;
    const QJsonObject envelope = document.object();
    const QJsonValue ok = envelope.value(QLatin1String("ok"));
    if (!ok.isBool())
        return outcome;

    const QJsonObject result = envelope.value(QLatin1String("result")).toObject();
    // Either member is enough, so a free script that ends with a job's answer is judged as a job
    // too.
    const bool isJob
        = result.contains(QLatin1String("jobName")) || result.contains(QLatin1String("sets"));
    if (isJob)
        outcome.kind = QStringLiteral("job");

    if (ok.toBool()) {
        // The refusal text doubles as the verdict: a non-empty one makes the run fail although the
        // envelope says "ok": true.
        if (isJob)
            outcome.reason = jobStatusRefusal(result);
        outcome.ok = outcome.reason.isEmpty();
        return outcome;
    }
    outcome.ok = false;
    outcome.reason = scriptErrorText(envelope);
    return outcome;
}

QString scriptErrorText(const QJsonObject& envelope)
{
    // An "error" that is not an object reads as empty, so {"ok": false, "error": "busy"} ends in
    // the fixed text below.
    const QJsonObject error = envelope.value(QLatin1String("error")).toObject();
    QString text = error.value(QLatin1String("message")).toString();
    if (text.isEmpty())
        text = error.value(QLatin1String("code")).toString();
    if (text.isEmpty())
        text = QStringLiteral("The script reported an error");
    return text;
}
