/*
 * Speaks the controller's line protocol in blocking request and reply steps. identify() and poll()
 * both go through exchange(), which discards stale input, sends one command and has takeLine() cut
 * the received bytes into lines until one is not the echo. identify() should come first, since it
 * stores the AFR multiplier by which poll() divides to get lambda; without it the default is used.
 * The last temperature is kept between polls, so readings that did not ask for one still carry it.
 */
#include "spartan/spartansession.h"

#include "diagnostics/logformat.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QIODevice>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr char kLoggerName[] = "spartan";
constexpr int kReadStepMs = 20;

constexpr char kFirmwareCommand[] = "GETFW";
constexpr char kHardwareCommand[] = "GETHW";
constexpr char kTypeCommand[] = "GETTYPE";
constexpr char kMultiplierCommand[] = "GETAFRM";
constexpr char kAfrCommand[] = "H";
constexpr char kTemperatureCommand[] = "I";

// One per thread: a pattern object is reentrant, not thread-safe.
const QRegularExpression& numberPattern()
{
    static thread_local const QRegularExpression pattern(QStringLiteral("[-+]?\\d+(?:[.,]\\d+)?"));
    return pattern;
}

const QRegularExpression& versionPattern()
{
    static thread_local const QRegularExpression pattern(QStringLiteral("(\\d+)\\.(\\d+)"));
    return pattern;
}

// Drops all white space and upper-cases the rest, so that an echo such as "get fw" still matches
// "GETFW".
QString normalized(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            kept.append(c);
    }
    return kept.toUpper();
}

} // namespace

SpartanSession::SpartanSession(QIODevice* device)
    : device(device)
    , logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

void SpartanSession::setDefaultAfrMultiplier(double multiplier)
{
    defaultAfrMultiplier = multiplier;
    // A multiplier the controller reported itself takes precedence over a later change of the
    // default.
    if (!identity.afrMultiplierFromDevice)
        identity.afrMultiplier = multiplier;
}

std::optional<double> SpartanSession::numberIn(const QString& reply)
{
    const QRegularExpressionMatch match = numberPattern().match(reply);
    if (!match.hasMatch())
        return std::nullopt;
    QString number = match.captured(0);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    return number.toDouble();
}

bool SpartanSession::isEcho(const QString& line, const QString& command)
{
    return normalized(line) == normalized(command);
}

// Takes the first non-empty line out of rxBuffer and returns false when no complete line is left;
// an unfinished tail stays there for the next bytes.
bool SpartanSession::takeLine(QString* line)
{
    for (;;) {
        qsizetype end = -1;
        for (qsizetype i = 0; i < rxBuffer.size(); ++i) {
            if (rxBuffer.at(i) == '\r' || rxBuffer.at(i) == '\n') {
                end = i;
                break;
            }
        }
        if (end < 0)
            return false;
        qsizetype terminator = 1;
        // When CR and LF arrive in separate reads, the CR ends the line alone and the late LF
        // becomes an empty line, which is skipped below.
        if (rxBuffer.at(end) == '\r' && end + 1 < rxBuffer.size() && rxBuffer.at(end + 1) == '\n')
            terminator = 2;
        const QString text = QString::fromLatin1(rxBuffer.constData(), end).trimmed();
        rxBuffer.remove(0, end + terminator);
        if (!text.isEmpty()) {
            *line = text;
            return true;
        }
    }
}

bool SpartanSession::exchange(const QString& command, QString* reply)
{
    if (!device || !device->isOpen())
        return false;
    // A late reply to an earlier command is no reply to this one, also when it is still in the
    // operating system's buffer.
    device->waitForReadyRead(0);
    // Both buffers must be emptied: the device's own, and rxBuffer, which may hold lines that
    // followed the previous reply.
    device->readAll();
    rxBuffer.clear();

    device->write(command.trimmed().toLatin1() + lineEnd);
    device->waitForBytesWritten(replyTimeoutMs);
    KLOG_DEBUG(logger, "send '%S'", command);

    QElapsedTimer elapsed;
    elapsed.start();
    QString line;
    while (elapsed.elapsed() < replyTimeoutMs) {
        if (device->bytesAvailable() <= 0) {
            const qint64 left = replyTimeoutMs - elapsed.elapsed();
            // Waits in short steps but not beyond the time-out: at 290 of 300 ms the step is 10
            // ms. The floor of 1 matters because the time may run out after the loop's check, and
            // -1 would mean waiting without limit.
            device->waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(kReadStepMs, left))));
        }
        if (device->bytesAvailable() > 0) {
            const QByteArray bytes = device->readAll();
            KLOG_DEBUG(logger, "recv %S", bytes.toHex(' '));
            rxBuffer += bytes;
        }
        // One read can bring the echo and the reply together, so all complete lines are examined
        // before waiting again.
        while (takeLine(&line)) {
            if (isEcho(line, command))
                continue;
            KLOG_DEBUG(logger, "reply '%S'", line);
            if (reply)
                *reply = line;
            return true;
        }
    }
    // takeLine() has removed every complete line, so what is left is text whose line end did not
    // arrive in time.
    const QString rest = QString::fromLatin1(rxBuffer).trimmed();
    if (rest.isEmpty() || isEcho(rest, command)) {
        KLOG_DEBUG(logger, "no reply to '%S'", command);
        return false;
    }
    KLOG_DEBUG(logger, "reply (no line end) '%S'", rest);
    if (reply)
        *reply = rest;
    return true;
}

