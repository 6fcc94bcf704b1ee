#pragma once

#include <QMetaType>
#include <QString>

// One configured PLX sensor: which unit the user chose for an address and instance.
struct PLXSensorConf
{
    int address = 0;
    int instance = 0;
    int unitNum = 0; // position in the definition's units; 0 is the first
    QString unitName; // from the definition when read; empty when no unit matches
};

// Forms carry the pointer in a list row's data.
Q_DECLARE_METATYPE(PLXSensorConf*)
