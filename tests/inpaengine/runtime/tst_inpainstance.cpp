/*
 * Builds small installation trees in a temporary folder and checks what InpaInstance makes of
 * them: the root, the ini values, the F keys, the start script, files looked up by name and the
 * summary text. The usual path is writeTree() first, then load(), then comparisons; a test that
 * adds a file later loads again. File and folder names vary in upper and lower case, because
 * lookups ignore case but must return the spelling on disk. The last test leaves InpaInstance
 * aside and checks the path aliases that lead script paths into such a root.
 */
#include "inpaengine/src/runtime/default_host_imports.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Inpa::InpaInstance;

namespace {

using FKeys = QList<InpaInstance::FKeyEntry>;

// Writes every "relative/path" -> content into folder, making the folders on the way.
void writeTree(const QString& folder, const QList<std::pair<QString, QByteArray>>& files)
{
    for (const auto& [path, bytes] : files) {
        const QString full = folder + QLatin1Char('/') + path;
        // mkpath() also succeeds for a folder that exists, so several files may share one. A
        // failing QVERIFY marks the test as failed but leaves only this function; the caller goes
        // on.
        QVERIFY(QDir().mkpath(QFileInfo(full).path()));
        QVERIFY(testsupport::writeBytes(full, bytes));
    }
}

} // namespace

class TestInpaInstance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void rootIsFoundInTheFolderOrOneLevelDown();
    void installationWithoutIniHasEmptyFields();
    void iniValuesAndFKeys();
    void startScriptFollowsTheLanguage_data();
    void startScriptFollowsTheLanguage();
    void scriptsAndDataFilesAreFoundByName_data();
    void scriptsAndDataFilesAreFoundByName();
    void summaryOfAFullInstallation();
    void rootAliasesLandInTheInstallation();

private:
    // Owns the folder on disk; m_path is valid only as long as this object lives.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestInpaInstance::init()
{
    // Qt calls init() before each test function and each data row. The assignment destroys the
    // previous QTemporaryDir, which deletes its tree, so no row sees files of another.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->path();
}

void TestInpaInstance::rootIsFoundInTheFolderOrOneLevelDown()
{
    QVERIFY(QDir().mkpath(m_path + QStringLiteral("/top/inpa/cfgdat")));
    QVERIFY(QDir().mkpath(m_path + QStringLiteral("/top/inpa/Sgdat")));
    const QString inner = m_path + QStringLiteral("/top/inpa");

    QVERIFY(Inpa::isInpaRoot(inner));
    // The trailing slash is dropped from the result.
    QCOMPARE(Inpa::detectInpaRoot(inner + QStringLiteral("/")), inner);
    QCOMPARE(Inpa::detectInpaRoot(m_path + QStringLiteral("/top")), inner);
    // Here the root lies two levels down, one more than the search goes, so the result is empty
    // and load() below gives null.
    QCOMPARE(Inpa::detectInpaRoot(m_path), QString());
    QVERIFY(!InpaInstance::load(m_path));
    QVERIFY(!InpaInstance::load(m_path + QStringLiteral("/missing")));
    QVERIFY(!InpaInstance::load(QString()));

    const std::unique_ptr<InpaInstance> instance
        = InpaInstance::load(m_path + QStringLiteral("/top"));
    QVERIFY(instance);
    QCOMPARE(instance->root, inner);
    // The folder names come back as spelled on disk, not in a fixed upper-case form.
    QCOMPARE(instance->cfgdatDir, inner + QStringLiteral("/cfgdat"));
    QCOMPARE(instance->sgdatDir, inner + QStringLiteral("/Sgdat"));
}

