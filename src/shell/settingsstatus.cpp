/*
 * Maps a QSettings status to a fixed string; a value outside the enum gives "Unknown".
 */
#include "shell/settingsstatus.h"

const char* settingsStatusName(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        return "NoError";
    case QSettings::AccessError:
        return "AccessError";
    case QSettings::FormatError:
        return "FormatError";
    }
    return "Unknown";
}
