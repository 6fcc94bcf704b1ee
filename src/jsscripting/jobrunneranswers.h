#pragma once

#include "jobs/ediabasgateway.h"

#include <QJsonObject>
#include <QString>

#include <log4cplus/logger.h>

// What the script object JobRunner answers for a job, built from the gateway's reply alone so
// that a job finishing on a pool thread needs nothing of the object that started it. Sets come
// in ascending set number. Pure apart from logging; any thread.

// runJob's text: "ECU: ", "Job: ", "Priority: ", "EDIABAS state: " lines, then "Set <n>:" and
// "  NAME=value" lines when the job ended ready, else one "ERROR: <text>" line; LF-separated
// with no final LF.
QString jobAnswerText(const QString& ecu, const QString& jobName, int priority,
                      const EdiabasGateway::JobReply& reply, const log4cplus::Logger& logger);

// execJob's object: "ecu", "jobName", "params", "state", "stateName" ("APIREADY" or
// "ERROR_<state>"), then "sets", "setCount" and "totalResults" when ready, else "error".
QJsonObject jobAnswerObject(const QString& ecu, const QString& jobName, const QString& params,
                            const EdiabasGateway::JobReply& reply, const log4cplus::Logger& logger);
