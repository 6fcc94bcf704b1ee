#pragma once

#include "jobs/serialportsettings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <log4cplus/logger.h>

class CANAdapter;
class QThread;

// Owns the CAN adapter and the thread it runs on, and hands the adapter's time origin to the
// plot window that shows its jobs. Lives beside the views because it wires the plot window; it
// shows nothing itself. GUI thread.
class CANAdapterFE : public QObject
{
    Q_OBJECT
public:
    // How long stop() waits for the adapter's thread; the read loop ends within 100 ms.
    static constexpr int kStopBudgetMs = 3000;

    // The plot window receives usbTinStartTimeChanged as its start time; anything else is logged
    // and left alone.
    CANAdapterFE(const QString& name, QObject* plotWindow, QObject* parent = nullptr);
    // Stops a running adapter as stop() does.
    ~CANAdapterFE() override;

    SerialPortSettings serialSettings() const;
    // Before start(); only the port name matters.
    void setSerialSettings(const SerialPortSettings& settings);
    // Null once stopped.
    CANAdapter* adapter() const { return m_adapter; }
    bool isRunning() const;

public slots:
    void start();
    // Ends the adapter and its thread and destroys the adapter. False when the thread did not
    // finish within the budget: it is then left to delete the adapter when it ends.
    bool stop();

private:
    log4cplus::Logger m_logger;
    CANAdapter* m_adapter = nullptr;
    QPointer<QThread> m_thread;
    QPointer<QObject> m_plotWindow;
    SerialPortSettings m_settings;
};
