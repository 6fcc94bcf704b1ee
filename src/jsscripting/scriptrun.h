#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QtGlobal>

// A script run as it was asked for. Value type; any thread.
struct ScriptRunRequest
{
    QString scriptId; // library id of the script; empty for code that is not saved
    QString scriptName;
    QString ecu; // the script's global "ECU"
    QString kind; // only "job" (any case) means anything
    QString args; // display text; built from params when empty
    QVariantMap params; // the script's global "PARAMS"
    bool record = false; // store the finished run in the runner's run store
    qint64 runId = 0; // set by the runner when it queues the run
};

// A finished script run: what the result window shows and the run store keeps (one row each).
// Travels by value through queued signals under the meta-type name "ScriptRun".
struct ScriptRun
{
    qint64 id = 0; // run store row; 0 while not stored
    QDateTime started; // local time at which evaluation began
    qint64 durationMs = 0;
    QString scriptId;
    QString scriptName;
    QString ecu;
    QString kind = QStringLiteral("free"); // "free" or "job"
    bool ok = true;
    QString reason; // why it failed; empty for a successful run
    QString args;
    QString output; // captured console lines joined by LF
    QString resultJson; // the script's result text; empty when it was undefined
    QString source;
};

Q_DECLARE_METATYPE(ScriptRun)

// Registers ScriptRun under the name "ScriptRun". Idempotent.
void registerScriptRunMetaType();

// The record of a finished evaluation; every field but id, which the run store gives. A result
// text of exactly "undefined" is stored as empty.
ScriptRun makeScriptRun(const ScriptRunRequest& request, const QString& source, bool failed,
                        const QString& errorText, const QString& resultText,
                        const QStringList& outputLines, const QDateTime& started,
                        qint64 durationMs);
