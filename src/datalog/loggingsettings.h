#pragma once

#include <QChar>
#include <QString>

// The persistent logging options: eleven keys of the INI group "logging". GUI thread. An empty
// INI path means the program's settings file.
struct LoggingSettings
{
    bool commaAsDecimalSeparator = false;
    bool fillAllColumns = true;
    bool enableMarkers = false;
    bool colUnits = false;
    bool startImmediately = false;
    int timeformat = 1; // 0 ms, 1 seconds, 2 current time, 3 system time in ms
    int CSVSeparator = 1; // 0 ";", 1 ",", 2 tab
    int resultFormat = 0; // 0 original, 1 translated, 2 result name
    QString logfilepath = defaultLogPath();
    QString logfileprefix;
    QString preset;

    // Missing keys keep their defaults; a folder that does not exist gives defaultLogPath().
    void load(const QString& iniPath = QString());
    // False, with a warning, when the file could not be written; the old file stays whole.
    bool save(const QString& iniPath = QString()) const;

    // "Kovr0_Logs" in the desktop folder (else the home folder), created on every call.
    static QString defaultLogPath();
    QChar csvSeparatorChar() const;
    QChar decimalSeparatorChar() const;
};
