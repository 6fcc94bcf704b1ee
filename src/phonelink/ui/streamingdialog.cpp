/*
 * Ticking the box starts a relay connection, and the relay's answers then drive what the dialog
 * shows. The toggle slot loads the configuration, creates the client and connects its signals; the
 * state, authentication and error slots turn those signals into the text field, viewer address and
 * QR code. sendData takes the other path: it asks client() for the current target and drops the
 * line unless that target is authenticated. m_relay decides whether streaming is on, and
 * stopStreaming is the one place that lets go of it, for the cleared box as well as for the
 * destructor.
 */
#include "phonelink/ui/streamingdialog.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "phonelink/streamingclient.h"
#include "phonelink/streamingrelayconfig.h"
#include "phonelink/ui/qrimage.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"

#include "ui_streamingdialog.h"

#include <QPixmap>
#include <QPushButton>
#include <QUrl>

namespace {
// A template argument must be an object with static storage, which a string literal cannot be, so
// the name is a named array.
constexpr char kLoggerName[] = "streaming";
constexpr auto logger = &fileLogger<kLoggerName>;

const QColor kAmber(255, 213, 74);
const QColor kLightGrey(212, 212, 212);
const QColor kGreen(34, 197, 94);

// Sets three text roles in all colour groups, so one helper serves both the label and the check
// box, and the colour does not depend on the window being active.
void setTextColour(QWidget& widget, const QColor& colour)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::All, QPalette::WindowText, colour);
    palette.setColor(QPalette::All, QPalette::Text, colour);
    palette.setColor(QPalette::All, QPalette::ButtonText, colour);
    widget.setPalette(palette);
}
} // namespace

StreamingDialog::StreamingDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::StreamingDialog>())
{
    // setupUi also connects slots by name, which is how on_chkEnableStreaming_toggled gets its
    // signal; renaming that slot or the check box breaks the link without a compile error.
    m_ui->setupUi(this);
    m_ui->lblQRCode->hide();
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QWidget::hide);

    QFont warningFont = m_ui->lblBetaWarning->font();
    warningFont.setWeight(QFont::Bold);
    m_ui->lblBetaWarning->setFont(warningFont);
    setTextColour(*m_ui->lblBetaWarning, kAmber);

    QFont boxFont = m_ui->chkEnableStreaming->font();
    boxFont.setPointSize(12);
    boxFont.setBold(true);
    m_ui->chkEnableStreaming->setFont(boxFont);
    // toggled fires only on a change, so the initial state has to be coloured by hand.
    colourCheckBox();
    connect(m_ui->chkEnableStreaming, &QCheckBox::toggled, this, [this] { colourCheckBox(); });
}

StreamingDialog::~StreamingDialog()
{
    // The widgets are still alive here, since m_ui is destroyed after this body; stopStreaming
    // writes to them.
    stopStreaming();
}

// Any colon marks the host as IPv6, so a host must come without a port. The client id is inserted
// last, so the percent signs of its encoding ("a b" becomes "a%20b") are not read as place
// markers.
QString StreamingDialog::viewerAddress(const QString& host, const QString& clientId)
{
    // An IPv6 literal needs its brackets inside an address.
    const QString hostPart
        = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + u']' : host;
    return QStringLiteral("http://%1:%2/app/b.html?url=%3")
        .arg(hostPart)
        .arg(kViewerPort)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(clientId)));
}

// Takes ownership and destroys the client set before, so pointers from client() must not be kept
// across this call.
void StreamingDialog::setClient(std::unique_ptr<StreamingClient> client)
{
    m_client = std::move(client);
}

StreamingClient* StreamingDialog::client() const
{
    if (m_relay)
        return m_relay.data();
    return m_client.get();
}

// Nothing is buffered: a line that finds no authenticated client is lost. The counter is not reset
// by a new connection, so the log line appears once in the dialog's life.
void StreamingDialog::sendData(const QByteArray& data)
{
    StreamingClient* current = client();
    if (!current || !current->isAuthenticated()) {
        // Logged once; later drops are only counted.
        if (m_dropped++ == 0)
            KLOG_DEBUG(logger(), "no authenticated streaming client: lines are dropped");
        return;
    }
    current->send(data);
}

