/*
 * Checks how QuantityCatalog reads a JSON rule file and answers from it: which rule a result's
 * name and unit lead to, what the canonical spelling of a unit is, and which pooled statistics
 * belong to a quantity, unit and mode. One catalog is loaded before the tests run, and the tests
 * that share it only read from it. Expected rule numbers are positions in the loaded list, which
 * is shorter than the JSON array because unusable entries are dropped. Failing loads are tried on
 * separate catalogs.
 */
#include "jobsim/quantitycatalog.h"
#include "jobsim/simresultspec.h"
#include "support/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The first three entries are dropped on load, so engine_speed is rule 0, target_speed 1, boost 6,
// coolant_temp 7 and anything 8. The first match decides, so adding, removing or moving a usable
// entry shifts the numbers expected in classify_data() and the positions read in
// readsRulesAliasesAndPooledStatistics(). The alias keys are written in lower case, and units such
// as "°C" and "1/MIN" still find them.
constexpr char kRules[] = R"json({
  "unitAliases": {"1/min": "rpm", "°c": "C", "broken": 3},
  "rules": [
    {"quantity": "", "name": "DREHZAHL"},
    {"name": "DREHZAHL"},
    {"quantity": "bad_pattern", "name": "DREH(ZAHL"},
    {"quantity": "engine_speed", "name": "DREHZAHL", "exclude": "SOLL", "units": ["rpm"]},
    {"quantity": "target_speed", "name": "DREHZAHL"},
    {"quantity": "broken_exclude", "name": "LAMBDA", "exclude": "("},
    {"quantity": "no_unit_at_all", "name": "LUFT", "units": []},
    {"quantity": "air", "name": "LUFT"},
    {"quantity": "broken_also", "name": "DRUCK", "also": "["},
    {"quantity": "boost", "name": "DRUCK", "also": "LADE", "units": ["hPa", "rpm"]},
    {"quantity": "coolant_temp", "name": "TEMP", "units": ["C"], "driver": "warmup"},
    {"quantity": "anything", "name": "", "units": "not an array"}
  ],
  "quantities": {
    "coolant_temp": {"units": {
      "C": {"running": {"n": 40, "min": 60, "max": 95, "median": 88}},
      "(none)": {"off": {"n": 2, "value": 20}}
    }},
    "no_units": {}
  }
})json";

// Only the name varies between rows; the unit is handed to classify() as a separate argument.
SimResultSpec spec(const QString& name)
{
    SimResultSpec s;
    s.name = name;
    s.format = QStringLiteral("real");
    return s;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one with the same name plus
// _data, so a helper must not be declared among them.
class TestQuantityCatalog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsRulesAliasesAndPooledStatistics();
    void classify_data();
    void classify();
    void canonicalUnit_data();
    void canonicalUnit();
    void loadFailsAndEmpties_data();
    void loadFailsAndEmpties();

private:
    QTemporaryDir m_dir;
    // Filled once by initTestCase(). A test that loads something else needs a catalog of its own,
    // or the tests after it would see other rules.
    QuantityCatalog m_catalog;
};

// Runs once before the other slots. If a check fails here, Qt Test executes none of the tests, so
// they never run against an empty catalog.
void TestQuantityCatalog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("quantities.json"));
    QVERIFY(testsupport::writeBytes(path, kRules));
    QVERIFY(m_catalog.load(path));
}

