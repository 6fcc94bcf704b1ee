/*
 * Checks how secrets are kept when a keychain answers and when none does. The tests build a
 * CredentialStore from a keychain backend and an ini backend over one temporary settings file, or
 * take the in-memory store. They write and read through the store, then look behind it at the fake
 * keychain's values, the raw settings, the file's permissions and the captured log. Secrets go by
 * slash-separated names, and several tests also check that the value itself stays out of log and
 * error texts.
 */
#include "platform/credentialstore.h"
#include "platform/inicredentialbackend.h"
#include "platform/keychaincredentialbackend.h"
#include "platform/memorycredentialbackend.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kValue = QStringLiteral("s3cr3t-value-4711");

// A keychain stand-in: answers the probe or not, as told, and keeps what it is given.
class FakeKeychain : public MemoryCredentialBackend
{
public:
    explicit FakeKeychain(bool answers)
        : m_answers(answers)
    {
    }
    // The reason is written only on refusal and only if the caller passed a pointer. The fallback
    // test looks for this same text in the logged warning.
    bool probe(QString* error) override
    {
        if (!m_answers && error)
            *error = QStringLiteral("no secret service on the session bus");
        return m_answers;
    }
    QString description() const override { return QStringLiteral("the fake keychain"); }

private:
    bool m_answers;
};

// Mask for the rights of anyone but the owner. Tests AND it with a file's permissions and expect
// an empty set, so a single leftover group or other bit fails them.
constexpr QFileDevice::Permissions kGroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
    | QFileDevice::ExeOther;

} // namespace

class TestCredentialStore : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void memoryStoreKeepsAndRemoves();
    void fallbackLeavesOwnerOnlyFileAndWarnsOnce();
    void legacyValueMovesIntoKeychain();
    void legacyValueStaysReadableWithoutKeychain();
    void failuresNameTheSecretButNotItsValue();
    void keychainWithoutSecretServiceFallsBack();
    void injectedStoreIsTheInstance();

private:
    // The optional out parameter receives a borrowed pointer to the fake. The returned store owns
    // the object, so the pointer must not be used after the store is gone.
    std::unique_ptr<CredentialStore> storeWithFallback(bool keychainAnswers,
                                                       FakeKeychain** keychain = nullptr);

    // Members are destroyed in reverse order, so at the end the settings go before the folder that
    // holds their file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppSettings> m_settings;
};

// Qt Test runs this before each test function, so no test sees settings or secrets left by the one
// before it.
void TestCredentialStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = std::make_unique<AppSettings>(m_dir->filePath(QStringLiteral("kovra.ini")));
}

std::unique_ptr<CredentialStore> TestCredentialStore::storeWithFallback(bool keychainAnswers,
                                                                        FakeKeychain** keychain)
{
    // The raw pointer has to be taken before the move below, which leaves this unique_ptr null.
    auto fake = std::make_unique<FakeKeychain>(keychainAnswers);
    if (keychain)
        *keychain = fake.get();
    return std::make_unique<CredentialStore>(
        std::move(fake), std::make_unique<IniCredentialBackend>(*m_settings), m_settings.get());
}

void TestCredentialStore::memoryStoreKeepsAndRemoves()
{
    const std::unique_ptr<CredentialStore> store = CredentialStore::inMemory();
    QVERIFY(store->isKeychain());
    QVERIFY(store->read("ai/claudeKey").value.isEmpty());
    // A name that was never stored reads as empty without counting as a failure, so callers can
    // tell absence from an error.
    QVERIFY(!store->read("ai/claudeKey").failed());
    QVERIFY(store->write("ai/claudeKey", kValue));
    QCOMPARE(store->read("ai/claudeKey").value, kValue);
    QVERIFY(store->write("ai/claudeKey", QString())); // empty removes
    QVERIFY(store->read("ai/claudeKey").value.isEmpty());
    QVERIFY(store->write("ai/claudeKey", kValue));
    QVERIFY(store->remove("ai/claudeKey"));
    // Removing a name that is already gone still reports success.
    QVERIFY(store->remove("ai/claudeKey"));
    QVERIFY(store->read("ai/claudeKey").value.isEmpty());
}

void TestCredentialStore::fallbackLeavesOwnerOnlyFileAndWarnsOnce()
{
    // An unrelated setting goes in first. It gives the permission change below a file to work on,
    // and its value 9 must survive the secrets being written beside it.
    m_settings->setValue("ui", "fontSize", 9);
    const QString path = m_settings->filePath();
    // Opened to other users on purpose. Otherwise a strict umask could satisfy the permission
    // check below without the store having narrowed anything.
    QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther));

    // Created before the store, so that a warning given as early as construction is counted too.
    testsupport::LogCollector log(QStringLiteral("credentials"));
    const std::unique_ptr<CredentialStore> store = storeWithFallback(false);
    QVERIFY(store->write("services/websocket/pairingSecret", kValue));
    // A second write under another name gives the store another occasion to warn; the count below
    // must still be 1.
    QVERIFY(store->write("mcp/bearerToken", kValue + "2"));
    QCOMPARE(store->read("services/websocket/pairingSecret").value, kValue);
    QVERIFY(!store->isKeychain());
    QVERIFY(store->statusText().contains(path));

    QCOMPARE(
        log.count(QStringLiteral("no keychain answered (no secret service on the session bus)"),
                  log4cplus::WARN_LOG_LEVEL),
        1);
    // This covers the second secret as well, since kValue with "2" appended contains kValue.
    QVERIFY(!log.contains(kValue));
    QCOMPARE(QFileInfo(path).permissions() & kGroupOrOther, QFileDevice::Permissions());
    QVERIFY(QFileInfo(path).permissions() & QFileDevice::ReadOwner);
    // In the fallback the full slash-separated name is the key inside the "credentials" section,
    // unlike the older layout, where "mcp/bearerToken" was section "mcp" with key "bearerToken".
    QCOMPARE(m_settings->value("credentials", "services/websocket/pairingSecret").toString(),
             kValue);
    QCOMPARE(m_settings->value("ui", "fontSize").toInt(), 9);
}

