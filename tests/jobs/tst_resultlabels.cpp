/*
 * Checks how a job result gets its display label: collecting candidate texts from several sources,
 * picking one with fallbacks, and turning the labels into unique column headings and CSV fields.
 * The setup step runs first and writes a text catalogue, a description dictionary and a generated
 * ECU file, which the candidate and table lookup tests then read. The remaining tests need no
 * files, and the cache test feeds its own lookup object from a lambda. Sources are plain numbers
 * from 0 to 4, and the same number is the slot index in the candidate array, so both must change
 * together.
 */
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/resultlabels.h"
#include "jobs/resulttablelookup.h"
#include "prgwriter/prgfilewriter.h"
#include "support/jobtextcatalogue.h"
#include "support/tempworkdir.h"

#include <QTest>

#include <memory>

using testsupport::TempWorkDir;

namespace {

// The second message translates a result name to its own lower-case spelling. It provides a
// translation that exists but says nothing new, which the resolver must treat as blank.
const QByteArray kCatalogue = R"ts(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_EN">
<context>
    <name>RES_L</name>
    <message><source>STAT_DREHZAHL_WERT</source><translation>Engine speed</translation></message>
    <message><source>STAT_ECHO_WERT</source><translation>stat_echo_wert</translation></message>
</context>
</TS>
)ts";

// The first key has single spaces, while the table cell written in initTestCase is " Motordrehzahl
// aktuell " with padding and a double space. The expected translation is found only if the
// whitespace is normalised before the dictionary is searched.
const QByteArray kDescriptions = R"json({"version": 1, "entries": {
  "Motordrehzahl aktuell": {"en": "Current engine speed", "backend": "manual"},
  "Oeltemperatur laut Datei": {"en": "Oil temperature from file", "backend": "manual"}
}})json";

// Used both for the job written into the ECU file and for the later lookups, so the two cannot
// drift apart.
constexpr char kMesswert[] = "STATUS_MESSWERTBLOCK_LESEN";

// The defaults are empty strings, so a data row names just the fields it wants to be present.
CJobResult result(const char* name, const char* displayName = "", const char* comment = "")
{
    CJobResult r;
    r.name = name;
    r.displayName = displayName;
    r.comment = comment;
    return r;
}

// List position becomes slot number, so entry 3 is the text for source 3. Entries past the fifth
// are ignored, and a shorter list leaves the remaining slots as constructed.
ResultLabelTexts texts(const QStringList& candidates)
{
    ResultLabelTexts t;
    for (qsizetype i = 0; i < candidates.size() && i < 5; ++i)
        t.candidates[static_cast<size_t>(i)] = candidates.at(i);
    return t;
}

} // namespace

// Qt Test pairs a method with its data method purely by name: the "_data" slot supplies the rows
// and the slot without the suffix runs once per row. Rename both together, and keep each column
// name equal to the variable name in QFETCH, since a mismatch shows up at run time and not when
// compiling.
class TestResultLabels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void sourcesHaveKeysAndCaptions_data();
    void sourcesHaveKeysAndCaptions();
    void trimsResultNames_data();
    void trimsResultNames();
    void judgesBlankCandidatesAndSimplifies_data();
    void judgesBlankCandidatesAndSimplifies();
    void resolvesTheWantedSourceWithFallbacks_data();
    void resolvesTheWantedSourceWithFallbacks();
    void cleansEcuNames_data();
    void cleansEcuNames();
    void collectsCandidatesFromEverySource_data();
    void collectsCandidatesFromEverySource();
    void looksUpResultsAfterTheFixedArgumentParts_data();
    void looksUpResultsAfterTheFixedArgumentParts();
    void tableLookupParsesAndCachesEachTableOnce();
    void makesUniqueColumnHeadings_data();
    void makesUniqueColumnHeadings();
    void quotesCsvFields_data();
    void quotesCsvFields();

private:
    // A member and not a local of initTestCase, because later tests still read the files created
    // there.
    std::unique_ptr<TempWorkDir> m_work;
};

