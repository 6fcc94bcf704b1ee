/*
 * Writes CSV logs to disk, loads them with PlayBack and compares the columns and jobs that come
 * back with expected text. Tests that build their own log go through writeLog, and describeColumns
 * and describeJobs flatten the result into strings, so that one comparison covers names, order and
 * values. Functions ending in _data fill a table, and Qt Test runs the function of the matching
 * name once for each row, calling init before each run. Two tests need no file: one holds
 * makeUnique to a slow reference, the other calls splitFields directly. Another has the logger
 * write the file first, so writer and reader must agree on the format.
 */
#include "datalog/csvjoblog.h"
#include "datalog/csvnumber.h"
#include "datalog/playback.h"
#include "datalog/uniquenames.h"
#include "support/csvlogfixture.h"
#include "support/jobtextcatalogue.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"
#include "translation/translationmgr.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <cmath>
#include <memory>

using testsupport::logColumn;
using testsupport::realResult;

namespace {

// "ECU/JOB/VIRTUAL number:name[unit]" per column, in column order.
QStringList describeColumns(const QHash<int, CsvColumnInfo>& info)
{
    // QHash gives its keys in no defined order, so they are sorted; otherwise the expected lists
    // would match only by chance.
    QList<int> numbers = info.keys();
    std::sort(numbers.begin(), numbers.end());
    QStringList out;
    for (const int number : numbers) {
        const CsvColumnInfo& column = info[number];
        // Column 1 with ECU E1, job A, result X and unit rpm reads "E1/A/ 1:X[rpm]". An empty
        // virtual name leaves the slash followed directly by the space, which the expected texts
        // must repeat.
        out.append(QStringLiteral("%1/%2/%3 %4:%5[%6]")
                       .arg(QString::fromStdString(column.job.ecu),
                            QString::fromStdString(column.job.jobName),
                            QString::fromStdString(column.job.virtualName))
                       .arg(number)
                       .arg(column.name, column.unit));
    }
    return out;
}

// "ECU/JOB@time: name=value ..." per job.
QStringList describeJobs(const QList<CJob>& jobs)
{
    QStringList out;
    for (const CJob& job : jobs) {
        QString text = QStringLiteral("%1/%2@%3:")
                           .arg(QString::fromStdString(job.ecu), job.key())
                           .arg(job.endTime);
        // arg() prints a double with six significant digits, so expected texts hold short values
        // such as 802.25. Exact values are compared by their bits in other tests.
        for (const CJobResult& r : job.results)
            text += QStringLiteral(" %1=%2").arg(QString::fromStdString(r.name)).arg(r.realValue);
        out.append(text);
    }
    return out;
}

QByteArray sideFile(const QByteArray& separator, const QByteArray& columns)
{
    // The separator sits in CDATA and needs no escaping, but the columns go in as markup and must
    // already be well-formed.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVFile><info><starttime>0</starttime>"
           "<timeformat>0</timeformat><CSVSeparator><![CDATA["
        + separator + "]]></CSVSeparator><columns>" + columns + "</columns></info></CSVFile>\n";
}

QByteArray column(int number, const QByteArray& ecu, const QByteArray& job,
                  const QByteArray& result, const QByteArray& extra = {})
{
    // The texts are inserted unescaped. The extra argument is for optional elements such as a unit
    // or a virtual name.
    return "<column><number>" + QByteArray::number(number) + "</number><ecu>" + ecu
        + "</ecu><jobname>" + job + "</jobname><resultname>" + result + "</resultname>" + extra
        + "</column>";
}

// The scan that restarts after every change, as playback once made names unique: the reference
// the indexed one must agree with.
void restartingMakeUnique(QStringList& names)
{
    // Index 0 is looked at in the first pass only, because from becomes 1 after a change. Later
    // names that clash with it are therefore the ones to give way.
    qsizetype from = 0;
    bool changed = true;
    while (changed) {
        changed = false;
        for (qsizetype i = from; i < names.size(); ++i) {
            // The earlier holder of a repeated name gets the underscore and the last one keeps the
            // name. With a, a, a the first becomes a_, the second becomes a_ and then a__ because
            // a_ is taken, and the third stays a. Counting the whole list for each name, and
            // starting over after each change, is what makes this slow.
            if (names.count(names[i]) > 1) {
                names[i] += QLatin1Char('_');
                changed = true;
                from = 1;
                break;
            }
        }
    }
}

} // namespace

