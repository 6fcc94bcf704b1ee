#pragma once

#include "platform/credentialbackend.h"

#include <QHash>

// Keeps secrets in memory only, for tests and for a store that must never touch the disk.
// Used under the credential store's lock.
class MemoryCredentialBackend : public CredentialBackend
{
public:
    bool probe(QString* error) override;
    Lookup read(const QString& name) override;
    bool write(const QString& name, const QString& value, QString* error) override;
    bool remove(const QString& name, QString* error) override;
    QString description() const override;

    const QHash<QString, QString>& values() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};
