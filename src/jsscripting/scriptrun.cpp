/*
 * Builds the record of a finished run from its request and what the evaluation left behind. The
 * success flag, reason and kind come from judgeScriptRun, so the kind can differ from the
 * requested one.
 */
#include "jsscripting/scriptrun.h"

#include "jsscripting/scriptrunoutcome.h"

namespace {

QString argumentText(const ScriptRunRequest& request)
{
    // A display text given by the caller wins over the parameters. Otherwise the parameters b=2
    // and a=1 become "a=1, b=2".
    if (!request.args.isEmpty())
        return request.args;
    QStringList entries;
    entries.reserve(request.params.size());
    // QVariantMap iterates in ascending key order.
    for (auto it = request.params.cbegin(); it != request.params.cend(); ++it)
        entries << QStringLiteral("%1=%2").arg(it.key(), it.value().toString());
    return entries.join(QLatin1String(", "));
}

} // namespace

void registerScriptRunMetaType()
{
    qRegisterMetaType<ScriptRun>("ScriptRun");
}

ScriptRun makeScriptRun(const ScriptRunRequest& request, const QString& source, bool failed,
                        const QString& errorText, const QString& resultText,
                        const QStringList& outputLines, const QDateTime& started, qint64 durationMs)
{
    // Replaced before judging, so that the verdict rests on the same text that is stored.
    const QString result = resultText == QLatin1String("undefined") ? QString() : resultText;
    const ScriptRunOutcome outcome = judgeScriptRun(failed, errorText, result, request.kind);

    ScriptRun run;
    run.started = started;
    run.durationMs = durationMs;
    run.scriptId = request.scriptId;
    run.scriptName
        = request.scriptName.isEmpty() ? QStringLiteral("(unsaved script)") : request.scriptName;
    run.ecu = request.ecu;
    run.kind = outcome.kind;
    run.ok = outcome.ok;
    run.reason = outcome.reason;
    run.args = argumentText(request);
    run.output = outputLines.join(QLatin1Char('\n'));
    run.resultJson = result;
    run.source = source;
    return run;
}