// A CSV job log read back as jobs: columns from the side file or the header, rows as results,
// the position, and logs the real logger wrote.
class TestPlayBack : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void columnsFromTheHeader_data();
    void columnsFromTheHeader();
    void uniqueNamesAgreeWithTheRestartingScan_data();
    void uniqueNamesAgreeWithTheRestartingScan();
    void headerOfThousandsOfEmptyNamesLoads();
    void columnsFromTheSideFile_data();
    void columnsFromTheSideFile();
    void sideFileThatIsNoDocumentGivesNoColumns_data();
    void sideFileThatIsNoDocumentGivesNoColumns();
    void resultNamesAreTranslated();
    void rowsGiveTimesAndValues_data();
    void rowsGiveTimesAndValues();
    void valueTextsArePrintedAsScientific_data();
    void valueTextsArePrintedAsScientific();
    void cellsReadAsTheNumberRuleReadsThem();
    void quotedFieldsKeepSeparatorsQuotesAndLineBreaks_data();
    void quotedFieldsKeepSeparatorsQuotesAndLineBreaks();
    void rowOfTheWrongFieldCountWarnsOnce();
    void positionsStayWithinTheRows();
    void logsOfTheRealLoggerReadBack_data();
    void logsOfTheRealLoggerReadBack();
    void unitReadsBackInEitherEncoding_data();
    void unitReadsBackInEitherEncoding();

private:
    QString writeLog(const QByteArray& csv, const QByteArray& info = {});

    // Owns the directory of the current run; replacing it deletes the previous one with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each test function and each data row, so a side file left by one row can't supply
// the columns of the next.
void TestPlayBack::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Writes log.csv and returns its path for load(). Without info the tests expect the columns to
// come from the header; a side file with unusable content is expected to give no columns at all.
QString TestPlayBack::writeLog(const QByteArray& csv, const QByteArray& info)
{
    return testsupport::writeLogFiles(m_dir->filePath(QStringLiteral("log.csv")), csv, info);
}

void TestPlayBack::columnsFromTheHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("marker");
    // The leading time field is not a column, so the first a is column 1. It gets the underscore,
    // and the last a keeps its name.
    QTest::newRow("repeated name")
        << QByteArray("time;a;b;a") << ";" << QStringList{ "a_", "b", "a" } << false;
    // A comma log whose side file was lost used to give one column and no data.
    QTest::newRow("comma") << QByteArray("time,a,b") << "," << QStringList{ "a", "b" } << false;
    QTest::newRow("tab") << QByteArray("time\ta\tb") << "\t" << QStringList{ "a", "b" } << false;
    // With both characters present the semicolon is chosen, and the comma stays part of the
    // heading "a,b".
    QTest::newRow("semicolon wins over comma")
        << QByteArray("time;a,b;c") << ";" << QStringList{ "a,b", "c" } << false;
    // A semicolon inside quotes doesn't count when the separator is detected, so this header is
    // still split at its commas.
    QTest::newRow("quoted heading")
        << QByteArray("time,\"x;y\",b") << "," << QStringList{ "x;y", "b" } << false;
    // A trailing MARKER heading is reported through hasTrailingMarker() and left out of the
    // columns.
    QTest::newRow("marker column")
        << QByteArray("time;a;MARKER") << ";" << QStringList{ "a" } << true;
}

void TestPlayBack::columnsFromTheHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, separator);
    QFETCH(QStringList, names);
    QFETCH(bool, marker);
    PlayBack playBack(nullptr, nullptr);
    // A log with a header and no rows must still load.
    QVERIFY(playBack.load(writeLog(header + "\r\n")));
    QCOMPARE(playBack.parser().separator(), separator);
    QCOMPARE(playBack.parser().hasTrailingMarker(), marker);
    QStringList expected;
    // Without a side file each column gets the placeholder ECU and job, no unit and no virtual
    // name, and the numbers start at 1.
    for (int i = 0; i < names.size(); ++i)
        expected.append(QStringLiteral("DUMMYECU/DUMMYJOB/ %1:%2[]").arg(i + 1).arg(names[i]));
    QCOMPARE(describeColumns(playBack.jobsInfo()), expected);
}

