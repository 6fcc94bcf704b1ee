#pragma once

#include "modulescan/vehiclescanrecord.h"

#include <QList>
#include <QString>

#include <optional>

// The saved module scans of one JSON file, one record per vehicle, newest first. Loaded and
// written whole; a short-lived object on the caller's thread, with no lock and no cache.
class ScannedVehicleStore
{
public:
    explicit ScannedVehicleStore(const QString& path);

    // "data/scanned_vehicles.json" under the current directory, absolute.
    static QString defaultPath();

    // A missing file is an empty store (true); an unreadable or broken one gives false and
    // lastError, and leaves the store empty.
    bool load();
    // Writes the held records through a save file, creating the folder. When the last load
    // failed on an existing file, that file is first kept aside whole as
    // "<name>.unreadable-<yyyyMMdd_HHmmss>", so its scans are never overwritten unread; if it
    // cannot be moved, nothing is written.
    bool save();

    const QList<VehicleScanRecord>& records() const { return m_records; }
    QString lastError() const { return m_lastError; }
    QString path() const { return m_path; }

    // The first record whose VIN key equals the trimmed VIN, ignoring case; "unknown" finds the
    // record saved without a VIN, a blank VIN finds nothing.
    std::optional<VehicleScanRecord> findByVin(const QString& vin) const;
    // Removes the first record of that VIN; false when none is held.
    bool remove(const QString& vin);
    // Puts the record in front, in place of the first one of the same vehicle.
    void upsert(const VehicleScanRecord& record);

private:
    qsizetype indexOf(const QString& vin) const;
    bool keepUnreadableFile();

    QString m_path;
    QList<VehicleScanRecord> m_records;
    QString m_lastError;
    bool m_unreadableFile = false; // the last load failed on a file that exists
};
