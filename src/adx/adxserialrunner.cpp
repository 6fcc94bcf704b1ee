/*
 * Runs the commands of an ADX definition over a serial line and decodes the replies. run() loads
 * the file if needed, connects if not yet connected, plays the command's Send and Listen steps and
 * hands the verified packets to the decoder. The definition, the connected flag, the failure count
 * and the current baud rate are kept between runs, so a later run can skip loading and connecting.
 * Repeated failures drop the connection, and the following run connects again.
 */
#include "adx/adxserialrunner.h"

#include "adx/adxdecoder.h"
#include "adx/adxdefinitionparser.h"
#include "adx/adxreplyassembler.h"
#include "diagnostics/logformat.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QIODevice>
#include <QSerialPort>

#include <algorithm>
#include <utility>

namespace {
constexpr char kLoggerName[] = "serial";
} // namespace

AdxSerialRunner::AdxSerialRunner(QIODevice* port, PortConfigurer configurePort,
                                 RepeatedFailureLog::Clock clock)
    : port(port)
    , configurePort(std::move(configurePort))
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
    , m_failures(RepeatedFailureLog::kDefaultIntervalMs, std::move(clock))
{
}

bool AdxSerialRunner::load(const QString& filePath, QString* error)
{
    // Read before parsing: a file changed meanwhile keeps the older time and is parsed again.
    const QDateTime fileTime = QFileInfo(filePath).lastModified();
    // Parsing is skipped only when the path and the file time both match; an edited file is parsed
    // again under the same path without leaving the control unit.
    if (definition.valid && filePath == path && fileTime == modified)
        return true;
    QString parseError;
    AdxDefinition parsed = AdxDefinitionParser::parseFile(filePath, &parseError);
    if (!parsed.valid) {
        // Asked for again at every request.
        if (int repeats = 0;
            m_failures.admit(QStringLiteral("load/") + filePath, parseError, &repeats))
            KLOG_ERROR(m_logger, "ADX %S: %S%S", filePath, parseError,
                       RepeatedFailureLog::repeatNote(repeats));
        if (error)
            *error = parseError;
        // The earlier definition, its path and the connection stay as they were, so a broken file
        // does not disturb a running session.
        return false;
    }
    // Must come before the assignment below, because leave() takes the disconnect steps, baud rate
    // and parity from the definition still in place.
    if (filePath != path)
        leave(); // the old control unit is left with the old definition
    definition = std::move(parsed);
    m_plan = AdxDecodePlan(definition);
    path = filePath;
    modified = fileTime;
    // Makes the next applyBaud() configure the port even at an unchanged rate, since the new
    // definition may have another parity and applyBaud() compares the rate only.
    currentBaud = 0;
    KLOG_INFO(m_logger, "ADX loaded: %S (%d values, %d bits, %d baud)", path,
              definition.values.size(), definition.bitmasks.size(), definition.baud);
    return true;
}

bool AdxSerialRunner::connect(QString* error)
{
    QString connectError;
    // No place for the packets is passed: the replies are checked but not kept.
    if (runSteps(definition.steps(definition.connectCommand), nullptr, &connectError)) {
        connected = true;
        failCount = 0;
        m_failures.clear(QStringLiteral("connect"));
        KLOG_INFO(m_logger, "ADX connect done (%S)", definition.connectCommand);
        return true;
    }
    // A unit that is still awake from an earlier session ignores the wake-up but answers.
    QString monitorError;
    if (runSteps(definition.steps(definition.monitorCommand), nullptr, &monitorError)) {
        connected = true;
        failCount = 0;
        m_failures.clear(QStringLiteral("connect"));
        KLOG_INFO(m_logger,
                  "ADX connect: no answer (%S), but the monitor command answers - already "
                  "connected",
                  connectError);
        return true;
    }
    // Both attempts failed, so the line goes back to the definition's own rate, whatever rate the
    // last step used. The error passed on is that of the connect command, not of the monitor
    // attempt.
    applyBaud(definition.baud);
    if (error)
        *error = connectError;
    if (int repeats = 0; m_failures.admit(QStringLiteral("connect"), connectError, &repeats))
        KLOG_WARN(m_logger, "ADX connect failed: %S%S", connectError,
                  RepeatedFailureLog::repeatNote(repeats));
    return false;
}

