#pragma once

#include <QString>

namespace demo {

struct VehicleDescription;

// Reads the quantities file at `path` as the job simulation reads it and checks it against the
// vehicle: every rule must survive the reading (a quantity, expressions that compile) and take
// at least one result of the vehicle under the unit the result declares. False with the rule at
// fault in `error`.
bool checkQuantities(const QString& path, const VehicleDescription& vehicle, QString* error);

} // namespace demo
