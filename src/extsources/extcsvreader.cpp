/*
 * Wraps a raw message of the right length as hex text in a one-result job and publishes it to the
 * shared result ring. Separately, it opens its own serial port with the stored settings.
 */
#include "extsources/extcsvreader.h"

#include "diagnostics/logformat.h"
#include "extsources/extserialsettings.h"
#include "extsources/extsourceresults.h"
#include "jobs/jobresultring.h"

#include <QDateTime>
#include <QElapsedTimer>

ExtCSVReader::ExtCSVReader(QObject* parent)
    : QObject(parent)
    , logger(log4cplus::Logger::getInstance("serial"))
{
}

void ExtCSVReader::onDataRead(QByteArray data)
{
    KLOG_DEBUG(logger, "read msg: '%S'", data.toHex());
    // The length is the only check on the content; 21 bytes become 42 hex digits.
    if (data.size() != kMessageSize)
        return;
    QElapsedTimer building;
    building.start();
    CJob job;
    job.jobName = jobName.toStdString();
    job.endTime = QDateTime::currentMSecsSinceEpoch();
    job.addResult(
        ExtSourceResults::text(kResultName, kResultName, QString::fromLatin1(data.toHex())));
    // Covers only the building of the job, and is set before the job is moved away.
    job.duration = building.elapsed();
    JobResultRing::instance()->publish(JobPtr::create(std::move(job)), 0);
}

void ExtCSVReader::start()
{
    // Closing first lets a second start() take up a changed port name.
    port.close();
    port.setPortName(portSettings.name);
    if (!port.open(QIODevice::ReadWrite)) {
        KLOG_DEBUG(logger, "ExtCsvReader: cannot open %S: %S", portSettings.name,
                   port.errorString());
        return;
    }
    KLOG_DEBUG(logger, "ExtCsvReader: open port OK");
    ExtSerialSettings::applyTo(port, portSettings);
}

void ExtCSVReader::stop() { }
