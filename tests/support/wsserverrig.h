#pragma once

#include "jobs/jobqueue.h"
#include "jobservices/jobservice.h"
#include "phonelink/websocketserver.h"
#include "platform/credentialstore.h"

#include <QString>

#include <memory>

class JobResultRing;

namespace testsupport {

// A WebSocket server on the test thread, listening on 127.0.0.1 at a free port, with a job queue
// and job service of its own and an in-memory credential store that holds the given pairing
// secret. Reads the given ring, or the process-wide one.
class WsServerRig
{
public:
    explicit WsServerRig(const QString& secret, JobResultRing* ring = nullptr);
    ~WsServerRig();

    WebSocketServer& server() { return *m_server; }
    JobService& service() { return m_service; }
    // 0 when the server did not start.
    quint16 port() const { return m_port; }

private:
    JobQueue m_queue;
    JobService m_service;
    std::unique_ptr<CredentialStore> m_store;
    std::unique_ptr<WebSocketServer> m_server;
    quint16 m_port = 0;
};

} // namespace testsupport
