/*
 * Sends every secret to a single backend, picked by the first call that needs one and kept from
 * then on: the keychain if its probe succeeds, otherwise the fallback. read, write and remove hold
 * m_mutex, get the backend from active() and then deal with the older settings place of the same
 * name. A read that misses in the backend looks there and, when the keychain is active, moves what
 * it finds. Writes and removes clear that place last, and leave it alone when the backend has
 * failed.
 */
#include "platform/credentialstore.h"

#include "diagnostics/logformat.h"
#include "platform/inicredentialbackend.h"
#include "platform/keychaincredentialbackend.h"
#include "platform/memorycredentialbackend.h"
#include "shell/appsettings.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <atomic>

namespace {

constexpr char kLoggerName[] = "credentials";

// The release store and acquire load pair up, so a thread that gets an injected store here also
// sees it fully constructed.
std::atomic<CredentialStore*> s_injected{ nullptr };

struct LegacyPlace
{
    QString group;
    QString key;

    bool isValid() const { return !group.isEmpty() && !key.isEmpty(); }
};

// Splits at the first slash: "mcp/bearerToken" gives group "mcp" and key "bearerToken", while
// "a/b/c" gives "a" and "b/c". A name with no slash, or with nothing before or after it, gives an
// invalid place, which readLegacy() and clearLegacy() take as nothing kept there.
LegacyPlace legacyPlace(const QString& name)
{
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return {};
    return LegacyPlace{ name.left(slash), name.mid(slash + 1) };
}

} // namespace

CredentialStore* CredentialStore::instance()
{
    if (CredentialStore* injected = s_injected.load(std::memory_order_acquire))
        return injected;
    // The language runs this initialiser once even when threads race for it. Only the pointer is
    // static, so no destructor runs at exit and late callers still find the object.
    static CredentialStore* const s_store = new CredentialStore(
        std::make_unique<KeychainCredentialBackend>(),
        std::make_unique<IniCredentialBackend>(*AppSettings::instance()), AppSettings::instance());
    return s_store;
}

void CredentialStore::setInstance(CredentialStore* store)
{
    s_injected.store(store, std::memory_order_release);
}

std::unique_ptr<CredentialStore> CredentialStore::inMemory()
{
    // The memory backend takes the keychain's role, so isKeychain() is true for this store once
    // its probe succeeds.
    return std::make_unique<CredentialStore>(std::make_unique<MemoryCredentialBackend>(), nullptr,
                                             nullptr);
}

CredentialStore::CredentialStore(std::unique_ptr<CredentialBackend> keychain,
                                 std::unique_ptr<CredentialBackend> fallback,
                                 AppSettings* legacySettings)
    : m_keychain(std::move(keychain))
    , m_fallback(std::move(fallback))
    , m_legacySettings(legacySettings)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

CredentialStore::~CredentialStore() = default;

CredentialBackend* CredentialStore::active()
{
    // Either member marks the probe as done. The error text is needed for the case without any
    // backend, where m_active stays null: without it each call would probe again and could wait
    // for the timeout each time.
    if (m_active || !m_keychainError.isEmpty())
        return m_active;
    if (m_keychain) {
        QString error;
        if (m_keychain->probe(&error)) {
            m_active = m_keychain.get();
            KLOG_INFO(m_logger, "secrets are kept in %S", m_active->description());
            return m_active;
        }
        // Must not stay empty, or the test at the top would take the probe as still to be done
        // when there is no fallback.
        m_keychainError = error.isEmpty() ? QStringLiteral("unknown reason") : error;
        m_keychain->shutdown();
    } else {
        m_keychainError = QStringLiteral("none configured");
    }
    m_active = m_fallback.get();
    if (m_active) {
        KLOG_WARN(m_logger,
                  "no keychain answered (%S); secrets are kept in %S, readable by this user only",
                  m_keychainError, m_active->description());
    } else {
        KLOG_ERROR(m_logger, "no keychain answered (%S) and no fallback: secrets cannot be kept",
                   m_keychainError);
    }
    return m_active;
}

