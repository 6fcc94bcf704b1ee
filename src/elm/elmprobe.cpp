/*
 * Sends a few AT commands to a serial port and judges from the replies whether an ELM327 is there.
 * run holds the command sequence and the verdict and reaches the adapter only through the function
 * it is given; runOnPort opens the port and supplies that function. Each command goes through
 * step, which adds it to the transcript. Port failures travel beside the replies in portError and
 * overrule the verdict at the end. All of it blocks the calling thread.
 */
#include "elm/elmprobe.h"

#include "diagnostics/logformat.h"
#include "elm/elmlog.h"
#include "elm/elmserialbridge.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <algorithm>

namespace ElmProbe {

namespace {

const log4cplus::Logger& logger()
{
    return ElmLog::logger();
}

// A timeout is the ordinary result of a wait without data, so it does not count as a failure.
bool isPortFailure(QSerialPort::SerialPortError error)
{
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

// A port that fails (the adapter is pulled, the driver gives up) answers every wait at once, so
// the first failure ends the exchange and leaves its text in portError.
QByteArray transactOnPort(QSerialPort& port, const QByteArray& command, int timeoutMs,
                          QString& portError)
{
    if (!portError.isEmpty())
        return {};
    // Drops late bytes of the previous command, which would otherwise pass for this one's reply.
    port.readAll();
    port.write(command + '\r');
    port.waitForBytesWritten(timeoutMs);

    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    // The '>' prompt ends an ELM327 reply, which may arrive in several pieces. One clock covers
    // them all: with a limit of 1000 ms and 300 ms used, the next wait gets 700 ms.
    while (!reply.contains('>') && !isPortFailure(port.error())) {
        const qint64 remaining = timeoutMs - clock.elapsed();
        if (remaining <= 0)
            break;
        port.waitForReadyRead(static_cast<int>(std::max<qint64>(remaining, 1)));
        reply += port.readAll();
    }
    if (isPortFailure(port.error()))
        portError = port.errorString();
    return reply;
}

// One command: its transcript line, and the answer text (empty when nothing came back).
QString step(const Transaction& transact, const char* command, int timeoutMs, Result& result)
{
    const QByteArray cmd(command);
    const QByteArray reply = transact(cmd, timeoutMs);
    const QString answer = reply.isEmpty() ? QStringLiteral("(no answer)") : cleanReply(reply, cmd);
    result.transcript.append(QString::fromLatin1(cmd) + QStringLiteral(" -> ") + answer);
    KLOG_INFO(logger(), "Probe %s -> %S", command,
              ElmSerialBridge::printableBytes(reply, ElmSerialBridge::kDumpLimit));
    // The result is also empty when only the echo or the prompt came back, since cleanReply
    // removes both.
    return reply.isEmpty() ? QString() : answer;
}

bool namesElm(const QString& text)
{
    return text.contains(QLatin1String("ELM"), Qt::CaseInsensitive);
}

} // namespace

Result runOnPort(const QString& portName, int baudRate, int timeoutMs)
{
    QSerialPort port(portName);
    port.setBaudRate(baudRate, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);

    KLOG_INFO(logger(), "Probe: opening %S", portName);
    if (!port.open(QIODevice::ReadWrite)) {
        Result result;
        result.message = QStringLiteral("Cannot open %1: %2").arg(portName, port.errorString());
        KLOG_WARN(logger(), "Probe: %S", result.message);
        return result;
    }
    // Discards whatever the buffers held before the first command.
    port.clear(QSerialPort::AllDirections);

    QString portError;
    Result result = run(
        [&port, &portError](const QByteArray& command, int stepTimeoutMs) {
            return transactOnPort(port, command, stepTimeoutMs, portError);
        },
        timeoutMs);
    port.close();
    // The port may fail after run has already recognised the adapter, for example during ATRV, so
    // a success is withdrawn here.
    if (!portError.isEmpty()) {
        result.ok = false;
        result.message = QStringLiteral("Lost %1: %2").arg(portName, portError);
    }

    if (result.ok)
        KLOG_INFO(logger(), "Probe: %S, %S", result.identification, result.voltage);
    else
        KLOG_WARN(logger(), "Probe failed: %S", result.message);
    return result;
}

Result run(const Transaction& transact, int timeoutMs)
{
    Result result;
    // ATZ restarts the adapter, so it gets at least kResetTimeoutMs even when the caller's limit
    // is shorter.
    const QString reset = step(transact, "ATZ", std::max(timeoutMs, kResetTimeoutMs), result);
    // Turns the echo off for the commands that follow; its answer has no part in the verdict.
    step(transact, "ATE0", timeoutMs, result);
    const QString identity = step(transact, "ATI", timeoutMs, result);

    // Silence on ATI alone is not enough to give up, because the reset reply may already name the
    // adapter.
    if (identity.isEmpty() && reset.isEmpty()) {
        result.message = QStringLiteral(
            "No answer. Check that the adapter is plugged in and powered, and for Bluetooth that "
            "this is the paired device's \"Outgoing\" COM port.");
        return result;
    }
    if (!namesElm(identity) && !namesElm(reset)) {
        result.message = QStringLiteral("Something answered, but not an ELM327: %1")
                             .arg(identity.isEmpty() ? reset : identity);
        return result;
    }
    // ATI is preferred; the reset banner stands in when only that names an ELM.
    result.identification = namesElm(identity) ? identity : reset;
    // An unanswered ATRV leaves the voltage empty but does not fail the probe.
    result.voltage = step(transact, "ATRV", timeoutMs, result);
    result.ok = true;
    return result;
}

// Turns a raw reply into one line without prompt, echo and blank lines. For ATI, "ATI\rELM327
// v1.5\r\r>" becomes "ELM327 v1.5"; several remaining lines are joined with " | ".
QString cleanReply(const QByteArray& reply, const QByteArray& command)
{
    QByteArray text = reply;
    text.replace('>', ' ');
    // A CR LF pair becomes two CRs, and the empty part between them is skipped below.
    text.replace('\n', '\r');
    QStringList lines;
    for (const QByteArray& part : text.split('\r')) {
        const QByteArray line = part.trimmed();
        if (line.isEmpty() || line.compare(command, Qt::CaseInsensitive) == 0)
            continue;
        lines.append(QString::fromLatin1(line));
    }
    return lines.join(QStringLiteral(" | "));
}

} // namespace ElmProbe
