#pragma once

#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

#include <atomic>

class QSerialPort;

// A stand-alone simulated CAN adapter for bench work: answers the one request it knows with a
// fixed eleven-frame reply and ignores everything else. Set up on the thread that creates it;
// runLoop() runs on a thread of its own, and stop() may come from any.
class CANProxyUsbSim : public QObject
{
    Q_OBJECT
public:
    static constexpr char kRequest[] = "t6F1412021a80";
    static constexpr int kWaitStepMs = 100; // each wait for input; a stop is seen between them
    static constexpr int kGatherMs = 10; // bytes within this of the last piece belong to it

    explicit CANProxyUsbSim(QObject* parent = nullptr);

    // Before runLoop().
    void setPortName(const QString& name) { m_portName = name; }
    QString portName() const { return m_portName; }
    // True from the port's opening until the loop ends.
    bool isListening() const { return m_listening.load(); }
    // The reply as it is written: the frames with their carriage returns.
    static QByteArray reply();

public slots:
    // Returns when stopped, or at once when the port does not open.
    void runLoop();
    void stop() { m_stopRequested.store(true); }

private:
    bool waitForInput(QSerialPort& port);
    QByteArray gather(QSerialPort& port);

    QString m_portName;
    log4cplus::Logger m_logger;
    std::atomic_bool m_stopRequested{ false };
    std::atomic_bool m_listening{ false };
};
