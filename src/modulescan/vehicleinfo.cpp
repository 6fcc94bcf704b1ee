#include "modulescan/vehicleinfo.h"

#include <QJsonArray>

#include <utility>

namespace {

QStringList stringList(const QJsonValue& value)
{
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        list.append(element.toString());
    return list;
}

} // namespace

VehicleFamily vehicleFamilyFromName(const QString& name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("legacy"))
        return VehicleFamily::Legacy;
    if (n == QLatin1String("kwp"))
        return VehicleFamily::Kwp;
    if (n == QLatin1String("uds"))
        return VehicleFamily::Uds;
    return VehicleFamily::Unknown;
}

QString VehicleInfo::displayName() const
{
    QStringList parts;
    if (!series.isEmpty())
        parts << series;
    if (!salesName.isEmpty())
        parts << salesName;
    QString title = parts.join(QLatin1Char(' '));
    if (!vin.isEmpty())
        title = title.isEmpty() ? vin : title + QLatin1String(" - ") + vin;
    return title.isEmpty() ? QStringLiteral("Unknown vehicle") : title;
}

QString VehicleInfo::vinKey() const
{
    const QString key = vin.trimmed().toUpper();
    return key.isEmpty() ? QStringLiteral("unknown") : key;
}

VehicleInfo VehicleInfo::fromJson(const QJsonObject& object)
{
    VehicleInfo info;
    const std::pair<const char*, QString VehicleInfo::*> texts[] = {
        { "vin", &VehicleInfo::vin },
        { "vinSource", &VehicleInfo::vinSource },
        { "typeKey", &VehicleInfo::typeKey },
        { "gm", &VehicleInfo::gm },
        { "series", &VehicleInfo::series },
        { "salesName", &VehicleInfo::salesName },
        { "modelLine", &VehicleInfo::modelLine },
        { "engine", &VehicleInfo::engine },
        { "drive", &VehicleInfo::drive },
        { "gearbox", &VehicleInfo::gearbox },
        { "displacement", &VehicleInfo::displacement },
        { "body", &VehicleInfo::body },
        { "power", &VehicleInfo::power },
        { "steering", &VehicleInfo::steering },
        { "doors", &VehicleInfo::doors },
        { "market", &VehicleInfo::market },
        { "productionDate", &VehicleInfo::productionDate },
        { "paintCode", &VehicleInfo::paintCode },
        { "upholsteryCode", &VehicleInfo::upholsteryCode },
        { "iLevelFactory", &VehicleInfo::iLevelFactory },
        { "iLevelCurrent", &VehicleInfo::iLevelCurrent },
        { "engineEcu", &VehicleInfo::engineEcu },
    };
    for (const auto& [name, field] : texts)
        info.*field = object.value(QLatin1String(name)).toString();
    info.options = stringList(object.value(QLatin1String("options")));
    info.notes = stringList(object.value(QLatin1String("notes")));
    info.family = vehicleFamilyFromName(object.value(QLatin1String("family")).toString());
    return info;
}
