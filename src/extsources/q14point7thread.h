#pragma once

#include "extsources/q14point7reader.h"
#include "extsources/q14point7timingsettings.h"
#include "jobs/cjobresult.h"
#include "jobs/serialportsettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

#include <string>

// The 14point7 SLC source: decodes each 21-byte frame its reader collects into one job (raw
// frame as hex, boost, air/fuel ratio) without ECU name and publishes it into the job-result
// ring. No thread of its own despite the name: it and its reader live on the GUI thread.
class Q14Point7Thread : public QObject
{
    Q_OBJECT
public:
    // Reads the INI group "14point7" once, here.
    explicit Q14Point7Thread(const QString& name, QObject* parent = nullptr);
    ~Q14Point7Thread() override;

    // The frame is the 21 bytes the controller sends; a shorter one gives NaN.
    CJobResult getAFR(const QByteArray& frame) const;
    CJobResult getBoost(const QByteArray& frame) const;

    SerialPortSettings serialSettings() const { return reader.serialSettings(); }
    void setSerialSettings(const SerialPortSettings& settings);
    Q14point7TimingSettings timingSettings() const { return { dataPause, readTimeout }; }
    double lambdaToAfr() const { return lambda2afr; }

public slots:
    void start();
    void stop();
    void onDataRead(QByteArray responseData);
    void onTimingSettingsChanged(Q14point7TimingSettings s);

private:
    QString name;
    log4cplus::Logger logger;
    Q14Point7Reader reader;
    int pauseInit = 0;
    double lambda2afr = 0;
    int dataPause = 0;
    int readTimeout = 0;
    const std::string jobName; // name, converted once for every job
};
