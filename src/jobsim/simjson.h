#pragma once

#include <QMap>
#include <QString>

class QJsonObject;
class QJsonValue;

// Lenient readers for the simulation's JSON files: a member of the wrong type keeps its default.

// A JSON number with an integral value inside the 32-bit signed range, else the default.
int readJsonInt(const QJsonValue& value, int defaultValue);
// Every member read with readJsonInt (default 0), keys as written.
QMap<QString, int> readCountMap(const QJsonObject& object);
