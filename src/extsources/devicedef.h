#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// One Innovate device type: its channels (numbered from 1 by position), each with its default
// function and the functions it can carry.
struct DeviceDef
{
    QString name; // the device type
    QString description;
    QMap<int, QString> defaultFuncs;
    QMap<int, QStringList> functions;
};
