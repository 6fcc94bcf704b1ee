#pragma once

#include "ediabas/serialportscan.h"

#include <QDialog>
#include <QList>
#include <QString>

class CJob;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
template<typename T> class QFutureWatcher;

// Lets the user pick the serial port of the interface cable from a background scan. Modal and
// short-lived, GUI thread; the static helpers scan synchronously on the calling thread.
class SerialPortPickerDialog : public QDialog
{
    Q_OBJECT
public:
    using PortInfo = SerialPortScan::PortInfo;
    using RankedPort = SerialPortScan::RankedPort;

    // The first scan starts once the event loop runs.
    SerialPortPickerDialog(QWidget* parent, const QString& currentPort);
    ~SerialPortPickerDialog() override;

    // Empty until a port was accepted.
    QString selectedPort() const { return m_selectedPort; }

    // The scan and its scores live in SerialPortScan; these serve the dialog's callers.
    static QList<PortInfo> scanPorts() { return SerialPortScan::scanPorts(); }
    static int scorePort(const PortInfo& port) { return SerialPortScan::scorePort(port); }
    static QList<RankedPort> rankPorts() { return SerialPortScan::rankPorts(); }
    // The one clearly best port, else empty.
    static QString tryAutoDetect() { return SerialPortScan::tryAutoDetect(); }

private slots:
    void onScanFinished();
    void onRefreshClicked();
    void onListItemActivated(QListWidgetItem* item);
    void onAccept();

private:
    void startScan();
    void updateUseButton();

    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_use = nullptr;
    QPushButton* m_cancel = nullptr;
    QFutureWatcher<QList<PortInfo>>* m_watcher = nullptr;
    QString m_currentPort;
    QString m_selectedPort;
};

// True when the job may start: it has no telegram, a port is configured, one is detected, or
// the user picks one (saved as the "serial"/"port" setting). Opens a modal dialog on the parent.
bool ensureSerialPortForJob(CJob& job, QWidget* parent);
