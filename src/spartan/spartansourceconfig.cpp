#include "spartan/spartansourceconfig.h"

#include "shell/appsettings.h"

#include <QSerialPort>

#include <algorithm>

namespace {
constexpr int kFallbackBaud = 9600;
}

void SpartanSourceConfig::loadSettings(const AppSettings& settings)
{
    using namespace SpartanSettings;
    // A value below the least the loop can use is raised to it.
    const auto atLeast = [&settings](const char* key, int fallback, int least) {
        return std::max(least, settings.value(kGroup, key, fallback).toInt());
    };
    pollMs = atLeast(kPollMsKey, kDefaultPollMs, 0);
    tempEvery = atLeast(kTempEveryKey, kDefaultTempEvery, 1);
    lineEnd = lineEndFor(settings.value(kGroup, kEolKey, kDefaultEol).toString());
    replyTimeoutMs = atLeast(kReplyTimeoutMsKey, kDefaultReplyTimeoutMs, 10);
    retryMs = atLeast(kRetryMsKey, kDefaultRetryMs, 1);
}

QByteArray SpartanSourceConfig::lineEndFor(const QString& setting)
{
    const QString eol = setting.trimmed().toUpper();
    if (eol == QLatin1String("CR"))
        return "\r";
    if (eol == QLatin1String("CRLF"))
        return "\r\n";
    return "\n";
}

SpartanSourceConfig::PortFactory SpartanSourceConfig::serialPort(const QString& portName, int baud)
{
    return [portName, baud](QString* error) -> std::unique_ptr<QIODevice> {
        auto port = std::make_unique<QSerialPort>();
        port->setPortName(portName);
        port->setBaudRate(baud < 1 ? kFallbackBaud : baud, QSerialPort::AllDirections);
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        if (!port->open(QIODevice::ReadWrite)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(portName, port->errorString());
            return nullptr;
        }
        return port;
    };
}
