#pragma once

#include "jobs/serialportsettings.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <log4cplus/logger.h>

#include <atomic>
#include <cstdint>
#include <functional>

class CANLineDecoder;
class CANJobBuilder;
struct CANFrame;
class QSerialPort;

// The USB CAN adapter on the vehicle bus: programs its receive filters for the wheel-speed,
// pedal/engine-speed and vehicle-speed frames, opens the bus at 500 kbit/s with time stamps and
// publishes one job per received frame into the job-result ring. Created on the GUI thread,
// which sets it up; startLoop() runs on the adapter's own thread, and stop() may come from any.
class CANAdapter : public QObject
{
    Q_OBJECT
public:
    // Host time in ms since the epoch.
    using Clock = std::function<int64_t()>;

    static constexpr int kReadWaitMs = 100;

    explicit CANAdapter(const QString& name, QObject* parent = nullptr);
    ~CANAdapter() override;

    // Only the port name is used: the line always runs at the adapter's fixed settings.
    SerialPortSettings serialSettings() const;
    void setSerialSettings(const SerialPortSettings& settings);
    // Before the loop starts.
    void setClock(Clock clock);
    bool isConnected() const { return m_connected.load(); }
    QString name() const { return m_name; }

signals:
    void connected();
    void error(QString err);
    // Once per run, at the first frame: the host time of device time 0, the plot's origin.
    void usbTinStartTimeChanged(quint64 startTime);

public slots:
    // Runs the adapter; returns once a stop was asked for, or at once when the port does not
    // open.
    void startLoop();
    // Returns at once; the loop ends within one read wait, initialisation within one pause.
    void stop();

private:
    bool initialise(QSerialPort& port);
    void logAnswers(QSerialPort& port);
    void readLoop(QSerialPort& port);
    // After a read wait that came back at once on a port in error.
    void pauseAfterPortError(QSerialPort& port);
    void publish(const CANFrame& frame, CANJobBuilder& builder);
    void closeChannel(QSerialPort& port);

    const QString m_name;
    log4cplus::Logger m_logger;
    mutable QMutex m_mutex; // settings and the stop wake-up
    QWaitCondition m_stopWake;
    SerialPortSettings m_settings;
    Clock m_clock;
    std::atomic_bool m_stopRequested{ false };
    std::atomic_bool m_connected{ false };
    bool m_portErrorLogged = false; // adapter thread only
};
