#include "modulescan/scannedvehiclestore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

ScannedVehicleStore::ScannedVehicleStore(const QString& path)
    : m_path(path)
{
}

QString ScannedVehicleStore::defaultPath()
{
    return QDir::current().absoluteFilePath(QStringLiteral("data/scanned_vehicles.json"));
}

bool ScannedVehicleStore::load()
{
    m_records.clear();
    m_lastError.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = file.errorString();
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        m_lastError = error.errorString();
        return false;
    }
    const QJsonArray vehicles = document.object().value(QLatin1String("vehicles")).toArray();
    for (const QJsonValue& value : vehicles)
        m_records.append(VehicleScanRecord::fromJson(value.toObject()));
    return true;
}

std::optional<VehicleScanRecord> ScannedVehicleStore::findByVin(const QString& vin) const
{
    const QString key = vin.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    for (const VehicleScanRecord& record : m_records) {
        if (record.vehicle.vinKey().compare(key, Qt::CaseInsensitive) == 0)
            return record;
    }
    return std::nullopt;
}