CredentialStore::Lookup CredentialStore::read(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    CredentialBackend* backend = active();
    if (!backend)
        return Lookup{ {}, QStringLiteral("no place to keep secrets: %1").arg(m_keychainError) };
    const CredentialBackend::Lookup found = backend->read(name);
    if (found.status == CredentialBackend::Status::Found)
        return Lookup{ found.value, {} };
    // A failure is not an absence: going on to the old place could return an outdated value as if
    // it were the current one.
    if (found.status == CredentialBackend::Status::Failed)
        return Lookup{ {}, found.error };

    const Lookup legacy = readLegacy(name);
    // With the fallback active the value is only returned, and stays in its old place until a
    // write or remove clears it.
    if (legacy.value.isEmpty() || backend != m_keychain.get())
        return legacy;
    QString error;
    // The old copy is cleared only after the new one is written, so a failure at either step
    // leaves at least one. If only the clearing fails, later reads find the keychain's copy first.
    // The caller gets the value in any case.
    if (backend->write(name, legacy.value, &error) && clearLegacy(name, &error))
        KLOG_INFO(m_logger, "moved %S from kovra.ini into %S", name, backend->description());
    else
        KLOG_WARN(m_logger, "could not move %S from kovra.ini: %S", name, error);
    return legacy;
}

bool CredentialStore::write(const QString& name, const QString& value, QString* error)
{
    // Has to come before the lock: remove() takes the same non-recursive mutex and would deadlock.
    if (value.isEmpty())
        return remove(name, error);
    QMutexLocker lock(&m_mutex);
    CredentialBackend* backend = active();
    if (!backend) {
        if (error)
            *error = QStringLiteral("no place to keep secrets: %1").arg(m_keychainError);
        return false;
    }
    // False can also mean that the value was stored but its old place could not be cleared.
    return backend->write(name, value, error) && clearLegacy(name, error);
}

bool CredentialStore::remove(const QString& name, QString* error)
{
    QMutexLocker lock(&m_mutex);
    CredentialBackend* backend = active();
    // Without a backend there is still the old place to clear. Both must be emptied, since a value
    // left in the old one would come back at the next read.
    if (backend && !backend->remove(name, error))
        return false;
    return clearLegacy(name, error);
}

bool CredentialStore::isKeychain()
{
    QMutexLocker lock(&m_mutex);
    // active() has to run first because it sets m_active. Its null check also keeps two null
    // pointers from comparing equal and passing for a keychain.
    return active() && m_active == m_keychain.get();
}

QString CredentialStore::statusText()
{
    QMutexLocker lock(&m_mutex);
    CredentialBackend* backend = active();
    if (!backend)
        return QStringLiteral("No keychain answered (%1): secrets cannot be kept.")
            .arg(m_keychainError);
    if (backend == m_keychain.get())
        return QStringLiteral("Secrets are kept in %1.").arg(backend->description());
    return QStringLiteral("No keychain answered (%1): secrets are kept in %2, readable by this "
                          "user only.")
        .arg(m_keychainError, backend->description());
}

CredentialStore::Lookup CredentialStore::readLegacy(const QString& name)
{
    const LegacyPlace place = legacyPlace(name);
    if (!m_legacySettings || !place.isValid())
        return {};
    return Lookup{ m_legacySettings->value(place.group, place.key).toString(), {} };
}

bool CredentialStore::clearLegacy(const QString& name, QString* error)
{
    const LegacyPlace place = legacyPlace(name);
    // Nothing to clear counts as success, so write() and remove() do not fail for names without an
    // old place.
    if (!m_legacySettings || !place.isValid()
        || !m_legacySettings->contains(place.group, place.key))
        return true;
    return m_legacySettings->remove(place.group, place.key, error);
}