// Qt Test calls this once before the first test. A failed check here stops the whole run, so no
// test works with half-written input.
void TestResultLabels::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(!m_work->writeFile("kovra.ini", {}).isEmpty());
    QVERIFY(!m_work->writeFile("translations/descriptions_de_en.json", kDescriptions).isEmpty());

    QString error;
    QVERIFY2(testsupport::writeJobTextCatalogue(*m_work, kCatalogue, &error), qPrintable(error));

    // The folder has to exist before the ECU file is written into it under the same relative path
    // at the end of this method.
    QDir().mkpath(QStringLiteral("ecu"));
    PrgFileWriter motor;
    motor.setDescription(QStringLiteral("ECU:Motor:test unit"));
    PrgJobInfo block;
    block.name = QLatin1String(kMesswert);
    // Three different comment cases: a padded one that must come back trimmed, one that is also a
    // key in kDescriptions, and a missing one that leaves the file with nothing to offer.
    block.results = {
        { QStringLiteral("STAT_DREHZAHL_WERT"), QStringLiteral("real"),
          QStringLiteral(" Drehzahl laut Datei ") },
        { QStringLiteral("STAT_OEL_WERT"), QStringLiteral("real"),
          QStringLiteral("Oeltemperatur laut Datei") },
        { QStringLiteral("STAT_LEER_WERT"), QStringLiteral("real"), QString() },
    };
    // The table added next mixes a full result name, STAT_DREHZAHL_WERT, with a bare one,
    // TEMPERATUR, because the lookup has to accept both spellings. ARG and ID hold different keys
    // for the same row, so a test can tell which column was searched.
    motor.addJob(block);
    // ID 3 would match the fixed leading "3" of the argument if it were not skipped.
    motor.addTable(QStringLiteral("MESSWERTETAB"), { "ARG", "ID", "RESULTNAME", "INFO" },
                   { { "IDREH", "0x1000", "STAT_DREHZAHL_WERT", " Motordrehzahl  aktuell " },
                     { "ITEMP", "0x2000", "TEMPERATUR", "Kuehlmitteltemperatur" },
                     { "IFIX", "3", "FIXED", "fixed part" } });
    // Spelt unlike the "MOTOR" callers ask for: labels used to read nothing from such a file.
    QVERIFY2(motor.write(QStringLiteral("ecu/motor.prg"), &error), qPrintable(error));
    // Stops in setup if the ECU folder does not resolve, instead of leaving later lookups to fail
    // one by one with empty texts.
    QVERIFY(!PRGUtils::resolveEcuPath().isEmpty());
}

// The default passed by the test is 2, a value that no row with a known key expects. A result of 2
// therefore shows that the key was not recognised.
void TestResultLabels::sourcesHaveKeysAndCaptions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("source");
    QTest::newRow("padded upper") << "  TRANSLATION " << 4;
    QTest::newRow("resultname") << "resultname" << 0;
    QTest::newRow("jobtranslation") << "JobTranslation" << 1;
    QTest::newRow("table") << "table" << 3;
    QTest::newRow("unknown gives default") << "caption" << 2;
    QTest::newRow("empty gives default") << "" << 2;
}

void TestResultLabels::sourcesHaveKeysAndCaptions()
{
    QFETCH(QString, key);
    QFETCH(int, source);
    QCOMPARE(resultLabelSourceFromKey(key, 2), source);

    QCOMPARE(allResultLabelSources(), QList<int>({ 0, 1, 2, 3, 4 }));
    // Round trip: each source's key must lead back to the same number. The default -1 is no
    // source, so a key that is not recognised fails here instead of passing by luck.
    for (int s : allResultLabelSources()) {
        QCOMPARE(resultLabelSourceFromKey(resultLabelSourceKey(s), -1), s);
        QVERIFY(!resultLabelSourceCaption(s).isEmpty());
    }
    QCOMPARE(resultLabelSourceCaption(4), QStringLiteral("Description translation (DE -> EN)"));
    // One past the end and one before the start: numbers outside 0 to 4 give an empty string.
    QCOMPARE(resultLabelSourceKey(5), QString());
    QCOMPARE(resultLabelSourceCaption(-1), QString());
}

