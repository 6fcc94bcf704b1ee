#pragma once

#include "ediabas/ediabaslibconfigfile.h"
#include "ediabas/ediabaslibconfigmodel.h"
#include "ediabas/serialportscan.h"
#include "elm/elmprobe.h"

#include <QDialog>

#include <memory>

namespace Ui {
class EdiabasLibConfigDialog;
}
class QLineEdit;
template<typename T> class QFutureWatcher;

// "Configure EdiabasLib": how EdiabasLib reaches the car (serial cable, ENET, ICOM, RPLUS or an
// ELM327 on a COM port through the program's bridge, or over WiFi), written to
// EdiabasLib.config on Apply. Modal, GUI thread; the adapter test runs on the global pool.
class EdiabasLibConfigDialog : public QDialog
{
    Q_OBJECT
public:
    using Choice = EdiabasLibConfigModel::Choice;

    // Without an enumerator the system's serial ports are listed; opening waits for the scan.
    explicit EdiabasLibConfigDialog(QWidget* parent = nullptr,
                                    SerialPortScan::PortEnumerator enumerate = {});
    // Waits for a running adapter test, then restarts the bridge it had stopped.
    ~EdiabasLibConfigDialog() override;

private slots:
    void onInterfaceChanged(int index);
    void onConfigurePortClicked();
    void onApplyClicked();
    void onRplusPresetChosen(int index);
    void onElmPortBrowseClicked();
    void onTestAdapterClicked();
    void onProbeFinished();
    void updateBridgeStatus();

private:
    void refreshFromFile();
    void disableBridge();
    void populateRplusPresets();
    void updateEnabledFields();
    int currentChoice() const;
    EdiabasLibConfigModel::Form form() const;
    void pickPortInto(QLineEdit* edit);

    EdiabasLibConfigFile configFile;
    std::unique_ptr<Ui::EdiabasLibConfigDialog> m_ui;
    SerialPortScan::PortEnumerator m_enumerate;
    QString rplusName = QStringLiteral("ICOM_P");
    QFutureWatcher<ElmProbe::Result>* probeWatcher = nullptr;
    bool bridgeStoppedForProbe = false;
    QString probeText;
};