void TestPlayBack::uniqueNamesAgreeWithTheRestartingScan_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("unique");
    QTest::newRow("repeat") << QStringList{ "time", "a", "b", "a" }
                            << QStringList{ "time", "a_", "b", "a" };
    // Shows the one visit to index 0: it becomes a_ in the first pass, and the second name then
    // has to go on to a__.
    QTest::newRow("first scan starts at 0")
        << QStringList{ "a", "a", "a" } << QStringList{ "a_", "a__", "a" };
    // The second name would become x_, which is already stored at index 0, so it grows to x__.
    QTest::newRow("added meets a stored one")
        << QStringList{ "x_", "x", "x" } << QStringList{ "x_", "x__", "x" };
    // The second name reaches "__" first. The third then passes "_" and also arrives at "__",
    // which pushes the second on to "___" because the restarted scan meets it earlier.
    QTest::newRow("empty names") << QStringList{ "", "", "", "" }
                                 << QStringList{ "_", "___", "__", "" };
    QTest::newRow("unique") << QStringList{ "t", "a", "b" } << QStringList{ "t", "a", "b" };
    QTest::newRow("one") << QStringList{ "a" } << QStringList{ "a" };
}

void TestPlayBack::uniqueNamesAgreeWithTheRestartingScan()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, unique);
    QStringList reference = names;
    restartingMakeUnique(reference);
    // The reference is held to the handwritten result first, so a mistake in it shows up before it
    // judges makeUnique.
    QCOMPARE(reference, unique);
    makeUnique(names);
    QCOMPARE(names, unique);

    // Random small tables of names that clash with and without their underscores.
    QRandomGenerator random(150);
    const QStringList pool{ "", "_", "__", "a", "a_", "a__", "b", "b_" };
    for (int table = 0; table < 3000; ++table) {
        QStringList some;
        // Sizes run from 0 to 11, which includes the empty table. Eight pool names for up to
        // eleven places make clashes frequent.
        const int size = int(random.bounded(12));
        for (int i = 0; i < size; ++i)
            some.append(pool[int(random.bounded(pool.size()))]);
        QStringList expected = some;
        restartingMakeUnique(expected);
        QStringList got = some;
        makeUnique(got);
        QVERIFY2(got == expected, qPrintable(some.join(QLatin1Char('|'))));
    }
}

void TestPlayBack::headerOfThousandsOfEmptyNamesLoads()
{
    // Each name was counted again after every change: 250 empty headings took a minute.
    PlayBack playBack(nullptr, nullptr);
    // 1999 semicolons separate 2000 empty fields; the first is the time, which leaves 1999
    // columns.
    QVERIFY(playBack.load(writeLog(QByteArray(1999, ';') + "\r\n")));
    QSet<QString> names;
    // A set drops duplicates, so equal sizes below prove that the names are all different.
    for (const CsvColumnInfo& column : playBack.jobsInfo())
        names.insert(column.name);
    QCOMPARE(playBack.jobsInfo().size(), 1999);
    QCOMPARE(names.size(), 1999);
}