// A leading STAT_ and a trailing _WERT are dropped in either case after the padding is removed,
// but never so far that nothing remains.
void TestResultLabels::trimsResultNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("stat and wert") << "STAT_X_WERT"
                                   << "X";
    QTest::newRow("lower case, padded") << "  stat_oel_wert "
                                        << "oel";
    // Removing the prefix would leave an empty name, so it stays.
    QTest::newRow("STAT_ alone stays") << "STAT_"
                                       << "STAT_";
    // The order matters: the prefix goes first and leaves "_WERT", which is then kept because
    // removing the suffix would empty it. Taking the suffix first would give "STAT_" instead.
    QTest::newRow("STAT__WERT") << "STAT__WERT"
                                << "_WERT";
    QTest::newRow("only wert") << "DREHZAHL_WERT"
                               << "DREHZAHL";
    QTest::newRow("plain") << "JOB_STATUS"
                           << "JOB_STATUS";
}

void TestResultLabels::trimsResultNames()
{
    QFETCH(QString, name);
    QFETCH(QString, trimmed);
    QCOMPARE(trimResultName(name), trimmed);
}

// A candidate is blank when it adds nothing to the result name: only spaces or dashes, or equal to
// the full or trimmed name regardless of case and padding.
void TestResultLabels::judgesBlankCandidatesAndSimplifies_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("blank");
    QTest::newRow("dashes") << " -- "
                            << "STAT_X_WERT" << true;
    QTest::newRow("dash") << "-"
                          << "" << true;
    QTest::newRow("spaces") << "   "
                            << "STAT_X_WERT" << true;
    QTest::newRow("the name") << "stat_x_wert"
                              << "STAT_X_WERT" << true;
    // " x " is trimmed to "x", which matches "X", the trimmed form of STAT_X_WERT.
    QTest::newRow("the trimmed name") << " x "
                                      << "STAT_X_WERT" << true;
    QTest::newRow("text") << "Speed"
                          << "STAT_X_WERT" << false;
    // With an empty name there is nothing to be equal to, so an ordinary text counts as usable.
    QTest::newRow("no name") << "X"
                             << "" << false;
}

void TestResultLabels::judgesBlankCandidatesAndSimplifies()
{
    QFETCH(QString, candidate);
    QFETCH(QString, name);
    QFETCH(bool, blank);
    QCOMPARE(isBlankResultLabel(candidate, name), blank);
    // Independent of the row data: line breaks, tabs and runs of spaces each shrink to one space,
    // and the ends are trimmed.
    QCOMPARE(simplifyLabel(QStringLiteral(" Engine\r\n  speed\tnow \n")),
             QStringLiteral("Engine speed now"));
}

// The fallback chain from source 4 is 3, then 2, then 0. Sources 1 and 3 go directly to 0, which
// delivers the trimmed result name and so ends every chain.
void TestResultLabels::resolvesTheWantedSourceWithFallbacks_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("fallback");

    // Slot 2 contains a line feed, so the row that wants it also shows that the chosen text is
    // simplified before it is returned.
    const QStringList all{ "STAT_N_WERT", "Speed", "Drehzahl\n des Motors", "Tab text", "Eng" };
    QTest::newRow("each wanted source 4") << all << 4 << "Eng" << 4 << false;
    QTest::newRow("wanted 2 simplified") << all << 2 << "Drehzahl des Motors" << 2 << false;
    QTest::newRow("wanted 0") << all << 0 << "N" << 0 << false;
    QTest::newRow("4 falls back to 3")
        << QStringList{ "STAT_N_WERT", "Speed", "Job", "Tab", "" } << 4 << "Tab" << 3 << true;
    QTest::newRow("4 falls back to 2")
        << QStringList{ "STAT_N_WERT", "Speed", "Job", "--", "  " } << 4 << "Job" << 2 << true;
    // Slot 2 holds "n", which equals the trimmed name "N" and is therefore blank. Slot 1 holds a
    // usable "Speed", yet it is not part of the chain from 4, so the answer is source 0.
    QTest::newRow("4 falls back to 0")
        << QStringList{ "STAT_N_WERT", "Speed", "n", "", "" } << 4 << "N" << 0 << true;
    QTest::newRow("1 equal to the name is blank")
        << QStringList{ "STAT_N_WERT", "stat_n_wert", "Job", "Tab", "Eng" } << 1 << "N" << 0
        << true;
    // Slots 2 and 4 are both usable here, which shows that source 3 looks neither down to 2 nor up
    // to 4.
    QTest::newRow("3 does not try 2")
        << QStringList{ "STAT_N_WERT", "Speed", "Job", "", "Eng" } << 3 << "N" << 0 << true;
    // There is no slot 7, so the number must be caught before it is used as an index. It counts as
    // a fallback although no candidate was tried.
    QTest::newRow("unknown source") << all << 7 << "N" << 0 << true;
}

