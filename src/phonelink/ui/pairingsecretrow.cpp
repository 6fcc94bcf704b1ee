/*
 * Shows a server's pairing secret and turns it into a link to a local page. setServer forgets what
 * the previous server told, subscribes to the new one and posts a request to it; the answer
 * arrives later in onPairingInfo, which fills in the secret and the port. The link and the button
 * states are both derived from that pair and the page lookup, so updateButtons has to follow each
 * change to the server, the secret or the folders.
 */
#include "phonelink/ui/pairingsecretrow.h"

#include "phonelink/phonelinksettings.h"
#include "phonelink/ui/webpages.h"
#include "phonelink/websocketserver.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

namespace {
const QString kPage = QStringLiteral("jobcontrol.html");
}

// Until setFallbackPort is called, the link names the default port while nothing listens.
PairingSecretRow::PairingSecretRow(QWidget* parent)
    : QWidget(parent)
    , fallbackPort([] { return quint16(PhoneLinkSettings::kDefaultPort); })
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(tr("Pairing secret:"), this);
    label->setObjectName(QStringLiteral("wsSecretLabel"));
    layout->addWidget(label);
    secretEdit = new QLineEdit(this);
    secretEdit->setObjectName(QStringLiteral("wsSecretEdit"));
    secretEdit->setReadOnly(true);
    secretEdit->setEchoMode(QLineEdit::Password);
    // 32 hex digits, whatever the font.
    secretEdit->setMinimumWidth(secretEdit->fontMetrics().horizontalAdvance(QString(34, u'0')));
    secretEdit->setToolTip(
        tr("Phones and browser pages must present this secret before they get any data."));
    label->setBuddy(secretEdit);
    layout->addWidget(secretEdit, 1);
    showButton = new QPushButton(tr("Show"), this);
    showButton->setObjectName(QStringLiteral("wsSecretShowBtn"));
    showButton->setCheckable(true);
    layout->addWidget(showButton);
    copyButton = new QPushButton(tr("Copy link"), this);
    copyButton->setObjectName(QStringLiteral("wsCopyLinkBtn"));
    layout->addWidget(copyButton);

    connect(showButton, &QPushButton::toggled, this, [this](bool shown) {
        secretEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        showButton->setText(shown ? tr("Hide") : tr("Show"));
    });
    connect(copyButton, &QPushButton::clicked, this, [this] {
        // The link is built afresh at the click, so a page that has vanished since the button was
        // enabled ends in the empty link and leaves the clipboard alone.
        const QUrl link = pageLink();
        if (link.isEmpty())
            return;
        QApplication::clipboard()->setText(link.toString(QUrl::FullyEncoded));
        QToolTip::showText(copyButton->mapToGlobal(copyButton->rect().bottomLeft()),
                           tr("Copied. Open it in a browser on this computer; the page pairs "
                              "by itself."),
                           copyButton);
    });
    updateButtons();
}

PairingSecretRow::~PairingSecretRow()
{
    // The server outlives the row and keeps emitting from its thread.
    disconnect(infoConnection);
    disconnect(listeningConnection);
}

// Clearing the secret and the port keeps pageLink from offering the old server's values while the
// new one has yet to answer. Null is allowed and leaves the row without a secret and its buttons
// disabled.
void PairingSecretRow::setServer(WebSocketServer* s)
{
    disconnect(infoConnection);
    disconnect(listeningConnection);
    server = s;
    secret.clear();
    listeningPort = 0;
    secretEdit->clear();
    if (s) {
        infoConnection = connect(s, &WebSocketServer::pairingInfo, this,
                                 &PairingSecretRow::onPairingInfo, Qt::QueuedConnection);
        // The port changes with a start or stop; a renewed secret comes by pairingInfo itself.
        listeningConnection = connect(
            s, &WebSocketServer::listeningChanged, this, [this] { askServer(); },
            Qt::QueuedConnection);
        // Asked only after both connections exist, so the answer has a slot to arrive in.
        askServer();
    }
    updateButtons();
}

void PairingSecretRow::setFallbackPort(std::function<quint16()> port)
{
    // Called each time a link needs it, so a port changed later is picked up. It must hold a
    // callable: invoking an empty std::function throws.
    fallbackPort = std::move(port);
}

void PairingSecretRow::setPageFolders(const QString& program, const QString& current)
{
    programFolder = program;
    currentFolder = current;
    updateButtons();
}

void PairingSecretRow::askServer()
{
    // The target is also the call's context object, so the lambda runs on the server's thread and
    // Qt drops it if the server is destroyed first.
    if (WebSocketServer* target = server.data())
        QMetaObject::invokeMethod(
            target, [target] { target->reportPairingInfo(); }, Qt::QueuedConnection);
}

void PairingSecretRow::onPairingInfo(QString s, quint16 port)
{
    secret = s;
    listeningPort = port;
    secretEdit->setText(s);
    updateButtons();
}

QString PairingSecretRow::pagePath() const
{
    return findWebPage(
        { kPage }, programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder,
        currentFolder.isEmpty() ? QDir::currentPath() : currentFolder);
}

QUrl PairingSecretRow::pageLink() const
{
    const QString path = pagePath();
    if (secret.isEmpty() || path.isEmpty())
        return {};
    QUrl url = QUrl::fromLocalFile(path);
    // Port 0 means not listening. With listeningPort 0 and a fallback of 8080 the link names 8080;
    // once the server reports 9000 it names 9000.
    const quint16 port = listeningPort != 0 ? listeningPort : fallbackPort();
    url.setFragment(WebPages::fragment(port, secret), QUrl::StrictMode);
    return url;
}

void PairingSecretRow::updateButtons()
{
    const bool known = !secret.isEmpty();
    showButton->setEnabled(known);
    // The page is looked up at each call and not watched, so a page added later enables the button
    // only at the next update.
    const bool pageFound = !pagePath().isEmpty();
    copyButton->setEnabled(known && pageFound);
    copyButton->setToolTip(
        pageFound ? tr("Copies the address of the job-control page with the port and the secret "
                       "in it")
                  : tr("%1 was not found beside the program (www/%1)").arg(kPage));
    // The placeholder matters only while the field is empty, which is while the secret is unknown.
    if (!known)
        secretEdit->setPlaceholderText(server ? tr("asking the server…") : tr("no server"));
}
