#pragma once

#include "adx/adxdecodeplan.h"
#include "adx/adxdefinition.h"
#include "adx/adxreading.h"
#include "diagnostics/repeatedfailurelog.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

#include <functional>

class QIODevice;

// Talks to a control unit over a serial line as an ADX definition describes it: one definition
// loaded at a time, connect, one request per run (Send and Listen steps, each reply checked for
// length, header and checksum, then decoded), disconnect, and a reconnect after repeated
// failures. Used on its caller's thread alone (the ADX source thread); every exchange blocks
// that thread, bounded by the packets' time-outs and the write wait. Logs to "serial".
class AdxSerialRunner
{
public:
    using PortConfigurer = std::function<void(int baud, int parity)>;
    // Packet id and bytes, in the order of the Listen steps.
    using ReceivedPackets = QList<QPair<QString, QByteArray>>;

    static constexpr int kWriteWaitMs = 500;
    static constexpr int kFailuresBeforeReconnect = 2;

    struct Result
    {
        bool ok = false;
        QString error;
        QList<AdxReading> readings; // in packet order
        QStringList messages; // the decoder's error lines
    };

    // The port is not owned. configurePort may be empty. The clock spaces out the lines of a
    // failure that repeats at every request (milliseconds; empty: a monotonic one).
    AdxSerialRunner(QIODevice* port, PortConfigurer configurePort,
                    RepeatedFailureLog::Clock clock = {});

    // Parses the file only when the path or its modification time changed. A file that does not
    // parse leaves the loaded definition and the connection as they were; another file is
    // loaded only after the old control unit was left.
    bool load(const QString& filePath, QString* error = nullptr);
    bool connect(QString* error = nullptr);
    // Sends the disconnect command when connected.
    void leave();
    // One request; an empty command id is the definition's monitor command.
    Result run(const QString& filePath, const QString& commandId);
    bool runSteps(const QList<AdxStep>& steps, ReceivedPackets* received = nullptr,
                  QString* error = nullptr);
    // Reconfigures the port only when the rate differs from the one applied last.
    void applyBaud(int baud);

    // What the port configurer does to a port: a serial port gets the rate in both directions
    // and the definition's parity code (1 odd, 2 even, anything else none); other devices are
    // left as they are.
    static void applyPortSettings(QIODevice* device, int baud, int parity);

    const AdxDefinition& loadedDefinition() const { return definition; }
    const QString& loadedPath() const { return path; }
    bool isConnected() const { return connected; }
    int consecutiveFailures() const { return failCount; }
    int appliedBaud() const { return currentBaud; } // 0: none since the last load

private:
    void sendStep(const AdxCommand& command, QByteArray& echo);
    bool listenStep(const AdxListenPacket& packet, QByteArray& echo, ReceivedPackets* received,
                    QString* error);
    void dropWaitingBytes();
    int rateFor(int stepBaud) const { return stepBaud != 0 ? stepBaud : definition.baud; }
    Result failed(Result result, const QString& name, const QString& stepError);

    QIODevice* port;
    PortConfigurer configurePort;
    AdxDefinition definition;
    QString path;
    QDateTime modified;
    bool connected = false;
    int failCount = 0;
    int currentBaud = 0;
    AdxDecodePlan m_plan; // of definition, made at each load
    log4cplus::Logger m_logger;
    RepeatedFailureLog m_failures;
};
