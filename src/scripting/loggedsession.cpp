/*
 * Renders one logged session as JSON, with times both as readable text and as raw milliseconds for
 * further queries. The file's date and name go along because a session id identifies a row only
 * within its own database.
 */
#include "scripting/loggedsession.h"

#include "jobdb/jobdatabasecatalogue.h"
#include "scripting/sessionqueryhelpers.h"

QString LoggedSession::endText() const
{
    return isRunning() ? QStringLiteral("(running)") : formatTimestampMs(endTime);
}

QJsonObject sessionSummaryJson(const LoggedSession& session, const JobDatabaseFile& file)
{
    // Start 1000 and end 3500 give 2.5 seconds; a running session has end 0 and so reports 0
    // instead of a negative duration.
    const double durationSec = session.startTime < session.endTime
        ? double(session.endTime - session.startTime) / 1000.0
        : 0.0;
    return QJsonObject{
        { QStringLiteral("sessionId"), session.id },
        { QStringLiteral("date"), file.date.toString(Qt::ISODate) },
        { QStringLiteral("ecu"), session.ecu },
        { QStringLiteral("jobName"), session.jobName },
        { QStringLiteral("displayName"), session.displayName },
        { QStringLiteral("virtualName"), session.virtualName },
        { QStringLiteral("start"), formatTimestampMs(session.startTime) },
        { QStringLiteral("end"), session.endText() },
        { QStringLiteral("durationSec"), durationSec },
        { QStringLiteral("sampleCount"), session.sampleCount },
        { QStringLiteral("startTime"), session.startTime },
        { QStringLiteral("endTime"), session.endTime },
        { QStringLiteral("database"), file.fileName },
    };
}
