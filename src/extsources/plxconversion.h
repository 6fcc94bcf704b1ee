#pragma once

#include <QString>

#include <optional>

// How a PLX sensor reading is named and scaled, by its address and the chosen unit.
namespace PLXConversion {

// The value of raw reading X (0..4095) at that address in that unit; none where no formula is
// listed for the pair (an address above 20, or a unit beyond those of its address).
std::optional<double> convert(int address, int unitNum, int raw);

// "STAT_BOOST_0" for address 4, instance 0; "STAT_SENSOR_<address>_<instance>" for an address
// without a name of its own.
QString resultName(int address, int instance);

} // namespace PLXConversion
