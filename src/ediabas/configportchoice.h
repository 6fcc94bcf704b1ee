#pragma once

#include "ediabas/serialportscan.h"

#include <QString>

// Which COM port a configuration dialog offers: the configured one while it still exists, else
// the one adapter that detection finds. Nothing is written here. Blocks its caller for the scan.
struct ConfigPortChoice
{
    QString port; // what the port field shows
    QString configured; // as read from the file
    bool detectionRan = false;
    // Detection picked a port other than the configured one: the dialog says so.
    bool showNotice = false;

    // logPrefix names the caller in the debug lines ("refreshFromFile"); comAsCom rewrites a
    // detected "COM7" as "Com7", the form obd.ini expects.
    static ConfigPortChoice decide(const QString& configured, const QString& logPrefix,
                                   bool comAsCom,
                                   const SerialPortScan::PortEnumerator& enumerate = {});
    // "COM7" (any case) -> "Com7"; other names unchanged.
    static QString obdIniPortName(const QString& port);
};
