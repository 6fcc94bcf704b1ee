#pragma once

#include "ediabas/configapplyresult.h"

#include <QList>
#include <QString>

class BmwEdiabasIniFiles;

// The logic behind the BMW EDIABAS configuration dialog: the interface list built from the INI
// files, the ICOM line, and writing a choice back. GUI thread (writes), no widgets.
namespace BmwEdiabasConfigModel {

struct InterfaceItem
{
    QString text;
    QString data; // the value to write as "Interface"
};

struct InterfaceList
{
    QList<InterfaceItem> items;
    int current = 0;
};

// obd.ini sections (STD:), Rplus.ini sections (RPLUS:), ENET, and the configured value with
// "  (current)" when it names none of them.
InterfaceList interfaceItems(const BmwEdiabasIniFiles& files);

bool isStd(const QString& interfaceValue);
bool isRplus(const QString& interfaceValue);
QString stdSection(const QString& interfaceValue);
QString rplusSection(const QString& interfaceValue);

// The text of the ICOM row for an RPLUS section.
QString rplusInfoText(const BmwEdiabasIniFiles& files, const QString& section);

// Writes the interface, then (for STD: and a non-empty port) the port to obd.ini and to the
// program's serial-port setting; stops at the first failure. A port that has no obd.ini to go
// to is reported as not saved.
ConfigApplyResult apply(const BmwEdiabasIniFiles& files, const QString& interfaceValue,
                        const QString& port);

} // namespace BmwEdiabasConfigModel
