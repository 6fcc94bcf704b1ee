#pragma once

#include "extsources/unitconverter.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct InputConfigItem;

// Edits the text of the Innovate input configuration ("config/InputConfigs.xml") token by token:
// what it does not change keeps the file's own form. New parts are indented by one space per
// level. Both edits refuse a document that does not parse, so a damaged file is never replaced.
namespace InputConfigWriter {

struct NewInput
{
    QString function;
    int unitNum = UnitConverter::kNoUnit; // kNoUnit: no "unitNum" is written
};

enum class AppendResult { Appended, DeviceExists, NotParsed };

// The document with one more "InputConfig" as the root's last child, its inputs numbered 1, 2,
// ... in list order. Nothing is appended when a device with that prefix is there already.
AppendResult appendDevice(const QByteArray& original, const QString& sensorPrefix,
                          const QString& devType, const QList<NewInput>& inputs,
                          QByteArray& rewritten);
// Every input numbered like changed's below every device with its prefix gets changed's function
// as its "config" text and, unless changed has no unit number, its "unitNum". A document without
// such an input comes back as it was. False when it does not parse.
bool updateInput(const QByteArray& original, const InputConfigItem& changed, QByteArray& rewritten);

} // namespace InputConfigWriter