QString SpartanSession::sensorTypeName(const QString& reply)
{
    bool isNumber = false;
    // toInt() also gives 0 for text that is no number, so isNumber is needed to keep such a reply
    // from passing as type 0. Replies other than 0 and 1 are returned trimmed.
    const int type = reply.trimmed().toInt(&isNumber);
    if (isNumber && type == 0)
        return QStringLiteral("Bosch LSU 4.9");
    if (isNumber && type == 1)
        return QStringLiteral("Bosch LSU ADV");
    return reply.trimmed();
}

bool SpartanSession::identify(Info* info, QString* error)
{
    QString reply;
    if (!exchange(QLatin1String(kFirmwareCommand), &reply)) {
        if (error)
            *error = QStringLiteral(
                "No reply from the Spartan 3. It cannot be powered over USB: check 12 V power "
                "and the grounds, the COM port and 9600 baud.");
        return false;
    }
    identity.firmware = reply;
    const QRegularExpressionMatch version = versionPattern().match(identity.firmware);
    // A firmware reply without a version leaves versionKnown and liveDataSupported as they were,
    // which by default means that live data is assumed to work.
    if (version.hasMatch()) {
        const int major = version.captured(1).toInt();
        const int minor = version.captured(2).toInt();
        identity.versionKnown = true;
        // Major and minor are compared as whole numbers, not as a decimal fraction: 1.9 is older
        // than 1.12, and 2.0 is newer.
        identity.liveDataSupported
            = major > kLiveDataMajor || (major == kLiveDataMajor && minor >= kLiveDataMinor);
    }
    // This and the next two queries are optional: no reply costs one time-out and does not make
    // identify() fail.
    if (exchange(QLatin1String(kHardwareCommand), &reply))
        identity.hardware = reply;
    if (exchange(QLatin1String(kTypeCommand), &reply))
        identity.sensorType = sensorTypeName(reply);
    // Reset first, so that a multiplier from an earlier identify() does not survive when this
    // query fails.
    identity.afrMultiplierFromDevice = false;
    identity.afrMultiplier = defaultAfrMultiplier;
    if (exchange(QLatin1String(kMultiplierCommand), &reply)) {
        const std::optional<double> multiplier = numberIn(reply);
        // Zero and negative values are refused because poll() divides by the multiplier.
        if (multiplier && *multiplier > 0) {
            identity.afrMultiplier = *multiplier;
            identity.afrMultiplierFromDevice = true;
        }
    }
    logIdentity();
    // The error text goes with a return value of true, so callers must check liveDataSupported as
    // well as the result.
    if (!identity.liveDataSupported && error)
        *error = QStringLiteral("Firmware %1: live data (H / I) needs firmware %2.%3 or newer.")
                     .arg(identity.firmware)
                     .arg(kLiveDataMajor)
                     .arg(kLiveDataMinor);
    if (info)
        *info = identity;
    return true;
}

void SpartanSession::logIdentity() const
{
    KLOG_INFO(logger, "Spartan 3: firmware '%S' hardware '%S' sensor '%S' AFR multiplier %S%s",
              identity.firmware, identity.hardware, identity.sensorType,
              QString::number(identity.afrMultiplier),
              identity.afrMultiplierFromDevice ? "" : " (default)");
}

bool SpartanSession::poll(bool withTemperature, Reading* out, QString* error)
{
    QString reply;
    if (!exchange(QLatin1String(kAfrCommand), &reply)) {
        if (error)
            *error = QStringLiteral("No reply to H.");
        return false;
    }
    const std::optional<double> afr = numberIn(reply);
    if (!afr) {
        if (error)
            *error = QStringLiteral("H: no number in '%1'.").arg(reply);
        return false;
    }
    Reading reading;
    // Taken before the temperature exchange, whose waiting time would otherwise shift the
    // timestamp of the AFR value.
    reading.timestampMs = QDateTime::currentMSecsSinceEpoch();
    reading.afr = *afr;
    const double divisor
        = identity.afrMultiplier > 0 ? identity.afrMultiplier : defaultAfrMultiplier;
    // With a multiplier of 14.7, an AFR of 14.7 gives lambda 1.0 and 13.23 gives 0.9.
    reading.lambda = reading.afr / divisor;
    // A missing or unreadable temperature does not fail the poll, since the AFR value is already
    // valid.
    if (withTemperature && exchange(QLatin1String(kTemperatureCommand), &reply)) {
        if (const std::optional<double> temperature = numberIn(reply)) {
            lastTemperature = *temperature;
            hasTemperature = true;
        }
    }
    // Copied from the session and not from this poll: once a temperature has been read, it is
    // repeated until a newer one replaces it.
    reading.hasTemperature = hasTemperature;
    reading.temperature = lastTemperature;
    if (out)
        *out = reading;
    return true;
}
