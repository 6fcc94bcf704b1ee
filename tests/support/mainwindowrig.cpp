/*
 * Puts the process-wide pieces a main window reads into a known state: working folder,
 * credentials, the bound library and the INI file. setUp() runs once and stops at the first
 * failing step; freshMainWindowSettings() runs before each window, after setUp(), so that the
 * settings it empties are those in the temporary folder.
 */
#include "support/mainwindowrig.h"

#include "phonelink/phonelinksettings.h"
#include "shell/appsettings.h"

#include <QFile>

namespace testsupport {

const QString& MainWindowRig::pairingSecret()
{
    static const QString s_secret = QStringLiteral("0123456789abcdef0123456789abcdef");
    return s_secret;
}

bool MainWindowRig::setUp(QString* error)
{
    m_workDir = std::make_unique<TempWorkDir>();
    if (!m_workDir->isValid()) {
        *error = QStringLiteral("no temporary working folder");
        return false;
    }
    m_credentials = CredentialStore::inMemory();
    // The secret is stored before the store becomes the global instance, so no reader finds the
    // store without it.
    if (!m_credentials->write(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName),
                              pairingSecret())) {
        *error = QStringLiteral("the pairing secret could not be stored");
        return false;
    }
    // Only a raw pointer is handed over and m_credentials keeps ownership, so the rig must outlive
    // whatever uses the instance.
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
    // Going on with leftover settings would let one test affect the next, hence the hard stop.
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("kovra.ini cannot be emptied");
    ini.close();
    const QString services = QString::fromLatin1(PhoneLinkSettings::kServicesGroup);
    settings.setValue(services, QString::fromLatin1(PhoneLinkSettings::kBindAddressKey),
                      QStringLiteral("127.0.0.1"));
    // Port 0 lets the system choose a free port, so parallel test runs don't collide.
    settings.setValue(services, QString::fromLatin1(PhoneLinkSettings::kPortKey), 0);
    settings.setValue(QStringLiteral("ui"), QStringLiteral("windowMode"),
                      docking ? QStringLiteral("ads") : QStringLiteral("mdi"));
}

} // namespace testsupport
