#pragma once

#include "prgwriter/prgfilewriter.h"

namespace demo {

struct DemoEcu;

// The ECU description file of one demo unit: "ECU:" line, info lines, jobs, tables.
PrgFileWriter prgWriterFor(const DemoEcu& ecu);

} // namespace demo
