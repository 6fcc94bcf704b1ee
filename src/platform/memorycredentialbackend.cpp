/*
 * Serves credentials from a hash that dies with the object; nothing here can fail, so the error
 * arguments stay untouched and an unknown name reads as NotFound.
 */
#include "platform/memorycredentialbackend.h"

bool MemoryCredentialBackend::probe(QString*)
{
    return true;
}

CredentialBackend::Lookup MemoryCredentialBackend::read(const QString& name)
{
    const auto it = m_values.constFind(name);
    if (it == m_values.constEnd())
        return Lookup{ Status::NotFound, {}, {} };
    return Lookup{ Status::Found, it.value(), {} };
}

bool MemoryCredentialBackend::write(const QString& name, const QString& value, QString*)
{
    m_values.insert(name, value);
    return true;
}

bool MemoryCredentialBackend::remove(const QString& name, QString*)
{
    // Removing a name that was not stored also counts as success.
    m_values.remove(name);
    return true;
}

QString MemoryCredentialBackend::description() const
{
    return QStringLiteral("memory (not kept after exit)");
}
