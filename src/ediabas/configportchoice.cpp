/*
 * Settles the port in two stages: a configured name is looked up among the ports present, and
 * detection runs when that name is empty or no longer listed. The result starts out as the
 * configured port, so a detection that finds nothing leaves a vanished port in the field instead
 * of clearing it.
 */
#include "ediabas/configportchoice.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <log4cplus/logger.h>

namespace {
constexpr char kLoggerName[] = "ediabas";
constexpr auto logger = &fileLogger<kLoggerName>;
} // namespace

QString ConfigPortChoice::obdIniPortName(const QString& port)
{
    if (port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return QStringLiteral("Com") + port.mid(3);
    return port;
}

ConfigPortChoice ConfigPortChoice::decide(const QString& configured, const QString& logPrefix,
                                          bool comAsCom,
                                          const SerialPortScan::PortEnumerator& enumerate)
{
    ConfigPortChoice choice;
    choice.configured = configured;
    choice.port = configured;
    bool detect = false;
    if (configured.isEmpty()) {
        KLOG_DEBUG(logger(), "%S: port empty, will auto-detect", logPrefix);
        detect = true;
    } else {
        const QList<SerialPortScan::RankedPort> ranked
            = SerialPortScan::rankPorts(SerialPortScan::scanPorts(enumerate));
        // Case is ignored because obd.ini holds "Com7" where the scan reports "COM7".
        auto it = std::find_if(ranked.begin(), ranked.end(), [&](const auto& r) {
            return r.port.portName.compare(configured, Qt::CaseInsensitive) == 0;
        });
        if (it != ranked.end()) {
            KLOG_DEBUG(logger(), "%S: configured port '%S' is defined (score=%d), keeping it",
                       logPrefix, configured, it->score);
        } else {
            KLOG_DEBUG(logger(), "%S: configured port '%S' no longer exists, will auto-detect",
                       logPrefix, configured);
            detect = true;
        }
    }
    if (!detect)
        return choice;

    choice.detectionRan = true;
    // The ranked list above exists only on the branch with a configured name, so the ports are
    // scanned anew here; when a configured port has vanished, the caller waits for two scans.
    QString found = SerialPortScan::tryAutoDetect(SerialPortScan::scanPorts(enumerate));
    if (found.isEmpty()) {
        KLOG_DEBUG(logger(), "%S: auto-detect returned empty", logPrefix);
    } else {
        if (comAsCom)
            found = obdIniPortName(found);
        choice.port = found;
        KLOG_DEBUG(logger(), "%S: auto-detected port='%S'", logPrefix, found);
    }
    // With "COM3" configured and "COM7" found, the notice shows; an empty setting with "COM7"
    // found shows it too.
    choice.showNotice
        = !choice.port.isEmpty() && choice.port.compare(configured, Qt::CaseInsensitive) != 0;
    return choice;
}
