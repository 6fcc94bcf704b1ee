#pragma once

#include "jobs/serialportsettings.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <log4cplus/logger.h>

// Publishes every 21-byte message it is handed as a job whose one result carries the bytes in
// hex; messages of any other length are dropped. Has a serial port of its own, opened by
// start(). Lives on the thread that created it.
class ExtCSVReader : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMessageSize = 21;
    static constexpr char kResultName[] = "RAWDATA_AS_HEX";

    explicit ExtCSVReader(QObject* parent = nullptr);

    void setJobName(const QString& name) { jobName = name; }
    QString currentJobName() const { return jobName; }
    void setSerialSettings(const SerialPortSettings& settings) { portSettings = settings; }
    SerialPortSettings serialSettings() const { return portSettings; }
    bool isOpen() const { return port.isOpen(); }

public slots:
    void onDataRead(QByteArray data);
    // Reopens the port with the current settings; a port that does not open stays closed.
    void start();
    void stop();

private:
    QString jobName;
    log4cplus::Logger logger;
    QSerialPort port;
    SerialPortSettings portSettings;
};
