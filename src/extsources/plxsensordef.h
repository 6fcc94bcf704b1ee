#pragma once

#include <QList>
#include <QPair>
#include <QString>

// One PLX sensor definition: its name and the units it can be shown in.
struct PLXSensorDef
{
    QString name;
    int address = 0;
    QList<QPair<QString, QString>> units; // (unit name, unit number as text), in file order
};
