// The job commands of WebSocketServer that need more than a call of the job service: stopping
// only what the asking connection may stop, and running a job once for one connection.
#include "phonelink/websocketserver.h"

#include "diagnostics/logformat.h"
#include "jobs/qrunnerthread.h"
#include "jobservices/jobservice.h"
#include "phonelink/wsjobframes.h"
#include "phonelink/wsprotocol.h"

#include <QWebSocket>

namespace {

const QString kOwnerPrefix = QStringLiteral("websocket:");

// The socket id in an owner text this server issued; 0 for any other owner.
quint64 ownerSocketId(const QString& owner)
{
    if (!owner.startsWith(kOwnerPrefix))
        return 0;
    bool ok = false;
    const quint64 id = QStringView(owner).mid(kOwnerPrefix.size()).toULongLong(&ok);
    return ok ? id : 0;
}

} // namespace

QString WebSocketServer::ownerText(quint64 socketId)
{
    return kOwnerPrefix + QString::number(socketId);
}

QString WebSocketServer::stopRefusal(quint64 socketId, const QString& owner) const
{
    const quint64 ownerId = ownerSocketId(owner);
    if (ownerId == 0)
        return QString::fromLatin1(WsProtocol::kNotStartedByAClientMessage);
    // Ids are never given twice, so an id without a connection is one that has closed.
    if (ownerId != socketId && socketsById.contains(ownerId))
        return QString::fromLatin1(WsProtocol::kStartedByAnotherClientMessage);
    return {};
}

void WebSocketServer::stopJobFor(QWebSocket* socket, const WsStopJobMsg& stopMsg)
{
    const quint64 id = socketIds.value(socket, 0);
    QString error;
    const bool stopped = setup.jobService->stopJobIf(
        stopMsg.prg, stopMsg.job,
        [this, id](const QString& owner) { return stopRefusal(id, owner); }, &error);
    if (!stopped) {
        sendError(socket, stopMsg.requestId, WsProtocol::kStopFailed, error);
        return;
    }
    sendJson(socket,
             WsProtocol::buildAck(stopMsg.requestId, QStringLiteral("stopJob"),
                                  { { QStringLiteral("prg"), stopMsg.prg },
                                    { QStringLiteral("job"), stopMsg.job } }));
}

void WebSocketServer::runJobOnce(QWebSocket* socket, const WsRunJobOnceMsg& once)
{
    const quint64 id = socketIds.value(socket, 0);
    if (id == 0 || id != once.socketId) {
        sendError(socket, once.requestId, WsProtocol::kInvalidSocketId,
                  WsProtocol::kInvalidSocketIdMessage);
        return;
    }
    QRunnerThread* const target = runner.load();
    if (!target) {
        sendError(socket, once.requestId, WsProtocol::kRunnerNotReady,
                  WsProtocol::kRunnerNotReadyMessage);
        return;
    }
    CJob job;
    job.ecu = once.prg.toStdString();
    job.jobName = once.job.toStdString();
    job.argument = once.arg.toStdString();
    job.requestorId = QStringLiteral("ws-once-%1").arg(id).toStdString();
    // A second request under the same key replaces the first: only one answer gets through.
    pendingOneShots.insert(WsJobFrames::pendingKey(id, once.requestId),
                           PendingOneShot{ id, once.requestId });
    // Before the hand-over, so the acknowledgement always precedes the result.
    sendJson(socket,
             WsProtocol::buildAck(
                 once.requestId, QStringLiteral("runJobOnce"),
                 { { QStringLiteral("prg"), once.prg }, { QStringLiteral("job"), once.job } }));
    target->executeOneShot(job, id, once.requestId);
}

void WebSocketServer::onOneShotFinished(quint64 socketId, QString requestId,
                                        QSharedPointer<CJob> job, int result)
{
    const QString key = WsJobFrames::pendingKey(socketId, requestId);
    if (pendingOneShots.remove(key) == 0) {
        KLOG_WARN(logger, "OneShot finished but no pending entry for key=%S", key);
        return;
    }
    QWebSocket* socket = socketsById.value(socketId, nullptr);
    if (socket && socket->isValid() && job) {
        sendJson(socket, WsJobFrames::buildRunJobOnceResult(requestId, *job, result));
        return;
    }
    KLOG_WARN(logger, "OneShot finished but client disconnected, socketId=%llu", socketId);
}