void TestInpaInstance::installationWithoutIniHasEmptyFields()
{
    // Of the four files in SGDAT two count as scripts: a.ipo and B.IPO. list.ini has the wrong
    // extension and .hidden.ipo begins with a dot.
    writeTree(m_path,
              { { QStringLiteral("CFGDAT/readme.txt"), "x" },
                { QStringLiteral("SGDAT/a.ipo"), "" },
                { QStringLiteral("SGDAT/B.IPO"), "" },
                { QStringLiteral("SGDAT/list.ini"), "" },
                { QStringLiteral("SGDAT/.hidden.ipo"), "" } });
    std::unique_ptr<InpaInstance> instance = InpaInstance::load(m_path);
    QVERIFY(instance);
    QCOMPARE(instance->title, QString());
    QCOMPARE(instance->version, QString());
    QCOMPARE(instance->language, QString());
    // Without an ini the mode is not empty but falls back to LIST.
    QCOMPARE(instance->scriptSelectMode, QStringLiteral("LIST"));
    QVERIFY(instance->fkeys.isEmpty());
    QCOMPARE(instance->scripts.keys().size(), 2);
    // Scripts are keyed by the upper-case name without extension, while the value keeps the real
    // file name: A leads to a.ipo.
    QCOMPARE(instance->scripts.value(QStringLiteral("A")), instance->sgdatDir + "/a.ipo");
    // An empty language is shown as English, and without a version the INPA part is left out
    // altogether.
    QCOMPARE(instance->summaryText(), QStringLiteral("English, 0 series, 2 scripts"));

    // The version file alone gives the INPA part, without a date.
    writeTree(m_path, { { QStringLiteral("version.txt"), "  6.4.7\r\n" } });
    // A new load() is needed to pick up version.txt; its surrounding blanks and line end are
    // trimmed.
    instance = InpaInstance::load(m_path);
    QCOMPARE(instance->versionText, QStringLiteral("6.4.7"));
    QCOMPARE(instance->summaryText(), QStringLiteral("INPA 6.4.7, English, 0 series, 2 scripts"));
}

void TestInpaInstance::iniValuesAndFKeys()
{
    // The ini packs the parser's edge cases into one file. Blanks around keys and values are
    // trimmed, key case is ignored, and lines starting with // or ; are comments. Lines without a
    // key or an equals sign yield nothing. The header "[ info " opens INFO although its bracket is
    // never closed. F1, F10, F11 and F20 are set but must not appear among the F keys.
    writeTree(m_path,
              { { QStringLiteral("SGDAT/x.txt"), "" },
                { QStringLiteral("CfgDat/Inpa.Ini"),
                  "TITEL=before any section\r\n"
                  "[CONFIG]\r\n"
                  "TITEL = \"Werkstatt\"\r\n"
                  "titel=second\r\n"
                  "// F3=comment\r\n"
                  "; F4=comment\r\n"
                  "F1=never\r\nF10=never\r\nF11=never\r\nF20=never\r\n"
                  "F2=E36\r\nF2_TEXT=\r\n"
                  "f12 = E46\r\nF12_TEXT= 3er E46 \r\n"
                  "F19=R50\r\n"
                  "=no key\r\nno equals\r\n"
                  "[ info \r\nVERSION=5.0.2\r\nDATUM=12.03.2010\r\nVARIANTE=W\xe4lder\r\n"
                  "[SCRIPT]\r\nSCRIPTSELECT=tree\r\n" } });
    const std::unique_ptr<InpaInstance> instance = InpaInstance::load(m_path);
    QVERIFY(instance);
    // The quotes belong to the value, and the first TITEL in the section wins over the later
    // "titel=second".
    QCOMPARE(instance->title, QStringLiteral("\"Werkstatt\""));
    QCOMPARE(instance->version, QStringLiteral("5.0.2"));
    QCOMPARE(instance->date, QStringLiteral("12.03.2010"));
    // The file holds the single byte E4, so it has to be read as Latin-1; as UTF-8 that byte would
    // be invalid.
    QCOMPARE(instance->variant, QStringLiteral("W\u00e4lder"));
    QCOMPARE(instance->scriptSelectMode, QStringLiteral("TREE"));
    // Entries are key number, name and text. F2 has an empty text and F19 has none, so both repeat
    // the name; F12 has its own text, trimmed to "3er E46".
    const FKeys expected = { { 2, QStringLiteral("E36"), QStringLiteral("E36") },
                             { 12, QStringLiteral("E46"), QStringLiteral("3er E46") },
                             { 19, QStringLiteral("R50"), QStringLiteral("R50") } };
    QCOMPARE(instance->fkeys, expected);
    QCOMPARE(instance->summaryText(),
             QStringLiteral("INPA 5.0.2 (12.03.2010), English, 3 series, 0 scripts"));

    const QHash<QString, QString> table = Inpa::parseInpaIni(instance->cfgdatDir + "/Inpa.Ini");
    // Table keys are the section, a newline and the key, in upper case. A line before the first
    // header has an empty section, hence the leading newline. A newline cannot occur inside a line
    // of the ini, so the two parts cannot be confused.
    QCOMPARE(table.value(QStringLiteral("\nTITEL")), QStringLiteral("before any section"));
    QVERIFY(!table.contains(QStringLiteral("CONFIG\nF3")));
    // A missing ini gives an empty table rather than an error.
    QVERIFY(Inpa::parseInpaIni(m_path + QStringLiteral("/none.ini")).isEmpty());
}

