/*
 * Converts a vehicle to and from its JSON record and derives the VIN checks, type key and texts
 * that other code shows or stores. One table pairs each text member with its JSON key and drives
 * both toJson() and fromJson(), so a new text member needs only a table entry, while a renamed key
 * makes existing records lose that value. Options, notes and family are handled outside the table.
 */
#include "modulescan/vehicleinfo.h"

#include "modulescan/scanjson.h"

#include <QJsonArray>

#include <algorithm>
#include <utility>

namespace {

using TextField = std::pair<const char*, QString VehicleInfo::*>;

// The text members in the order the record lists them.
constexpr TextField kTextFields[] = {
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

// Digits and capital letters without I, O and Q, which the VIN standard leaves out. Lower case is
// refused, so callers convert first.
bool isVinCharacter(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return true;
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z') && c != QLatin1Char('I')
        && c != QLatin1Char('O') && c != QLatin1Char('Q');
}

} // namespace

// These names are written to the JSON record and read back by vehicleFamilyFromName(); change both
// together.
QString vehicleFamilyName(VehicleFamily family)
{
    switch (family) {
    case VehicleFamily::Legacy:
        return QStringLiteral("legacy");
    case VehicleFamily::Kwp:
        return QStringLiteral("kwp");
    case VehicleFamily::Uds:
        return QStringLiteral("uds");
    case VehicleFamily::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Text for display. It doesn't convert back: vehicleFamilyFromName() gives Unknown for "KWP2000
// (D-CAN)".
QString vehicleFamilyText(VehicleFamily family)
{
    switch (family) {
    case VehicleFamily::Legacy:
        return QStringLiteral("DS2 / K-line");
    case VehicleFamily::Kwp:
        return QStringLiteral("KWP2000 (D-CAN)");
    case VehicleFamily::Uds:
        return QStringLiteral("UDS");
    case VehicleFamily::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

// Ignores case and outer spaces, so " UDS " gives Uds. An empty or unfamiliar name gives Unknown.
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

// Checks length and characters only; no check digit is calculated.
bool isValidVin(const QString& vin)
{
    const QString text = vin.trimmed().toUpper();
    return text.size() == 17 && std::all_of(text.cbegin(), text.cend(), isVinCharacter);
}

// Takes the 4th to 7th characters: "ABCDE12345F678901" gives "DE12". Anything but a full VIN gives
// an empty key.
QString typeKeyFromVin(const QString& vin)
{
    if (!isValidVin(vin))
        return {};
    return vin.trimmed().toUpper().mid(3, 4);
}

// With all parts present the form is "series salesName - vin"; missing parts drop out along with
// their separators.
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

// Spelling differences in case and outer spaces give the same key. All vehicles without a VIN
// share "unknown".
QString VehicleInfo::vinKey() const
{
    const QString key = vin.trimmed().toUpper();
    return key.isEmpty() ? QStringLiteral("unknown") : key;
}

// Empty members are left out, but the family is always written, as "unknown" if need be.
QJsonObject VehicleInfo::toJson() const
{
    QJsonObject object;
    for (const auto& [name, field] : kTextFields) {
        if (!(this->*field).isEmpty())
            object.insert(QLatin1String(name), this->*field);
    }
    if (!options.isEmpty())
        object.insert(QLatin1String("options"), QJsonArray::fromStringList(options));
    object.insert(QLatin1String("family"), vehicleFamilyName(family));
    if (!notes.isEmpty())
        object.insert(QLatin1String("notes"), QJsonArray::fromStringList(notes));
    return object;
}

// A text that is missing or isn't a string becomes empty, which matches what toJson() leaves out.
// A missing family becomes Unknown.
VehicleInfo VehicleInfo::fromJson(const QJsonObject& object)
{
    VehicleInfo info;
    for (const auto& [name, field] : kTextFields)
        info.*field = object.value(QLatin1String(name)).toString();
    info.options = jsonStringList(object.value(QLatin1String("options")));
    info.notes = jsonStringList(object.value(QLatin1String("notes")));
    info.family = vehicleFamilyFromName(object.value(QLatin1String("family")).toString());
    return info;
}
