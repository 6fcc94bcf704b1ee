#pragma once

#include <QObject>

#include <cstdint>

// Process-wide data; startTime is written once by the main window before other threads read it.
class KovraGlobalData : public QObject
{
    Q_OBJECT
public:
    static KovraGlobalData* instance();

    int64_t startTime = 0; // ms since the epoch
};
