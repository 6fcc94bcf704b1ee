/*
 * Turns a raw PLX reading into a scaled value and gives the reading its result name, using two
 * tables indexed by sensor address. convert() picks the address's entry, then the formula at the
 * unit's position, and calls it. resultName() takes a prefix from the second table and falls back
 * to a generic name. Both tables are purely positional, so adding or moving an entry shifts the
 * meaning of those after it.
 */
#include "extsources/plxconversion.h"

#include <array>
#include <initializer_list>
#include <vector>

namespace PLXConversion {

namespace {

using Formula = double (*)(double);

// Formulas by unit number; a single formula marked anyUnit applies to every unit.
struct AddressFormulas
{
    // When set, units holds a single formula and the unit number is not looked at.
    bool anyUnit = false;
    std::vector<Formula> units;
};

double identity(double x)
{
    return x;
}
double toFahrenheit(double x)
{
    // 0.555 approximates 5/9, so 100 becomes 212.18 rather than exactly 212.
    return x / 0.555 + 32;
}
double boostUnit0(double x)
{
    return x / 22.73;
}
double boostUnit1(double x)
{
    return x / 329.47;
}
double fluidPressureUnit0(double x)
{
    return x / 5.115;
}
double fluidPressureUnit1(double x)
{
    return x / 72.73;
}
double fluidPressureUnit2(double x)
{
    return x / 74.22;
}

AddressFormulas units(std::initializer_list<Formula> formulas)
{
    // The position in the list is the unit number, so a formula shared by several units is
    // repeated.
    return { false, formulas };
}

AddressFormulas anyUnit(Formula formula)
{
    return { true, { formula } };
}

const std::array<AddressFormulas, 21>& table()
{
    // Built on the first call and constant afterwards. The lambdas capture nothing, which lets
    // them convert to plain function pointers. For example, raw 120 at address 0, unit 0 gives (32
    // + 68) / 100 = 1.0.
    static const std::array<AddressFormulas, 21> formulas = {
        // 0: air/fuel, lambda first, then AFR scales
        units({ [](double x) { return (x / 3.75 + 68) / 100; },
                [](double x) { return (x / 2.55 + 100) / 10; },
                [](double x) { return (x / 2.58 + 100) / 10; },
                [](double x) { return (x / 5.856 + 43.5) / 10; },
                [](double x) { return (x / 4.167 + 61.7) / 10; },
                [](double x) { return (x / 2.417 + 105.6) / 10; },
                [](double x) { return (x / 2.18 + 117) / 10; } }),
        units({ identity, toFahrenheit }), // 1
        units({ identity, toFahrenheit, identity, toFahrenheit }), // 2: fluid temperature
        units({ [](double x) { return -(x / 11.39 - 29.93); },
                [](double x) { return -(x * 2.23 + 760.4); } }), // 3: vacuum
        units(
            { boostUnit0, boostUnit1, boostUnit0, boostUnit1, boostUnit0, boostUnit1 }), // 4: boost
        units({ identity, toFahrenheit }), // 5: air intake
        anyUnit([](double x) { return x * 19.55; }), // 6: rpm
        units({ [](double x) { return x / 6.39; },
                [](double x) { return x / 3.97; } }), // 7: vehicle speed
        anyUnit(identity), // 8: throttle position
        anyUnit(identity), // 9: engine load
        units({ fluidPressureUnit0, fluidPressureUnit1, fluidPressureUnit2, fluidPressureUnit0,
                fluidPressureUnit1, fluidPressureUnit2 }), // 10: fluid pressure
        anyUnit([](double x) { return x - 64; }), // 11: timing
        units({ identity, [](double x) { return x / 3.386; } }), // 12: MAP
        units({ identity, [](double x) { return x / 7.54; } }), // 13: MAF
        anyUnit([](double x) { return x - 100; }), // 14: STFT
        anyUnit([](double x) { return x - 100; }), // 15: LTFT
        units({ identity, [](double x) { return x / 78.43; } }), // 16: narrow-band
        anyUnit(identity), // 17: fuel level
        anyUnit([](double x) { return x / 51.15; }), // 18: volt meter
        anyUnit([](double x) { return x / 204.6; }), // 19: knock
        units({ [](double x) { return x / 10.23; },
                [](double x) { return 100 - x / 10.23; } }), // 20: duty cycle
    };
    return formulas;
}

// Must stay in step with the formula table. A list that is too short still compiles: the tail is
// filled with null and those addresses get the generic name.
constexpr std::array<const char*, 21> kPrefixes = {
    "STAT_AFR_",
    nullptr, // 1 has no name of its own
    "STAT_FLUID_TEMP_",
    "STAT_VACUUM_",
    "STAT_BOOST_",
    "STAT_AIR_INTAKE_",
    "STAT_RPM_",
    "STAT_VEHICLE_SPEED_",
    "STAT_THROTTLE_POSITION_",
    "STAT_ENGINE_LOAD_",
    "STAT_FLUID_PRESSURE_",
    "STAT_TIMING_",
    "STAT_MAP_",
    "STAT_MAF_",
    "STAT_STFT_",
    "STAT_LTFT_",
    "STAT_NARROWBAND_",
    "STAT_FUEL_LEVEL_",
    "STAT_VOLT_METER_",
    "STAT_KNOCK_",
    "STAT_DUTY_CYCLE_",
};

} // namespace

std::optional<double> convert(int address, int unitNum, int raw)
{
    // Checked before the cast to size_t, which would turn a negative address into a huge index.
    if (address < 0 || address >= int(table().size()))
        return std::nullopt;
    const AddressFormulas& formulas = table()[size_t(address)];
    // Even a negative or unlisted unit gets a value here: address 6 with raw 100 gives 1955 for
    // each unit number.
    if (formulas.anyUnit)
        return formulas.units.front()(raw);
    // Address 7 lists two formulas, so units 0 and 1 convert and unit 2 yields none.
    if (unitNum < 0 || unitNum >= int(formulas.units.size()))
        return std::nullopt;
    return formulas.units[size_t(unitNum)](raw);
}

QString resultName(int address, int instance)
{
    const char* prefix
        = address >= 0 && address < int(kPrefixes.size()) ? kPrefixes[size_t(address)] : nullptr;
    // Address 1 has a null prefix, so instance 0 there becomes STAT_SENSOR_1_0, as it would for an
    // address out of range.
    if (prefix)
        return QLatin1String(prefix) + QString::number(instance);
    return QStringLiteral("STAT_SENSOR_%1_%2").arg(address).arg(instance);
}

} // namespace PLXConversion