void TestQuantityCatalog::readsRulesAliasesAndPooledStatistics()
{
    // Empty or absent quantities and the pattern that does not compile are dropped.
    QStringList quantities;
    for (const QuantityRule& rule : m_catalog.rules)
        quantities << rule.quantity;
    QCOMPARE(quantities,
             QStringList({ "engine_speed", "target_speed", "broken_exclude", "no_unit_at_all",
                           "air", "broken_also", "boost", "coolant_temp", "anything" }));
    // A rule without "driver" gets "constant"; in kRules only coolant_temp, now rule 7, names one.
    QCOMPARE(m_catalog.rules.at(0).driver, QStringLiteral("constant"));
    QCOMPARE(m_catalog.rules.at(7).driver, QStringLiteral("warmup"));
    // anyUnit tells a missing "units" from an empty one. Rule 1 has no "units" and takes any unit,
    // while rule 3 has [] and so keeps anyUnit false with an empty list, which accepts no unit.
    QVERIFY(!m_catalog.rules.at(0).anyUnit);
    QVERIFY(m_catalog.rules.at(1).anyUnit);
    QVERIFY(!m_catalog.rules.at(3).anyUnit);
    QVERIFY(m_catalog.rules.at(3).units.isEmpty());
    QVERIFY(m_catalog.rules.at(8).anyUnit); // "units" that is not an array
    // The alias with the number 3 stays in the table with an empty target; had it been dropped,
    // value() would return the "?" given as default.
    QCOMPARE(m_catalog.unitAliases.value(QStringLiteral("broken"), QStringLiteral("?")), QString());

    const SimValueStats* running = m_catalog.pooledStats(
        QStringLiteral("coolant_temp"), QStringLiteral("C"), QStringLiteral("running"));
    QVERIFY(running);
    QCOMPARE(running->n, 40);
    QCOMPARE(running->median, 88.0);
    QCOMPARE(running->p10, 60.0); // defaults to min
    // "(none)" is the empty unit.
    const SimValueStats* unitless
        = m_catalog.pooledStats(QStringLiteral("coolant_temp"), QString(), QStringLiteral("off"));
    QVERIFY(unitless);
    // An entry with "value" instead of a range is marked constant.
    QVERIFY(unitless->constant);
    // The lookup has no fallback. "off" exists only under "(none)", so asking for it with C gives
    // null, as do the unlisted unit K and a quantity without "units".
    QVERIFY(!m_catalog.pooledStats(QStringLiteral("coolant_temp"), QStringLiteral("C"),
                                   QStringLiteral("off")));
    QVERIFY(!m_catalog.pooledStats(QStringLiteral("coolant_temp"), QStringLiteral("K"),
                                   QStringLiteral("running")));
    QVERIFY(
        !m_catalog.pooledStats(QStringLiteral("no_units"), QString(), QStringLiteral("running")));
}

// Rule 8 matches every name and takes any unit, so a row expecting -1 shows that the result was
// turned away before the rules were tried, not that no rule fitted.
void TestQuantityCatalog::classify_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("rule");

    // The brackets come off, the alias turns 1/min into rpm, and rpm is in the unit list of rule
    // 0.
    QTest::newRow("first matching rule, unit through its alias") << "STAT_MOTORDREHZAHL_WERT"
                                                                 << "[1/min]" << 0;
    QTest::newRow("name matched upper-cased") << "stat_motordrehzahl_wert"
                                              << "rpm" << 0;
    // U/min has no alias, so it does not count as rpm; rule 1 takes any unit.
    QTest::newRow("wrong unit falls to the next rule") << "STAT_DREHZAHL_WERT"
                                                       << "U/min" << 1;
    QTest::newRow("excluded name falls to the next rule") << "STAT_DREHZAHL_SOLL_WERT"
                                                          << "rpm" << 1;
    QTest::newRow("name starting STAT only") << "STATUS_DREHZAHL"
                                             << "rpm" << 0;
    QTest::newRow("name ending _WERT only") << "DREHZAHL_WERT"
                                            << "rpm" << 0;
    QTest::newRow("neither _WERT nor STAT") << "MOTORDREHZAHL"
                                            << "rpm" << -1;
    QTest::newRow("unit result") << "STAT_X_EINH"
                                 << "rpm" << -1;
    QTest::newRow("text result") << "STAT_DREHZAHL_TEXT"
                                 << "" << -1;
    QTest::newRow("info result") << "STAT_DREHZAHL_INFO"
                                 << "" << -1;
    // The pattern "(" does not compile, so it excludes nothing and rule 2 still applies.
    QTest::newRow("invalid exclude never matches") << "STAT_LAMBDA_WERT"
                                                   << "" << 2;
    QTest::newRow("units [] accept none") << "STAT_LUFTMASSE_WERT"
                                          << "kg/h" << 4;
    // The broken also takes nothing, so the next DRUCK rule decides.
    QTest::newRow("invalid also takes nothing") << "STAT_LADEDRUCK_WERT"
                                                << "hPa" << 6;
    // The name has DRUCK but not LADE, so rule 6 refuses it although hPa is in its list, and only
    // the catch-all rule 8 is left.
    QTest::newRow("also must match") << "STAT_OELDRUCK_WERT"
                                     << "hPa" << 8;
    QTest::newRow("replacement character is a degree sign") << "STAT_TEMP_WERT"
                                                            << "[\uFFFDC]" << 7;
    QTest::newRow("empty name pattern matches every name") << "STAT_ANY_WERT"
                                                           << "" << 8;
}