void AdxSerialRunner::leave()
{
    if (!connected)
        return;
    QString error;
    bool sent = false;
    if (port && port->isOpen())
        sent = runSteps(definition.steps(definition.disconnectCommand), nullptr, &error);
    // The connection counts as ended whether or not the disconnect steps worked.
    applyBaud(definition.baud);
    connected = false;
    failCount = 0;
    if (sent)
        KLOG_INFO(m_logger, "ADX disconnect done");
    else
        KLOG_WARN(m_logger, "ADX disconnect: %S (the ECU resets with the ignition)", error);
}

AdxSerialRunner::Result AdxSerialRunner::run(const QString& filePath, const QString& commandId)
{
    Result result;
    QString error;
    if (!load(filePath, &error)) {
        result.error = QStringLiteral("load: ") + error;
        return result;
    }
    const QString name = commandId.isEmpty() ? definition.monitorCommand : commandId;
    const QList<AdxListenPacket> packets = definition.dataPackets(name);
    const AdxListenPacket* monitor = definition.monitorPacket();
    const bool isMonitor = name == definition.monitorCommand;
    // A command without data packets is accepted only when it is the monitor command and a monitor
    // packet exists to carry the values without a parent.
    if (packets.isEmpty() && (!isMonitor || !monitor)) {
        result.error = QStringLiteral("load: %1 has no data request %2")
                           .arg(QFileInfo(path).fileName(), name);
        return result;
    }
    if (!connected && !connect(&error)) {
        result.error = QStringLiteral("connect: ") + error;
        return result;
    }
    ReceivedPackets received;
    if (!runSteps(definition.steps(name), &received, &error))
        return failed(std::move(result), name, error);

    // Only failures in a row count towards a reconnect, so one good request starts the count
    // again.
    failCount = 0;
    m_failures.clear(QStringLiteral("reconnect"));
    // Values without a parent belong to the monitor packet, which also serves them alone.
    const QList<AdxListenPacket> toDecode = packets.isEmpty() ? QList{ *monitor } : packets;
    for (const AdxListenPacket& packet : toDecode) {
        // Packets are matched by id. One that was not received is skipped and gives no readings,
        // which does not fail the run.
        const auto reply
            = std::find_if(received.cbegin(), received.cend(),
                           [&packet](const auto& pair) { return pair.first == packet.id; });
        if (reply == received.cend())
            continue;
        // Restricts the values without a parent to the monitor packet, so that other packets do
        // not decode them as well.
        const bool unparented = monitor && monitor->idHash == packet.idHash;
        result.readings
            += AdxDecoder::decode(m_plan, packet, reply->second, &result.messages, unparented);
    }
    for (const QString& line : std::as_const(result.messages))
        KLOG_DEBUG(m_logger, "ADX decode: %S", line);
    // Messages from the decoder do not make the run fail; they are returned beside the readings.
    result.ok = true;
    return result;
}

AdxSerialRunner::Result AdxSerialRunner::failed(Result result, const QString& name,
                                                const QString& stepError)
{
    // Below the limit the connection is kept and the next run simply asks again. At the limit it
    // is marked as lost without sending the disconnect steps, and the next run() goes through
    // connect().
    if (++failCount >= kFailuresBeforeReconnect) {
        if (int repeats = 0; m_failures.admit(QStringLiteral("reconnect"), QString(), &repeats))
            KLOG_WARN(m_logger, "ADX: request failed twice, connecting again on the next run%S",
                      RepeatedFailureLog::repeatNote(repeats));
        applyBaud(definition.baud);
        connected = false;
        failCount = 0;
    }
    result.error = (name == definition.monitorCommand ? QStringLiteral("monitor") : name)
        + QStringLiteral(": ") + stepError;
    return result;
}

// Plays the steps in order and stops at the first Listen that fails. An empty list succeeds as
// long as the port is open. received may be null; after a failure it can still hold the packets of
// earlier steps, which run() does not use.
bool AdxSerialRunner::runSteps(const QList<AdxStep>& steps, ReceivedPackets* received,
                               QString* error)
{
    if (!port || !port->isOpen()) {
        if (error)
            *error = QStringLiteral("serial port not open");
        return false;
    }
    QByteArray echo; // what was sent last, until the next Listen step has looked for it
    for (const AdxStep& step : steps) {
        if (step.kind == AdxStep::Kind::Send)
            sendStep(step.command, echo);
        else if (!listenStep(step.listen, echo, received, error))
            return false;
    }
    return true;
}

