#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class WebSocketServer;

// The WebSocket server's pairing secret where the services are set up: masked until "Show",
// and "Copy link" puts the job-control page's address on the clipboard with the port and the
// secret in its fragment, which the page reads and no server ever sees. GUI thread.
class PairingSecretRow : public QWidget
{
    Q_OBJECT
public:
    explicit PairingSecretRow(QWidget* parent = nullptr);
    ~PairingSecretRow() override;

    // The server lives on its own thread and tells the secret by a queued signal.
    void setServer(WebSocketServer* server);
    // The port the link names while the server does not listen.
    void setFallbackPort(std::function<quint16()> port);
    // Where the page is looked for; empty: beside the program and in the current folder.
    void setPageFolders(const QString& programFolder, const QString& currentFolder);

    // The address "Copy link" copies; empty while the secret is unknown or no page is found.
    QUrl pageLink() const;

private slots:
    void onPairingInfo(QString secret, quint16 port);

private:
    void askServer();
    void updateButtons();
    QString pagePath() const;

    QLineEdit* secretEdit;
    QPushButton* showButton;
    QPushButton* copyButton;
    QPointer<WebSocketServer> server;
    QMetaObject::Connection infoConnection;
    QMetaObject::Connection listeningConnection;
    std::function<quint16()> fallbackPort;
    QString programFolder;
    QString currentFolder;
    QString secret;
    quint16 listeningPort = 0;
};