void TestInpaInstance::startScriptFollowsTheLanguage_data()
{
    QTest::addColumn<QByteArray>("language");
    // A comma-separated list; empty creates no file.
    QTest::addColumn<QString>("inCfgdat"); // the start scripts there
    QTest::addColumn<QString>("inSgdat");
    QTest::addColumn<QString>("expected"); // "" none, else folder/name
    QTest::newRow("deutsch") << QByteArray("deutsch") << "STARTGER.IPO,STARTUS.IPO"
                             << ""
                             << "CFGDAT/STARTGER.IPO";
    // Case and the suffix do not matter: this still counts as German, and startger.ipo is found
    // under its lower-case name.
    QTest::newRow("DEUTSCH_2") << QByteArray("DEUTSCH_2") << "startger.ipo"
                               << ""
                               << "CFGDAT/startger.ipo";
    QTest::newRow("German") << QByteArray("German") << "STARTGER.IPO"
                            << ""
                            << "CFGDAT/STARTGER.IPO";
    QTest::newRow("english") << QByteArray("english") << "STARTGER.IPO,STARTUS.IPO"
                             << ""
                             << "CFGDAT/STARTUS.IPO";
    // The null array makes the test write an empty ini, which leads to the same script as english.
    QTest::newRow("no language") << QByteArray() << "STARTUS.IPO"
                                 << ""
                                 << "CFGDAT/STARTUS.IPO";
    // SGDAT is used when CFGDAT has no matching start script.
    QTest::newRow("only in SGDAT") << QByteArray("english") << ""
                                   << "StartUS.ipo"
                                   << "SGDAT/StartUS.ipo";
    // There is no fallback to the other language: a German installation holding only STARTUS.IPO
    // has no start script.
    QTest::newRow("missing") << QByteArray("deutsch") << "STARTUS.IPO"
                             << ""
                             << "";
}

void TestInpaInstance::startScriptFollowsTheLanguage()
{
    QFETCH(QByteArray, language);
    QFETCH(QString, inCfgdat);
    QFETCH(QString, inSgdat);
    QFETCH(QString, expected);
    // The file named keep makes SGDAT exist even in rows that put no script there.
    QList<std::pair<QString, QByteArray>> files
        = { { QStringLiteral("CFGDAT/INPA.INI"),
              language.isNull() ? QByteArray() : "[ENVIRON]\nLANGUAGE=" + language + "\n" },
            { QStringLiteral("SGDAT/keep"), "" } };
    // Without SkipEmptyParts an empty column would yield one empty name, and writeTree() would try
    // to write to the folder itself.
    for (const QString& name : inCfgdat.split(',', Qt::SkipEmptyParts))
        files.append({ QStringLiteral("CFGDAT/") + name, "" });
    for (const QString& name : inSgdat.split(',', Qt::SkipEmptyParts))
        files.append({ QStringLiteral("SGDAT/") + name, "" });
    writeTree(m_path, files);
    const std::unique_ptr<InpaInstance> instance = InpaInstance::load(m_path);
    QVERIFY(instance);
    QCOMPARE(instance->startScriptPath(),
             expected.isEmpty() ? QString() : m_path + QLatin1Char('/') + expected);
}

void TestInpaInstance::scriptsAndDataFilesAreFoundByName_data()
{
    QTest::addColumn<bool>("script"); // findScript, else findDataFile
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // Only the last part of the path counts. The folders before it need not exist, and the name
    // matches E36DS2.ipo in spite of its case.
    QTest::newRow("windows path") << true << "C:\\EC-APPS\\INPA\\SGDAT\\e36ds2.IPO"
                                  << "SGDAT/E36DS2.ipo";
    // Forward slashes, outer blanks and a missing extension are accepted for scripts.
    QTest::newRow("folder, no extension") << true << " sgdat/e36ds2 "
                                          << "SGDAT/E36DS2.ipo";
    QTest::newRow("unknown script") << true << "e46"
                                    << "";
    // Nothing is left once the folder and the extension are removed, so there is nothing to look
    // up.
    QTest::newRow("empty script") << true << "C:\\x\\.ipo"
                                  << "";
    // liste.ini exists in both folders, and the one in CFGDAT wins.
    QTest::newRow("both folders") << false << "\\ec-apps\\inpa\\cfgdat\\LISTE.ini"
                                  << "CFGDAT/liste.INI";
    QTest::newRow("only SGDAT") << false << "e36.ini"
                                << "SGDAT/E36.INI";
    QTest::newRow("nowhere") << false << "none.ini"
                             << "";
    // A trailing backslash leaves an empty file name, which must not match a folder.
    QTest::newRow("folder only") << false << "C:\\INPA\\"
                                 << "";
}

