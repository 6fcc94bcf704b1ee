/*
 * Turns the INI files into a list of interface choices and writes the chosen one back. A choice
 * travels as one string, "STD:section", "RPLUS:section" or "ENET": interfaceItems() builds it, the
 * prefix helpers take it apart, and apply() stores it. No state is kept here; each call asks the
 * BmwEdiabasIniFiles it is given.
 */
#include "ediabas/bmwediabasconfigmodel.h"

#include "ediabas/bmwediabasinifiles.h"
#include "ediabas/serialsettings.h"
#include "shell/appsettings.h"

#include <QCoreApplication>

namespace BmwEdiabasConfigModel {

namespace {
// Stands in for QObject::tr(), which free functions lack. Translations are looked up under this
// context, so renaming it would lose them.
QString tr(const char* text)
{
    return QCoreApplication::translate("BmwEdiabasConfigDialog", text);
}
} // namespace

bool isStd(const QString& interfaceValue)
{
    return interfaceValue.startsWith(QLatin1String("STD:"), Qt::CaseInsensitive);
}

bool isRplus(const QString& interfaceValue)
{
    return interfaceValue.startsWith(QLatin1String("RPLUS:"), Qt::CaseInsensitive);
}

// Cuts four characters without looking at them, so call it only after isStd(): "STD:OBD" gives
// "OBD".
QString stdSection(const QString& interfaceValue)
{
    return interfaceValue.mid(4);
}

// As above with six characters, after isRplus().
QString rplusSection(const QString& interfaceValue)
{
    return interfaceValue.mid(6);
}

InterfaceList interfaceItems(const BmwEdiabasIniFiles& files)
{
    InterfaceList list;
    for (const QString& section : files.obdSections()) {
        const QString data = QStringLiteral("STD:") + section;
        list.items.append({ data, data });
    }
    for (const QString& section : files.rplusSections()) {
        const QString data = QStringLiteral("RPLUS:") + section;
        const QString host = files.rplusValue(section, QStringLiteral("REMOTEHOST"));
        list.items.append({ host.isEmpty() ? data + QStringLiteral("  (no REMOTEHOST)")
                                           : data + QStringLiteral("  (%1)").arg(host),
                            data });
    }
    // Has no section behind it and is offered in any case, so the list is never empty and index 0
    // is valid.
    list.items.append({ QStringLiteral("ENET"), QStringLiteral("ENET") });

    const QString current = files.interfaceText();
    for (int i = 0; i < list.items.size(); ++i) {
        // Ignores case, so a configured "std:obd" selects "STD:OBD" and is not listed twice.
        if (list.items.at(i).data.compare(current, Qt::CaseInsensitive) == 0) {
            list.current = i;
            return list;
        }
    }
    // Keeps a value the list does not know selectable, so it need not be swapped for another one.
    // After three items it gets index 3. With nothing configured, the first item stays current.
    if (!current.isEmpty()) {
        list.items.append({ current + QStringLiteral("  (current)"), current });
        list.current = int(list.items.size()) - 1;
    }
    return list;
}

QString rplusInfoText(const BmwEdiabasIniFiles& files, const QString& section)
{
    // Tested first, because a missing file would also give an empty host and so the wrong
    // explanation below.
    if (files.rplusIniPath().isEmpty())
        return tr("Rplus.ini not found next to ediabas.ini.");
    const QString host = files.rplusValue(section, QStringLiteral("REMOTEHOST"));
    QString port = files.rplusValue(section, QStringLiteral("Port"));
    if (port.isEmpty())
        port = QStringLiteral("6801");
    // Decided by the host alone; the port, 6801 when not set, matters only from here on.
    if (host.isEmpty())
        return tr("[%1] has no REMOTEHOST — sections like [ICOM] look the ICOM up via VINPATH on "
                  "BMW's network. Set REMOTEHOST in Rplus.ini to use an ICOM at a fixed IP.")
            .arg(section);
    return tr("%1:%2  (Rplus.ini [%3])").arg(host, port, section) + QLatin1Char('\n')
        + tr("The ICOM must be reachable at this address and reserved for this PC (e.g. in ISTA).");
}

// The result carries both the message to show and ok, which says whether the interface was stored.
// The interface goes first and is not taken back when the port fails after it.
ConfigApplyResult apply(const BmwEdiabasIniFiles& files, const QString& interfaceValue,
                        const QString& port)
{
    ConfigApplyResult result;
    if (interfaceValue.isEmpty()) {
        result.warn(tr("Apply"), tr("No interface selected."));
        return result;
    }
    QString error;
    if (!files.setInterface(interfaceValue, &error)) {
        result.warn(tr("Apply failed"), tr("Could not update ediabas.ini:\n%1").arg(error));
        return result;
    }
    const QString trimmedPort = port.trimmed();
    // RPLUS: and ENET ignore the port, and a blank one leaves obd.ini as it is.
    const bool portWanted = isStd(interfaceValue) && !trimmedPort.isEmpty();
    // Without obd.ini the interface alone is written, and the message says so.
    if (portWanted && files.obdIniPath().isEmpty()) {
        result.warn(tr("Apply"),
                    tr("ediabas.ini was updated (Interface=%1), but the port %2 was not saved: "
                       "obd.ini was not found.")
                        .arg(interfaceValue, trimmedPort));
        // Still a success despite the warning, since the interface has been written.
        result.ok = true;
        return result;
    }
    if (portWanted) {
        const QString section = stdSection(interfaceValue);
        if (!files.setObdPort(section, trimmedPort, &error)) {
            result.warn(tr("Apply failed"),
                        tr("Could not update obd.ini section [%1]:\n%2").arg(section, error));
            return result;
        }
        // Reached only once obd.ini has taken the port, so a failed write leaves the program's own
        // setting unchanged.
        AppSettings::instance()->setValue(QLatin1String(SerialSettings::kGroup),
                                          QLatin1String(SerialSettings::kPortKey), trimmedPort);
    }
    result.inform(tr("Saved"),
                  tr("BMW EDIABAS configuration updated. Restart Kovr0 for the changes to take "
                     "effect for the running EDIABAS session."));
    result.ok = true;
    return result;
}

} // namespace BmwEdiabasConfigModel
