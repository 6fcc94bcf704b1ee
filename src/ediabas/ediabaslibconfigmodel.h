#pragma once

#include "ediabas/configapplyresult.h"
#include "ediabas/serialportscan.h"

#include <QList>
#include <QString>
#include <QStringList>

class BmwEdiabasIniFiles;
class EdiabasLibConfigFile;

// The logic behind the EdiabasLib configuration dialog: the form read from EdiabasLib.config
// and the "elm327" settings, the ICOM presets of Rplus.ini, and writing a choice back (which
// also switches the ELM327 bridge). GUI thread, no widgets.
namespace EdiabasLibConfigModel {

// Item data of the dialog's interface list; 1 to 3 equal EdiabasLibConfigFile::InterfaceKind.
enum Choice : int {
    ChoiceStdObd = 1,
    ChoiceEnet = 2,
    ChoiceRplus = 3,
    ChoiceElmCom = 100,
    ChoiceElmWifi = 101,
    ChoiceIcom = 102,
};

struct Form
{
    int choice = ChoiceStdObd; // may be 0 (an interface the dialog does not offer)
    QString obdPort;
    bool showAutoDetectNotice = false;
    QString enetHost;
    QString icomAddress;
    int icomPort = 6801;
    bool icomAllocate = false;
    bool icomRedirect = false;
    QString rplusName = QStringLiteral("ICOM_P");
    QString elmComPort;
    int bridgeTcpPort = 35000;
    QString wifiHost;
    int wifiPort = 35000;
};

struct RplusPreset
{
    QString text; // "SECTION  (host:port)"
    QStringList data; // section, host, port
};

// Runs the serial-port detection when the configured OBD port is missing; blocks for the scan.
Form read(const EdiabasLibConfigFile& file, const SerialPortScan::PortEnumerator& enumerate = {});
// Rplus.ini sections that have a REMOTEHOST, in file order.
QList<RplusPreset> rplusPresets(const BmwEdiabasIniFiles& files);

// Writes the form's choice; stops at the first failure, keeping what was written before it.
ConfigApplyResult apply(const EdiabasLibConfigFile& file, const Form& form);
// Clears the "elm327" enabled setting when set, and stops the bridge in any case.
void disableBridge();

} // namespace EdiabasLibConfigModel
