/*
 * Fills file writers from the vehicle description: one for a unit, one for its group and one for
 * the table that assigns diagnostic addresses to units. Nothing is serialised or saved here; the
 * caller asks the returned writer for its bytes. The group's jobs, the assignment table's name and
 * its file name come from the module scan's built-in defaults, so they follow when those defaults
 * change.
 */
#include "demoprgbuilder.h"

#include "vehicledescription.h"

#include "modulescan/modulescanconfig.h"

#include <algorithm>

namespace demo {

namespace {

PrgJobInfo::Item itemFor(const DemoItem& item)
{
    return { item.name, item.type, item.comment };
}

// Carries over only what describes a job: name, comments, arguments and results, in their given
// order. The answer sets stay out.
PrgJobInfo jobInfoFor(const DemoJob& job)
{
    PrgJobInfo info;
    info.name = job.name;
    info.comments = job.comments;
    for (const DemoItem& arg : job.arguments)
        info.arguments << itemFor(arg);
    for (const DemoItem& result : job.results)
        info.results << itemFor(result);
    return info;
}

} // namespace

PrgFileWriter prgWriterFor(const DemoEcu& ecu)
{
    PrgFileWriter writer;
    writer.setDescription(QStringLiteral("ECU:") + ecu.description);
    for (const QString& line : ecu.info)
        writer.appendInfoLine(line);
    for (const DemoJob& job : ecu.jobs)
        writer.addJob(jobInfoFor(job));
    for (const DemoTable& table : ecu.tables)
        writer.addTable(table.name, table.header, table.rows);
    return writer;
}

// Keeps only the scan's probe and identification jobs, matched in any case; a unit with neither
// gives a group file without jobs.
PrgFileWriter groupWriterFor(const DemoEcu& ecu)
{
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    PrgFileWriter writer;
    writer.setDescription(QStringLiteral("ECU:") + ecu.description);
    writer.appendInfoLine(QStringLiteral("ORIGIN:Kovr0 Demo"));
    for (const DemoJob& job : ecu.jobs) {
        if (job.name.compare(config.probeJob, Qt::CaseInsensitive) == 0
            || job.name.compare(config.identJob, Qt::CaseInsensitive) == 0)
            writer.addJob(jobInfoFor(job));
    }
    return writer;
}

// One unit with an address is enough; without any, the table would have no rows.
bool hasAssignments(const VehicleDescription& vehicle)
{
    return std::any_of(vehicle.ecus.cbegin(), vehicle.ecus.cend(),
                       [](const DemoEcu& ecu) { return !ecu.address.isEmpty(); });
}

PrgFileWriter assignmentWriterFor(const VehicleDescription& vehicle)
{
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    const QString series = vehicle.vehicle.value(QLatin1String("series")).toString();
    QList<QStringList> rows;
    // Units without an address get no row. The order of the cells must match the header passed to
    // addTable below, address first and unit name second.
    for (const DemoEcu& ecu : vehicle.ecus) {
        if (!ecu.address.isEmpty())
            rows << QStringList{ ecu.address, ecu.name, ecu.group, series, ecu.shortName };
    }
    PrgFileWriter writer;
    writer.setDescription(QStringLiteral("ECU:Zuordnung der Diagnoseadressen"));
    writer.appendInfoLine(QStringLiteral("ORIGIN:Kovr0 Demo"));
    writer.addTable(config.assignmentKwpTable,
                    { QStringLiteral("ADR"), QStringLiteral("SGBD"), QStringLiteral("GRUPPE"),
                      QStringLiteral("BAUREIHE"), QStringLiteral("STEUERGERAET") },
                    rows);
    return writer;
}

QString assignmentFileName()
{
    // Lower case matters where file names are case-sensitive.
    return ModuleScanConfig::builtInDefaults().assignmentSgbd.toLower() + QStringLiteral(".prg");
}

} // namespace demo