void TestPlayBack::columnsFromTheSideFile_data()
{
    QTest::addColumn<QByteArray>("columns");
    QTest::addColumn<QStringList>("described");
    QTest::addColumn<QStringList>("jobs");
    // Column 3 is listed first on purpose: the jobs must follow the column numbers and not the
    // order of the side file.
    QTest::newRow("two jobs") << column(3, "E2", "B", "Z")
            + column(1, "E1", "A", "X", "<unit>rpm</unit>") + column(2, "E1", "A", "Y")
                              << QStringList{ "E1/A/ 1:X[rpm]", "E1/A/ 2:Y[]", "E2/B/ 3:Z[]" }
                              << QStringList{ "E1/A@5: X=1 Y=2", "E2/B@5: Z=3" };
    // The logger writes virtualname, which readers used to ignore.
    QTest::newRow("virtualname") << column(1, "E1", "V", "X", "<virtualname>V</virtualname>")
            + column(2, "E1", "A", "Y") + column(3, "E1", "A", "Z")
                                 << QStringList{ "E1/V/V 1:X[]", "E1/A/ 2:Y[]", "E1/A/ 3:Z[]" }
                                 << QStringList{ "E1/V@5: X=1", "E1/A@5: Y=2 Z=3" };
    // Both element names set the virtual name. Columns 1 and 3 join into one job although column 2
    // lies between them, and the plain job V stays separate even though both print as E1/V.
    QTest::newRow("virtualjob") << column(1, "E1", "V", "X", "<virtualjob>V</virtualjob>")
            + column(2, "E1", "V", "Y") + column(3, "E1", "V", "Z", "<virtualname>V</virtualname>")
                                << QStringList{ "E1/V/V 1:X[]", "E1/V/ 2:Y[]", "E1/V/V 3:Z[]" }
                                << QStringList{ "E1/V@5: X=1 Z=3", "E1/V@5: Y=2" };
}

void TestPlayBack::columnsFromTheSideFile()
{
    QFETCH(QByteArray, columns);
    QFETCH(QStringList, described);
    QFETCH(QStringList, jobs);
    PlayBack playBack(nullptr, nullptr);
    // The time is 5, and column number n takes the nth field after it. The names come from the
    // side file, so the headings a, b and c must not appear in the result.
    QVERIFY(playBack.load(writeLog("time,a,b,c\r\n5,1,2,3\r\n", sideFile(",", columns))));
    QCOMPARE(playBack.parser().separator(), QStringLiteral(","));
    QCOMPARE(describeColumns(playBack.jobsInfo()), described);
    QCOMPARE(describeJobs(playBack.current()), jobs);
}

void TestPlayBack::sideFileThatIsNoDocumentGivesNoColumns_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::newRow("not XML") << QByteArray("time,a\nno document");
    QTest::newRow("empty") << QByteArray("");
    // Readable markup with the separator given twice is treated like a side file that can't be
    // parsed.
    QTest::newRow("two separators")
        << QByteArray("<CSVFile><CSVSeparator>,</CSVSeparator><CSVSeparator>,</CSVSeparator>"
                      "</CSVFile>");
}

void TestPlayBack::sideFileThatIsNoDocumentGivesNoColumns()
{
    QFETCH(QByteArray, info);
    PlayBack playBack(nullptr, nullptr);
    QVERIFY(playBack.load(writeLog("time,a\r\n1,2\r\n", info)));
    // There is no fallback to the header: its comma is not detected, the separator is the
    // semicolon, and the row is counted but gives no jobs.
    QCOMPARE(playBack.parser().separator(), QStringLiteral(";"));
    QVERIFY(playBack.jobsInfo().isEmpty());
    QCOMPARE(playBack.rowCount(), 1u);
    QVERIFY(playBack.current().isEmpty());
}

void TestPlayBack::resultNamesAreTranslated()
{
    // Covers three cases: a real translation, a translation of "-", which leaves the result name
    // as it is, and a name the catalogue lacks.
    const QByteArray catalogue = R"ts(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS><TS version="2.1" language="en_EN"><context><name>RES_L</name>
<message><source>STAT_DREHZAHL_WERT</source><translation>Engine speed</translation></message>
<message><source>STAT_LEER</source><translation>-</translation></message>
</context></TS>)ts";
    testsupport::TempWorkDir work;
    QString error;
    QVERIFY2(testsupport::writeJobTextCatalogue(work, catalogue, &error), qPrintable(error));
    // The catalogue must be on disk before this object is constructed, since isLoaded() is checked
    // right after.
    TranslationMgr translations(nullptr, work.filePath(QStringLiteral("translations")));
    QVERIFY(translations.isLoaded());
    PlayBack playBack(&translations, nullptr);
    QVERIFY(playBack.load(writeLog("time;a;b;c\r\n",
                                   sideFile(";",
                                            column(1, "E", "J", "STAT_DREHZAHL_WERT")
                                                + column(2, "E", "J", "STAT_LEER")
                                                + column(3, "E", "J", "STAT_OTHER")))));
    QCOMPARE(describeColumns(playBack.jobsInfo()),
             (QStringList{ "E/J/ 1:Engine speed[]", "E/J/ 2:STAT_LEER[]", "E/J/ 3:STAT_OTHER[]" }));
}