// May be called repeatedly and with no relay. It leaves the check box as it is.
void StreamingDialog::stopStreaming()
{
    if (m_relay) {
        // Whatever the client still reports belongs to a connection the user has ended.
        m_relay->disconnect(this);
        m_relay->disconnectFromServer();
        m_relay->deleteLater();
        // deleteLater destroys the client only later, and the QPointer would stay set until then;
        // clearing it makes client() fall back at once.
        m_relay = nullptr;
    }
    m_viewerUrl.clear();
    m_ui->txtUrl->clear();
    clearQrCode();
}

void StreamingDialog::on_chkEnableStreaming_toggled(bool checked)
{
    if (!checked) {
        stopStreaming();
        return;
    }
    m_ui->txtUrl->setText(tr("Connecting..."));
    clearQrCode();
    // Read again at each start, so changed relay settings apply the next time the box is ticked.
    const StreamingRelayConfig config
        = StreamingRelayConfig::load(*AppSettings::instance(), *CredentialStore::instance());
    if (!config.isValid()) {
        showError(config.error);
        return;
    }
    // Kept because the authenticated signal brings only the client id, and the viewer address
    // needs the host too.
    m_relayHost = config.host;
    m_relay = new MyAppTcpClient(this);
    // The token and the signal connections come before connectToServer, so that no report of the
    // new connection is missed.
    m_relay->setToken(config.token);
    connect(m_relay, &MyAppTcpClient::stateChanged, this, &StreamingDialog::onTcpStateChanged);
    connect(m_relay, &MyAppTcpClient::authenticated, this, &StreamingDialog::onTcpAuthenticated);
    connect(m_relay, &MyAppTcpClient::errorOccurred, this, &StreamingDialog::onTcpError);
    KLOG_INFO(logger(), "connecting to the streaming relay %S:%d", config.host, int(config.port));
    m_relay->connectToServer(config.host, config.port);
}

void StreamingDialog::onTcpStateChanged(MyAppTcpClient::State state)
{
    switch (state) {
    case MyAppTcpClient::State::Connecting:
        m_ui->txtUrl->setText(tr("Connecting..."));
        break;
    case MyAppTcpClient::State::Authenticating:
        m_ui->txtUrl->setText(tr("Authenticating..."));
        break;
    case MyAppTcpClient::State::Disconnected:
        if (m_ui->chkEnableStreaming->isChecked()) {
            // The address led to a connection that is gone.
            m_viewerUrl.clear();
            clearQrCode();
            m_ui->txtUrl->setText(tr("Disconnected"));
        }
        break;
    // onTcpAuthenticated and onTcpError fill the field for these two, as they receive the client
    // id and the error text.
    case MyAppTcpClient::State::Authenticated:
    case MyAppTcpClient::State::Error:
        break;
    }
}

void StreamingDialog::onTcpAuthenticated(const QString& clientId)
{
    m_viewerUrl = viewerAddress(m_relayHost, clientId);
    m_ui->txtUrl->setText(m_viewerUrl);
    m_ui->lblQRCode->setPixmap(QPixmap::fromImage(makeQrImage(m_viewerUrl, kQrSize, kQrBorder)));
    m_ui->lblQRCode->show();
    // The minimum the layout gives the window reckons the wrapped warning at another width, so
    // the code would be squeezed into the box's old height: grow to what this width needs.
    const int needed = heightForWidth(width());
    // Only ever grows: at height 300 a need of 420 gives 420, while a need of 250 leaves 300.
    // heightForWidth gives -1 when the layout has no such dependency, and then the size hint
    // counts.
    const int height = qMax(this->height(), needed > 0 ? needed : sizeHint().height());
    if (height != this->height())
        resize(width(), height);
    // Emitted last, so a receiver that sends at once or reads viewerUrl() finds everything in
    // place.
    emit readyToStream();
}

void StreamingDialog::onTcpError(const QString& error)
{
    showError(error);
}

void StreamingDialog::colourCheckBox()
{
    setTextColour(*m_ui->chkEnableStreaming,
                  m_ui->chkEnableStreaming->isChecked() ? kGreen : kLightGrey);
}

void StreamingDialog::clearQrCode()
{
    m_ui->lblQRCode->hide();
    m_ui->lblQRCode->clear();
}

// Clears the viewer address along with the code, so viewerUrl() does not go on offering an address
// after a failure. The relay client and the check box stay as they are.
void StreamingDialog::showError(const QString& error)
{
    m_viewerUrl.clear();
    m_ui->txtUrl->setText(tr("Error: %1").arg(error));
    clearQrCode();
}
