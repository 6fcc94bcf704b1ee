#pragma once

#include "phonelink/phonediscovery.h"

#include <QPointer>
#include <QWidget>

#include <utility>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// Where a user finds phones on the network, connects to them, tests the connections, pairs a
// phone by its QR code and watches the phone log. Drives the WebSocket server, which lives on its
// own thread, only by posted calls of its invokables and hears from it only by queued signals;
// so any object with the server's invokables and signals can stand in for it. GUI thread.
class PhoneLinkWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PhoneLinkWindow(QObject* server, QWidget* parent = nullptr);
    ~PhoneLinkWindow() override;

    // "address (interface)" of every IPv4 entry of the up, non-loopback interfaces.
    static QString localIpv4Summary(const QList<PhoneDiscovery::Interface>& interfaces);
    // What a phone scans to pair: the first local IPv4 address (loopback without one), the port
    // and the secret.
    static QString pairingUrl(const QString& host, quint16 port, const QString& secret);

    // The current connections row as ip and port; empty ip without one.
    std::pair<QString, quint16> selectedConnection() const;

private slots:
    void onQuery();
    void onBeaconListenToggled(bool on);
    void onConnect();
    void onConnectSelectedFound();
    void onDisconnectSelected();
    void onTestSelected();
    void onTestAll();
    void onPhoneReplied(QString ip, quint16 wsPort, QString name, QString reportedIp);
    void onPhoneDiscovered(QString ip, quint16 port);
    void onPhoneConnectionChanged(QString ip, quint16 port, QString state);
    void appendLog(QString line);
    void onPairingInfo(QString secret, quint16 port);

private:
    QWidget* buildFindGroup();
    QWidget* buildConnectGroup();
    QWidget* buildPairingGroup();
    QWidget* buildLogGroup();
    void connectServer();
    void upsertFoundPhone(const QString& ip, quint16 port, const QString& name,
                          const QString& reportedIp);
    // disconnectPhone or sendPhoneTest, for the current connections row.
    void postForSelectedConnection(const char* method);
    void showSecret();
    void saveFields() const;

    QPointer<QObject> server;
    QLineEdit* targetEdit = nullptr;
    QSpinBox* queryPortSpin = nullptr;
    QCheckBox* answerScansCheck = nullptr;
    QTableWidget* foundTable = nullptr;
    QLineEdit* phoneIpEdit = nullptr;
    QSpinBox* wsPortSpin = nullptr;
    QTableWidget* connectionsTable = nullptr;
    QLabel* qrLabel = nullptr;
    QLineEdit* secretEdit = nullptr;
    QPushButton* showSecretButton = nullptr;
    QPlainTextEdit* logView = nullptr;
};
