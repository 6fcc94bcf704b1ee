/*
 * Checks how the list of findable scripts is built from an installation folder and how a typed
 * filter selects from it. Most tests write a small installation into a temporary folder, load it
 * and compare the entries: the scripts come from SGDAT, and the series lists in CFGDAT and SGDAT
 * add series names and a description. One test reads a generated demo installation instead, and
 * the filter tests need no files.
 */
#include "inpa/scriptfindentry.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QTest>

#include <memory>
#include <utility>

using Files = QList<std::pair<QString, QByteArray>>;

namespace {

// A minimal INPA.INI in which only the language varies. An empty string leaves LANGUAGE= without a
// value.
QByteArray inpaIni(const char* language)
{
    return QByteArray("[ENVIRON]\nLANGUAGE=") + language + "\n[CONFIG]\nTITEL=Test\n";
}

} // namespace

class TestScriptFindEntry : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void sgdatScriptsBecomeEntriesInTheirCase();
    void seriesListsFollowTheLanguage_data();
    void seriesListsFollowTheLanguage();
    void scriptInSeveralListsGetsEachSeriesOnceAndTheFirstDescription();
    void missingFolderGivesNoFiles_data();
    void missingFolderGivesNoFiles();
    void demoSeriesListFindsItsScript();
    void filterMatchesEveryWordAnywhere_data();
    void filterMatchesEveryWordAnywhere();

private:
    // Writes the files below a fresh installation folder and loads it.
    std::unique_ptr<Inpa::InpaInstance> install(const Files& files);

    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

// A new folder for each test function and data row, so list files of one case cannot add series to
// another.
void TestScriptFindEntry::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

// Paths in files are relative to the inpa folder. Returns null when a file cannot be written, and
// callers check the result before using it.
std::unique_ptr<Inpa::InpaInstance> TestScriptFindEntry::install(const Files& files)
{
    // Made before the files, so both folders exist whatever a test writes into them.
    QDir(m_work->path()).mkpath(QStringLiteral("inpa/cfgdat"));
    QDir(m_work->path()).mkpath(QStringLiteral("inpa/SgDat"));
    for (const auto& [path, bytes] : files) {
        if (m_work->writeFile(QStringLiteral("inpa/") + path, bytes).isEmpty())
            return nullptr;
    }
    return Inpa::InpaInstance::load(m_work->filePath(QStringLiteral("inpa")));
}

// The suffix matches in any case, and only the last one is removed: "M.V2.IPO" gives "M.V2". Other
// suffixes, a folder named like a script with the file inside it, and a script in CFGDAT give no
// entry. Sorting ignores case, otherwise "M.V2" would come before "b_two".
void TestScriptFindEntry::sgdatScriptsBecomeEntriesInTheirCase()
{
    const auto installation = install({
        { "cfgdat/INPA.INI", inpaIni("ENGLISH") },
        { "SgDat/b_two.IPO", "x" },
        { "SgDat/A_one.ipo", "x" },
        { "SgDat/c3.Ipo", "x" },
        { "SgDat/M.V2.IPO", "x" },
        { "SgDat/readme.txt", "x" },
        { "SgDat/old.ipo.bak", "x" },
        { "SgDat/folder.ipo/inner.ipo", "x" },
        { "cfgdat/STARTUS.IPO", "x" },
    });
    QVERIFY(installation);
    // Taken from the loaded installation, so the expected paths use the folder spelling it found.
    const QString sgdat = installation->sgdatDir + QLatin1Char('/');
    const QList<ScriptFindEntry> expected{
        { "A_one", sgdat + "A_one.ipo", {}, {} },
        { "b_two", sgdat + "b_two.IPO", {}, {} },
        { "c3", sgdat + "c3.Ipo", {}, {} },
        { "M.V2", sgdat + "M.V2.IPO", {}, {} },
    };
    QCOMPARE(buildScriptFindList(*installation), expected);
}

