/*
 * Builds the unit name and group lookups from one constant table and converts readings by fixed
 * rules. The static conversion functions do not use the lookups, so they work without an instance.
 * A new conversion needs both a rule in convert() and an entry in kConversions, since canConvert()
 * answers from that list alone.
 */
#include "extsources/unitconverter.h"

namespace {

struct UnitRow
{
    int unit;
    const char* name; // null: the unit has no name
    int group; // kNoGroup: the unit has no group entry
};

constexpr int kNoGroup = -1;

// Numbers 12 and 13 share the name "%", and only 12 has a group. kNoUnit has a group but no name,
// so unitName() gives an empty string for it.
constexpr UnitRow kUnits[] = {
    { 0, "degC", 0 }, { 1, "degF", 0 },      { 2, "bar", 1 },
    { 3, "PSI", 1 },  { 4, "inHG", 1 },      { 5, "Hz", 2 },
    { 6, "RPM", 2 },  { 7, "km/h", 3 },      { 8, "mph", 3 },
    { 9, "kPa", 1 },  { 10, "g", 5 },        { 11, "V", 6 },
    { 12, "%", 7 },   { 13, "%", kNoGroup }, { UnitConverter::kNoUnit, nullptr, 8 },
};

struct UnitPair
{
    int from;
    int to;
};

// The directions convert() has a rule for.
constexpr UnitPair kConversions[] = {
    { 0, 1 }, { 2, 3 }, { 2, 9 }, { 2, 4 }, { 3, 9 }, { 6, 5 }, { 7, 8 }, { 9, 3 }, { 9, 2 },
};

} // namespace

UnitConverter::UnitConverter(QObject* parent)
    : QObject(parent)
{
    for (const UnitRow& row : kUnits) {
        if (row.name)
            m_names.insert(row.unit, QString::fromUtf8(row.name));
        if (row.group != kNoGroup)
            m_groups.insert(row.unit, row.group);
    }
}

// Tries the pairs one by one, in the given direction only: 100 from unit 0 to 1 gives 212, while 1
// to 0 gives kNoConversion.
double UnitConverter::convert(int fromUnit, int toUnit, float value)
{
    // The float locals keep the single-precision rules from being widened early.
    const auto pair
        = [fromUnit, toUnit](int from, int to) { return fromUnit == from && toUnit == to; };
    if (pair(0, 1)) {
        const float result = value * 1.8f + 32.0f;
        return result;
    }
    if (pair(2, 3))
        return double(value) * 14.5037738007;
    if (pair(2, 9)) {
        const float result = value * 100.0f;
        return result;
    }
    if (pair(2, 4))
        return double(value) * 29.52998307099999;
    if (pair(3, 9))
        return double(value) * 6.894757;
    // Per minute to per second: 60 RPM gives 1 Hz.
    if (pair(6, 5))
        return double(value) * 0.0166666666666667;
    if (pair(7, 8))
        return double(value) * 0.6213712;
    if (pair(9, 3)) {
        const float result = value / 6.8947573f;
        return result;
    }
    if (pair(9, 2)) {
        const float result = value * 0.01f;
        return result;
    }
    return kNoConversion;
}

bool UnitConverter::canConvert(int fromUnit, int toUnit)
{
    for (const UnitPair& pair : kConversions) {
        if (pair.from == fromUnit && pair.to == toUnit)
            return true;
    }
    return false;
}

int UnitConverter::unitGroup(int unit) const
{
    // The fallback is also the number of the temperature group, so a result of 0 does not prove
    // that the unit is a temperature.
    return m_groups.value(unit, 0);
}

QString UnitConverter::unitName(int unit) const
{
    return m_names.value(unit);
}

int UnitConverter::unitId(const QString& name) const
{
    // QMap iterates in ascending key order, which is what makes the smallest number win: "%" gives
    // 12, not 13.
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return -1;
}

QStringList UnitConverter::unitsOfGroup(int group)
{
    switch (group) {
    case 0:
        return { QStringLiteral("degC"), QStringLiteral("degF") };
    case 1:
        return { QStringLiteral("bar"), QStringLiteral("PSI"), QStringLiteral("kPa"),
                 QStringLiteral("inHG") };
    case 2:
        return { QStringLiteral("RPM"), QStringLiteral("Hz") };
    case 3:
        return { QStringLiteral("km/h"), QStringLiteral("mph") };
    case 4:
        return { QStringLiteral("AFR") };
    case 5:
        return { QStringLiteral("g") };
    // Groups 6, 7 and 8 occur in the unit table but offer no choice, so they end here with unknown
    // numbers.
    default:
        return {};
    }
}
