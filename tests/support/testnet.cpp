/*
 * Finds a free local TCP port by letting the system choose one.
 */
#include "support/testnet.h"

#include <QHostAddress>
#include <QTcpServer>

namespace testsupport {

quint16 freeTcpPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    // Released so that the peer can listen on it; 0 above means none was obtained.
    server.close();
    return port;
}

} // namespace testsupport
