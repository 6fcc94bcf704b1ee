#pragma once

#include "extsources/sensorfunction.h"

#include <QMap>
#include <QString>

// One device of the Innovate MTS chain as the user configured it.
struct DeviceInputConfig
{
    QString sensorPrefix; // the device's name in the chain
    QString devType;
    // By input number, counted from 1; ordered, as the numbers in a file need not run 1 to n.
    QMap<int, SensorFunction> inputs;
};
