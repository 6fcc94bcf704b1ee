// The telegram path of CRunner: the interface cable's serial port, taken over from EDIABAS.

#include "jobs/crunner.h"

#include "diagnostics/logformat.h"
#include "ediabas/serialsettings.h"
#include "jobs/ecudataresponse.h"
#include "jobs/ediabasapi.h"
#include "shell/appsettings.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

constexpr int kFirstDataWaitMs = 1000;
// A quiet line for this long ends one read pass, so a reply normally arrives in one chunk.
constexpr int kQuietLineMs = 20;
constexpr int kWriteWaitMs = 5;

void pause(uint32_t ms)
{
    if (ms == 0)
        QThread::yieldCurrentThread();
    else
        QThread::msleep(ms);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Byte pairs with optional blanks between them; anything else is refused rather than guessed,
// since a skipped character would shift every later byte of the request.
bool decodeTelegram(const std::string& text, QByteArray* request, std::string* reason)
{
    QByteArray digits;
    digits.reserve(qsizetype(text.size()));
    for (const char c : text) {
        if (c == ' ' || c == '\t')
            continue;
        if (!isHexDigit(c)) {
            *reason = "not a hexadecimal digit: '" + std::string(1, c) + "'";
            return false;
        }
        digits.append(c);
    }
    if (digits.isEmpty()) {
        *reason = "no bytes";
        return false;
    }
    if (digits.size() % 2 != 0) {
        *reason = "odd number of hexadecimal digits";
        return false;
    }
    *request = QByteArray::fromHex(digits);
    return true;
}

// A pulled cable or vanished device shows up as one of these; the error stays until cleared.
bool lineLost(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError
        || error == QSerialPort::WriteError;
}

void upperCaseAscii(std::string& text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}

} // namespace

QSerialPort* CRunner::ensureSerialPort()
{
    if (serialPort)
        return serialPort;
    serialPort = new QSerialPort;
    // Direct: the slot only logs, and this runner's own thread is busy in blocking waits.
    connect(
        serialPort, &QSerialPort::errorOccurred, this,
        [this](QSerialPort::SerialPortError e) {
            // Cleared errors come as NoError, and every quiet-line wait ends in a TimeoutError;
            // neither is a fault of the line, and the second would be logged at rate.
            if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError)
                error(e);
        },
        Qt::DirectConnection);
    KLOG_DEBUG(serialLogger, "QSerialPort created on thread %p",
               static_cast<void*>(QThread::currentThreadId()));
    return serialPort;
}

bool CRunner::openPort()
{
    KLOG_DEBUG(serialLogger, ">openPort");
    QSerialPort* port = ensureSerialPort();
    const QString name = AppSettings::instance()
                             ->value(QLatin1String(SerialSettings::kGroup),
                                     QLatin1String(SerialSettings::kPortKey), QString())
                             .toString();
    port->setPortName(name);
    if (!port->open(QIODevice::ReadWrite)) {
        KLOG_DEBUG(serialLogger, "<openPort");
        return false;
    }
    port->flush();
    port->setBaudRate(QSerialPort::Baud9600, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::EvenParity);
    port->setStopBits(QSerialPort::OneStop);
    // Not every line has modem-control signals (ptys do not); a refusal is only logged.
    port->setRequestToSend(false);
    port->setDataTerminalReady(false);
    port->setFlowControl(QSerialPort::NoFlowControl);
    KLOG_DEBUG(serialLogger, "<openPort");
    return true;
}

