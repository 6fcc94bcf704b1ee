/*
 * Finds an HTML page on disk and hands it to a launcher as a file URL whose fragment carries the
 * port and secret. Setup::resolved supplies the folders, launcher, port and secret; findWebPage
 * walks the candidates built from the two folders; openInBrowser joins the path found with the
 * text made by fragment.
 */
#include "phonelink/ui/webpages.h"

#include "phonelink/phonelinksettings.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

namespace WebPages {

// Works on a copy and fills only what is unset, so values given by the caller win and the settings
// or credential store are read only when needed. Port 0 means unset.
Setup Setup::resolved() const
{
    Setup setup = *this;
    if (setup.programFolder.isEmpty())
        setup.programFolder = QCoreApplication::applicationDirPath();
    if (setup.currentFolder.isEmpty())
        setup.currentFolder = QDir::currentPath();
    if (!setup.launcher)
        setup.launcher = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (setup.port == 0) {
        setup.port = quint16(AppSettings::instance()
                                 ->value(QString::fromLatin1(PhoneLinkSettings::kServicesGroup),
                                         QString::fromLatin1(PhoneLinkSettings::kPortKey),
                                         PhoneLinkSettings::kDefaultPort)
                                 .toInt());
    }
    if (setup.secret.isEmpty()) {
        setup.secret = CredentialStore::instance()
                           ->read(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName))
                           .value;
    }
    return setup;
}

// Only builds the paths; nothing is checked for existence here, and entries may still contain
// "..".
QStringList candidates(const QString& pageName, const QString& programFolder,
                       const QString& currentFolder)
{
    const QString& a = programFolder;
    const QString& c = currentFolder;
    const QString& p = pageName;
    return {
        a + QStringLiteral("/www/") + p,           c + QStringLiteral("/src/www/") + p,
        c + QStringLiteral("/www/") + p,           a + QStringLiteral("/../www/") + p,
        a + QStringLiteral("/../src/www/") + p,    a + QStringLiteral("/../../www/") + p,
        a + QStringLiteral("/../../src/www/") + p,
    };
}

// Each value is percent-encoded, so a "&" inside the secret becomes "%26" and does not split the
// pair. Port 8080 without a secret gives "port=8080".
QString fragment(quint16 port, const QString& secret)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("port"), QString::number(port));
    if (!secret.isEmpty())
        query.addQueryItem(QStringLiteral("secret"), secret);
    return query.toString(QUrl::FullyEncoded);
}

} // namespace WebPages

QString findWebPage(const QStringList& pageNames, const QString& programFolder,
                    const QString& currentFolder)
{
    // Name order outranks folder order: every place is tried for the first name before the second
    // name is looked at.
    for (const QString& name : pageNames) {
        for (const QString& candidate : WebPages::candidates(name, programFolder, currentFolder)) {
            const QFileInfo info(candidate);
            // A folder that happens to bear the page's name does not count.
            if (info.isFile())
                return QDir::cleanPath(info.absoluteFilePath());
        }
    }
    return {};
}

bool openInBrowser(const QString& path, const QString& fragment, const WebPages::Launcher& launcher)
{
    QUrl url = QUrl::fromLocalFile(path);
    // The fragment arrives already encoded; DecodedMode would turn its "%26" into "%2526".
    if (!fragment.isEmpty())
        url.setFragment(fragment, QUrl::StrictMode);
    // An empty launcher counts as a refusal instead of throwing bad_function_call.
    return launcher && launcher(url);
}