void AdxSerialRunner::sendStep(const AdxCommand& command, QByteArray& echo)
{
    const int rate = rateFor(command.baud);
    applyBaud(rate);
    // Old input must go before the write, or it would be taken for the echo or the reply; dropping
    // it afterwards could lose the start of the new echo.
    dropWaitingBytes();
    // A failed write shows as an unanswered Listen step.
    port->write(command.bytes);
    // The next step may change the baud rate, so the bytes should have left the port first. The
    // wait is bounded.
    port->waitForBytesWritten(kWriteWaitMs);
    echo = command.bytes;
    KLOG_DEBUG(m_logger, "ADX %S @%d -> %S", command.id, rate, command.bytes.toHex());
}

bool AdxSerialRunner::listenStep(const AdxListenPacket& packet, QByteArray& echo,
                                 ReceivedPackets* received, QString* error)
{
    const int rate = rateFor(packet.baud);
    applyBaud(rate);
    // A negative body length counts as none: a 3-byte header with a body length of 10 expects 13
    // bytes, with -1 it expects 3.
    const qsizetype expected = packet.header.size() + std::max(0, packet.bodyLength);
    AdxReplyAssembler assembler(echo, expected);
    QElapsedTimer timer;
    timer.start();
    while (!assembler.isComplete()) {
        // The time-out covers the whole packet, not each piece: with 500 ms allowed and 200 ms
        // gone, the next wait lasts at most 300 ms.
        const qint64 remaining = packet.timeoutMs - timer.elapsed();
        if (remaining <= 0)
            break;
        // A wait that fails means the time is up or the port broke; either way nothing more
        // comes for this packet, and waiting again would spin on a broken port.
        if (port->bytesAvailable() <= 0 && !port->waitForReadyRead(int(remaining)))
            break;
        assembler.feed(port->readAll());
    }
    // The echo is looked for once per Send; a second Listen after the same Send starts collecting
    // at once.
    echo.clear();
    KLOG_DEBUG(m_logger, "ADX %S @%d <- %S", packet.id, rate, assembler.received().toHex());

    const QByteArray bytes = assembler.packet();
    QString failure;
    // Goes by the bytes gathered, not by the assembler's state: a reply shorter than the echo,
    // from an adapter that does not echo, still passes once the wait has ended. Length comes
    // first, so that the header and checksum tests see a whole packet.
    if (bytes.size() < expected) {
        failure = QStringLiteral("%1: %2 of %3 bytes")
                      .arg(packet.id)
                      .arg(assembler.received().size())
                      .arg(expected);
    } else if (!bytes.startsWith(packet.header)) {
        failure = QStringLiteral("%1: header %2, expected %3")
                      .arg(packet.id, QString::fromLatin1(bytes.left(packet.header.size()).toHex()),
                           QString::fromLatin1(packet.header.toHex()));
    } else if (packet.hasLengthByte() && !AdxDecoder::xorChecksumOk(bytes)) {
        failure = QStringLiteral("%1: checksum").arg(packet.id);
    }
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    // Reached only after the checks, so the list holds whole packets with the expected header.
    if (received)
        received->append({ packet.id, bytes });
    return true;
}

void AdxSerialRunner::dropWaitingBytes()
{
    // Empties the device's own buffer, which works for any QIODevice; the driver's buffer is
    // cleared only for a real serial port.
    port->readAll();
    // Bytes still in the driver belong to an earlier exchange too.
    if (auto* serial = qobject_cast<QSerialPort*>(port))
        serial->clear(QSerialPort::Input);
}

void AdxSerialRunner::applyBaud(int baud)
{
    // Skips the port calls while the rate stays the same. A change of parity alone is not noticed
    // here, which is why load() resets currentBaud.
    if (baud == currentBaud)
        return;
    if (configurePort)
        configurePort(baud, definition.parity);
    currentBaud = baud;
}

void AdxSerialRunner::applyPortSettings(QIODevice* device, int baud, int parity)
{
    auto* serial = qobject_cast<QSerialPort*>(device);
    // Any other kind of device has no rate or parity and is left alone.
    if (!serial)
        return;
    const QSerialPort::Parity mode = parity == 1 ? QSerialPort::OddParity
        : parity == 2                            ? QSerialPort::EvenParity
                                                 : QSerialPort::NoParity;
    // Both settings are tried before the check, so a refused rate does not keep the parity from
    // being set.
    const bool baudSet = serial->setBaudRate(baud, QSerialPort::AllDirections);
    const bool paritySet = serial->setParity(mode);
    // Only logged: the caller is not told, and a wrong setting shows later as a Listen step that
    // fails.
    if (!baudSet || !paritySet) {
        KLOG_WARN(log4cplus::Logger::getInstance(kLoggerName),
                  "ADX: cannot set %d baud, parity %d on %S: %S", baud, parity, serial->portName(),
                  serial->errorString());
    }
}
