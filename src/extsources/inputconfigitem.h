#pragma once

#include "extsources/unitconverter.h"

#include <QString>

// One input of one device as the Innovate configuration form edits it, and as a change to it is
// handed to the input configuration's writer.
struct InputConfigItem
{
    QString sensorPrefix;
    QString devType;
    int inputNumber = 0; // from 1
    QString inputType; // the sensor function on the input
    int unitNum = UnitConverter::kNoUnit; // kNoUnit: the input has no unit number
};
