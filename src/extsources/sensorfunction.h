#pragma once

#include "extsources/unitconverter.h"

#include <QString>

// One configured input of an Innovate device: the function's definition with the unit the user
// chose for the input.
struct SensorFunction
{
    QString name;
    QString unit; // the name of unitNum; empty when it has none
    int unitNum = UnitConverter::kNoUnit;
    float min = 0.0f; // from the function's definition
    float max = 0.0f;
};
