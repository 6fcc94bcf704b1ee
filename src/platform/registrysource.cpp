#include "platform/registrysource.h"

#ifdef Q_OS_WIN
#include <QSettings>
#endif

RegistrySource::~RegistrySource() = default;

QString RegistrySource::value(const QString& keyPath, const QString& valueName) const
{
#ifdef Q_OS_WIN
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE/") + keyPath, QSettings::NativeFormat);
    return key.value(valueName).toString();
#else
    // QSettings' native format on other systems is a config file, not the Windows registry.
    Q_UNUSED(keyPath);
    Q_UNUSED(valueName);
    return {};
#endif
}

const RegistrySource& RegistrySource::system()
{
    static const RegistrySource s_system;
    return s_system;
}
