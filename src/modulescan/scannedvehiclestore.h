#pragma once

#include "modulescan/vehiclescanrecord.h"

#include <QList>
#include <QString>

#include <optional>

// The saved module scans of one JSON file, loaded whole. A short-lived object on the caller's
// thread; no lock and no cache between uses.
class ScannedVehicleStore
{
public:
    explicit ScannedVehicleStore(const QString& path);

    // "data/scanned_vehicles.json" under the current directory, absolute.
    static QString defaultPath();

    // A missing file is an empty store (true); an unreadable or broken one gives false and
    // lastError, and leaves the store empty.
    bool load();

    const QList<VehicleScanRecord>& records() const { return m_records; }
    QString lastError() const { return m_lastError; }
    QString path() const { return m_path; }

    // The first record whose VIN key equals the trimmed VIN, ignoring case.
    std::optional<VehicleScanRecord> findByVin(const QString& vin) const;

private:
    QString m_path;
    QList<VehicleScanRecord> m_records;
    QString m_lastError;
};
