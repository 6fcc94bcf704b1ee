/*
 * Checks how the results of a job become the list of series that can be plotted. The rebuild tests
 * fill a CJob through the result() helper, then read the catalogue's series, its name index and
 * the units paired from other results. The other tests call the free functions for numeric
 * formats, display names and colours directly, with rows from their _data functions. The settings
 * file has to be in place before the first rebuild, which is why initTestCase writes it.
 */
#include "jobs/cjob.h"
#include "liveviews/seriescatalog.h"
#include "support/tempworkdir.h"

#include <QTest>

#include <memory>

namespace {

// Makes one result with just the fields the catalogue tests need. The defaults leave text, unit
// and display name empty.
CJobResult result(const char* name, int format, const char* text = "", const char* unit = "",
                  const char* displayName = "")
{
    CJobResult r;
    r.name = name;
    r.format = format;
    r.text = QString::fromUtf8(text);
    r.unit = unit;
    r.displayName = displayName;
    return r;
}

} // namespace

class TestSeriesCatalog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void numericFormatsAreTheSeriesFormats_data();
    void numericFormatsAreTheSeriesFormats();
    void rebuildKeepsVisibleNumericResultsInJobOrder();
    void rebuildLeavesAPublishedCopyAlone();
    void jobWithoutNumericResultsGivesAnEmptyCatalogue();
    void displayNameDropsAffixesAndAddsTheUnit_data();
    void displayNameDropsAffixesAndAddsTheUnit();
    void seriesColorComesFromThePaletteThenTheGoldenRatio_data();
    void seriesColorComesFromThePaletteThenTheGoldenRatio();

private:
    // A member rather than a local of initTestCase, so that the working folder object outlives the
    // test functions.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestSeriesCatalog::initTestCase()
{
    // The hidden patterns are read once, on first use, from the settings in the current folder.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // Hides names that begin with SECRET. The rebuild test relies on it for SECRET_RAW, which has
    // a numeric format and would otherwise become a series.
    m_work->writeFile(QStringLiteral("kovra.ini"), "[results]\nhiddenPatterns=^SECRET\n");
}

void TestSeriesCatalog::numericFormatsAreTheSeriesFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("numeric");
    // The position in the array is the format number, so 2, 4, 7 and 8 are numeric.
    const bool expected[] = { false, false, true, false, true, false, false, true, true, false };
    for (int f = 0; f <= 9; ++f)
        QTest::addRow("format %d", f) << f << expected[f];
}

void TestSeriesCatalog::numericFormatsAreTheSeriesFormats()
{
    QFETCH(int, format);
    QFETCH(bool, numeric);
    QCOMPARE(isNumericResultType(format), numeric);
}