void TestPlayBack::rowsGiveTimesAndValues_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    // 12 hours and 1 second are 43201 seconds, so with the fraction the time is 43201500 ms.
    QTest::newRow("clock with comma")
        << QByteArray("12:00:01,500;1,5;2") << qint64(43201500) << 1.5 << 2.0;
    QTest::newRow("clock with point")
        << QByteArray("12:00:01.500;1.5;-2e3") << qint64(43201500) << 1.5 << -2000.0;
    // A space may group digits, and a cell that is no number reads as 0 without dropping the row.
    QTest::newRow("milliseconds") << QByteArray("1500;1 234,5;x") << qint64(1500) << 1234.5 << 0.0;
    // The fraction is cut off, not rounded: 1500,9 gives 1500.
    QTest::newRow("fraction of a millisecond")
        << QByteArray("1500,9;;") << qint64(1500) << 0.0 << 0.0;
    // A clock time needs its fraction and an hour in range. Otherwise the time is 0, while the
    // values are still read.
    QTest::newRow("clock without a fraction")
        << QByteArray("12:00:01;1;2") << qint64(0) << 1.0 << 2.0;
    QTest::newRow("hour out of range") << QByteArray("25:00:00,000;1;2") << qint64(0) << 1.0 << 2.0;
    QTest::newRow("quoted cells") << QByteArray("\"7\";\"1,5\";\"2\"") << qint64(7) << 1.5 << 2.0;
    QTest::newRow("negative milliseconds") << QByteArray("-20;1;2") << qint64(-20) << 1.0 << 2.0;
    // The byte 0xA0 alone is not valid UTF-8, so the row has to be read as Latin-1. The literal is
    // split because a hex escape would otherwise swallow the digits 234.
    QTest::newRow("no-break space in Latin-1") << QByteArray("1500;1\xa0"
                                                             "234,5;2")
                                               << qint64(1500) << 1234.5 << 2.0;
}

void TestPlayBack::rowsGiveTimesAndValues()
{
    QFETCH(QByteArray, row);
    QFETCH(qint64, time);
    QFETCH(double, first);
    QFETCH(double, second);
    PlayBack playBack(nullptr, nullptr);
    QVERIFY(playBack.load(writeLog("time;a;b\r\n" + row + "\r\n")));
    const QList<CJob> jobs = playBack.current();
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs[0].endTime, time);
    QCOMPARE(jobs[0].resultCount(), 2);
    const CJobResult a = jobs[0].resultAt(0);
    QCOMPARE(a.realValue, first);
    QCOMPARE(jobs[0].resultAt(1).realValue, second);
    QCOMPARE(a.format, int(CJobResult::FormatReal));
    QCOMPARE(a.text, QString::asprintf("%E", first));
    QCOMPARE(a.name, std::string("a"));
}

void TestPlayBack::valueTextsArePrintedAsScientific_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("text");
    const auto printed = [](double value) { return QString::asprintf("%E", value); };
    // The expected text is derived from parseCsvNumber, so these rows check that PlayBack agrees
    // with that rule, from plain integers to 4.94e-320, which is below the normal range of a
    // double.
    for (const char* cell :
         { "813.37",   "-0.5",         ".5",         "0.05",     "100",         "1e5", "1.2345e+06",
           "-2.5E-07", "1234567",      "1234567000", "12345678", "0.123456789", "1,5", "1 234,5",
           "1.234,5",  "9.99999e+299", "1e301",      "+7",       "4.94e-320",   "1." })
        QTest::newRow(cell) << cell << printed(parseCsvNumber(QString::fromLatin1(cell)));
    // Written out by hand because printf would give a negative zero a minus sign, and the text
    // must not have one.
    QTest::newRow("negative zero") << "-0"
                                   << "0.000000E+00";
    QTest::newRow("no number") << "x"
                               << "0.000000E+00";
    QTest::newRow("empty") << ""
                           << "0.000000E+00";
}

