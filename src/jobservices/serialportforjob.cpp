/*
 * Finds a port for a job in steps that stop at the first answer: the stored setting, automatic
 * detection, then the question to the user. A port found by either of the last two is stored, so
 * the next job passes at the first step.
 */
#include "jobservices/serialportforjob.h"

#include "diagnostics/logformat.h"
#include "ediabas/serialsettings.h"
#include "jobs/cjob.h"
#include "shell/appsettings.h"

bool ensureSerialPortForJob(CJob& job, const SerialPortQuestion& ask,
                            const SerialPortScan::PortEnumerator& enumerate)
{
    if (!job.hasTelegram())
        return true;
    const log4cplus::Logger logger = log4cplus::Logger::getInstance("serial");
    AppSettings* settings = AppSettings::instance();
    const QString group = QLatin1String(SerialSettings::kGroup);
    const QString key = QLatin1String(SerialSettings::kPortKey);
    // A setting of blanks counts as not configured.
    if (!settings->value(group, key, QString()).toString().trimmed().isEmpty())
        return true;

    KLOG_INFO(logger, "serial job needs a COM port but [serial] port is empty");
    const QList<SerialPortScan::PortInfo> ports = SerialPortScan::scanPorts(enumerate);
    const QString detected = SerialPortScan::tryAutoDetect(ports);
    if (!detected.isEmpty()) {
        KLOG_INFO(logger, "auto-detected serial port '%S', saving to [serial] port", detected);
        settings->setValue(group, key, detected);
        return true;
    }

    const QList<SerialPortScan::RankedPort> ranked = SerialPortScan::rankPorts(ports);
    // The best-ranked port is preselected, or none if the scan found no ports. Without a question
    // function the result equals a cancel.
    const std::optional<QString> chosen = ask
        ? ask(ranked.isEmpty() ? QString() : ranked.first().port.portName, enumerate)
        : std::nullopt;
    if (!chosen) {
        KLOG_INFO(logger, "serial port selection cancelled; serial job not started");
        return false;
    }
    // Confirming without a port differs from a cancel only in the log; neither touches the
    // setting.
    if (chosen->isEmpty()) {
        KLOG_INFO(logger, "serial port dialog accepted but no port chosen; not starting");
        return false;
    }
    KLOG_INFO(logger, "user selected serial port '%S', saving to [serial] port", *chosen);
    settings->setValue(group, key, *chosen);
    return true;
}
