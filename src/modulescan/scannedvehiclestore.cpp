/*
 * Keeps saved vehicle scans in memory and exchanges them with one JSON file as a whole. A caller
 * loads, changes the list through upsert or remove, and then saves; the changes reach the disk
 * only with save. A failed load leaves a flag that makes the next save move the old file aside
 * before writing. Lookups share indexOf, so they agree on what counts as the same vehicle.
 */
#include "modulescan/scannedvehiclestore.h"

#include "platform/wholefile.h"

#include "diagnostics/logformat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

const log4cplus::Logger& logger()
{
    static const log4cplus::Logger s_logger = log4cplus::Logger::getInstance("modulescan");
    return s_logger;
}

} // namespace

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
    m_unreadableFile = false;
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = file.errorString();
        // Set only when a regular file is there, since only then are there contents for save to
        // keep.
        m_unreadableFile = QFileInfo(m_path).isFile();
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        m_lastError = error.errorString();
        m_unreadableFile = true;
        return false;
    }
    // A missing or mistyped "vehicles" member gives an empty array, so such a file loads as an
    // empty store without an error.
    const QJsonArray vehicles = document.object().value(QLatin1String("vehicles")).toArray();
    for (const QJsonValue& value : vehicles)
        m_records.append(VehicleScanRecord::fromJson(value.toObject()));
    return true;
}

bool ScannedVehicleStore::keepUnreadableFile()
{
    const QFileInfo info(m_path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // The suffix starts at 2 and rises until a name is free: "-2", then "-3".
    QString kept = info.absoluteFilePath() + QLatin1String(".unreadable-") + stamp;
    // Two failed loads in one second would otherwise meet on one name.
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = info.absoluteFilePath() + QLatin1String(".unreadable-") + stamp + QLatin1Char('-')
            + QString::number(n);
    QFile file(m_path);
    if (!file.rename(kept)) {
        m_lastError = QStringLiteral("Cannot keep the unreadable %1 aside as %2: %3")
                          .arg(m_path, kept, file.errorString());
        KLOG_WARN(logger(), "%S", m_lastError);
        return false;
    }
    KLOG_WARN(logger(), "Saved scans: the unreadable %S is kept as %S before it is rewritten",
              m_path, kept);
    return true;
}

bool ScannedVehicleStore::save()
{
    m_lastError.clear();
    // Checked again because the file may have gone since the load, and then there is nothing to
    // move.
    if (m_unreadableFile && QFileInfo(m_path).isFile()) {
        if (!keepUnreadableFile())
            return false;
    }
    // Reached only once the old file is out of the way. After a failed move the flag stays set, so
    // the next save tries again rather than overwriting the file.
    m_unreadableFile = false;

    QJsonArray vehicles;
    for (const VehicleScanRecord& record : m_records)
        vehicles.append(record.toJson());
    const QJsonObject root{ { QLatin1String("version"), 1 },
                            { QLatin1String("vehicles"), vehicles } };
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);

    // A failure here shows as a failed write below.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    return WholeFile::write(m_path, bytes, &m_lastError);
}

qsizetype ScannedVehicleStore::indexOf(const QString& vin) const
{
    const QString key = vin.trimmed();
    // A blank VIN must not match a record, so it is refused before the comparison.
    if (key.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        if (m_records.at(i).vehicle.vinKey().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<VehicleScanRecord> ScannedVehicleStore::findByVin(const QString& vin) const
{
    const qsizetype index = indexOf(vin);
    if (index < 0)
        return std::nullopt;
    return m_records.at(index);
}

bool ScannedVehicleStore::remove(const QString& vin)
{
    const qsizetype index = indexOf(vin);
    if (index < 0)
        return false;
    m_records.removeAt(index);
    return true;
}

void ScannedVehicleStore::upsert(const VehicleScanRecord& record)
{
    // The old record is removed before the new one goes in front, which keeps one entry per
    // vehicle and the newest first. The argument must not refer to an element of records(),
    // because the removal would invalidate it before it is copied.
    if (const qsizetype index = indexOf(record.vehicle.vinKey()); index >= 0)
        m_records.removeAt(index);
    m_records.prepend(record);
}
