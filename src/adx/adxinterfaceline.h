#pragma once

#include <QString>

#include <memory>

class AdxSource;
class QIODevice;
class QRunnerThread;

// How the ADX source gets the interface cable's serial line: it borrows the EDIABAS session from
// the job runner (which then leaves the port alone) and opens the port named in "serial/port".
namespace AdxInterfaceLine {

inline constexpr int kHandOverTimeoutMs = 5000;

// The configured port at 9600 baud, 8 data bits, even parity, one stop bit, no flow control,
// RTS and DTR off; null with the reason otherwise.
std::unique_ptr<QIODevice> openPort(QString* error);
// A held EdiabasSessionGuard, or null with the reason when the runner did not lend in time.
// Blocks up to the time-out; any thread but the runner's.
std::shared_ptr<void> borrowFromRunner(QRunnerThread* runner, int timeoutMs, QString* error);
// Installs the port provider, the port configurer and the hand-over on the source.
void install(AdxSource& source, QRunnerThread* runner);

} // namespace AdxInterfaceLine
