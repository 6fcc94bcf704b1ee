#pragma once

#include "prgwriter/prgfilewriter.h"

namespace demo {

struct DemoEcu;
struct VehicleDescription;

// The ECU description file of one demo unit: "ECU:" line, info lines, jobs, tables.
PrgFileWriter prgWriterFor(const DemoEcu& ecu);
// The group file of a unit's group: the unit's description and its identification jobs.
PrgFileWriter groupWriterFor(const DemoEcu& ecu);
// The module scan's assignment table file: address, SGBD, group, series and short name of every
// unit with an address. False when no unit has one.
bool hasAssignments(const VehicleDescription& vehicle);
PrgFileWriter assignmentWriterFor(const VehicleDescription& vehicle);
// The assignment table file's name, lower case with ".prg".
QString assignmentFileName();

} // namespace demo
