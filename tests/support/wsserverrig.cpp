#include "support/wsserverrig.h"

#include "phonelink/phonelinksettings.h"

namespace testsupport {

WsServerRig::WsServerRig(const QString& secret, JobResultRing* ring)
    : m_service(&m_queue)
    , m_store(CredentialStore::inMemory())
{
    m_store->write(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName), secret);
    WebSocketServer::Setup setup;
    setup.queue = &m_queue;
    setup.jobService = &m_service;
    setup.credentials = m_store.get();
    setup.ring = ring;
    setup.timeIntervalMs = 60000; // no time frames between a test's frames
    m_server = std::make_unique<WebSocketServer>(setup);
    m_server->setBindAddress(QStringLiteral("127.0.0.1"));
    m_server->start(0);
    m_port = m_server->listeningPort();
}

WsServerRig::~WsServerRig()
{
    m_server.reset();
}

} // namespace testsupport
