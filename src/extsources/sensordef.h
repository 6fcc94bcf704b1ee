#pragma once

#include "extsources/unitconverter.h"

#include <QString>

// One sensor function of the Innovate sensor definitions: its unit and range.
struct SensorDef
{
    QString name;
    QString unit; // as the file writes it
    int unitNum = UnitConverter::kNoUnit;
    float min = 0.0f; // readings are clamped to [min, max]
    float max = 0.0f;
};
