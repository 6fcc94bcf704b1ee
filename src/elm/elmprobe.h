#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Asks the device behind a COM port whether it is an ELM327 (ATZ, ATE0, ATI, then ATRV).
// Stateless; blocks its thread for several seconds, so it belongs on a worker thread.
namespace ElmProbe {

struct Result
{
    bool ok = false;
    QString message; // why the probe failed; empty when ok
    QString identification;
    QString voltage; // empty when the adapter did not answer ATRV
    QStringList transcript; // "ATI -> ELM327 v1.5", one line per command
};

// Sends a command (without the carriage return) and returns the raw reply; waits up to
// timeoutMs for the ">" prompt.
using Transaction = std::function<QByteArray(const QByteArray& command, int timeoutMs)>;

inline constexpr int kResetTimeoutMs = 4000;

// Opens, probes and closes the port; the port must not be held by anyone else meanwhile.
Result runOnPort(const QString& portName, int baudRate, int timeoutMs);
// The conversation alone; timeoutMs applies per step (ATZ waits at least 4000 ms).
Result run(const Transaction& transact, int timeoutMs);
// The answer text of one reply: echo, prompt and blank lines left out, lines joined by " | ".
QString cleanReply(const QByteArray& reply, const QByteArray& command);

} // namespace ElmProbe