int CRunner::runTelegramJob(CJob& job)
{
    KLOG_DEBUG(logger, "telegram");
    job.serialWait = 0;
    QByteArray request;
    std::string reason;
    // Checked before anything else, so a mistyped telegram does not cost the EDIABAS session.
    if (!decodeTelegram(job.telegram, &request, &reason)) {
        if (int repeats = 0;
            serialFailures.admit(QStringLiteral("telegram/") + QString::fromStdString(job.telegram),
                                 QString::fromStdString(reason), &repeats))
            KLOG_WARN(serialLogger, "invalid telegram '%S': %S%S", job.telegram, reason,
                      RepeatedFailureLog::repeatNote(repeats));
        jobTime = QDateTime::currentDateTime();
        job.endTime = jobTime.toMSecsSinceEpoch();
        job.duration = 0;
        job.errorText = "Invalid telegram '" + job.telegram + "': " + reason;
        return CodeTelegramUnsupported;
    }

    QSerialPort* port = ensureSerialPort();
    clock.restart();
    KLOG_DEBUG(logger, "after timer.start");
    pause(pauseBefore);
    timedOut = false;

    // A cable pulled during serial mode leaves a dead port; the job reopens it instead of timing
    // out until the next EDIABAS job.
    if (serialmode && (!port->isOpen() || lineLost(port->error()))) {
        KLOG_WARN(serialLogger, "serial port %S lost, reopening", port->portName());
        serialmode = false;
    }
    if (!serialmode) {
        KLOG_DEBUG(logger, "not serialmode");
        if (!apiEnded) {
            KLOG_DEBUG(logger, ">endapi");
            apiEnd();
            KLOG_DEBUG(logger, "<endapi");
            apiEnded = true;
        }
        apiinitdone = false;
        KLOG_DEBUG(logger, "before close");
        // Closing a port that is not open only raises a NotOpenError.
        if (port->isOpen())
            port->close();
        KLOG_DEBUG(logger, "try to open port");
        const bool ok = openPort();
        KLOG_DEBUG(serialLogger, "serial port %S open:%d", port->portName(), ok ? 1 : 0);
        if (!ok) {
            if (int repeats = 0; serialFailures.admit(QStringLiteral("open/") + port->portName(),
                                                      QString(), &repeats))
                KLOG_WARN(serialLogger, "Serial port open failed!%S",
                          RepeatedFailureLog::repeatNote(repeats));
            jobTime = QDateTime::currentDateTime();
            job.endTime = jobTime.toMSecsSinceEpoch();
            job.duration = clock.elapsed();
            job.errorText = "Failed to open port " + port->portName().toStdString();
            return CodeSerialPortFailed;
        }
        serialFailures.clear(QStringLiteral("open/") + port->portName());
        serialmode = true;
        apiinitdone = false;
    }

    upperCaseAscii(job.ecu);
    request.append(static_cast<char>(EcuMsg::calcCheckSum(request)));
    job.serialWait = exchangeTelegram(request);
    KLOG_DEBUG(serialLogger, "msg state=%d", msg.state());

    job.duration = clock.elapsed();
    if (pauseAfter != 0)
        QThread::msleep(pauseAfter);
    jobTime = QDateTime::currentDateTime();
    job.endTime = jobTime.toMSecsSinceEpoch();

    if (msg.hasErrors()) {
        KLOG_DEBUG(logger, "msg hasErrors true");
        job.errorText = "Message error";
        return CodeSerialReplyFaulty;
    }
    if (timedOut) {
        job.errorText = "Timeout error";
        return CodeSerialReplyFaulty;
    }
    EcuDataResponse response;
    response.setData(msg.message());
    // A reply without a table or rows leaves the job without results; the solver logs that.
    solver.fillJobResults(job, response);
    waitForExpressions();
    customExpressions.evaluate(job);
    KLOG_DEBUG(logger, "<runjob");
    return CodeOk;
}

qint64 CRunner::exchangeTelegram(const QByteArray& request)
{
    qint64 readyWait = -1;
    QSerialPort* port = serialPort;
    msg.clear();
    msg.setTelegram(request);

    // A failed write shows up as a time-out of the reply.
    const qint64 written = port->write(request);
    KLOG_DEBUG(serialLogger, "written %d bytes", written);
    if (syncwrite) {
        KLOG_DEBUG(serialLogger, "syncwrite active");
        while (port->bytesToWrite() > 0) {
            const bool progressed = port->waitForBytesWritten(kWriteWaitMs);
            KLOG_DEBUG(serialLogger, "in write:");
            if (!progressed)
                break;
        }
    }

    while (msg.state() == EcuMsg::StatusIncomplete) {
        if (timedOut)
            break;
        KLOG_DEBUG(serialLogger, "waitForReadyRead 1");
        QElapsedTimer ready;
        ready.start();
        const bool gotData = port->waitForReadyRead(kFirstDataWaitMs);
        if (readyWait < 0)
            readyWait = ready.elapsed();
        if (gotData) {
            KLOG_DEBUG(serialLogger, "waitForReadyRead 2,readywait:%d", ready.elapsed());
            KLOG_DEBUG(serialLogger, "before readall");
            QByteArray chunk = port->readAll();
            KLOG_DEBUG(serialLogger, "after readall");
            while (port->waitForReadyRead(kQuietLineMs))
                chunk.append(port->readAll());
            KLOG_DEBUG(serialLogger, "read %d bytes:'%S'", chunk.size(), chunk.toHex());
            msg.addData(chunk);
            if (msg.hasErrors() || msg.state() == EcuMsg::StatusComplete)
                break;
        } else {
            KLOG_INFO(serialLogger, "waitForReadyRead timeout");
            timedOut = true;
        }
        pause(pauseRead);
        if (msg.state() != EcuMsg::StatusIncomplete)
            break;
    }
    return std::max<qint64>(readyWait, 0);
}