// The source reported is the one that really supplied the text, and the flag is set whenever it
// differs from the wanted one.
void TestResultLabels::resolvesTheWantedSourceWithFallbacks()
{
    QFETCH(QStringList, candidates);
    QFETCH(int, wanted);
    QFETCH(QString, text);
    QFETCH(int, source);
    QFETCH(bool, fallback);
    const ResolvedResultLabel label = resolveResultLabel(texts(candidates), wanted);
    QCOMPARE(label.text, text);
    QCOMPARE(label.source, source);
    QCOMPARE(label.fallback, fallback);
}

// Padding, the ".prg" extension and the "_customjobs" suffix are removed without regard to case,
// while the rest keeps its spelling. The extension has to go before the suffix, which is not at
// the end until then.
void TestResultLabels::cleansEcuNames_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("clean");
    QTest::newRow("custom jobs and prg") << " MOTOR_customjobs.PRG "
                                         << "MOTOR";
    QTest::newRow("plain") << "MOTOR"
                           << "MOTOR";
    QTest::newRow("prg only") << "motor.prg"
                              << "motor";
}

void TestResultLabels::cleansEcuNames()
{
    QFETCH(QString, ecu);
    QFETCH(QString, clean);
    QCOMPARE(ResultTableLookup::descriptionFileEcu(ecu), clean);
}

// Expected slots in order: the raw name, the catalogue translation, the text describing the result
// itself, the table text, and the dictionary translation of a description.
void TestResultLabels::collectsCandidatesFromEverySource_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<CJobResult>("result");
    QTest::addColumn<QStringList>("expected");

    const QString argument = QStringLiteral("3;0x1000;0x2000");
    // The display name equals the catalogue translation, so it brings nothing of its own and slot
    // 2 takes the comment from the ECU file. Key 0x1000 selects the table row, whose text loses
    // its padding but keeps the inner double space, and slot 4 holds the translation of that text.
    QTest::newRow("file comment, table and its translation")
        << "MOTOR_CUSTOMJOBS" << result("STAT_DREHZAHL_WERT", "Engine speed")
        << QStringList{ "STAT_DREHZAHL_WERT", "Engine speed", "Drehzahl laut Datei",
                        "Motordrehzahl  aktuell", "Current engine speed" };
    // The table has no row for this result, so slot 3 is empty and slot 4 is translated from the
    // comment in slot 2.
    QTest::newRow("result comment, description translation of it")
        << "MOTOR" << result("STAT_OEL_WERT", "STAT_OEL_WERT", "Oeltemperatur laut Datei")
        << QStringList{ "STAT_OEL_WERT", "", "Oeltemperatur laut Datei", "",
                        "Oil temperature from file" };
    // A display name that differs from both the result name and the catalogue text wins over the
    // comment.
    QTest::newRow("display name of its own")
        << "MOTOR" << result("STAT_LEER_WERT", "Empty one", "a comment")
        << QStringList{ "STAT_LEER_WERT", "", "Empty one", "", "" };
    // Collecting does not filter slot 1: the useless translation is kept here and is dropped only
    // when resolveResultLabel judges it. The display name repeats the result name and so does not
    // reach slot 2.
    QTest::newRow("translation equal to the name")
        << "MOTOR" << result("STAT_ECHO_WERT", "stat_echo_wert")
        << QStringList{ "STAT_ECHO_WERT", "stat_echo_wert", "", "", "" };
    // The catalogue translation does not depend on an ECU file, so slot 1 is filled even though
    // the texts from the file and its table are missing.
    QTest::newRow("unknown ecu") << "NOWHERE" << result("STAT_DREHZAHL_WERT")
                                 << QStringList{ "STAT_DREHZAHL_WERT", "Engine speed", "", "", "" };
}

