/*
 * Finds a COM port for the interface cable and keeps it in the program's settings. run() asks the
 * settings, then the EDIABAS configuration files, and scans the ports only when both give nothing.
 * adopt() and scanOnce() share the done flag: both set it, and scanOnce() returns at once when it
 * is already set. A port is written only where none is configured, so existing entries survive.
 */
#include "app/firstrunportdetection.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/bmwediabasinifiles.h"
#include "ediabas/ediabaslibconfigfile.h"
#include "ediabas/serialportscan.h"
#include "ediabas/serialsettings.h"
#include "elm/elminterfacestring.h"
#include "shell/appsettings.h"

namespace {

constexpr char kLoggerName[] = "portpicker";
constexpr auto logger = &fileLogger<kLoggerName>;

const QString kGroup = QString::fromLatin1(SerialSettings::kGroup);
const QString kPortKey = QString::fromLatin1(SerialSettings::kPortKey);
const QString kDoneKey = QString::fromLatin1(SerialSettings::kAutoDetectDoneKey);

} // namespace

// An empty autoDetect is replaced by the real scan, so scanOnce() can call m_autoDetect without
// testing it.
FirstRunPortDetection::FirstRunPortDetection(AppSettings& settings, PortEnumerator autoDetect)
    : m_settings(settings)
    , m_autoDetect(autoDetect ? std::move(autoDetect)
                              : PortEnumerator([] { return SerialPortScan::tryAutoDetect(); }))
{
}

QString FirstRunPortDetection::obdIniPortForm(const QString& port)
{
    // The prefix test ignores case, so "com12" becomes "Com12" as well; a name such as
    // "/dev/ttyUSB0" comes back unchanged.
    if (port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return QStringLiteral("Com") + port.mid(3);
    return port;
}

QString FirstRunPortDetection::configuredPort() const
{
    // Trimmed, so a value made of blanks counts as no port.
    return m_settings.value(kGroup, kPortKey).toString().trimmed();
}

QString FirstRunPortDetection::portFromEdiabasConfig() const
{
    // EdiabasLib's configuration goes first. The BMW files are read only while port is still
    // empty, which includes a Wi-Fi address that was just cleared.
    QString port;
    const EdiabasLibConfigFile libConfig;
    if (libConfig.isAvailable()) {
        port = libConfig.obdComPort();
        // A Wi-Fi adapter address is no COM port.
        if (ElmInterfaceString::isElmWifi(port))
            port.clear();
        if (!port.isEmpty())
            KLOG_INFO(logger(),
                      "maybeAutoDetectPortOnFirstRun: using EdiabasLib.config ObdComPort=%S", port);
    }
    const BmwEdiabasIniFiles bmw;
    if (port.isEmpty() && bmw.isAvailable() && !bmw.obdIniPath().isEmpty()) {
        const QString section = bmw.obdSection();
        if (!section.isEmpty()) {
            port = bmw.obdPort(section);
            if (!port.isEmpty())
                KLOG_INFO(logger(), "maybeAutoDetectPortOnFirstRun: using BMW obd.ini [%S] Port=%S",
                          section, port);
        }
    }
    return port;
}

void FirstRunPortDetection::run()
{
    QString port = configuredPort();
    if (port.isEmpty())
        port = portFromEdiabasConfig();
    if (!port.isEmpty()) {
        adopt(port);
        return;
    }
    scanOnce();
}

void FirstRunPortDetection::adopt(const QString& port)
{
    if (configuredPort().isEmpty()) {
        m_settings.setValue(kGroup, kPortKey, port);
        KLOG_INFO(logger(),
                  "maybeAutoDetectPortOnFirstRun: seeded kovra.ini [serial] port=%S from existing "
                  "EDIABAS config",
                  port);
    }
    // Set even when the port came from the settings: if it is emptied later, scanOnce() finds the
    // flag and does not scan.
    m_settings.setValue(kGroup, kDoneKey, true);
}

void FirstRunPortDetection::scanOnce()
{
    if (m_settings.value(kGroup, kDoneKey, false).toBool()) {
        KLOG_DEBUG(logger(),
                   "maybeAutoDetectPortOnFirstRun: no port configured anywhere, but auto-detect "
                   "already attempted previously, skipping");
        return;
    }
    // Marked first, so a scan that hangs or crashes is not repeated on every start.
    m_settings.setValue(kGroup, kDoneKey, true);
    const QString detected = m_autoDetect();
    // The flag is already set, so an empty result is final and the next start does not scan again.
    if (detected.isEmpty()) {
        KLOG_INFO(logger(),
                  "first-run auto-detect: no clear OBD adapter found, leaving COM port unset");
        return;
    }
    KLOG_INFO(logger(), "first-run auto-detect: selected port '%S'", detected);
    if (configuredPort().isEmpty())
        m_settings.setValue(kGroup, kPortKey, detected);

    const EdiabasLibConfigFile libConfig;
    // A Wi-Fi address counts as a value here, unlike in portFromEdiabasConfig(), so it is not
    // overwritten by the detected port.
    if (libConfig.isAvailable() && libConfig.obdComPort().isEmpty()) {
        QString error;
        if (libConfig.setObdComPort(detected, &error))
            KLOG_INFO(logger(), "first-run auto-detect: wrote ObdComPort=%S to EdiabasLib.config",
                      detected);
        else
            KLOG_WARN(logger(),
                      "first-run auto-detect: could not write EdiabasLib.config ObdComPort: %S",
                      error);
    }

    const BmwEdiabasIniFiles bmw;
    if (!bmw.isAvailable() || bmw.obdIniPath().isEmpty())
        return;
    const QString section = bmw.obdSection();
    // Only an empty Port is filled in. A failed write to either configuration file is logged and
    // does not take back the port stored in the settings.
    if (section.isEmpty() || !bmw.obdPort(section).isEmpty())
        return;
    const QString value = obdIniPortForm(detected);
    QString error;
    if (bmw.setObdPort(section, value, &error))
        KLOG_INFO(logger(), "first-run auto-detect: wrote Port=%S to obd.ini [%S]", value, section);
    else
        KLOG_WARN(logger(), "first-run auto-detect: could not write obd.ini Port: %S", error);
}
