#pragma once

#include "ediabas/serialportscan.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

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
    using PortEnumerator = SerialPortScan::PortEnumerator;

    // The first scan starts once the event loop runs. Without an enumerator the system's ports
    // are listed; the enumerator runs on the global thread pool.
    SerialPortPickerDialog(QWidget* parent, const QString& currentPort,
                           PortEnumerator enumerate = {});
    ~SerialPortPickerDialog() override;

    // Empty until a port was accepted.
    QString selectedPort() const { return m_selectedPort; }

    // Runs the dialog modally on the parent: the port the user took, empty when the dialog was
    // accepted without one, none when the user cancelled.
    static std::optional<QString> ask(QWidget* parent, const QString& currentPort,
                                      const PortEnumerator& enumerate = {});

    // The scan and its scores live in SerialPortScan; these serve the dialog's callers.
    static QList<PortInfo> scanPorts(const PortEnumerator& enumerate = {})
    {
        return SerialPortScan::scanPorts(enumerate);
    }
    static int scorePort(const PortInfo& port) { return SerialPortScan::scorePort(port); }
    static QList<RankedPort> rankPorts(const PortEnumerator& enumerate = {})
    {
        return SerialPortScan::rankPorts(SerialPortScan::scanPorts(enumerate));
    }
    // The one clearly best port, else empty.
    static QString tryAutoDetect(const PortEnumerator& enumerate = {})
    {
        return SerialPortScan::tryAutoDetect(SerialPortScan::scanPorts(enumerate));
    }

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
    PortEnumerator m_enumerate;
    QString m_currentPort;
    QString m_selectedPort;
};