void TestResultLabels::collectsCandidatesFromEverySource()
{
    QFETCH(QString, ecu);
    // Within this method the fetched variable hides the helper function of the same name.
    QFETCH(CJobResult, result);
    QFETCH(QStringList, expected);
    CJob job(ecu.toStdString(), kMesswert);
    // The argument decides which table rows may match. Without it slot 3 would have no key to
    // search for.
    job.argument = "3;0x1000;0x2000";
    const ResultLabelTexts t = collectResultLabelTexts(job, result);
    for (int i = 0; i < 5; ++i)
        QVERIFY2(t.candidates[static_cast<size_t>(i)] == expected.at(i),
                 qPrintable(QStringLiteral("slot %1: '%2'").arg(i).arg(t.candidates[i])));
    // At worst the trimmed name, never an empty label.
    QVERIFY(!resolveResultLabel(t, 4).text.isEmpty());
}

// The first argument part picks the key column, 3 for ID and 1 for ARG, and the parts after it are
// the keys. A row matches only if its key is in the argument and its name fits the result,
// ignoring case and the STAT_ and _WERT affixes.
void TestResultLabels::looksUpResultsAfterTheFixedArgumentParts_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("resultName");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("description");

    // Key 0x1000 leads to the engine speed row, whose name does not fit, so the search has to go
    // on to 0x2000 and its TEMPERATUR row.
    QTest::newRow("second key") << "3;0x1000;0x2000"
                                << "stat_temperatur_wert" << true << "Kuehlmitteltemperatur";
    QTest::newRow("first key") << "3;0x1000;0x2000"
                               << "STAT_DREHZAHL_WERT" << true << "Motordrehzahl  aktuell";
    QTest::newRow("fixed part skipped") << "3;0x1000"
                                        << "STAT_FIXED_WERT" << false << "";
    // The table does contain this result, but under 0x2000, which the argument does not request. A
    // fitting name alone is not enough.
    QTest::newRow("key not in the argument") << "3;0x1000"
                                             << "STAT_TEMPERATUR_WERT" << false << "";
    QTest::newRow("by ARG column") << "1;ITEMP"
                                   << "STAT_TEMPERATUR_WERT" << true << "Kuehlmitteltemperatur";
    QTest::newRow("no column for mode 9") << "9;ITEMP"
                                          << "STAT_TEMPERATUR_WERT" << false << "";
    QTest::newRow("empty name") << "3;0x1000"
                                << "" << false << "";
}

void TestResultLabels::looksUpResultsAfterTheFixedArgumentParts()
{
    QFETCH(QString, argument);
    QFETCH(QString, resultName);
    QFETCH(bool, found);
    QFETCH(QString, description);
    // Uses the shared instance and the generated file, unlike the cache test below, which builds
    // its own object. The ECU name carries an extension and upper case, so cleaning and file
    // matching are covered as well.
    const ResultTableMatch match = ResultTableLookup::instance()->lookupForResult(
        QStringLiteral("MOTOR.prg"), QLatin1String(kMesswert), argument, resultName);
    QCOMPARE(match.found, found);
    QCOMPARE(match.description, description);
    if (found) {
        QCOMPARE(match.table, QStringLiteral("MESSWERTETAB"));
        QCOMPARE(match.header, QStringList({ "ARG", "ID", "RESULTNAME", "INFO" }));
        QCOMPARE(match.row.size(), 4);
        // The name comes back in full form: the cell TEMPERATUR is reported with STAT_ and _WERT
        // added, while STAT_DREHZAHL_WERT, which already has them, is not extended again.
        QCOMPARE(match.resultName.compare(resultName, Qt::CaseInsensitive), 0);
    }
}

