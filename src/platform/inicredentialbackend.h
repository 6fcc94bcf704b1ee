#pragma once

#include "platform/credentialbackend.h"

class AppSettings;

// Keeps secrets in kovra.ini, group "credentials", for machines without a keychain. The file is
// made readable and writable by its owner only before a secret goes into it. Used under the
// credential store's lock.
class IniCredentialBackend : public CredentialBackend
{
public:
    static constexpr char kGroup[] = "credentials";

    explicit IniCredentialBackend(AppSettings& settings);

    bool probe(QString* error) override;
    Lookup read(const QString& name) override;
    bool write(const QString& name, const QString& value, QString* error) override;
    bool remove(const QString& name, QString* error) override;
    QString description() const override;

private:
    bool restrictToOwner(QString* error);

    AppSettings& m_settings;
};
