/*
 * Builds the text, colour and button caption of a service's row from plain flags and counts. Each
 * function returns early when its service is absent, stopped or lent, and otherwise ends in the
 * line for a running one. The caption names the action that would come next, so a running server
 * offers Stop.
 */
#include "shell/servicestatus.h"

namespace {

const QString kGreen = QStringLiteral("color: green;");
const QString kGray = QStringLiteral("color: gray;");
const QString kOrange = QStringLiteral("color: orange;");
const QString kStart = QStringLiteral("Start");
const QString kStop = QStringLiteral("Stop");
const QString kStopped = QStringLiteral("○ Stopped");
const QString kNotAvailable = QStringLiteral("○ Not available");

} // namespace

namespace ServiceStatus {

ServiceStatusLine webSocket(bool serverGiven, bool listening, int clients)
{
    // A missing server and one that does not listen look alike; the client count is ignored for
    // both.
    if (!serverGiven || !listening)
        return { kStopped, kGray, kStart };
    // 1 gives "1 client", while 0 and 2 give "0 clients" and "2 clients".
    return { QStringLiteral("● %1 client%2")
                 .arg(clients)
                 .arg(clients == 1 ? QString() : QStringLiteral("s")),
             kGreen, kStop };
}

ServiceStatusLine database(bool writerGiven, bool stopped, qlonglong queued)
{
    if (!writerGiven || stopped)
        return { kStopped, kGray, kStart };
    // Exactly 100 queued is still green; 101 turns orange.
    return { QStringLiteral("● Running  queue: %1").arg(queued),
             queued > kDatabaseQueueWarning ? kOrange : kGreen, kStop };
}

ServiceStatusLine runner(bool runnerGiven, bool lent, int queuedJobs)
{
    if (!runnerGiven)
        return { kNotAvailable, kGray, {} };
    if (lent)
        return { QStringLiteral("○ EDIABAS in use by another tool  (%1 jobs)").arg(queuedJobs),
                 kGray,
                 {} };
    return { QStringLiteral("● Running  (%1 jobs)").arg(queuedJobs), kGreen, {} };
}

ServiceStatusLine logging(bool serviceGiven)
{
    if (!serviceGiven)
        return { kNotAvailable, kGray, {} };
    return { QStringLiteral("● Ready"), kGreen, {} };
}

ServiceStatusLine mcp(bool running, const QString& url)
{
    if (!running)
        return { kStopped, kGray, kStart };
    return { QStringLiteral("● ") + url, kGreen, kStop };
}

} // namespace ServiceStatus
