#pragma once

#include "jobs/cjob.h"

#include <QJsonObject>
#include <QString>

class JobResultListProcessor;

// A one-shot job on its way to the runner and back: who asked, under which request id.
struct PendingOneShot
{
    quint64 socketId = 0;
    QString requestId; // may be empty
};

// The frames that carry finished jobs to the clients of the WebSocket server. Any thread.
namespace WsJobFrames {

// The socket id in decimal, a colon and the request id ("3:r7", "3:").
QString pendingKey(quint64 socketId, const QString& requestId);

// Every result of the job with its value text, for browser pages. A job naming no ECU, job or
// virtual job goes out as {"ecu":"unknown","jobname":"unknown","results":[]}.
QJsonObject buildBrowserJobFrame(const CJob& job, int result);
// The job's display rows, numeric ones numbered as plot series, for phones. The processor makes
// the rows and writes the units it finds into the job.
QJsonObject buildPhoneJobFrame(CJob& job, int result, JobResultListProcessor& processor);
// The value text of a phone row: whole numbers for integers, reals with 3 decimals or, for a job
// of the direct serial path, with the result's own width and precision when it is a sound one.
QString formatResultValue(const CJob& job, const CJobResult& result);
QJsonObject buildRunJobOnceResult(const QString& requestId, const CJob& job, int result);

} // namespace WsJobFrames