void TestSeriesCatalog::rebuildKeepsVisibleNumericResultsInJobOrder()
{
    CJob job("DME", "STATUS");
    job.addResult(result("STAT_DREHZAHL_WERT", CJobResult::FormatReal, "800"));
    // Being text, this result is no series itself. Its value becomes the unit of the _WERT result
    // with the same stem.
    job.addResult(result("STAT_DREHZAHL_EINH", CJobResult::FormatText, "1/min"));
    job.addResult(result("SECRET_RAW", CJobResult::FormatReal, "1"));
    job.addResult(result("STAT_TEXT", CJobResult::FormatText, "ok"));
    job.addResult(result("COUNTER", CJobResult::FormatLong, "3"));
    // A second result of the same name adds no series, and the first one keeps its place even
    // though the format differs.
    job.addResult(result("STAT_DREHZAHL_WERT", CJobResult::FormatInteger, "900"));
    job.addResult(result("FLAGS", CJobResult::FormatWord, "2"));
    job.addResult(result("RAW", CJobResult::FormatBinary, "A"));

    SeriesCatalog catalog;
    catalog.rebuild(job, false, false);
    // Of eight results three remain. The two text results and the word drop out by format,
    // SECRET_RAW by its pattern and the repeated name as a duplicate.
    QCOMPARE(catalog.series.size(), 3);
    QCOMPARE(catalog.series.at(0).key, QStringLiteral("STAT_DREHZAHL_WERT"));
    // STAT_ and _WERT are cut from the name and the paired unit follows in brackets. The key keeps
    // the full name.
    QCOMPARE(catalog.series.at(0).displayName, QStringLiteral("DREHZAHL [1/min]"));
    QCOMPARE(catalog.series.at(0).unit, QStringLiteral("1/min"));
    QCOMPARE(catalog.series.at(1).key, QStringLiteral("COUNTER"));
    QCOMPARE(catalog.series.at(2).key, QStringLiteral("RAW"));
    // The index is the position in series, not in the job: RAW is the eighth result but has index
    // 2.
    QCOMPARE(catalog.indexOf(QStringLiteral("STAT_DREHZAHL_WERT")), std::optional<int>(0));
    QCOMPARE(catalog.indexOf(QStringLiteral("RAW")), std::optional<int>(2));
    QCOMPARE(catalog.indexOf(QStringLiteral("SECRET_RAW")), std::nullopt);
    // Lookup is case sensitive, and a name that is not found gives nullopt rather than an index.
    QCOMPARE(catalog.indexOf(QStringLiteral("counter")), std::nullopt);
    // The caller's job is not rewritten by the unit pairing.
    QVERIFY(job.results.front().unit.empty());

    // A result that brings its own unit keeps it only when asked to.
    job.results.front().unit = "rpm";
    // With the last argument true the result's own "rpm" wins. With false, the paired "1/min"
    // replaces it, as the next rebuild shows.
    catalog.rebuild(job, false, true);
    QCOMPARE(catalog.series.at(0).unit, QStringLiteral("rpm"));
    catalog.rebuild(job, false, false);
    QCOMPARE(catalog.series.at(0).unit, QStringLiteral("1/min"));
}

void TestSeriesCatalog::rebuildLeavesAPublishedCopyAlone()
{
    CJob first("DME", "STATUS");
    first.addResult(result("A", CJobResult::FormatReal));
    first.addResult(result("B", CJobResult::FormatReal));
    SeriesCatalog catalog;
    catalog.rebuild(first, false, false);
    // A QMap copy shares its data until one side is changed, so the copy stays intact only if
    // rebuild detaches or assigns a new map.
    const QMap<QString, int> published = catalog.indexByName;

    CJob second("DME", "STATUS");
    second.addResult(result("C", CJobResult::FormatReal));
    catalog.rebuild(second, false, false);
    // The extra parentheses stop the preprocessor from splitting the macro arguments at the
    // commas.
    QCOMPARE(published, (QMap<QString, int>{ { "A", 0 }, { "B", 1 } }));
    // A rebuild replaces the old entries instead of adding to them, and numbering starts again at
    // 0.
    QCOMPARE(catalog.indexByName, (QMap<QString, int>{ { "C", 0 } }));
}

// The catalogue is filled first, because a rebuild that finds no series must still clear the old
// ones. Word and DWord count as non-numeric here, like text.
void TestSeriesCatalog::jobWithoutNumericResultsGivesAnEmptyCatalogue()
{
    CJob numeric("DME", "STATUS");
    numeric.addResult(result("A", CJobResult::FormatReal));
    SeriesCatalog catalog;
    catalog.rebuild(numeric, false, false);
    QCOMPARE(catalog.series.size(), 1);

    CJob words("DME", "STATUS");
    words.addResult(result("TEXT", CJobResult::FormatText, "x"));
    words.addResult(result("WORD", CJobResult::FormatWord, "1"));
    words.addResult(result("DWORD", CJobResult::FormatDWord, "1"));
    catalog.rebuild(words, false, false);
    QVERIFY(catalog.series.isEmpty());
    QVERIFY(catalog.indexByName.isEmpty());
}

