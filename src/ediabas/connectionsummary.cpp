/*
 * Collects the settings of the interface in use, then words them for display. Inputs::read()
 * records which implementation it found, and summarize() picks the matching wording from that
 * record without touching a file. The readers fill just the fields that belong to the interface
 * found, so the summary functions must branch on the same conditions as the readers, or they would
 * show fields that were left empty. A change to one side therefore needs the same change on the
 * other.
 */
#include "ediabas/connectionsummary.h"

#include "ediabas/bmwediabasinifiles.h"
#include "elm/elmbridgeconfig.h"
#include "elm/elminterfacestring.h"

namespace ConnectionSummary {

namespace {

using Kind = EdiabasLibConfigFile::InterfaceKind;

void readBmw(Inputs& in, const BmwEdiabasIniFiles& files)
{
    in.source = Source::Bmw;
    in.bmwInterface = files.interfaceText();
    in.obdSection = files.obdSection();
    if (!in.obdSection.isEmpty()) {
        in.obdPort = files.obdPort(in.obdSection);
    } else if (in.bmwInterface.startsWith(QLatin1String("RPLUS:"))) {
        // Takes the part between the first and the second colon: "RPLUS:abc:x" gives "abc", which
        // is also the Rplus.ini section to look in.
        in.rplusName = in.bmwInterface.section(QLatin1Char(':'), 1, 1);
        in.rplusHost = files.rplusValue(in.rplusName, QStringLiteral("REMOTEHOST"));
    }
}

void readEdiabasLib(Inputs& in, const EdiabasLibConfigFile& config)
{
    in.source = Source::EdiabasLib;
    in.kind = config.interfaceKind();
    switch (in.kind) {
    case Kind::StdObd:
        in.obdComPort = config.obdComPort();
        // For the local bridge the configured port is not the adapter's own, so the real COM port
        // comes from the bridge settings. They are loaded in this case alone.
        if (ElmInterfaceString::isLocalBridge(in.obdComPort))
            in.bridgeComPort = ElmBridgeConfig::load().comPort.trimmed();
        break;
    case Kind::Enet:
        in.enetHost = config.enetRemoteHost();
        // One call answers whether this is an ICOM setup and hands back its host, which may be
        // empty.
        in.icom = config.isIcomSetup(&in.icomHost);
        break;
    case Kind::Rplus:
        in.rplus = config.rplusInterface();
        break;
    default:
        break;
    }
}

Summary summarizeBmw(const Inputs& in)
{
    Summary s;
    s.interfaceText = in.bmwInterface.isEmpty() ? QStringLiteral("(not set)") : in.bmwInterface;
    // Same tests in the same order as in readBmw(). An interface that passes neither keeps an
    // empty label, which hides the detail row.
    if (!in.obdSection.isEmpty()) {
        s.detailLabel = QStringLiteral("COM port:");
        // An empty port names the place where it would be set. Port "Com7" from section "OBD"
        // reads "Com7   (obd.ini [OBD])".
        s.detailValue = in.obdPort.isEmpty()
            ? QStringLiteral("not set in obd.ini [%1]").arg(in.obdSection)
            : QStringLiteral("%1   (obd.ini [%2])").arg(in.obdPort, in.obdSection);
    } else if (in.bmwInterface.startsWith(QLatin1String("RPLUS:"))) {
        s.detailLabel = QStringLiteral("Address:");
        s.detailValue = in.rplusHost.isEmpty()
            ? QStringLiteral("not set in Rplus.ini [%1]").arg(in.rplusName)
            : QStringLiteral("%1   (Rplus.ini [%2])").arg(in.rplusHost, in.rplusName);
    }
    s.title = QStringLiteral("Connection (BMW EDIABAS)");
    s.buttonText = QStringLiteral("Configure BMW EDIABAS...");
    s.buttonEnabled = true;
    s.configurator = Configurator::Bmw;
    return s;
}

Summary summarizeEdiabasLib(const Inputs& in)
{
    Summary s;
    s.interfaceText = EdiabasLibConfigFile::interfaceKindName(in.kind);
    switch (in.kind) {
    case Kind::StdObd:
        // The bridge and WiFi cases replace the general interface name set above; a plain COM port
        // keeps it.
        if (ElmInterfaceString::isLocalBridge(in.obdComPort)) {
            s.interfaceText = QStringLiteral("ELM327 (STD:OBD)");
            s.detailLabel = QStringLiteral("Adapter:");
            s.detailValue = QStringLiteral("%1 via the Kovr0 bridge").arg(in.bridgeComPort);
        } else if (ElmInterfaceString::isElmWifi(in.obdComPort)) {
            s.interfaceText = QStringLiteral("ELM327 (STD:OBD)");
            s.detailLabel = QStringLiteral("Adapter:");
            s.detailValue = QStringLiteral("WiFi %1").arg(in.obdComPort);
        } else {
            s.detailLabel = QStringLiteral("COM port:");
            s.detailValue = in.obdComPort.isEmpty() ? QStringLiteral("(not set)") : in.obdComPort;
        }
        break;
    case Kind::Enet: {
        const QString automatic = QStringLiteral("found automatically");
        s.detailLabel = QStringLiteral("Address:");
        // An ICOM is configured as an ENET interface, so it is told apart here by the flag. With
        // no host the line reads "found automatically, ports 50160/50161".
        if (in.icom) {
            s.interfaceText = QStringLiteral("ICOM (ENET)");
            s.detailValue = QStringLiteral("%1, ports %2/%3")
                                .arg(in.icomHost.isEmpty() ? automatic : in.icomHost)
                                .arg(kIcomDiagnosticPort)
                                .arg(kIcomControlPort);
        } else {
            s.detailValue = in.enetHost.isEmpty() ? automatic : in.enetHost;
        }
        break;
    }
    case Kind::Rplus:
        s.interfaceText = QStringLiteral("RPLUS (ICOM)");
        s.detailLabel = QStringLiteral("Address:");
        // Without a host the port is left out as well, since it says nothing by itself.
        s.detailValue = in.rplus.remoteHost.isEmpty()
            ? QStringLiteral("(no address)")
            : QStringLiteral("%1:%2").arg(in.rplus.remoteHost).arg(in.rplus.port);
        break;
    // Other kinds show their name from interfaceKindName() and no detail row.
    default:
        break;
    }
    s.title = QStringLiteral("Connection (EdiabasLib)");
    s.buttonText = QStringLiteral("Configure EdiabasLib...");
    s.buttonEnabled = true;
    s.configurator = Configurator::EdiabasLib;
    return s;
}

} // namespace

Inputs Inputs::read()
{
    Inputs in;
    const BmwEdiabasIniFiles bmw;
    const EdiabasLibConfigFile lib;
    // BMW EDIABAS is asked first, and at most one source is read. When neither is available, the
    // source stays None and the other fields keep their defaults.
    if (bmw.isAvailable())
        readBmw(in, bmw);
    else if (lib.isAvailable())
        readEdiabasLib(in, lib);
    return in;
}

Summary summarize(const Inputs& in)
{
    switch (in.source) {
    case Source::Bmw:
        return summarizeBmw(in);
    case Source::EdiabasLib:
        return summarizeEdiabasLib(in);
    default:
        break;
    }
    // Reached when no source was recorded. The button keeps its default of disabled and the
    // configurator stays None, so the tooltip has to explain how to get further.
    Summary s;
    s.title = QStringLiteral("Connection");
    s.interfaceText = QStringLiteral("(no EDIABAS loaded yet)");
    s.buttonText = QStringLiteral("Configure...");
    s.buttonToolTip = QStringLiteral(
        "Trigger an EDIABAS call first (File → Detect ECU, run a job) so Kovra can identify "
        "which implementation is loaded.");
    return s;
}

} // namespace ConnectionSummary
