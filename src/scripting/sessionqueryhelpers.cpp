#include "scripting/sessionqueryhelpers.h"

#include "datalog/jobresultlistprocessor.h"

#include <QDateTime>

QString formatTimestampMs(qint64 epochMs)
{
    if (epochMs <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool isTechnicalResultName(const QString& name)
{
    if (name.startsWith(QLatin1String("_TEL_")) || name.endsWith(QLatin1String("_EINH"))
        || name.endsWith(QLatin1String("_INFO")) || name == QLatin1String("JOB_MESSAGE"))
        return true;
    return isHiddenResult(name);
}
