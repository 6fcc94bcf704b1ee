/*
 * Connects the ADX source to the real cable. install() stores three callbacks on the source: one
 * opens the configured port, one changes its rate and parity, and one borrows the EDIABAS session
 * from the job runner. Failures come back as a null pointer with a text in error.
 */
#include "adx/adxinterfaceline.h"

#include "adx/adxserialrunner.h"
#include "adx/adxsource.h"
#include "ediabas/serialsettings.h"
#include "jobs/ediabassessionguard.h"
#include "shell/appsettings.h"

#include <QSerialPort>

namespace AdxInterfaceLine {

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

std::unique_ptr<QIODevice> openPort(QString* error)
{
    const QString name = AppSettings::instance()
                             ->value(QString::fromLatin1(SerialSettings::kGroup),
                                     QString::fromLatin1(SerialSettings::kPortKey), QString())
                             .toString()
                             .trimmed();
    // Checked after trimming, so a setting of blanks counts as not set.
    if (name.isEmpty()) {
        setError(error, QStringLiteral("no serial port set (Settings > serial port)"));
        return nullptr;
    }
    auto port = std::make_unique<QSerialPort>(name);
    port->setBaudRate(9600);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::EvenParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(name, port->errorString()));
        return nullptr;
    }
    // The cable powers its level shifter from these lines on some adapters; a pty refuses them,
    // which does not matter.
    port->setRequestToSend(false);
    port->setDataTerminalReady(false);
    // A refused RTS or DTR change leaves its error on the port; clearing it keeps that from being
    // taken for a later failure.
    port->clearError();
    return port;
}

std::shared_ptr<void> borrowFromRunner(QRunnerThread* runner, int timeoutMs, QString* error)
{
    // Handed out as shared_ptr<void>, which still destroys the guard as its real type, so the
    // caller holds the loan without knowing the class.
    auto guard = std::make_shared<EdiabasSessionGuard>(runner, timeoutMs);
    if (!guard->ok()) {
        setError(error,
                 QStringLiteral("the job runner did not hand over the port (still in a job?)"));
        return nullptr;
    }
    return guard;
}

void install(AdxSource& source, QRunnerThread* runner)
{
    source.portProvider = [](QString* error) { return openPort(error); };
    source.portConfigurer = [](QIODevice* port, int baud, int parity) {
        AdxSerialRunner::applyPortSettings(port, baud, parity);
    };
    // The runner is captured as a bare pointer, so it must outlive any call of this callback.
    source.handOver
        = [runner](QString* error) { return borrowFromRunner(runner, kHandOverTimeoutMs, error); };
}

} // namespace AdxInterfaceLine
