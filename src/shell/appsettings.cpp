#include "shell/appsettings.h"

#include "shell/settingsstatus.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutexLocker>
#include <QSettings>

namespace {

QString fullKey(const QString& group, const QString& key)
{
    return group + QLatin1Char('/') + key;
}

} // namespace

namespace {
void syncAtAppShutdown()
{
    AppSettings::instance()->sync();
}
} // namespace

AppSettings* AppSettings::instance()
{
    static AppSettings* const s_settings = [] {
        auto* settings
            = new AppSettings(QDir::current().absoluteFilePath(QStringLiteral("kovra.ini")));
        // The last sync runs while the application still exists: QSettings' own process-wide
        // state may already be gone during static destruction. Registering works before the
        // application object is made, too; the routine then runs when it is destroyed.
        qAddPostRoutine(syncAtAppShutdown);
        return settings;
    }();
    return s_settings;
}

AppSettings::AppSettings(const QString& filePath)
    : m_filePath(filePath)
{
}

AppSettings::~AppSettings() = default;

QVariant AppSettings::value(const QString& group, const QString& key,
                            const QVariant& defaultValue) const
{
    QMutexLocker lock(&m_mutex);
    QSettings settings(m_filePath, QSettings::IniFormat);
    return settings.value(fullKey(group, key), defaultValue);
}

bool AppSettings::setValue(const QString& group, const QString& key, const QVariant& value,
                           QString* error)
{
    QMutexLocker lock(&m_mutex);
    QSettings settings(m_filePath, QSettings::IniFormat);
    const QString k = fullKey(group, key);
    settings.setValue(k, value);
    settings.sync();
    return checkWritten(settings, k, error);
}

bool AppSettings::checkWritten(const QSettings& settings, const QString& key, QString* error) const
{
    if (settings.status() == QSettings::NoError)
        return true;
    qWarning() << "AppSettings: write FAILED for" << key << "to" << m_filePath
               << "status=" << settingsStatusName(settings.status());
    if (error) {
        *error
            = QStringLiteral("writing %1 to %2 failed (%3)")
                  .arg(key, m_filePath, QString::fromLatin1(settingsStatusName(settings.status())));
    }
    return false;
}

bool AppSettings::contains(const QString& group, const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    QSettings settings(m_filePath, QSettings::IniFormat);
    return settings.contains(fullKey(group, key));
}

bool AppSettings::remove(const QString& group, const QString& key, QString* error)
{
    QMutexLocker lock(&m_mutex);
    QSettings settings(m_filePath, QSettings::IniFormat);
    const QString k = fullKey(group, key);
    settings.remove(k);
    settings.sync();
    return checkWritten(settings, k, error);
}

void AppSettings::sync()
{
    QMutexLocker lock(&m_mutex);
    QSettings settings(m_filePath, QSettings::IniFormat);
    settings.sync();
}

QString AppSettings::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_filePath;
}
