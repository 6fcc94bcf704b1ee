/*
 * Turns the stored EDIABAS interface setup into one flat form and writes an edited form back.
 * read() derives a single choice from the interface kind, the ObdComPort value, the bridge
 * settings and the ICOM check, and apply() hands that choice to the matching helper. Where a
 * helper checks input, it does so before its first write, and it touches the bridge only after its
 * config file writes have succeeded. The helpers report through one ConfigApplyResult, whose ok
 * flag they set last.
 */
#include "ediabas/ediabaslibconfigmodel.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/bmwediabasinifiles.h"
#include "ediabas/configportchoice.h"
#include "ediabas/ediabaslibconfigfile.h"
#include "ediabas/serialsettings.h"
#include "elm/elmbridgeconfig.h"
#include "elm/elmbridgeservice.h"
#include "elm/elminterfacestring.h"
#include "shell/appsettings.h"

#include <QCoreApplication>

#include <log4cplus/logger.h>

#include <algorithm>

namespace EdiabasLibConfigModel {

namespace {

using Kind = EdiabasLibConfigFile::InterfaceKind;

// A named array is needed because a string literal cannot be a template argument.
constexpr char kLoggerName[] = "ediabas";
constexpr auto logger = &fileLogger<kLoggerName>;

QString tr(const char* text)
{
    // The context is the dialog's name, so the texts are looked up among the dialog's
    // translations; another context string would lose them.
    return QCoreApplication::translate("EdiabasLibConfigDialog", text);
}

// Empty (the adapter's default), a host name or an IPv4 address.
bool isWifiHost(const QString& host)
{
    return std::none_of(host.cbegin(), host.cend(), [](QChar c) {
        return c == QLatin1Char(':') || c.isSpace() || c.category() == QChar::Other_Control;
    });
}

// Both ELM variants are stored as the StdObd interface and differ only in the ObdComPort value.
// Input is checked while cfg is still a local copy, so a refused form changes neither the file nor
// the settings.
void applyElm(const EdiabasLibConfigFile& file, const Form& form, ConfigApplyResult& result)
{
    ElmBridgeConfig cfg = ElmBridgeConfig::load();
    const bool onComPort = form.choice == ChoiceElmCom;
    const QString port = form.elmComPort.trimmed();
    QString obd;
    if (onComPort) {
        if (port.isEmpty()) {
            result.warn(tr("Apply"), tr("Choose the ELM327's COM port."));
            return;
        }
        cfg.comPort = port;
        cfg.tcpPort = form.bridgeTcpPort;
        cfg.enabled = true;
        // Taken only after the form's ports are in cfg, which is not saved yet.
        obd = cfg.interfaceString();
    } else {
        const QString host = form.wifiHost.trimmed();
        // The value is "ELM327WIFI:host:port": only a colon would shift its fields, and a blank
        // cannot be part of a host name or address.
        if (!isWifiHost(host)) {
            result.warn(tr("Apply"),
                        tr("Enter the WiFi adapter's IP address, for example 192.168.0.10."));
            return;
        }
        cfg.enabled = false;
        obd = ElmInterfaceString::format({ host, form.wifiPort });
    }

    QString error;
    // The || stops at the first failing call, so error holds that call's message. If only the
    // second call fails, the interface kind stays changed in the file.
    if (!file.setInterfaceKind(Kind::StdObd, &error) || !file.setObdComPort(obd, &error)) {
        result.warn(tr("Apply failed"), tr("Could not write the ELM327 settings:\n%1").arg(error));
        return;
    }
    // Saved only now, so a failed file write above leaves the stored bridge settings alone.
    cfg.save();

    ElmBridgeService* service = ElmBridgeService::instance();
    // The config file is already written here, so a bridge that does not start adds a warning but
    // the apply still ends with ok set.
    if (onComPort) {
        if (!service->restart())
            result.warn(tr("ELM327 bridge"),
                        tr("Settings saved, but the bridge did not start:\n%1")
                            .arg(service->notRunningReason()));
        KLOG_INFO(logger(), "EdiabasLib ObdComPort=%S (ELM327 bridge on %S)", obd, port);
    } else {
        // The WiFi value names the adapter's own host and port, so the local bridge has no part in
        // this connection.
        service->stop();
        KLOG_INFO(logger(), "EdiabasLib ObdComPort=%S (ELM327 WiFi)", obd);
    }
    result.inform(tr("Saved"),
                  tr("EdiabasLib.config updated (ObdComPort=%1). Restart Kovr0 so EDIABAS opens a "
                     "new session with the ELM327.")
                      .arg(obd));
    result.ok = true;
}

// Unlike applyRplus(), this accepts an empty address and passes it on to setIcom().
void applyIcom(const EdiabasLibConfigFile& file, const Form& form, ConfigApplyResult& result)
{
    const QString host = form.icomAddress.trimmed();
    QString error;
    if (!file.setIcom(host, &error) || !file.setIcomAllocate(form.icomAllocate, &error)) {
        result.warn(tr("Apply failed"), tr("Could not write the ICOM settings:\n%1").arg(error));
        return;
    }
    disableBridge();
    // Read back from the file instead of reusing host, so that the log and the message show the
    // stored value.
    const QString written = file.enetRemoteHost();
    KLOG_INFO(logger(), "EdiabasLib ICOM: Interface=ENET EnetRemoteHost=%S EnetIcomAllocate=%d",
              written, form.icomAllocate ? 1 : 0);
    result.inform(
        tr("Saved"),
        tr("EdiabasLib.config updated (Interface=ENET, EnetRemoteHost=%1%2). Restart "
           "Kovr0 so EDIABAS opens a new session with the ICOM.")
            .arg(written, host.isEmpty() ? QStringLiteral(", ports 50160/50161") : QString()));
    result.ok = true;
}

// Shared ending of applyRplus() and applyPlain(). Call it only when every write has succeeded,
// because it switches the bridge off and sets ok.
void commonSuccess(ConfigApplyResult& result)
{
    disableBridge();
    result.inform(tr("Saved"),
                  tr("EdiabasLib.config updated. Restart Kovr0 for the changes to take effect for "
                     "the running EDIABAS session."));
    result.ok = true;
}

void applyRplus(const EdiabasLibConfigFile& file, const Form& form, ConfigApplyResult& result)
{
    EdiabasLibConfigFile::RplusInterface rp;
    rp.name = form.rplusName;
    rp.remoteHost = form.icomAddress.trimmed();
    rp.port = form.icomPort;
    // The address is required here, and the check comes before any write.
    if (rp.remoteHost.isEmpty()) {
        result.warn(tr("Apply"), tr("Enter the ICOM's IP address."));
        return;
    }
    QString error;
    // The redirect flag is stored under the Rplus name, and read() looks it up by that same name.
    // A failure in a later call keeps what the earlier ones wrote.
    if (!file.setRplusInterface(rp, &error) || !file.setIcomAllocate(form.icomAllocate, &error)
        || !file.setIcomRedirect(form.rplusName, form.icomRedirect, &error)) {
        result.warn(tr("Apply failed"), tr("Could not write the ICOM settings:\n%1").arg(error));
        return;
    }
    commonSuccess(result);
}

void applyPlain(const EdiabasLibConfigFile& file, const Form& form, ConfigApplyResult& result)
{
    QString error;
    // The cast relies on the choice having the same number as the interface kind. That holds for
    // the two values apply() sends here, but not for the choices from 100 up.
    if (!file.setInterfaceKind(Kind(form.choice), &error)) {
        result.warn(tr("Apply failed"), tr("Could not set Interface:\n%1").arg(error));
        return;
    }
    if (form.choice == ChoiceEnet) {
        // Plain ENET also clears the ICOM ports, so they do not stay behind next to the new host.
        if (!file.setEnetRemoteHost(form.enetHost.trimmed(), &error)
            || !file.clearIcomPorts(&error)) {
            result.warn(tr("Apply failed"), tr("Could not set EnetRemoteHost:\n%1").arg(error));
            return;
        }
    } else {
        const QString port = form.obdPort.trimmed();
        if (!file.setObdComPort(port, &error)) {
            result.warn(tr("Apply failed"), tr("Could not set ObdComPort:\n%1").arg(error));
            return;
        }
        // An empty port is written to the config file but does not overwrite the port remembered
        // in the application settings.
        if (!port.isEmpty())
            AppSettings::instance()->setValue(QLatin1String(SerialSettings::kGroup),
                                              QLatin1String(SerialSettings::kPortKey), port);
    }
    commonSuccess(result);
}

} // namespace

// The choice is settled in steps, each overriding the one before: interface kind, then ELM value,
// then ICOM setup. The fields after that depend on the final choice, so keep this order.
Form read(const EdiabasLibConfigFile& file, const SerialPortScan::PortEnumerator& enumerate)
{
    Form form;
    const Kind kind = file.interfaceKind();
    QString obd = file.obdComPort();
    KLOG_DEBUG(logger(), "refreshFromFile: currentObdComPort from config='%S'", obd);
    const ElmBridgeConfig cfg = ElmBridgeConfig::load();

    const bool elmValue = ElmInterfaceString::isElmWifi(obd);
    form.choice = int(kind);
    // An ELM value counts only with the StdObd interface. If it points at the local bridge but the
    // bridge is disabled, the choice becomes ChoiceElmWifi, and the value's host and port then
    // fill the WiFi fields.
    if (kind == Kind::StdObd && elmValue)
        form.choice
            = ElmInterfaceString::isLocalBridge(obd) && cfg.enabled ? ChoiceElmCom : ChoiceElmWifi;
    QString icomHost;
    if (file.isIcomSetup(&icomHost))
        form.choice = ChoiceIcom;

    form.elmComPort = cfg.comPort;
    form.bridgeTcpPort = cfg.tcpPort;
    // For other choices the WiFi fields keep the defaults from Form: an empty host and port 35000.
    if (form.choice == ChoiceElmWifi) {
        const ElmWifiEndpoint endpoint = ElmInterfaceString::parse(obd);
        form.wifiHost = endpoint.host;
        form.wifiPort = endpoint.port;
    }

    if (elmValue)
        obd.clear(); // not a port for the OBD field
    // An ELM choice implies an ELM value, so obd has just been cleared and the port field stays
    // empty. This branch also spares the user the blocking port scan.
    if (form.choice == ChoiceElmCom || form.choice == ChoiceElmWifi) {
        form.obdPort = obd;
    } else {
        // Reached for ENET, Rplus and ICOM as well as for plain OBD. A cleared ELM value goes in
        // as an empty port.
        const ConfigPortChoice port
            = ConfigPortChoice::decide(obd, QStringLiteral("refreshFromFile"), false, enumerate);
        form.obdPort = port.port;
        form.showAutoDetectNotice = port.showNotice;
    }
    form.enetHost = file.enetRemoteHost();

    const EdiabasLibConfigFile::RplusInterface rp = file.rplusInterface();
    form.rplusName = rp.name;
    // One form field serves two setups: the ICOM host when that is the choice, otherwise the Rplus
    // remote host.
    form.icomAddress = form.choice == ChoiceIcom ? icomHost : rp.remoteHost;
    form.icomPort = rp.port;
    form.icomAllocate = file.icomAllocate();
    form.icomRedirect = file.icomRedirect(rp.name);
    return form;
}

QList<RplusPreset> rplusPresets(const BmwEdiabasIniFiles& files)
{
    QList<RplusPreset> presets;
    for (const QString& section : files.rplusSections()) {
        const QString host = files.rplusValue(section, QStringLiteral("REMOTEHOST"));
        if (host.isEmpty())
            continue;
        QString port = files.rplusValue(section, QStringLiteral("Port"));
        if (port.isEmpty())
            port = QStringLiteral("6801");
        presets.append(
            { QStringLiteral("%1  (%2:%3)").arg(section, host, port), { section, host, port } });
    }
    return presets;
}

ConfigApplyResult apply(const EdiabasLibConfigFile& file, const Form& form)
{
    ConfigApplyResult result;
    switch (form.choice) {
    case ChoiceElmCom:
    case ChoiceElmWifi:
        applyElm(file, form, result);
        break;
    case ChoiceIcom:
        applyIcom(file, form, result);
        break;
    case ChoiceRplus:
        applyRplus(file, form, result);
        break;
    case ChoiceStdObd:
    case ChoiceEnet:
        applyPlain(file, form, result);
        break;
    // A choice of 0, which read() can return, ends here with nothing written.
    default:
        result.warn(tr("Apply"), tr("No interface selected."));
    }
    return result;
}

void disableBridge()
{
    ElmBridgeConfig cfg = ElmBridgeConfig::load();
    if (cfg.enabled) {
        cfg.enabled = false;
        cfg.save();
        KLOG_INFO(logger(), "ELM327 bridge disabled (interface changed)");
    }
    // Outside the if, so a service that still runs although the stored flag is off is stopped too.
    ElmBridgeService::instance()->stop();
}

} // namespace EdiabasLibConfigModel
