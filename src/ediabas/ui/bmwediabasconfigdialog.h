#pragma once

#include "ediabas/bmwediabasinifiles.h"
#include "ediabas/serialportscan.h"

#include <QDialog>

#include <memory>

namespace Ui {
class BmwEdiabasConfigDialog;
}

// "Configure BMW EDIABAS": the Interface of ediabas.ini, the Port of its obd.ini section and the
// ICOM address from Rplus.ini. Modal, GUI thread; writes only on Apply.
class BmwEdiabasConfigDialog : public QDialog
{
    Q_OBJECT
public:
    // Without an enumerator the system's serial ports are listed; opening waits for the scan.
    explicit BmwEdiabasConfigDialog(QWidget* parent = nullptr,
                                    SerialPortScan::PortEnumerator enumerate = {});
    ~BmwEdiabasConfigDialog() override;

    void refreshFromFiles();

private slots:
    void onInterfaceChanged(int index);
    void onConfigurePortClicked();
    void onApplyClicked();
    void onOpenRplusIniClicked();

private:
    QString currentInterface() const;
    void populateInterfaces();
    void updatePortState();
    void updateRplusInfo();

    BmwEdiabasIniFiles files;
    std::unique_ptr<Ui::BmwEdiabasConfigDialog> m_ui;
    SerialPortScan::PortEnumerator m_enumerate;
};