void TestResultLabels::tableLookupParsesAndCachesEachTableOnce()
{
    // Declared before the lookup because the lambda keeps a reference to it, and so it must
    // outlive the lookup object. Each entry records one real load, which makes cache hits visible
    // as missing entries.
    QStringList loads;
    ResultTableLookup lookup([&loads](const QString& ecu, const QString& table) {
        loads.append(ecu + QLatin1Char('/') + table);
        if (table == QLatin1String("BETRIEBSWTAB"))
            return QStringLiteral("ADR\tADR_ALT\tNAME\tLNAME\r\n"
                                  "0x0001\t0x0a1b\tOELDRUCK\t Oeldruck \r\n"
                                  "\r\n"
                                  "short\n"
                                  "0x0002\t0x0C2D\tSTAT_LADE\tLadedruck\n");
        // An empty text stands for a table that could not be read.
        return QString();
    });

    // A CRLF header used to keep its CR, so the last column (LNAME) was never found.
    // A cell written with "0x" matches the bare value, ignoring case.
    const ResultTableMatch hex = lookup.lookup(QStringLiteral("d50m57e0_customjobs"),
                                               QStringLiteral("MW_SELECT_LESEN_NORM"),
                                               QStringLiteral("0A1B"), QStringLiteral(" 0A1B "));
    QVERIFY(hex.found);
    // The table cell holds just OELDRUCK; the affixes are added to form the result name.
    QCOMPARE(hex.resultName, QStringLiteral("STAT_OELDRUCK_WERT"));
    QCOMPARE(hex.description, QStringLiteral("Oeldruck"));
    // The value is returned exactly as passed in, although it was trimmed for the comparison. In
    // the same way the row keeps its raw cells, while the description taken from LNAME is trimmed.
    QCOMPARE(hex.value, QStringLiteral(" 0A1B "));
    QCOMPARE(hex.row.last(), QStringLiteral(" Oeldruck "));

    // This job's argument has no separators and is cut into groups of four characters: 0A1B0C2D
    // gives 0A1B and 0C2D. The second group matches the cell 0x0C2D and so finds STAT_LADE.
    const ResultTableMatch second
        = lookup.lookupForResult(QStringLiteral("D50M57E0"), QStringLiteral("MW_SELECT_LESEN_NORM"),
                                 QStringLiteral("0A1B0C2D"), QStringLiteral("STAT_LADE"));
    QVERIFY(second.found);
    QCOMPARE(second.description, QStringLiteral("Ladedruck"));
    // A length that is not a multiple of four is no argument.
    QVERIFY(!lookup
                 .lookupForResult(QStringLiteral("D50M57E0"),
                                  QStringLiteral("MW_SELECT_LESEN_NORM"), QStringLiteral("0A1B0C"),
                                  QStringLiteral("STAT_OELDRUCK_WERT"))
                 .found);

    // Asks with a different case for both names and still gets the table loaded by the first
    // lookup, so the cache key ignores case.
    const std::optional<CachedPrgTable> table
        = lookup.cachedTable(QStringLiteral("D50M57E0"), QStringLiteral("betriebswtab"));
    QVERIFY(table.has_value());
    QCOMPARE(table->rows.size(), 3); // the empty line dropped, the short row kept
    QCOMPARE(table->header.last(), QStringLiteral("LNAME"));

    // Unreadable tables are asked for once and then stay empty.
    QVERIFY(!lookup.cachedTable(QStringLiteral("D50M57E0"), QStringLiteral("MESSWERTETAB")));
    QVERIFY(!lookup.cachedTable(QStringLiteral("d50m57e0"), QStringLiteral("messwertetab")));
    // Six requests, two loads: four calls shared the first table and two shared the failed one.
    // Each entry shows the spelling used by the first request, with the custom jobs suffix already
    // removed.
    QCOMPARE(loads, QStringList({ "d50m57e0/BETRIEBSWTAB", "D50M57E0/MESSWERTETAB" }));

    // A job without a known table and an empty value both find nothing. These calls come after the
    // load list is compared, so a load for the new ECU name cannot disturb that check.
    QVERIFY(!lookup.lookup(QStringLiteral("X"), QStringLiteral("IDENT"), {}, QStringLiteral("1"))
                 .found);
    QVERIFY(
        !lookup.lookup(QStringLiteral("X"), QStringLiteral("MW_SELECT_LESEN_NORM"), {}, QString())
             .found);
}

