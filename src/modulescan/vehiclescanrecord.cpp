#include "modulescan/vehiclescanrecord.h"

#include <QJsonArray>

#include <algorithm>

int VehicleScanRecord::presentCount() const
{
    return static_cast<int>(std::count_if(modules.cbegin(), modules.cend(),
                                          [](const ModuleInfo& m) { return m.present; }));
}

VehicleScanRecord VehicleScanRecord::fromJson(const QJsonObject& object)
{
    VehicleScanRecord record;
    record.vehicle = VehicleInfo::fromJson(object.value(QLatin1String("vehicle")).toObject());
    record.scannedAt
        = QDateTime::fromString(object.value(QLatin1String("scannedAt")).toString(), Qt::ISODate);
    record.mode = object.value(QLatin1String("mode")).toString();
    record.durationMs = static_cast<qint64>(object.value(QLatin1String("durationMs")).toDouble());
    const QJsonArray modules = object.value(QLatin1String("modules")).toArray();
    for (const QJsonValue& value : modules)
        record.modules.append(ModuleInfo::fromJson(value.toObject()));
    return record;
}
