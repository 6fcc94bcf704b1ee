#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One control unit of a scanned vehicle and what the scan learned about it. Copied by value.
struct ModuleInfo
{
    enum Status { Present = 0, ExpectedNoAnswer = 1, NotInSvt = 2, NotPresent = 3 };
    enum Source { FullScan = 0, Functional = 1, Expected = 2, Individual = 3 };

    QString grp;
    QString variant; // the SGBD that answered
    QString prg;
    QString description;
    QString category;
    bool present = false; // follows status: Present and NotInSvt
    QString error;
    QString address; // two upper-case hex digits
    QString shortName;
    QString label;
    QString bus;
    QString partNumber;
    QString hwNumber;
    QString supplier;
    QString date;
    QStringList sw;
    Status status = NotPresent;
    Source source = FullScan;

    void setStatus(Status value);
    // "@" and the address, or the upper-case group without one: how modules are matched.
    QString key() const;

    // Empty texts and lists are left out; "status" and "source" are always written, "present"
    // never (it follows from the status).
    QJsonObject toJson() const;
    static ModuleInfo fromJson(const QJsonObject& object);

    bool operator==(const ModuleInfo&) const = default;
};

// The JSON names ("notInSvt") and display texts ("Present - not in SVT"); empty outside the enum.
QString moduleStatusName(ModuleInfo::Status status);
QString moduleStatusText(ModuleInfo::Status status);
QString moduleSourceName(ModuleInfo::Source source);

// A diagnostic address as two upper-case hex digits ("0x8" and "8" give "08"); empty for
// anything that is not a byte in hex.
QString normalizeAddress(const QString& text);

Q_DECLARE_METATYPE(ModuleInfo)
