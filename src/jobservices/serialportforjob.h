#pragma once

#include "ediabas/serialportscan.h"

#include <QString>

#include <functional>
#include <optional>

class CJob;

// Asks the user for the port when none is configured and none stands out. Gets the port to
// preselect and the source of ports; returns the user's pick, empty when the user confirmed
// without one, none when the user cancelled.
using SerialPortQuestion = std::function<std::optional<QString>(
    const QString& preselected, const SerialPortScan::PortEnumerator& enumerate)>;

// True when the job may start: it has no telegram, a port is configured, one is detected, or the
// user picks one through `ask`. A detected or picked port is saved as the "serial"/"port"
// setting. Without an enumerator the system's ports are scanned. GUI thread; logs to "serial".
bool ensureSerialPortForJob(CJob& job, const SerialPortQuestion& ask,
                            const SerialPortScan::PortEnumerator& enumerate = {});