void TestQuantityCatalog::classify()
{
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(int, rule);
    QCOMPARE(m_catalog.classify(spec(name), unit), rule);
}

void TestQuantityCatalog::canonicalUnit_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("alias") << "1/min"
                           << "rpm";
    QTest::newRow("alias after brackets, case and blanks") << " [ 1/MIN ] "
                                                           << "rpm";
    QTest::newRow("lost degree sign") << "[\uFFFDC]"
                                      << "C";
    QTest::newRow("degree sign") << "°C"
                                 << "C";
    // Stripping brackets and folding case serve only the alias lookup. When no alias is found, the
    // unit comes back as written apart from outer blanks, and RPM is an alias target here, not a
    // key.
    QTest::newRow("no alias: as written, trimmed") << " RPM "
                                                   << "RPM";
    QTest::newRow("no alias keeps brackets") << "[kg/h]"
                                             << "[kg/h]";
    QTest::newRow("empty") << ""
                           << "";
}

void TestQuantityCatalog::canonicalUnit()
{
    QFETCH(QString, unit);
    QFETCH(QString, canonical);
    QCOMPARE(m_catalog.canonicalUnit(unit), canonical);
    // Without the alias table nothing becomes "rpm".
    QCOMPARE(QuantityCatalog().canonicalUnit(unit), unit.trimmed());
}

void TestQuantityCatalog::loadFailsAndEmpties_data()
{
    QTest::addColumn<QString>("file"); // empty: no file at all
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("missing") << "" << QByteArray();
    QTest::newRow("a folder") << "folder" << QByteArray();
    QTest::newRow("not JSON") << "q.json" << QByteArray("{\"rules\": [");
    QTest::newRow("not an object") << "q.json" << QByteArray("[{\"quantity\": \"x\"}]");
    // Well-formed JSON still fails to load when no rule survives: the object lacks a quantity and
    // 3 is no object. The alias table is read all the same.
    QTest::newRow("no usable rule")
        << "q.json" << QByteArray(R"({"rules": [{"name": "A"}, 3], "unitAliases": {"a": "b"}})");
}

void TestQuantityCatalog::loadFailsAndEmpties()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("absent.json"));
    // The path exists here but is a directory, so it cannot be read as a file.
    if (file == QLatin1String("folder")) {
        path = dir.filePath(file);
        QVERIFY(QDir(dir.path()).mkdir(file));
    } else if (!file.isEmpty()) {
        path = dir.filePath(file);
        QVERIFY(testsupport::writeBytes(path, bytes));
    }
    QuantityCatalog catalog;
    QVERIFY(!catalog.load(path));
    QVERIFY(catalog.rules.isEmpty());
    QVERIFY(catalog.pooled.isEmpty());
    QCOMPARE(catalog.classify(spec(QStringLiteral("STAT_X_WERT")), QString()), -1);
    // Only the q.json rows have a file that can be opened, so only they can show that a failed
    // load clears earlier contents.
    if (file == QLatin1String("q.json")) {
        // A file that opens replaces what was loaded before.
        QuantityCatalog reloaded;
        const QString good = dir.filePath(QStringLiteral("good.json"));
        QVERIFY(testsupport::writeBytes(good, kRules));
        QVERIFY(reloaded.load(good));
        QVERIFY(!reloaded.load(path));
        QVERIFY(reloaded.rules.isEmpty());
        QVERIFY(reloaded.pooled.isEmpty());
        // Of these rows only "no usable rule" carries aliases, and its table stays after the
        // failed load. In the other two the aliases from good.json must be gone.
        QCOMPARE(reloaded.unitAliases.isEmpty(), !bytes.contains("unitAliases"));
    }
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestQuantityCatalog)
#include "tst_quantitycatalog.moc"
