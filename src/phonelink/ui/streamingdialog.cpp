#include "phonelink/ui/streamingdialog.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "phonelink/streamingclient.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr char kLoggerName[] = "streaming";
constexpr auto logger = &fileLogger<kLoggerName>;
} // namespace

StreamingDialog::StreamingDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Streaming"));
    auto* layout = new QVBoxLayout(this);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("lblState"));
    layout->addWidget(m_state);
    showState();
}

StreamingDialog::~StreamingDialog() = default;

void StreamingDialog::setClient(std::unique_ptr<StreamingClient> client)
{
    m_client = std::move(client);
    m_authenticated = false;
    showState();
}

void StreamingDialog::sendData(const QByteArray& bytes)
{
    const bool authenticated = m_client && m_client->isAuthenticated();
    if (authenticated != m_authenticated) {
        m_authenticated = authenticated;
        showState();
    }
    if (!authenticated) {
        // Logged once; later drops are only counted.
        if (m_dropped++ == 0)
            KLOG_DEBUG(logger(), "no authenticated streaming client: records are dropped");
        return;
    }
    m_client->send(bytes);
}

void StreamingDialog::showState()
{
    if (!m_client)
        m_state->setText(tr("No streaming peer."));
    else if (m_authenticated)
        m_state->setText(tr("Streaming to the authenticated peer."));
    else
        m_state->setText(tr("Waiting for the peer to authenticate."));
}
