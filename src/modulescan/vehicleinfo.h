#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

enum class VehicleFamily { Unknown = 0, Legacy = 1, Kwp = 2, Uds = 3 };

// "unknown", "legacy", "kwp", "uds": the JSON form. A value outside 1 to 3 reads as Unknown.
QString vehicleFamilyName(VehicleFamily family);
// The display form, such as "KWP2000 (D-CAN)".
QString vehicleFamilyText(VehicleFamily family);
// The name trimmed and lower-cased; anything but the three known names is Unknown.
VehicleFamily vehicleFamilyFromName(const QString& name);

// Seventeen characters of A-Z and 0-9 without I, O and Q, after trimming and upper-casing.
bool isValidVin(const QString& vin);
// Characters 4 to 7 of a valid VIN, upper-cased; empty for anything else.
QString typeKeyFromVin(const QString& vin);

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

    // Empty texts and lists are left out; "family" is always written.
    QJsonObject toJson() const;
    static VehicleInfo fromJson(const QJsonObject& object);

    bool operator==(const VehicleInfo&) const = default;
};

Q_DECLARE_METATYPE(VehicleInfo)
