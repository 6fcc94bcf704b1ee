#pragma once

#include <QString>
#include <QStringList>

// Finds BMW EDIABAS's "ediabas.ini", "obd.ini" and "Rplus.ini", reads single values and section
// lists from them, and edits the interface and the COM port one line at a time, keeping every
// other byte. Holds no data: each call finds and reads its file again. Reads may come from any
// thread; writes must not run concurrently with each other.
class BmwEdiabasIniFiles
{
public:
    // Existing files, or empty: beside the mapped api64 library, else in EDIABAS_CONFIG_DIR
    // (set but empty means the current directory), else in C:/EDIABAS/Bin on Windows.
    QString ediabasIniPath() const;
    // Beside ediabas.ini when it is there, else looked up like ediabas.ini.
    QString obdIniPath() const;
    QString rplusIniPath() const;

    // A BMW EDIABAS library is mapped and its ediabas.ini was found.
    bool isAvailable() const;

    // "Interface" of [Configuration], else one that stands before the first section.
    QString interfaceText() const;
    // As written, not made absolute.
    QString ecuPath() const;
    // The obd.ini section named by an "STD:" interface, else empty.
    QString obdSection() const;

    QStringList obdSections() const; // blanks inside the brackets kept
    QStringList rplusSections() const; // trimmed

    QString obdPort(const QString& section) const;
    QString obdHardwareValue(const QString& section) const;
    QString rplusValue(const QString& section, const QString& key) const;

    bool setInterface(const QString& value, QString* error = nullptr) const;
    bool setObdPort(const QString& section, const QString& port, QString* error = nullptr) const;

private:
    static QString fileBesideLoadedDll(const QString& fileName);
    static QString fileInConfigDir(const QString& fileName);
    static QString locate(const QString& fileName);
    static QString besideEdiabasIni(const QString& fileName);
};
