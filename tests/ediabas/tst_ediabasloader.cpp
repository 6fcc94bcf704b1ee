#include "ediabas/ediabasapidetect.h"
#include "ediabas/ediabasloader.h"

#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testsupport::readBytes;
using testsupport::writeBytes;

using VersionInfoFunction = const char* (*)(const char*);

// Brings a path into the form in which the ECU folder functions are expected to return it: no dot
// segments or doubled separators, and backslashes on Windows.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

} // namespace

class TestEdiabasLoader : public QObject
{
    Q_OBJECT
private slots:
    void classifiesByVersionTexts_data();
    void classifiesByVersionTexts();
    void nothingLoadedGivesEmptyInfo();
    void identifiesStandInCopyLoadedFromTempDir();
    void ecuFolderFollowsLoadedEdiabasLib();
    void ecuFolderFollowsLoadedBmwEdiabas();
    void cleanupTestCase();

private:
    QString expectedText(const char* field) const;
    // The stand-in's copy in the temporary folder, loaded once for the process: the tests after
    // the first that needs it find it loaded, and each also runs on its own.
    void loadCopy();

    QTemporaryDir m_dir;
    // Path of the copy in m_dir, empty until loadCopy() has made it.
    QString m_copy;
    std::unique_ptr<QLibrary> m_library;
};

void TestEdiabasLoader::classifiesByVersionTexts_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("copyright");
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("implementation");
    QTest::newRow("author's copyright beats company BMW") << "BMW AG"
                                                          << ""
                                                          << "Copyright (c) holeschak"
                                                          << "" << 2;
    QTest::newRow("description in any case") << "BMW"
                                             << "EDIABASLIB api"
                                             << ""
                                             << "" << 2;
    QTest::newRow("company BMW") << "bmw ag"
                                 << "EDIABAS"
                                 << ""
                                 << "" << 1;
    QTest::newRow("copyright BMW") << ""
                                   << ""
                                   << "(C) BMW AG"
                                   << "" << 1;
    QTest::newRow("copyright Softing") << ""
                                       << ""
                                       << "Softing AG"
                                       << "" << 1;
    QTest::newRow("company Softing alone") << "Softing AG"
                                           << ""
                                           << ""
                                           << "" << 0;
    // These words would fit both implementations, yet the result is 0, because the product name is
    // not consulted.
    QTest::newRow("product takes no part") << ""
                                           << ""
                                           << ""
                                           << "EdiabasLib BMW" << 0;
    QTest::newRow("no version block") << ""
                                      << ""
                                      << ""
                                      << "" << 0;
}

void TestEdiabasLoader::classifiesByVersionTexts()
{
    QFETCH(QString, company);
    QFETCH(QString, description);
    QFETCH(QString, copyright);
    QFETCH(QString, product);
    QFETCH(int, implementation);
    EdiabasLoader::ModuleInfo info;
    info.companyName = company;
    info.fileDescription = description;
    info.legalCopyright = copyright;
    info.productName = product;
    QCOMPARE(EdiabasLoader::classifyImplementation(info), implementation);
}

// With no library loaded, reading the ECU folder gives an empty text and no reason, while writing
// fails with a message of its own.
void TestEdiabasLoader::nothingLoadedGivesEmptyInfo()
{
    const EdiabasLoader::ModuleInfo info = EdiabasLoader::currentlyLoaded();
    QVERIFY(!info.loaded);
    QVERIFY(info.path.isEmpty());
    QVERIFY(info.fileVersion.isEmpty());
    QCOMPARE(info.implementation, EdiabasLoader::kImplementationUnknown);
    QCOMPARE(EdiabasApiDetect::readEcuPathForLoadedDll(), QString());
    QString error;
    QVERIFY(!EdiabasApiDetect::writeEcuPathForLoadedDll(QStringLiteral("x"), &error));
    QCOMPARE(error, QStringLiteral("No api64.dll currently loaded"));
}

