#pragma once

#include "modulescan/moduleinfo.h"
#include "modulescan/vehicleinfo.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

// One saved module scan of a vehicle. Copied by value.
struct VehicleScanRecord
{
    VehicleInfo vehicle;
    QList<ModuleInfo> modules;
    QDateTime scannedAt; // local time the scan started
    QString mode; // "quick" or "full"
    qint64 durationMs = 0;

    int presentCount() const;

    // The record object of the store file; "id" is written from the VIN key and never read.
    QJsonObject toJson() const;
    static VehicleScanRecord fromJson(const QJsonObject& object);

    bool operator==(const VehicleScanRecord&) const = default;
};

Q_DECLARE_METATYPE(VehicleScanRecord)