void TestPlayBack::valueTextsArePrintedAsScientific()
{
    QFETCH(QString, cell);
    QFETCH(QString, text);
    PlayBack playBack(nullptr, nullptr);
    QVERIFY(playBack.load(writeLog("time;a\r\n1;" + cell.toLatin1() + "\r\n")));
    const CJobResult result = playBack.current().value(0).resultAt(0);
    QCOMPARE(result.text, text);
    // QCOMPARE on doubles allows a small difference and can't tell 0 from -0, so the bits are
    // compared.
    QCOMPARE(std::bit_cast<quint64>(result.realValue),
             std::bit_cast<quint64>(parseCsvNumber(cell)));
}

void TestPlayBack::cellsReadAsTheNumberRuleReadsThem()
{
    // Cells of up to seven digits are read without the number rule; they must read the same,
    // to the bit, and print as printf prints them.
    QRandomGenerator random(55);
    QByteArray csv("time;a;b;c;d\r\n");
    QStringList cells;
    for (int row = 0; row < 3000; ++row) {
        csv += QByteArray::number(row);
        for (int column = 0; column < 4; ++column) {
            // The mantissa runs from 0.000001 to 9.999999, and the exponent from -40 to 40, since
            // the upper bounds are exclusive.
            const double mantissa = double(random.bounded(1, 10000000)) / 1e6;
            const int exponent = int(random.bounded(-40, 41));
            // Columns 0 to 3 use g, e, f and g. Large values in f form have far more than seven
            // digits, so cells on both sides of that limit occur.
            const char format = "gef"[column % 3];
            QString cell = QString::number(mantissa * std::pow(10.0, exponent), format,
                                           int(random.bounded(0, 7)));
            // A decimal comma doesn't split the cell, because the fields are separated by
            // semicolons.
            if (column == 3)
                cell.replace(QLatin1Char('.'), QLatin1Char(','));
            if (random.bounded(2))
                cell.prepend(QLatin1Char('-'));
            cells.append(cell);
            csv += ';' + cell.toLatin1();
        }
        csv += "\r\n";
    }
    PlayBack playBack(nullptr, nullptr);
    QVERIFY(playBack.load(writeLog(csv)));
    // Counts through the cells, which were stored row by row in column order, the order in which
    // the results are read back.
    qsizetype next = 0;
    for (; !playBack.atEnd(); playBack.execOp(PlayBack::StepForward)) {
        const QList<CJob> jobs = playBack.current();
        QCOMPARE(jobs.size(), 1);
        for (const CJobResult& result : jobs[0].results) {
            const QString& cell = cells[next++];
            const double expected = parseCsvNumber(cell);
            QVERIFY2(std::bit_cast<quint64>(result.realValue) == std::bit_cast<quint64>(expected),
                     qPrintable(cell));
            // A tiny value in f form can be written as "-0.00". Negative zero also compares equal
            // to 0, so it takes the branch without a sign.
            const QString printed = expected == 0 ? QStringLiteral("0.000000E+00")
                                                  : QString::asprintf("%E", expected);
            QCOMPARE(result.text, printed);
        }
    }
    // Without this check, rows or results that went missing at the end would pass unnoticed.
    QCOMPARE(next, cells.size());
}

void TestPlayBack::quotedFieldsKeepSeparatorsQuotesAndLineBreaks_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("plain") << "a;b;c"
                           << ";" << QStringList{ "a", "b", "c" };
    QTest::newRow("empty fields") << ";b;"
                                  << ";" << QStringList{ "", "b", "" };
    QTest::newRow("separator in quotes") << "\"a;b\";c"
                                         << ";" << QStringList{ "a;b", "c" };
    // Inside a quoted field two quotes stand for one, so the field reads: say "hi".
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\";c"
                                   << ";" << QStringList{ "say \"hi\"", "c" };
    // The line break stays in the field exactly as written, with both of its characters.
    QTest::newRow("line break") << "1;\"x\r\ny\""
                                << ";" << QStringList{ "1", "x\r\ny" };
    QTest::newRow("empty quoted") << "\"\";x"
                                  << ";" << QStringList{ "", "x" };
    // A quote opens a quoted field only at the start of the cell; here it is an ordinary
    // character.
    QTest::newRow("quote inside a plain cell") << "ab\"c;d"
                                               << ";" << QStringList{ "ab\"c", "d" };
    // A quote that is never closed takes the rest of the line, separators included.
    QTest::newRow("unterminated quote") << "1;\"open;end"
                                        << ";" << QStringList{ "1", "open;end" };
    QTest::newRow("long separator") << "a::\"b::c\"::d"
                                    << "::" << QStringList{ "a", "b::c", "d" };
}