// Asks the loaded copy itself for a version text, so the expected value follows the identity in
// force at the time of the call. m_library must be set. A function that is not exported or a null
// answer gives a null string, which is why FileVersion is also checked for not being empty: two
// empty texts would compare equal.
QString TestEdiabasLoader::expectedText(const char* field) const
{
    const auto query
        = reinterpret_cast<VersionInfoFunction>(m_library->resolve("kovr0StandinVersionInfo"));
    const char* text = query ? query(field) : nullptr;
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

// Later calls return early, which they must, since QFile::copy() does not overwrite an existing
// file. A failed QVERIFY leaves this function but not the test that called it, so callers check
// m_library and isLoaded() themselves afterwards.
void TestEdiabasLoader::loadCopy()
{
    if (m_library && m_library->isLoaded())
        return;
    const QByteArray standinDir = qgetenv("KOVR0_STANDIN_DIR");
    QVERIFY2(!standinDir.isEmpty(), "KOVR0_STANDIN_DIR is not set");
    const QString original
        = QDir(QString::fromLocal8Bit(standinDir)).filePath(EdiabasLoader::apiLibraryFileName());
    QVERIFY(m_dir.isValid());
    m_copy = m_dir.filePath(EdiabasLoader::apiLibraryFileName());
    // Loading a copy lets the tests put configuration files beside the library without touching
    // the folder the original lies in.
    QVERIFY(QFile::copy(original, m_copy));
    m_library = std::make_unique<QLibrary>(m_copy);
    QVERIFY2(m_library->load(), qPrintable(m_library->errorString()));
}

void TestEdiabasLoader::identifiesStandInCopyLoadedFromTempDir()
{
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    loadCopy();
    QVERIFY(m_library && m_library->isLoaded());

    EdiabasLoader::ModuleInfo info = EdiabasLoader::currentlyLoaded();
    QVERIFY(info.loaded);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, and the two spellings would then differ for the same file.
    QCOMPARE(QFileInfo(info.path).canonicalFilePath(), QFileInfo(m_copy).canonicalFilePath());
    QVERIFY(QFileInfo(info.path).isAbsolute());
    QCOMPARE(info.fileVersion, expectedText("FileVersion"));
    QVERIFY(!info.fileVersion.isEmpty());
    QCOMPARE(info.companyName, expectedText("CompanyName"));
    QCOMPARE(info.fileDescription, expectedText("FileDescription"));
    QCOMPARE(info.legalCopyright, expectedText("LegalCopyright"));
    QCOMPARE(info.productName, expectedText("ProductName"));
    QCOMPARE(info.implementation, EdiabasLoader::kImplementationEdiabasLib);

    // The block is read afresh on every call.
    qputenv("KOVR0_STANDIN_IDENTITY", "bmw");
    info = EdiabasLoader::currentlyLoaded();
    QCOMPARE(info.fileVersion, expectedText("FileVersion"));
    QCOMPARE(info.companyName, expectedText("CompanyName"));
    QCOMPARE(info.implementation, EdiabasLoader::kImplementationBmw);
}

// Follows the order of lookup for EdiabasLib: its own configuration first, then ediabas.ini in the
// same folder. With neither there, the write fails and names the ini path it tried.
void TestEdiabasLoader::ecuFolderFollowsLoadedEdiabasLib()
{
    loadCopy();
    QVERIFY(m_library && m_library->isLoaded());
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    const QString config = m_dir.filePath(QStringLiteral("EdiabasLib.config"));
    const QString first = native(m_dir.filePath(QStringLiteral("ecu-one")));
    QVERIFY(writeBytes(config,
                       QStringLiteral("<appSettings>\n<add key=\"EcuPath\" value=\"%1\"/>\n"
                                      "</appSettings>\n")
                           .arg(first)
                           .toUtf8()));
    QCOMPARE(EdiabasApiDetect::readEcuPathForLoadedDll(), first);

    const QString second = native(m_dir.filePath(QStringLiteral("ecu-two")));
    QString error;
    QVERIFY2(EdiabasApiDetect::writeEcuPathForLoadedDll(second, &error), qPrintable(error));
    QCOMPARE(EdiabasApiDetect::readEcuPathForLoadedDll(), second);

    // Without its own configuration an EdiabasLib copy falls back to ediabas.ini.
    QVERIFY(QFile::remove(config));
    const QString ini = m_dir.filePath(QStringLiteral("ediabas.ini"));
    QVERIFY(!EdiabasApiDetect::writeEcuPathForLoadedDll(second, &error));
    QCOMPARE(error, QStringLiteral("ediabas.ini not found: %1").arg(ini));
    // The line stands without a section header and is still found.
    QVERIFY(writeBytes(ini, "EcuPath=" + first.toUtf8() + "\n"));
    QCOMPARE(EdiabasApiDetect::readEcuPathForLoadedDll(), first);
    QVERIFY(QFile::remove(ini));
}

void TestEdiabasLoader::ecuFolderFollowsLoadedBmwEdiabas()
{
    loadCopy();
    QVERIFY(m_library && m_library->isLoaded());
    qputenv("KOVR0_STANDIN_IDENTITY", "bmw");
    // A BMW installation ignores an EdiabasLib.config beside it.
    const QString config = m_dir.filePath(QStringLiteral("EdiabasLib.config"));
    const QByteArray configText("<appSettings><add key=\"EcuPath\" value=\"/lib\"/></appSettings>");
    QVERIFY(writeBytes(config, configText));
    const QString ini = m_dir.filePath(QStringLiteral("ediabas.ini"));
    // The folder is relative and written with a backslash. It is resolved against the folder of
    // the library: a copy in /tmp/x leads to /tmp/ECU, which is what sibling holds.
    QVERIFY(writeBytes(ini, "[Configuration]\nEcuPath=..\\ECU\n"));
    const QString sibling = native(QFileInfo(m_dir.path()).absolutePath() + QStringLiteral("/ECU"));
    QCOMPARE(EdiabasApiDetect::readEcuPathForLoadedDll(), sibling);

    QVERIFY(EdiabasApiDetect::writeEcuPathForLoadedDll(QStringLiteral("/data/ECU")));
    // The value alone is replaced, so the section line and the line feeds stay. The configuration
    // beside it must keep its bytes, since the write goes to the ini.
    QCOMPARE(readBytes(ini), QByteArray("[Configuration]\nEcuPath=/data/ECU\n"));
    QCOMPARE(readBytes(config), configText);
}

// The copy is unloaded here, ahead of the destruction of m_dir, because Windows does not delete a
// library file while it is loaded.
void TestEdiabasLoader::cleanupTestCase()
{
    qunsetenv("KOVR0_STANDIN_IDENTITY");
    if (m_library)
        m_library->unload();
}

QTEST_GUILESS_MAIN(TestEdiabasLoader)
#include "tst_ediabasloader.moc"
