/*
 * Builds the entries of the ECU list and of the car filter. The ECU list comes either from the
 * reader's map or from the modules of one saved scan; in both cases an entry pairs the visible
 * text with the plain ECU name, and preferredIndex searches by that name to pick a row. The
 * functions keep no state of their own.
 */
#include "jobservices/eculistbuilder.h"

#include "ediabas/prgutils.h"
#include "jobservices/joblistfilereader.h"
#include "modulescan/vehiclescanrecord.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>

QString EcuListBuilder::displayText(const QString& name, const QString& description)
{
    // Without this a description equal to the name would show it twice.
    if (description.isEmpty() || description == name)
        return name;
    return QStringLiteral("%1 — %2").arg(name, description);
}

QList<EcuEntry> EcuListBuilder::fromReader(const JobListFileReader& reader)
{
    QList<EcuEntry> entries;
    const QStringList names = reader.ecuNames();
    for (const QString& name : names)
        entries.append({ displayText(name, reader.ecuDescription(name)), name });
    return entries;
}

QList<EcuEntry> EcuListBuilder::vehicleEntries(const VehicleScanRecord& record,
                                               const QString& ecuFolder)
{
    QList<EcuEntry> entries;
    QSet<QString> taken;
    for (const ModuleInfo& module : record.modules) {
        if (!module.present || module.variant.isEmpty())
            continue;
        const QString name = module.variant.toUpper();
        if (taken.contains(name))
            continue;
        // Marked before the file check, so a repeated variant is passed over whether or not its
        // .prg was found.
        taken.insert(name);
        if (PRGUtils::prgFilePath(ecuFolder, module.variant.toLower() + QLatin1String(".prg"))
                .isEmpty())
            continue;
        // Address "12", label "Engine", variant "ms450" and bus "K-CAN" give "0x12 Engine — MS450
        // (K-CAN)". Empty parts drop out together with their punctuation.
        QString text;
        if (!module.address.isEmpty())
            text += QLatin1String("0x") + module.address + QLatin1Char(' ');
        const QString label = module.label.isEmpty() ? module.shortName : module.label;
        // A label that merely repeats the variant name, in whatever case, is left out.
        if (!label.isEmpty() && label.compare(name, Qt::CaseInsensitive) != 0)
            text += label + QStringLiteral(" — ");
        text += name;
        if (!module.bus.isEmpty())
            text += QStringLiteral(" (%1)").arg(module.bus);
        entries.append({ text, name });
    }
    return entries;
}

QList<VehicleChoice> EcuListBuilder::vehicleChoices(const QList<VehicleScanRecord>& records)
{
    QList<VehicleChoice> choices;
    choices.append(
        { QCoreApplication::translate("EcuJobListWindow", "All ECUs"), QString(), QString() });
    for (const VehicleScanRecord& record : records) {
        const QString text = QCoreApplication::translate("EcuJobListWindow", "%1 (%2 modules)")
                                 .arg(record.vehicle.displayName())
                                 .arg(record.presentCount());
        const QString tip
            = QCoreApplication::translate("EcuJobListWindow", "Scanned %1, %2 scan")
                  .arg(QLocale().toString(record.scannedAt, QLocale::ShortFormat), record.mode);
        choices.append({ text, record.vehicle.vinKey(), tip });
    }
    return choices;
}

int EcuListBuilder::preferredIndex(const QList<EcuEntry>& entries, const QString& preferred)
{
    if (!preferred.isEmpty()) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).second.compare(preferred, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        }
    }
    // An unknown name selects the first entry, so a non-empty list gets a valid row.
    return entries.isEmpty() ? -1 : 0;
}