void TestPlayBack::quotedFieldsKeepSeparatorsQuotesAndLineBreaks()
{
    QFETCH(QString, line);
    QFETCH(QString, separator);
    QFETCH(QStringList, fields);
    QCOMPARE(CSVJobParser::splitFields(line, separator), fields);
}

void TestPlayBack::rowOfTheWrongFieldCountWarnsOnce()
{
    testsupport::LogCollector log(QStringLiteral("CSVReader"));
    PlayBack playBack(nullptr, nullptr);
    // Rows two and three have one field too many. They give no jobs, and the good row after them
    // is still read.
    QVERIFY(playBack.load(writeLog("time;a\r\n1;2\r\n2;3;4\r\n3;4;5\r\n4;5\r\n")));
    QList<int> sizes;
    for (int i = 0; i < 4; ++i)
        sizes.append(int(playBack.seek(i).size()));
    QCOMPARE(sizes, (QList<int>{ 1, 0, 0, 1 }));
    // The counts leave out the time field: 2;3;4 counts as 2. Two rows are wrong, but one message
    // is expected.
    QCOMPARE(log.count(QStringLiteral("CSV row field count differs from header (expected 1, got "
                                      "2)"),
                       log4cplus::WARN_LOG_LEVEL),
             1);
}

void TestPlayBack::positionsStayWithinTheRows()
{
    PlayBack playBack(nullptr, nullptr);
    // Before a load there is no row, and stepping forward must leave the position at 0.
    QVERIFY(playBack.current().isEmpty());
    playBack.execOp(PlayBack::StepForward);
    QCOMPARE(playBack.position(), 0);
    QVERIFY(playBack.load(writeLog("time;a\r\n1;10\r\n2;20\r\n3;30\r\n")));
    QCOMPARE(playBack.rowCount(), 3u);

    QCOMPARE(describeJobs(playBack.seek(1)), QStringList{ "DUMMYECU/DUMMYJOB@2: a=20" });
    // Position 3, one past the last row, is valid and means the end; it has no jobs.
    QVERIFY(playBack.seek(3).isEmpty());
    QCOMPARE(playBack.position(), 3);
    QVERIFY(playBack.atEnd());
    playBack.execOp(PlayBack::StepForward);
    QCOMPARE(playBack.position(), 3);
    // Positions outside 0 to 3 give no jobs and leave the position at 3.
    QVERIFY(playBack.seek(4).isEmpty());
    QVERIFY(playBack.seek(-1).isEmpty());
    QCOMPARE(playBack.position(), 3);

    playBack.execOp(PlayBack::JumpTo, 4);
    QCOMPARE(playBack.position(), 3);
    playBack.execOp(PlayBack::JumpTo, 0);
    QCOMPARE(playBack.position(), 0);
    playBack.execOp(PlayBack::StepBack);
    QCOMPARE(playBack.position(), 0);
    playBack.execOp(PlayBack::StepForward);
    // An operation made from the raw value 1 must not move the position, whatever its argument.
    playBack.execOp(PlayBack::Op(1), 2);
    QCOMPARE(playBack.position(), 1);
    QCOMPARE(describeJobs(playBack.current()), QStringList{ "DUMMYECU/DUMMYJOB@2: a=20" });
}

void TestPlayBack::logsOfTheRealLoggerReadBack_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QChar>("decimal");
    QTest::addColumn<int>("timeFormat");
    QTest::addColumn<bool>("markers");
    // Separator and decimal sign are the same here, so a value such as 800,25 must not be split
    // when it is read back.
    QTest::newRow("comma log with decimal comma") << QChar(u',') << QChar(u',') << 0 << false;
    QTest::newRow("semicolon, clock times") << QChar(u';') << QChar(u',') << 1 << false;
    QTest::newRow("tab log") << QChar(u'\t') << QChar(u'.') << 0 << false;
    // A marker column used to make every row one field too long.
    QTest::newRow("markers") << QChar(u';') << QChar(u'.') << 0 << true;
}

