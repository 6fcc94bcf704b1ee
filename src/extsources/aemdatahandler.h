#pragma once

#include "extsources/extsourcedatahandler.h"
#include "jobs/serialportsettings.h"

#include <QObject>
#include <QString>

// Decodes the text lines of an AEM gauge (air/fuel ratio or boost) into one job per line: the
// reading, the reading divided by ten and the raw line. Lives on the GUI thread; onDataReceived
// runs on the runner's worker thread.
class AEMDataHandler : public QObject, public ExtSourceDataHandler
{
    Q_OBJECT
public:
    explicit AEMDataHandler(QObject* parent = nullptr);
    ~AEMDataHandler() override;

    void setSerialSettings(const SerialPortSettings& settings);
    SerialPortSettings& serialSettings() override { return portSettings; }
    void onDataReceived(QByteArray& data, CJob& job, bool& ready) override;

    // Written by the setup window before the runner is created; read by the worker thread.
    QString jobName;
    QString resultName;
    QString displayName;
    QString ecuName = QStringLiteral("AEM");

private:
    SerialPortSettings portSettings;
};
