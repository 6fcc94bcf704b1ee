#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>

// Process-wide data; startTime is written once by the main window before other threads read it.
class KovraGlobalData : public QObject
{
    Q_OBJECT
public:
    static KovraGlobalData* instance();

    int64_t startTime = 0; // ms since the epoch
    // Host time at the CAN adapter's device time 0 (ms since the epoch); its thread writes it at
    // the first frame.
    std::atomic<int64_t> usbTinStartTime{ 0 };
};
