#pragma once

#include "platform/credentialbackend.h"

#include <QMutex>
#include <QString>

#include <log4cplus/logger.h>

#include <memory>

class AppSettings;

// The program's one store of secrets: the MCP bearer token, the AI providers' keys, the relay
// token, the upload keys and the phone pairing secret. The first call probes the keychain; when
// it does not answer, the secrets go to the fallback (kovra.ini, owner-only) and one WARN says
// so. Values and their texts never reach a log line or an error text. Any thread; calls are made
// one at a time and may block while the keychain answers.
//
// A secret's name is the kovra.ini place where it was kept before this store existed, group and
// key joined by a slash ("mcp/bearerToken"). A value still found there stays readable and is
// moved into the keychain at its first read; every write and remove clears that place.
class CredentialStore
{
public:
    struct Lookup
    {
        QString value; // empty when absent or on failure
        QString error; // set on failure only

        bool failed() const { return !error.isEmpty(); }
    };

    // The process-wide store (the system keychain with the kovra.ini fallback), unless a test
    // has injected one.
    static CredentialStore* instance();
    // Tests: the store that instance() returns until the next call; null restores the default.
    // Not owned.
    static void setInstance(CredentialStore* store);
    // A store that keeps everything in memory and reads no legacy places.
    static std::unique_ptr<CredentialStore> inMemory();

    // legacySettings may be null: then no legacy place is read.
    CredentialStore(std::unique_ptr<CredentialBackend> keychain,
                    std::unique_ptr<CredentialBackend> fallback, AppSettings* legacySettings);
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    Lookup read(const QString& name);
    // An empty value removes the secret.
    bool write(const QString& name, const QString& value, QString* error = nullptr);
    bool remove(const QString& name, QString* error = nullptr);

    // False while the secrets are kept in the fallback; statusText() then says where, for the
    // settings page. Both probe the keychain when nothing has yet.
    bool isKeychain();
    QString statusText();
    // Ends the backends' own threads; later calls fail. The process-wide store does this when
    // the application object goes.
    void shutdown();

private:
    // Call with m_mutex held.
    CredentialBackend* active();
    Lookup readLegacy(const QString& name);
    bool clearLegacy(const QString& name, QString* error);

    QMutex m_mutex;
    std::unique_ptr<CredentialBackend> m_keychain;
    std::unique_ptr<CredentialBackend> m_fallback;
    AppSettings* m_legacySettings;
    CredentialBackend* m_active = nullptr;
    QString m_keychainError;
    log4cplus::Logger m_logger;
};
