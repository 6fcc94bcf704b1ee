/*
 * Keeps secrets as plain values of one settings group, with the secret's whole name, slash
 * included, as the key. write() restricts the file's permissions both before and after storing the
 * value, while read() and remove() go straight to the settings. An empty value counts as absent.
 */
#include "platform/inicredentialbackend.h"

#include "shell/appsettings.h"

#include <QFile>

IniCredentialBackend::IniCredentialBackend(AppSettings& settings)
    : m_settings(settings)
{
}

bool IniCredentialBackend::probe(QString*)
{
    // Always ready; a file that cannot be created or restricted shows up as an error of write().
    return true;
}

CredentialBackend::Lookup IniCredentialBackend::read(const QString& name)
{
    const QString value = m_settings.value(QString::fromLatin1(kGroup), name).toString();
    if (value.isEmpty())
        return Lookup{ Status::NotFound, {}, {} };
    return Lookup{ Status::Found, value, {} };
}

bool IniCredentialBackend::write(const QString& name, const QString& value, QString* error)
{
    // Before the value goes in: the settings writer replaces the file but keeps its permissions.
    if (!restrictToOwner(error))
        return false;
    if (!m_settings.setValue(QString::fromLatin1(kGroup), name, value, error))
        return false;
    // False at this point means that the value is stored but the permissions could not be set
    // again.
    return restrictToOwner(error);
}

bool IniCredentialBackend::remove(const QString& name, QString* error)
{
    if (!m_settings.contains(QString::fromLatin1(kGroup), name))
        return true;
    return m_settings.remove(QString::fromLatin1(kGroup), name, error);
}

QString IniCredentialBackend::description() const
{
    return QStringLiteral("%1 [%2]").arg(m_settings.filePath(), QString::fromLatin1(kGroup));
}

bool IniCredentialBackend::restrictToOwner(QString* error)
{
    QFile file(m_settings.filePath());
    // A missing file is created empty, so that there is something to restrict before the first
    // secret goes in. An existing one must not be opened here, since WriteOnly would truncate it.
    if (!file.exists() && !file.open(QIODevice::WriteOnly)) {
        if (error)
            *error
                = QStringLiteral("cannot create %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    file.close();
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error) {
            *error = QStringLiteral("cannot make %1 readable by its owner only: %2")
                         .arg(file.fileName(), file.errorString());
        }
        return false;
    }
    return true;
}