void TestInpaInstance::scriptsAndDataFilesAreFoundByName()
{
    QFETCH(bool, script);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    writeTree(m_path,
              { { QStringLiteral("CFGDAT/liste.INI"), "" },
                { QStringLiteral("SGDAT/liste.ini"), "" },
                { QStringLiteral("SGDAT/E36.INI"), "" },
                { QStringLiteral("SGDAT/E36DS2.ipo"), "" } });
    const std::unique_ptr<InpaInstance> instance = InpaInstance::load(m_path);
    QVERIFY(instance);
    const QString found = script ? instance->findScript(name) : instance->findDataFile(name);
    // The rows hold paths relative to the installation, since the temporary folder differs on each
    // run. An empty expectation stands for an empty result.
    QCOMPARE(found, expected.isEmpty() ? QString() : m_path + QLatin1Char('/') + expected);
}

void TestInpaInstance::summaryOfAFullInstallation()
{
    QByteArray ini
        = "[INFO]\nVERSION=5.0.2\nDATUM=12.03.2010\n[ENVIRON]\nLANGUAGE=DEUTSCH\n[CONFIG]\n";
    // Eight keys from 2 to 9 and eight from 12 to 19 give the 16 series of the summary. 1, 10, 11
    // and 20 are left out because they do not count as series.
    for (int key : { 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19 })
        ini += "F" + QByteArray::number(key) + "=S" + QByteArray::number(key) + "\n";
    // VERSION.TXT says 4.0 while the ini says 5.0.2; the summary must show the ini's version.
    QList<std::pair<QString, QByteArray>> files
        = { { QStringLiteral("CFGDAT/INPA.INI"), ini }, { QStringLiteral("VERSION.TXT"), "4.0" } };
    for (int i = 0; i < 400; ++i)
        files.append({ QStringLiteral("SGDAT/S%1.IPO").arg(i), "" });
    writeTree(m_path, files);
    const std::unique_ptr<InpaInstance> instance = InpaInstance::load(m_path);
    QVERIFY(instance);
    QVERIFY(instance->isGerman());
    QCOMPARE(instance->summaryText(),
             QStringLiteral("INPA 5.0.2 (12.03.2010), German, 16 series, 400 scripts"));
}

void TestInpaInstance::rootAliasesLandInTheInstallation()
{
    const QString root = m_path + QStringLiteral("/inpa");
    // Only CFGDAT is created. The SGDAT path below still resolves, so an alias does not depend on
    // its target existing.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/CFGDAT")));
    const QString elsewhere = m_path + QStringLiteral("/configured");
    QVERIFY(QDir().mkpath(elsewhere));

    const auto resolved = [&](Inpa::INpaHostImports& imports, const char* path) {
        return QString::fromStdString(imports.resolveFilePath(path));
    };
    const std::unique_ptr<Inpa::INpaHostImports> imports = Inpa::makeDefaultHostImports();
    Inpa::registerInpaRootAliases(*imports, root);
    QCOMPARE(resolved(*imports, "C:\\EC-APPS\\INPA\\CFGDAT\\x.ini"), root + "/CFGDAT/x.ini");
    // The same prefix without a drive letter has to be caught as well.
    QCOMPARE(resolved(*imports, "\\EC-APPS\\INPA\\SGDAT\\y.ipo"), root + "/SGDAT/y.ipo");
    QCOMPARE(QString::fromStdString(imports->currentDirectory()), root + QStringLiteral("/bin"));
    // The bin folder was not there before, so registering the aliases has to create it as well as
    // make it the current directory.
    QVERIFY(QFileInfo(root + QStringLiteral("/bin")).isDir());

    // A configured alias for the same prefix came first and wins.
    const std::unique_ptr<Inpa::INpaHostImports> configured = Inpa::makeDefaultHostImports();
    configured->addPathAlias("C:\\EC-APPS\\INPA", elsewhere.toStdString());
    Inpa::registerInpaRootAliases(*configured, root);
    QCOMPARE(resolved(*configured, "C:\\EC-APPS\\INPA\\CFGDAT\\x.ini"),
             elsewhere + "/CFGDAT/x.ini");
}

QTEST_GUILESS_MAIN(TestInpaInstance)
#include "tst_inpainstance.moc"