void TestPlayBack::logsOfTheRealLoggerReadBack()
{
    QFETCH(QChar, separator);
    QFETCH(QChar, decimal);
    QFETCH(int, timeFormat);
    QFETCH(bool, markers);
    CJob motor("D_MOTOR", "STATUS_MESSWERTE");
    CJob gear("D_EGS", "STATUS_GANG");
    QList<CJob> jobs;
    // Motor and gear jobs take turns, so each one updates only its own columns.
    for (int i = 0; i < 6; ++i) {
        CJob job = i % 2 ? gear : motor;
        if (i % 2) {
            job.addResult(realResult("STAT_GANG", i));
        } else {
            job.addResult(realResult("STAT_DREHZAHL_WERT", 800.25 + i, "1/min"));
            job.addResult(realResult("STAT_OEL_WERT", 10 - i * 1.5, "degC"));
        }
        jobs.append(job);
    }
    // The first display name contains a comma and the last one quotes, so both must survive being
    // written and read as headings.
    LoggingStartParams params = testsupport::logParams(
        m_dir->path(),
        { logColumn(jobs[0], "STAT_DREHZAHL_WERT", "Speed, engine"),
          logColumn(jobs[0], "STAT_OEL_WERT"), logColumn(jobs[1], "STAT_GANG", "Gear \"D\"") });
    params.csvSep = separator;
    params.decSep = decimal;
    params.timeFormat = timeFormat;
    params.units = true;
    params.markers = markers;
    const QString path = testsupport::writeCsvLog(params, jobs);
    QVERIFY(!path.isEmpty());

    PlayBack playBack(nullptr, nullptr);
    QVERIFY(playBack.load(path));
    QCOMPARE(playBack.rowCount(), 6u);
    QStringList read;
    for (; !playBack.atEnd(); playBack.execOp(PlayBack::StepForward))
        read.append(describeJobs(playBack.current()).join(QLatin1String(" | ")));
    // Fill-all: every row carries each column's last value; an empty cell reads as 0.
    const QString row = QStringLiteral("D_MOTOR/STATUS_MESSWERTE@%1: Speed, engine=%2 "
                                       "STAT_OEL_WERT=%3 | D_EGS/STATUS_GANG@%1: Gear \"D\"=%4");
    QCOMPARE(read,
             (QStringList{
                 row.arg(0).arg(800.25).arg(10).arg(0),
                 row.arg(1).arg(800.25).arg(10).arg(1),
                 row.arg(2).arg(802.25).arg(7).arg(1),
                 row.arg(3).arg(802.25).arg(7).arg(3),
                 row.arg(4).arg(804.25).arg(4).arg(3),
                 row.arg(5).arg(804.25).arg(4).arg(5),
             }));
}

void TestPlayBack::unitReadsBackInEitherEncoding_data()
{
    QTest::addColumn<QByteArray>("header");
    // The literal is split because C is a hex digit and would otherwise become part of the escape.
    QTest::newRow("Latin-1, as the logger writes") << QByteArray("time;T [\xb0"
                                                                 "C]");
    QTest::newRow("UTF-8") << QByteArray("time;T [\xc2\xb0"
                                         "C]");
}

void TestPlayBack::unitReadsBackInEitherEncoding()
{
    QFETCH(QByteArray, header);
    PlayBack playBack(nullptr, nullptr);
    QVERIFY(playBack.load(writeLog(header + "\r\n1;2\r\n")));
    // The heading is kept whole, with its bracketed unit, and the result name below holds the same
    // text as UTF-8.
    QCOMPARE(playBack.jobsInfo().value(1).name, QString::fromUtf8("T [\u00b0C]"));
    QCOMPARE(playBack.current().value(0).resultAt(0).name, std::string("T [\u00b0C]"));
}

// The program runs without a GUI. The moc include after it is needed because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestPlayBack)
#include "tst_playback.moc"