// A label that occurs once stays as it is. Repeated labels get the source in front if the sources
// can tell them apart, otherwise the trimmed result name in brackets; the unit is added last when
// requested.
void TestResultLabels::makesUniqueColumnHeadings_data()
{
    QTest::addColumn<QList<LabelledColumn>>("columns");
    QTest::addColumn<bool>("units");
    QTest::addColumn<QStringList>("headings");

    // An empty unit adds no brackets, so the second heading is "Temp" and not "Temp []".
    QTest::newRow("unique labels, units")
        << QList<LabelledColumn>{ { "MOTOR", "STAT_N_WERT", "Speed", "rpm" },
                                  { "MOTOR", "STAT_T_WERT", "Temp", "" } }
        << true << QStringList{ "Speed [rpm]", "Temp" };
    // All three share one source, so the names must separate them. The third name trims to SPEED,
    // which only repeats the label, so it gets no addition and is still unique beside the other
    // two.
    QTest::newRow("same label, names differ")
        << QList<LabelledColumn>{ { "MOTOR", "STAT_N1_WERT", "Speed", "rpm" },
                                  { "MOTOR", "STAT_N2_WERT", "Speed", "rpm" },
                                  { "MOTOR", "STAT_SPEED_WERT", "Speed", "" } }
        << false << QStringList{ "Speed (N1)", "Speed (N2)", "Speed" };
    // The trimmed name N is the same everywhere, so only the source can help. It is put in front
    // with its spelling unchanged.
    QTest::newRow("same label and name, sources differ")
        << QList<LabelledColumn>{ { "MOTOR/JOB", "STAT_N_WERT", "Speed", "" },
                                  { "GETRIEBE/JOB", "STAT_N_WERT", "Speed", "" },
                                  { "motor/job", "STAT_N_WERT", "Speed", "" } }
        << false << QStringList{ "MOTOR/JOB:Speed", "GETRIEBE/JOB:Speed", "motor/job:Speed" };
    // Both source and name would separate these columns; the source takes precedence and the name
    // is left out.
    QTest::newRow("sources and names differ, with units")
        << QList<LabelledColumn>{ { "A", "STAT_X_WERT", "L", "u" },
                                  { "B", "STAT_Y_WERT", "L", "" } }
        << true << QStringList{ "A:L [u]", "B:L" };
    // The first column has no source to put in front, so the whole group uses names although the
    // sources differ.
    QTest::newRow("empty source, names differ")
        << QList<LabelledColumn>{ { "", "X1", "L", "" }, { "B", "X2", "L", "" } } << false
        << QStringList{ "L (X1)", "L (X2)" };
}

void TestResultLabels::makesUniqueColumnHeadings()
{
    QFETCH(QList<LabelledColumn>, columns);
    QFETCH(bool, units);
    QFETCH(QStringList, headings);
    QCOMPARE(::makeUniqueColumnHeadings(columns, units), headings);
}

// A field is quoted only if it contains the separator, a double quote, a line feed or a carriage
// return. Quotes inside it are doubled.
void TestResultLabels::quotesCsvFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "Speed"
                           << ";"
                           << "Speed";
    QTest::newRow("separator") << "a;b"
                               << ";"
                               << "\"a;b\"";
    // The separator may be longer than one character and is searched for as a whole.
    QTest::newRow("long separator") << "a::b"
                                    << "::"
                                    << "\"a::b\"";
    QTest::newRow("quote") << "5\" pipe"
                           << ","
                           << "\"5\"\" pipe\"";
    QTest::newRow("line feed") << "a\nb"
                               << ";"
                               << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << ";"
                                     << "\"a\rb\"";
    // Every string contains the empty string, so an empty separator needs its own check; otherwise
    // this plain text would be quoted.
    QTest::newRow("empty separator, comma") << "a,b"
                                            << ""
                                            << "a,b";
    // One quote becomes four characters: the doubled quote and the enclosing pair.
    QTest::newRow("empty separator, quote") << "\""
                                            << ""
                                            << "\"\"\"\"";
    QTest::newRow("empty") << ""
                           << ";"
                           << "";
}

void TestResultLabels::quotesCsvFields()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(QString, quoted);
    QCOMPARE(quoteCsvField(text, separator), quoted);
}

// Runs with a core application, so no display is needed. The moc output is included afterwards
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestResultLabels)
#include "tst_resultlabels.moc"
