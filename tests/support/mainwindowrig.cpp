#include "support/mainwindowrig.h"

#include "app/mainwindow.h"
#include "phonelink/phonelinksettings.h"
#include "shell/appsettings.h"
#include "support/wsserverrig.h"

#include <QFile>
#include <QHostAddress>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace testsupport {

const QString& MainWindowRig::pairingSecret()
{
    static const QString s_secret = QStringLiteral("0123456789abcdef0123456789abcdef");
    return s_secret;
}

std::unique_ptr<MainWindow> MainWindowRig::makeWindow(const QStringList& arguments,
                                                      quint16* storedPort)
{
    // Called while the window is made, so storedPort is still the caller's.
    const auto onLoopback
        = [storedPort](WebSocketServer::Setup& setup, QString& bindAddress, quint16& port) {
              if (storedPort)
                  *storedPort = port;
              bindAddress = QHostAddress(QHostAddress::LocalHost).toString();
              port = 0;
              setup.discoveryPort = 0;
              WsServerRig::keepToLoopback(setup);
          };
    return std::make_unique<MainWindow>(arguments, onLoopback);
}

bool MainWindowRig::setUp(QString* error)
{
    m_workDir = std::make_unique<TempWorkDir>();
    if (!m_workDir->isValid()) {
        *error = QStringLiteral("no temporary working folder");
        return false;
    }
    m_credentials = CredentialStore::inMemory();
    if (!m_credentials->write(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName),
                              pairingSecret())) {
        *error = QStringLiteral("the pairing secret could not be stored");
        return false;
    }
    CredentialStore::setInstance(m_credentials.get());
    m_standin = std::make_unique<StandinLibrary>();
    if (!m_standin->isValid()) {
        *error = m_standin->error();
        return false;
    }
    return m_standin->bind(error);
}

void freshMainWindowSettings(bool docking)
{
    AppSettings& settings = *AppSettings::instance();
    QFile ini(settings.filePath());
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("kovra.ini cannot be emptied");
    ini.close();
    settings.setValue(QStringLiteral("ui"), QStringLiteral("windowMode"),
                      docking ? QStringLiteral("ads") : QStringLiteral("mdi"));
}

QSize sizeInArea(const QWidget* frame, const QSize& asked)
{
    const auto* sub = qobject_cast<const QMdiSubWindow*>(frame);
    if (!sub || !sub->mdiArea())
        return asked;
    const QRect room = sub->mdiArea()->viewport()->rect();
    const QSize minimum = sub->minimumSize().expandedTo(sub->minimumSizeHint());
    return asked.boundedTo(QSize(room.right() + 1 - sub->x(), room.bottom() + 1 - sub->y()))
        .expandedTo(minimum);
}

} // namespace testsupport
