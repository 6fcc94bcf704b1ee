#pragma once

#include <QString>
#include <QtGlobal>

// One row of the background services page: the status label's text and style sheet, and the
// action button's text (empty for a row without a button). Pure functions of what the row shows,
// so the texts are checked without widgets. The texts are fixed, not translated.
struct ServiceStatusLine
{
    QString text;
    QString style;
    QString button;

    bool operator==(const ServiceStatusLine&) const = default;
};

namespace ServiceStatus {

// A queue longer than this shows orange: the writer falls behind.
inline constexpr qlonglong kDatabaseQueueWarning = 100;

ServiceStatusLine webSocket(bool serverGiven, bool listening, int clients);
ServiceStatusLine database(bool writerGiven, bool stopped, qlonglong queued);
ServiceStatusLine runner(bool runnerGiven, bool lent, int queuedJobs);
ServiceStatusLine logging(bool serviceGiven);
ServiceStatusLine mcp(bool running, const QString& url);

} // namespace ServiceStatus
