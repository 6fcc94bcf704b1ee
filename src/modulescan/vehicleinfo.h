#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

enum class VehicleFamily { Unknown = 0, Legacy = 1, Kwp = 2, Uds = 3 };

VehicleFamily vehicleFamilyFromName(const QString& name);

// The identity of a scanned vehicle. Copied by value.
struct VehicleInfo
{
    QString vin;
    QString vinSource;
    QString typeKey;
    QString gm;
    QString series;
    QString salesName;
    QString modelLine;
    QString engine;
    QString drive;
    QString gearbox;
    QString displacement;
    QString body;
    QString power;
    QString steering;
    QString doors;
    QString market;
    QString productionDate;
    QString paintCode;
    QString upholsteryCode;
    QStringList options;
    QString iLevelFactory;
    QString iLevelCurrent;
    QString engineEcu;
    VehicleFamily family = VehicleFamily::Unknown;
    QStringList notes;

    // "series salesName - VIN", the VIN alone, or "Unknown vehicle".
    QString displayName() const;
    // The trimmed VIN upper-cased; "unknown" without one.
    QString vinKey() const;

    static VehicleInfo fromJson(const QJsonObject& object);
};

Q_DECLARE_METATYPE(VehicleInfo)
