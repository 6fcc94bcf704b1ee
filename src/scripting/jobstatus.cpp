/*
 * Searches a job's answer for its reported status and turns anything but success into a
 * displayable text.
 */
#include "scripting/jobstatus.h"

#include <QJsonArray>
#include <QJsonValue>

QString jobStatusOfResult(const QJsonObject& jobResult)
{
    const QJsonArray sets = jobResult.value(QLatin1String("sets")).toArray();
    for (const QJsonValue& set : sets) {
        const QJsonArray results = set.toObject().value(QLatin1String("results")).toArray();
        for (const QJsonValue& entry : results) {
            const QJsonObject result = entry.toObject();
            // The first match ends the search even if its value is empty or not a string; later
            // sets are not consulted.
            if (result.value(QLatin1String("name"))
                    .toString()
                    .compare(QLatin1String("JOB_STATUS"), Qt::CaseInsensitive)
                == 0)
                return result.value(QLatin1String("value")).toString();
        }
    }
    return {};
}

QString jobStatusRefusal(const QJsonObject& jobResult)
{
    const QString status = jobStatusOfResult(jobResult);
    // "okay" gives an empty text, "ERROR" gives "JOB_STATUS = ERROR".
    if (status.isEmpty() || status.compare(QLatin1String("OKAY"), Qt::CaseInsensitive) == 0)
        return {};
    return QStringLiteral("JOB_STATUS = ") + status;
}
