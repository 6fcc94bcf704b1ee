/*
 * Turns a scan record into a JSON object and back, and counts the modules marked present. The
 * vehicle and each module are converted by their own types; only the scan's own fields are handled
 * here. Reading reports no failure, so a caller that must refuse a damaged record has to look at
 * the result.
 */
#include "modulescan/vehiclescanrecord.h"

#include "modulescan/scanjson.h"

#include <QJsonArray>

#include <algorithm>

int VehicleScanRecord::presentCount() const
{
    return static_cast<int>(std::count_if(modules.cbegin(), modules.cend(),
                                          [](const ModuleInfo& m) { return m.present; }));
}

QJsonObject VehicleScanRecord::toJson() const
{
    QJsonArray moduleArray;
    for (const ModuleInfo& module : modules)
        moduleArray.append(module.toJson());
    // Qt::ISODate writes whole seconds, so a start time with milliseconds comes back without them
    // and the two records then compare unequal.
    return QJsonObject{
        { QLatin1String("id"), vehicle.vinKey() },
        { QLatin1String("vehicle"), vehicle.toJson() },
        { QLatin1String("scannedAt"), scannedAt.toString(Qt::ISODate) },
        { QLatin1String("mode"), mode },
        { QLatin1String("durationMs"), durationMs },
        { QLatin1String("modules"), moduleArray },
    };
}

VehicleScanRecord VehicleScanRecord::fromJson(const QJsonObject& object)
{
    VehicleScanRecord record;
    record.vehicle = VehicleInfo::fromJson(object.value(QLatin1String("vehicle")).toObject());
    // Text that is no ISO date gives an invalid QDateTime; the other fields are still read.
    record.scannedAt
        = QDateTime::fromString(object.value(QLatin1String("scannedAt")).toString(), Qt::ISODate);
    record.mode = object.value(QLatin1String("mode")).toString();
    // An out-of-range number in a hand-edited file counts as missing.
    record.durationMs = jsonInteger(object.value(QLatin1String("durationMs"))).value_or(0);
    const QJsonArray modules = object.value(QLatin1String("modules")).toArray();
    // An entry that is not an object is read as an empty one instead of being skipped, so the list
    // keeps its length.
    for (const QJsonValue& value : modules)
        record.modules.append(ModuleInfo::fromJson(value.toObject()));
    return record;
}