void TestCredentialStore::legacyValueMovesIntoKeychain()
{
    m_settings->setValue("mcp", "bearerToken", kValue);
    FakeKeychain* keychain = nullptr;
    testsupport::LogCollector log(QStringLiteral("credentials"));
    const std::unique_ptr<CredentialStore> store = storeWithFallback(true, &keychain);

    // By the time this read returns, the value must sit in the keychain and be gone from its old
    // section.
    QCOMPARE(store->read("mcp/bearerToken").value, kValue);
    QCOMPARE(keychain->values().value("mcp/bearerToken"), kValue);
    QVERIFY(!m_settings->contains("mcp", "bearerToken"));
    QVERIFY(log.contains(
        QStringLiteral("moved mcp/bearerToken from kovra.ini into the fake keychain")));
    QVERIFY(!log.contains(kValue));
    // The ini copy no longer exists, so this second read has to be answered by the keychain.
    QCOMPARE(store->read("mcp/bearerToken").value, kValue);
}

void TestCredentialStore::legacyValueStaysReadableWithoutKeychain()
{
    m_settings->setValue("mcp", "bearerToken", kValue);
    const std::unique_ptr<CredentialStore> store = storeWithFallback(false);
    QCOMPARE(store->read("mcp/bearerToken").value, kValue);
    // Without a keychain, reading leaves the old entry where it was; a write is what retires it.
    QCOMPARE(m_settings->value("mcp", "bearerToken").toString(), kValue);

    // A new value supersedes the old place, so no stale copy stays behind.
    QVERIFY(store->write("mcp/bearerToken", "renewed-token"));
    QVERIFY(!m_settings->contains("mcp", "bearerToken"));
    QCOMPARE(store->read("mcp/bearerToken").value, QStringLiteral("renewed-token"));
}

void TestCredentialStore::failuresNameTheSecretButNotItsValue()
{
    // The parent folders do not exist, which makes the write to this file fail.
    AppSettings unwritable(m_dir->filePath(QStringLiteral("missing/folder/kovra.ini")));
    CredentialStore store(std::make_unique<FakeKeychain>(false),
                          std::make_unique<IniCredentialBackend>(unwritable), &unwritable);
    QString error;
    QVERIFY(!store.write("mcp/bearerToken", kValue, &error));
    QVERIFY2(error.contains(QStringLiteral("kovra.ini")), qPrintable(error));
    QVERIFY(!error.contains(kValue));
    // The failed write must not leave the value readable, for instance from settings held in
    // memory.
    QVERIFY(store.read("mcp/bearerToken").value.isEmpty());
}

void TestCredentialStore::keychainWithoutSecretServiceFallsBack()
{
    // A session bus that does not exist: the keychain library finds no service to talk to.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir->filePath("no-bus").toUtf8());
    testsupport::LogCollector log(QStringLiteral("credentials"));
    CredentialStore store(std::make_unique<KeychainCredentialBackend>(2000, 2000),
                          std::make_unique<IniCredentialBackend>(*m_settings), m_settings.get());
    QString error;
    QVERIFY2(store.write("services/websocket/pairingSecret", kValue, &error), qPrintable(error));
    QVERIFY(!store.isKeychain());
    QVERIFY2(store.statusText().contains(m_settings->filePath()), qPrintable(store.statusText()));
    QCOMPARE(store.read("services/websocket/pairingSecret").value, kValue);
    // Just the fixed start of the message is matched, because the reason that follows comes from
    // the real backend.
    QCOMPARE(log.count(QStringLiteral("no keychain answered"), log4cplus::WARN_LOG_LEVEL), 1);
    QCOMPARE(QFileInfo(m_settings->filePath()).permissions() & kGroupOrOther,
             QFileDevice::Permissions());
}

void TestCredentialStore::injectedStoreIsTheInstance()
{
    const std::unique_ptr<CredentialStore> store = CredentialStore::inMemory();
    CredentialStore::setInstance(store.get());
    QCOMPARE(CredentialStore::instance(), store.get());
    // The instance is a plain pointer to a store this function owns, so it is cleared before the
    // store is destroyed on return.
    CredentialStore::setInstance(nullptr);
}

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"