void TestScriptFindEntry::seriesListsFollowTheLanguage_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QStringList>("series");
    // CFGDAT's lists come first although SGDAT's sort before them by name.
    QTest::newRow("german") << QByteArray("DEUTSCH") << QStringList{ "Z46", "Z47", "A60", "A61" };
    QTest::newRow("english") << QByteArray("ENGLISH") << QStringList{ "Z39", "Z40", "A87", "A88" };
    QTest::newRow("no language") << QByteArray() << QStringList{ "Z39", "Z40", "A87", "A88" };
}

// Series names are the list file names in upper case, whatever their spelling on disk: "a61.gEr"
// gives A61. Lists with other suffixes are ignored in all three cases.
void TestScriptFindEntry::seriesListsFollowTheLanguage()
{
    QFETCH(QByteArray, language);
    QFETCH(QStringList, series);
    const QByteArray list = "[ROOT]\nENTRY=abs,Brakes\n";
    const auto installation = install({
        { "cfgdat/INPA.INI", inpaIni(language.constData()) },
        { "SgDat/ABS.IPO", "x" },
        { "cfgdat/Z46.GER", list },
        { "cfgdat/z47.ger", list },
        { "cfgdat/Z39.ENG", list },
        { "cfgdat/z40.Eng", list },
        { "cfgdat/Z41.INI", list },
        { "SgDat/A60.GER", list },
        { "SgDat/a61.gEr", list },
        { "SgDat/A87.ENG", list },
        { "SgDat/a88.eng", list },
        { "SgDat/A89.TXT", list },
    });
    QVERIFY(installation);
    const QList<ScriptFindEntry> entries = buildScriptFindList(*installation);
    // Four lists name the script, yet it stays one entry that gathers four series.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().series, series);
    QCOMPARE(entries.first().description, QStringLiteral("Brakes"));
}

// Script names match without regard to case, and a series is added once per script however often
// its list names it. The description is the first non-blank text, trimmed and with inner
// whitespace reduced to single blanks, so E46's "Other text" for ABS is not used.
void TestScriptFindEntry::scriptInSeveralListsGetsEachSeriesOnceAndTheFirstDescription()
{
    const auto installation = install({
        { "cfgdat/INPA.INI", inpaIni("ENGLISH") },
        { "SgDat/abs.ipo", "x" },
        { "SgDat/dme.ipo", "x" },
        { "SgDat/ews.ipo", "x" },
        // The first list names abs without a text and then twice in one series.
        { "cfgdat/E39.ENG",
          "[ROOT]\nENTRY=abs\nENTRY=,\n[E39_BODY]\nDESCRIPTION=Body\n"
          "ENTRY=  abs  ,  ABS   brake\tcontrol  unit \nENTRY=ghost,Not here\n"
          "ENTRY=dme.ipo,Named with its suffix\n" },
        { "SgDat/E46.ENG",
          "[E46]\nENTRY=ABS,Other text\nENTRY=ews,Immobiliser\n"
          "ENTRY=dme,  \n" },
        { "SgDat/e60.eng", "[E60]\nENTRY=Dme,Engine\n" },
    });
    QVERIFY(installation);
    const QString sgdat = installation->sgdatDir + QLatin1Char('/');
    // "dme.ipo" with its suffix does not match the script, so dme lacks E39. Its blank text in E46
    // still adds that series but leaves the description to E60. The nameless entry and "ghost",
    // which has no script, add nothing.
    const QList<ScriptFindEntry> expected{
        { "abs", sgdat + "abs.ipo", "ABS brake control unit", { "E39", "E46" } },
        { "dme", sgdat + "dme.ipo", "Engine", { "E46", "E60" } },
        { "ews", sgdat + "ews.ipo", "Immobiliser", { "E46" } },
    };
    QCOMPARE(buildScriptFindList(*installation), expected);
}

