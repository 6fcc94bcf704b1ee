#include "modulescan/vehiclescanrecord.h"

#include "platform/jsonnumbers.h"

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
    record.durationMs = JsonNumbers::toInt64(object.value(QLatin1String("durationMs"))).value_or(0);
    const QJsonArray modules = object.value(QLatin1String("modules")).toArray();
    for (const QJsonValue& value : modules)
        record.modules.append(ModuleInfo::fromJson(value.toObject()));
    return record;
}
