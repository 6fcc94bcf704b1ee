#pragma once

#include "jobs/ediabasgateway.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The answer envelope of every scripting operation, and the answers built from an EDIABAS
// gateway reply. Pure functions apart from stateCheckedResult's gateway call; any thread.
//
// success:  "ok": true,  "result": {...}
// failure:  "ok": false, "error": {"code": "UPPER_SNAKE", "message": ...}
// EDIABAS in its error state: "ok": false, "error": {"code": <int>, "message", "state":
// "APIERROR"} with the operation's "result" beside it.

// The set numbers of a job's results in ascending order: the hash's own order changes from run
// to run, and every answer lists sets alike.
QList<int> setNumbersInOrder(const ResultList& sets);
// One job result as every answer shows it: "name", "value" (the EDIABAS text), "type", "unit".
QJsonObject jobResultJson(const CJobResult& result);

QJsonObject okResult(const QJsonObject& result);
QJsonObject errorResult(const QString& code, const QString& message);

// "APIBUSY", "APIREADY", "APIBREAK", "APIERROR", or "UNKNOWN_<n>".
QString apiStateName(int state);

// Asks the gateway for the EDIABAS state (a blocking call onto the runner) and answers the
// error form when it is 3, else okResult(result).
QJsonObject stateCheckedResult(const QJsonObject& result);
QJsonObject stateCheckedResult(const QJsonObject& result, const EdiabasGateway::JobReply& state);

// The whole execJob answer for a job reply: every set in ascending set number when the job
// ended ready, else the EDIABAS_ERROR form with the failure fields in "result".
QJsonObject execJobAnswer(const QString& ecu, const QString& jobName, const QString& params,
                          const EdiabasGateway::JobReply& reply);

// The getApiState answer for a state reply.
QJsonObject apiStateAnswer(const EdiabasGateway::JobReply& reply);
