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

    static ModuleInfo fromJson(const QJsonObject& object);
};

Q_DECLARE_METATYPE(ModuleInfo)
