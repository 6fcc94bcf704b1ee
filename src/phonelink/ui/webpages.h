#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The program's HTML pages: where they lie, and how one reaches the user's browser with the
// WebSocket server's port and pairing secret in its URL fragment. GUI thread.
namespace WebPages {

// Answers a page's URL; false when no browser took it.
using Launcher = std::function<bool(const QUrl&)>;

// What the browser-view windows work with; empty fields take the program's own.
struct Setup
{
    QString programFolder; // the executable's folder
    QString currentFolder; // the current directory
    Launcher launcher; // QDesktopServices::openUrl
    quint16 port = 0; // "websocket/port"
    QString secret; // the pairing secret of the credential store; stays empty when it has none
    int chartDelayMs = 200; // between the bar graph and the chart, so the browser is up

    // With every empty field filled in.
    Setup resolved() const;
};

// In the order they are tried: beside the program, in the current folder, then in the folders
// above the program's (a build tree or an unpacked source tree).
QStringList candidates(const QString& pageName, const QString& programFolder,
                       const QString& currentFolder);

// "port=<port>&secret=<secret>", without the secret when it is empty: the pages then ask for it.
QString fragment(quint16 port, const QString& secret);

} // namespace WebPages

// The absolute path of the first candidate of the first name that exists; empty when none does.
QString findWebPage(const QStringList& pageNames, const QString& programFolder,
                    const QString& currentFolder);

// Opens the page as a file URL with the fragment. A file URL, never a shell command line, so a
// folder name holding "&", "|", "^" or "%VAR%" is only a name. The launcher's answer.
bool openInBrowser(const QString& path, const QString& fragment,
                   const WebPages::Launcher& launcher);