void TestSeriesCatalog::displayNameDropsAffixesAndAddsTheUnit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<bool>("useDisplayNames");
    QTest::addColumn<QString>("expected");
    QTest::newRow("value affixes") << "STAT_LADELUFTTEMPERATUR_WERT"
                                   << ""
                                   << "" << false << "LADELUFTTEMPERATUR";
    QTest::newRow("status prefix") << "STATUS_INT_WERT"
                                   << ""
                                   << "" << false << "INT";
    // The affix is dropped in lower case and in the middle of a name too, while _VALUE stays.
    QTest::newRow("lower case inside") << "MY_stat_VALUE"
                                       << ""
                                       << "" << false << "MY_VALUE";
    // A dash is a unit like any other and is shown.
    QTest::newRow("with unit") << "STAT_LAMBDA_WERT"
                               << "-"
                               << "" << false << "LAMBDA [-]";
    QTest::newRow("without unit") << "STAT_LAMBDA_WERT"
                                  << ""
                                  << "" << false << "LAMBDA";
    QTest::newRow("display name used") << "STAT_LAMBDA_WERT"
                                       << ""
                                       << "Lambda actual" << true << "Lambda actual";
    // A display name is taken as it stands, so its STAT_ is not cut, but the unit is still added.
    QTest::newRow("display name with unit") << "STAT_LAMBDA_WERT"
                                            << "-"
                                            << "STAT_X" << true << "STAT_X [-]";
    // An empty display name falls back to the shortened result name, even when display names are
    // wanted.
    QTest::newRow("empty display name") << "STAT_LAMBDA_WERT"
                                        << ""
                                        << "" << true << "LAMBDA";
    QTest::newRow("display name not wanted") << "STAT_LAMBDA_WERT"
                                             << ""
                                             << "Lambda actual" << false << "LAMBDA";
}

void TestSeriesCatalog::displayNameDropsAffixesAndAddsTheUnit()
{
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, displayName);
    QFETCH(bool, useDisplayNames);
    QFETCH(QString, expected);
    // The temporary byte arrays live until the end of this full expression, so the pointers hold
    // throughout the call.
    const CJobResult r = result(name.toUtf8().constData(), CJobResult::FormatReal, "",
                                unit.toUtf8().constData(), displayName.toUtf8().constData());
    QCOMPARE(seriesDisplayName(r, useDisplayNames), expected);
}

void TestSeriesCatalog::seriesColorComesFromThePaletteThenTheGoldenRatio_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QColor>("color");
    // A negative index gives the same colour as index 0.
    QTest::newRow("negative") << -5 << QColor(242, 61, 61);
    QTest::newRow("first") << 0 << QColor(242, 61, 61);
    QTest::newRow("middle") << 13 << QColor(0, 119, 178);
    QTest::newRow("last of the palette") << 23 << QColor(234, 255, 0);
    // The palette ends at index 23. From there the hue is the fractional part of index × 0.618034:
    // 24 gives 14.8328, so 0.8328, and 100 gives 61.8034, so 0.8034.
    QTest::newRow("first computed") << 24 << QColor::fromHsvF(0.8328157f, 0.65f, 0.85f, 1.0f);
    QTest::newRow("later computed") << 100 << QColor::fromHsvF(0.8033989f, 0.65f, 0.85f, 1.0f);
}

void TestSeriesCatalog::seriesColorComesFromThePaletteThenTheGoldenRatio()
{
    QFETCH(int, index);
    QFETCH(QColor, color);
    // Compares 8-bit channels, because QColor's own comparison also looks at the colour model, and
    // a colour made from HSV would differ from an equal RGB one.
    QCOMPARE(seriesColor(index).rgba(), color.rgba());
}

// QColor is a plain value type, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestSeriesCatalog)
#include "tst_seriescatalog.moc"