// Without CFGDAT the script keeps the series from SGDAT's own list. Without SGDAT there are no
// scripts, so the remaining E39 list has nothing to attach to.
void TestScriptFindEntry::missingFolderGivesNoFiles_data()
{
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("series");
    QTest::newRow("CFGDAT") << "cfgdat" << QStringList{ "abs" } << QStringList{ "E46" };
    QTest::newRow("SGDAT") << "SgDat" << QStringList{} << QStringList{};
}

// Building the list must cope with a folder that has vanished and return what the other one still
// offers.
void TestScriptFindEntry::missingFolderGivesNoFiles()
{
    QFETCH(QString, removed);
    QFETCH(QStringList, names);
    QFETCH(QStringList, series);
    const QByteArray list = "[ROOT]\nENTRY=abs,Brakes\n";
    const auto installation = install({
        { "cfgdat/INPA.INI", inpaIni("ENGLISH") },
        { "cfgdat/E39.ENG", list },
        { "SgDat/abs.ipo", "x" },
        { "SgDat/E46.ENG", list },
    });
    QVERIFY(installation);
    // Gone after the installation was loaded, as on a drive that was taken away.
    QVERIFY(QDir(m_work->filePath(QStringLiteral("inpa/") + removed)).removeRecursively());
    const QList<ScriptFindEntry> entries = buildScriptFindList(*installation);
    QStringList shownNames;
    QStringList shownSeries;
    for (const ScriptFindEntry& entry : entries) {
        shownNames << entry.name;
        shownSeries << entry.series;
    }
    QCOMPARE(shownNames, names);
    QCOMPARE(shownSeries, series);
}

// Depends on a demo folder generated beforehand; without the environment variable the test fails
// instead of being skipped.
void TestScriptFindEntry::demoSeriesListFindsItsScript()
{
    const QString demo = qEnvironmentVariable("KOVR0_DEMO_DIR");
    QVERIFY2(!demo.isEmpty(), "KOVR0_DEMO_DIR names the generated demo folder");
    const auto installation = Inpa::InpaInstance::load(demo + QStringLiteral("/inpa"));
    QVERIFY(installation);
    const QList<ScriptFindEntry> entries = buildScriptFindList(*installation);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().name, QStringLiteral("MSD80"));
    // The lookup uses lower case on purpose to the test: it must lead to the same file as the
    // entry named MSD80.
    QCOMPARE(entries.first().path, installation->findScript(QStringLiteral("msd80")));
    QCOMPARE(entries.first().description, QStringLiteral("Engine MSD80: lambda and road speed"));
    QCOMPARE(entries.first().series, QStringList{ "E90" });
}

// The filter is split at blanks and tabs, and each word must occur somewhere in the name,
// description or series. A filter without words therefore matches.
void TestScriptFindEntry::filterMatchesEveryWordAnywhere_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("matches");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks only") << " \t  " << true;
    QTest::newRow("name") << "abs_e" << true;
    // "hc2" is found in the description and "ABS" in the name, so the words may come from
    // different fields.
    QTest::newRow("both words, any order and case") << "  hc2\tABS " << true;
    QTest::newRow("words of name and description") << "e8 Brake" << true;
    QTest::newRow("series") << "e87" << true;
    QTest::newRow("one word missing") << "hc2 dme" << false;
    // The description has a blank between the two words, so the joined form does not occur in it.
    QTest::newRow("joined words are one word") << "brakeunit" << false;
    // A comma does not split words, and the series are not searched as a comma-separated text.
    QTest::newRow("series separator") << "E87,E90" << false;
}

void TestScriptFindEntry::filterMatchesEveryWordAnywhere()
{
    QFETCH(QString, filter);
    QFETCH(bool, matches);
    const ScriptFindEntry entry{ "ABS_E8", "/x/ABS_E8.IPO", "Brake unit HC2", { "E87", "E90" } };
    QCOMPARE(scriptFindEntryMatches(entry, filter), matches);
}

QTEST_GUILESS_MAIN(TestScriptFindEntry)
#include "tst_scriptfindentry.moc"
