#include "shell/appsettings.h"

#include "platform/wholefile.h"
#include "shell/settingsstatus.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryFile>

namespace {

constexpr char kIncompleteWrite[] = "IncompleteWrite";

QString fullKey(const QString& group, const QString& key)
{
    return group + QLatin1Char('/') + key;
}

bool readFile(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

// Qt's INI writer ends every line with a line break and gives each key one "key=value" line
// (section names in brackets, keys escaped), so a file cut short lacks a key or its last break.
bool isWholeIni(const QByteArray& bytes, qsizetype keyCount)
{
    if (keyCount == 0)
        return true;
    if (!bytes.endsWith('\n'))
        return false;
    qsizetype keys = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith('['))
            ++keys;
    }
    return keys == keyCount;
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
    const QString k = fullKey(group, key);
    return write(
        k, [&](QSettings& settings) { settings.setValue(k, value); }, error);
}

bool AppSettings::write(const QString& key, const std::function<void(QSettings&)>& change,
                        QString* error)
{
    // Qt 6.4's QSettings commits a file that a full disk cut short and reports no error, which
    // loses every key after the cut. The change is tried on a copy first, so kovra.ini is only
    // rewritten when the copy came out whole, and the file is checked again afterwards.
    QByteArray before;
    const bool existed = QFile::exists(m_filePath);
    if (existed && !readFile(m_filePath, &before))
        return fail(key, "AccessError", error);
    const char* trial = tryOnCopy(before, change);
    if (trial)
        return fail(key, trial, error);

    QSettings settings(m_filePath, QSettings::IniFormat);
    change(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return fail(key, settingsStatusName(settings.status()), error);
    // With nothing to keep, QSettings makes no file.
    if (!existed && settings.allKeys().isEmpty() && !QFile::exists(m_filePath))
        return true;
    QByteArray written;
    if (readFile(m_filePath, &written) && isWholeIni(written, settings.allKeys().size()))
        return true;
    if (existed)
        WholeFile::write(m_filePath, before);
    else
        QFile::remove(m_filePath);
    return fail(key, kIncompleteWrite, error);
}

const char* AppSettings::tryOnCopy(const QByteArray& before,
                                   const std::function<void(QSettings&)>& change) const
{
    // QSettings makes a missing folder; the copy goes beside the file, so it does the same.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QTemporaryFile copy(m_filePath + QStringLiteral(".XXXXXX"));
    if (!copy.open() || copy.write(before) != before.size() || !copy.flush())
        return "AccessError";
    copy.close();
    // A fresh name each time: QSettings would read a name it knows from its cache.
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    change(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return settingsStatusName(settings.status());
    QByteArray written;
    if (!readFile(copy.fileName(), &written) || !isWholeIni(written, settings.allKeys().size()))
        return kIncompleteWrite;
    return nullptr;
}

bool AppSettings::fail(const QString& key, const char* reason, QString* error) const
{
    qWarning() << "AppSettings: write FAILED for" << key << "to" << m_filePath
               << "status=" << reason;
    if (error)
        *error = QStringLiteral("writing %1 to %2 failed (%3)")
                     .arg(key, m_filePath, QString::fromLatin1(reason));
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
    const QString k = fullKey(group, key);
    return write(
        k, [&](QSettings& settings) { settings.remove(k); }, error);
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
