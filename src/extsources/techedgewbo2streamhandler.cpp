/*
 * Keeps one serial port open between start() and stop() and logs what comes in. start() closes a
 * port that is still open, reopens it with the stored settings and reports a failure through
 * error; after that the port's signals drive onReadyRead() and onError(). Settings stored while
 * the port is open wait for the next open.
 */
#include "extsources/techedgewbo2streamhandler.h"

#include "diagnostics/logformat.h"
#include "extsources/extserialsettings.h"

TechEdgeWBo2StreamHandler::TechEdgeWBo2StreamHandler(QObject* parent)
    : QObject(parent)
    , logger(log4cplus::Logger::getInstance("wbo2"))
{
    connect(&port, &QSerialPort::readyRead, this, &TechEdgeWBo2StreamHandler::onReadyRead);
    connect(&port, &QSerialPort::errorOccurred, this, &TechEdgeWBo2StreamHandler::onError);
    KLOG_DEBUG(logger, "TechEdgeWBo2StreamHandler()");
    setupDefaultComSettings();
}

void TechEdgeWBo2StreamHandler::setupDefaultComSettings()
{
    KLOG_DEBUG(logger, "TechEdgeWBo2StreamHandler: setComSettings");
    portSettings = ExtSerialSettings::eightNoneOne(kDefaultBaudRate);
    portSettings.name = defaultPortName;
}

bool TechEdgeWBo2StreamHandler::open()
{
    port.setPortName(portSettings.name);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    KLOG_DEBUG(logger, "TechEdgeWBo2StreamHandler: open port OK");
    ExtSerialSettings::applyTo(port, portSettings);
    return true;
}

void TechEdgeWBo2StreamHandler::start()
{
    KLOG_DEBUG(logger, ">start");
    KLOG_DEBUG(logger, "TechEdgeWBo2StreamHandler: start pressed");
    // A second start would fail on the port it holds; reopen so the new settings apply.
    if (port.isOpen())
        port.close();
    if (open()) {
        KLOG_DEBUG(logger, "TechEdgeWBo2StreamHandler: open port ok");
    } else {
        KLOG_DEBUG(logger, "TechEdgeWBo2StreamHandler: open port failed");
        emit error(QStringLiteral("open port failed"));
    }
    KLOG_DEBUG(logger, "<start");
}

void TechEdgeWBo2StreamHandler::stop()
{
    KLOG_DEBUG(logger, "TechEdgeWBo2StreamHandler: stop");
    // On a port that is not open, close() raises NotOpenError, which shows up as a log line from
    // onError().
    port.close();
}

void TechEdgeWBo2StreamHandler::write(QByteArray& bytes)
{
    // Logged before the open check, so this line alone does not show that the bytes went out.
    KLOG_DEBUG(logger, "TechEdgeWBo2StreamHandler: write:%S", bytes.toHex());
    if (port.isOpen())
        port.write(bytes);
}

void TechEdgeWBo2StreamHandler::onReadyRead()
{
    // The bytes are taken out even though they are only logged: the port's read buffer has no
    // limit by default and would keep growing.
    const QByteArray bytes = port.readAll();
    KLOG_DEBUG(logger, "TechEdgeWBo2StreamHandler: read:%S", bytes.toHex());
}

void TechEdgeWBo2StreamHandler::onError(QSerialPort::SerialPortError code)
{
    KLOG_DEBUG(logger, "TechEdgeWBo2StreamHandler: onError:%d", int(code));
}
