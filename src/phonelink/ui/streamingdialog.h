#pragma once

#include "phonelink/myapptcpclient.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class StreamingClient;

namespace Ui {
class StreamingDialog;
}

// Streams a plot window's lines to a viewer page through the relay: "Enable Streaming" connects a
// relay client, shows the viewer address and its QR code, and lines go out only while that client
// is authenticated. Closing only hides it; streaming ends when the box is cleared or the dialog
// goes. GUI thread.
class StreamingDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kViewerPort = 7593;
    static constexpr int kQrSize = 160;
    static constexpr int kQrBorder = 4;

    explicit StreamingDialog(QWidget* parent = nullptr);
    ~StreamingDialog() override;

    // The viewer page's address for a relay's client id.
    static QString viewerAddress(const QString& host, const QString& clientId);

    // Tests: a client of their own, used while no relay client streams; null removes it.
    void setClient(std::unique_ptr<StreamingClient> client);
    // The relay client while streaming is on, else the one set through setClient.
    StreamingClient* client() const;
    MyAppTcpClient* relayClient() const { return m_relay; }
    QString viewerUrl() const { return m_viewerUrl; }
    // Lines dropped since the dialog was made: no client, or not authenticated.
    qint64 droppedCount() const { return m_dropped; }

public slots:
    void sendData(const QByteArray& data);
    void stopStreaming();

signals:
    // The relay knows this program and the viewer address is shown; the next data line needs a
    // header line before it.
    void readyToStream();

private slots:
    void on_chkEnableStreaming_toggled(bool checked);
    void onTcpStateChanged(MyAppTcpClient::State state);
    void onTcpAuthenticated(const QString& clientId);
    void onTcpError(const QString& error);

private:
    void colourCheckBox();
    void clearQrCode();
    void showError(const QString& error);

    std::unique_ptr<Ui::StreamingDialog> m_ui;
    QPointer<MyAppTcpClient> m_relay;
    std::unique_ptr<StreamingClient> m_client;
    QString m_relayHost;
    QString m_viewerUrl;
    qint64 m_dropped = 0;
};
