#pragma once

#include <QJsonObject>

namespace demo {

struct VehicleDescription;

// The stand-in's description for the demo units: every job of every unit, answered under the
// unit's name and its group name.
QJsonObject standinScenario(const VehicleDescription& vehicle);

} // namespace demo
