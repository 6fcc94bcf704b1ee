#pragma once

#include "extsources/devicedef.h"
#include "extsources/deviceinputconfig.h"
#include "extsources/sensordef.h"

#include <QHash>
#include <QString>

class UnitConverter;

// Reads the three Innovate MTS configuration files. Element names are read only where they
// mark an entry; the parts of an entry go by position. A file that cannot be opened is logged
// at error level and reads as empty; one that does not parse reads as empty without a word.
namespace InnovateConfigReader {

// Every "dev" element below the root, at any depth, by its "type"; a later one replaces an
// earlier one.
QHash<QString, DeviceDef> readDeviceDefs(const QString& path);
// Every "Configuration" element below the root, at any depth, by its function name.
QHash<QString, SensorDef> readSensorDefs(const QString& path);
// The devices by sensor prefix. An input whose function has no definition is skipped (logged),
// and a device without any known input is left out.
QHash<QString, DeviceInputConfig> readInputConfigs(const QString& path,
                                                   const QHash<QString, SensorDef>& sensorDefs,
                                                   const UnitConverter& units);

} // namespace InnovateConfigReader
