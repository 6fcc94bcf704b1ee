#pragma once

#include "extsources/innovatemtspacket.h"
#include "extsources/innovatestreamhandler.h"
#include "extsources/unitconverter.h"
#include "jobs/serialportsettings.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

struct CJob;
class InnovateMTSExtConfig;

// The Innovate MTS source: asks the chain once for its device names and types, then turns every
// data packet into one finished job (ECU "INNOVATE") with a result per configured input, which
// it publishes into the job-result ring. GUI thread: the stream's packets arrive by direct
// connection and the query timers are GUI-thread timers.
class InnovateDataHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr char kEcuName[] = "INNOVATE";
    static constexpr int kFirstQueryMs = 250;
    static constexpr int kNextQueryMs = 500;

    explicit InnovateDataHandler(const QString& name, QObject* parent = nullptr);

    SerialPortSettings serialSettings() const { return stream.serialSettings(); }
    void setSerialSettings(const SerialPortSettings& settings);
    const QStringList& deviceNames() const { return devNames; }
    const QStringList& deviceTypes() const { return devTypes; }
    InnovateStreamHandler& streamHandler() { return stream; }

public slots:
    void start();
    void stop();
    void onMTSPacketRead(InnovateMTSPacket packet);
    void configChanged();
    void queryTimer();
    // Before start(): read the LM-2 on USB instead of the serial port.
    void setUSB(bool USB);

private:
    void readDeviceNames(const InnovateMTSPacket& packet);
    void readDeviceTypes(const InnovateMTSPacket& packet);
    void fillJobResultsForDevice(CJob& job, QString& devName, InnovateMTSPacket& packet,
                                 int& packetInd);
    void logLambdaVals(InnovateMTSPacket& packet, double afr, int index);
    // The reading in the input's unit, or in the definition's unit (written to unit) when the
    // converter has no rule for the pair.
    float convertedValue(const QString& function, float value, const QString& inputUnit,
                         int inputUnitNum, QString& unit);

    InnovateStreamHandler stream;
    QString sourceName;
    log4cplus::Logger logger;
    InnovateMTSExtConfig* config;
    QStringList devTypes;
    QStringList devNames;
    bool ceSent = false;
    bool f3Sent = false;
    bool configChangedFlag = false;
    UnitConverter converter;
    // What was logged once: unit pairs without a rule, devices reading past the packet.
    QSet<QString> noRuleLogged;
    QSet<QString> outsideLogged;
};
