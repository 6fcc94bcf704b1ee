// The job push of WebSocketServer: every job that lands in the job-result ring goes to every
// paired connection, framed once per form. A client that stops reading gets, once its unsent
// bytes pass the limit, only the latest run of each job key until it has caught up, so one
// stuck page neither grows the server without bound nor holds back the others.
#include "phonelink/websocketserver.h"

#include "diagnostics/logformat.h"
#include "diagnostics/perftimer.h"
#include "liveviews/ringreader.h"
#include "phonelink/wsjobframes.h"
#include "phonelink/wsprotocol.h"
#include "translation/translationmgr.h"

#include <QWebSocket>

void WebSocketServer::drainRingBuffer()
{
    if (!ringReader)
        return;
    // Every job that waits: a drain that takes fewer falls behind a fast runner and the ring
    // overwrites what it has not read.
    const RingReader::Pass pass = ringReader->drain([this](JobPtr&& job, int tag) {
        onJobFinished(std::move(job), tag);
        return true;
    });
    m_lostJobs += pass.lost;
    if (pass.taken > 0)
        KLOG_DEBUG(logger, "drainRingBuffer consumed %llu jobs", pass.taken);
}

void WebSocketServer::onJobFinished(QSharedPointer<CJob> argJob, int result)
{
    PerfTimerScope timing(perfTimer.get());
    if (!argJob || clients.isEmpty())
        return;
    bool anyPhone = false;
    bool anyBrowser = false;
    for (QWebSocket* socket : std::as_const(clients)) {
        if (phoneSockets.contains(socket))
            anyPhone = true;
        else
            anyBrowser = true;
    }
    // The ring's job is shared with the other readers: only a copy is translated.
    CJob job = *argJob;
    setup.translation->translateJobResults(job);
    ++m_pushStats.jobsFramed;
    QString browserFrame;
    QString phoneFrame;
    if (anyBrowser) {
        browserFrame = WsProtocol::toText(WsJobFrames::buildBrowserJobFrame(job, result));
        ++m_pushStats.browserFrames;
    }
    if (anyPhone) {
        phoneFrame
            = WsProtocol::toText(WsJobFrames::buildPhoneJobFrame(job, result, *resultProcessor));
        ++m_pushStats.phoneFrames;
    }
    const QString jobKey = QString::fromStdString(job.ecu) + QLatin1Char('/') + job.key();
    for (QWebSocket* socket : std::as_const(clients)) {
        if (socket->isValid())
            pushFrame(socket, jobKey, phoneSockets.contains(socket) ? phoneFrame : browserFrame);
    }
}

void WebSocketServer::pushFrame(QWebSocket* socket, const QString& jobKey, const QString& frame)
{
    auto backlog = pushBacklogs.find(socket);
    const bool behind = backlog != pushBacklogs.end() && backlog->active;
    // A long drain tick writes faster than the event loop flushes: hand the kernel what it
    // takes before calling a client slow.
    if (!behind
        && (socket->bytesToWrite() <= setup.maxUnsentBytes
            || (socket->flush(), socket->bytesToWrite() <= setup.maxUnsentBytes))) {
        socket->sendTextMessage(frame);
        return;
    }
    if (backlog == pushBacklogs.end()) {
        backlog = pushBacklogs.insert(socket, PushBacklog{});
        connect(socket, &QWebSocket::bytesWritten, this, [this, socket] { catchUp(socket); });
    }
    if (!backlog->active) {
        backlog->active = true;
        if (!backlog->warned) {
            backlog->warned = true;
            KLOG_WARN(logger,
                      "client %S has more than %lld bytes unsent; until it catches up it gets "
                      "only the latest run of each job",
                      peerText(socket), setup.maxUnsentBytes);
        }
    }
    auto latest = backlog->latest.find(jobKey);
    if (latest == backlog->latest.end()) {
        backlog->keys.append(jobKey);
        backlog->latest.insert(jobKey, frame);
        return;
    }
    *latest = frame;
    ++m_pushStats.coalescedFrames;
}

void WebSocketServer::catchUp(QWebSocket* socket)
{
    const auto backlog = pushBacklogs.find(socket);
    // Half the limit, so a client near it does not flip at every frame.
    if (backlog == pushBacklogs.end() || !backlog->active
        || socket->bytesToWrite() > setup.maxUnsentBytes / 2)
        return;
    backlog->active = false;
    const QStringList keys = std::exchange(backlog->keys, {});
    const QHash<QString, QString> latest = std::exchange(backlog->latest, {});
    for (const QString& key : keys)
        socket->sendTextMessage(latest.value(key));
    KLOG_INFO(logger, "client %S caught up; sent the latest run of %d jobs", peerText(socket),
              int(keys.size()));
}
