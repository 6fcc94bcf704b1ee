/*
 * Checks the text pieces a CSV job log is made of: column headings, the header row, value and time
 * cells, and file names. CsvJobLog is called with plain arguments, so no log has to be written to
 * disk. The larger tests are table driven: a _data method fills the rows, and the method of the
 * same name runs once for each. Value cells pass through valueText for the number format and then
 * cell for the quoting, and are checked after both.
 */
#include "datalog/csvjoblog.h"
#include "jobs/cjob.h"
#include "jobs/cjobresult.h"
#include "plots/cjobresultpair.h"

#include <QDateTime>
#include <QDir>
#include <QTest>

namespace {

// The rows of headings_data fill this by position, so the order of the members matters: ECU,
// result name, label, unit.
struct Heading
{
    QString ecu;
    QString result;
    QString label;
    QString unit;
};

// The job name is the same for each column, so headings can be told apart by ECU, result name and
// label alone.
CJobResultPair pairOf(const Heading& h)
{
    CJobResultPair pair(CJob(h.ecu.toStdString(), "JOB"), h.result.toStdString());
    pair.displayName = h.label.toStdString();
    pair.result.unit = h.unit.toStdString();
    return pair;
}

} // namespace

// QFETCH takes the list out of a QVariant, which needs the type declared as a metatype. The macro
// has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(QList<Heading>)

class TestCsvJobLog : public QObject
{
    Q_OBJECT
private slots:
    void headings_data();
    void headings();
    void headerQuotesHeadingsThatNeedIt();
    void numbersReadAsToDoubleReadsThem_data();
    void numbersReadAsToDoubleReadsThem();
    void valueCells_data();
    void valueCells();
    void timeCells_data();
    void timeCells();
    void fileNamesLieInsideTheFolder();
};

void TestCsvJobLog::headings_data()
{
    QTest::addColumn<QList<Heading>>("columns");
    QTest::addColumn<bool>("units");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("same label, two ECUs")
        << QList<Heading>{ { "D_MOTOR", "TEMP", "Temp", "" }, { "D_EGS", "TEMP", "Temp", "" } }
        << false << QStringList{ "D_MOTOR:Temp", "D_EGS:Temp" };
    // STAT_TEMP and TEMP_WERT both shorten to TEMP, so the added name does not separate the two
    // columns. Equal headings are accepted.
    QTest::newRow("same label, one ECU, names apart by affixes")
        << QList<Heading>{ { "D_MOTOR", "STAT_TEMP", "Coolant", "" },
                           { "D_MOTOR", "TEMP_WERT", "Coolant", "" } }
        << false << QStringList{ "Coolant (TEMP)", "Coolant (TEMP)" };
    // A suffix that repeats the label, here TEMP against temp with case ignored, is left out.
    QTest::newRow("trimmed name equal to the label")
        << QList<Heading>{ { "D_MOTOR", "STAT_TEMP", "temp", "" },
                           { "D_MOTOR", "TEMP_WERT", "temp", "" } }
        << false << QStringList{ "temp", "temp" };
    // D_MOTOR and d_motor count as one ECU, so the result names A and B make the difference
    // instead of an ECU prefix.
    QTest::newRow("ECU names differing in case only")
        << QList<Heading>{ { "D_MOTOR", "A", "Temp", "" }, { "d_motor", "B", "Temp", "" } } << false
        << QStringList{ "Temp (A)", "Temp (B)" };
    // The full name stays, STAT_ included, and the unit 1/min does not show because units is
    // false.
    QTest::newRow("no label: the result name")
        << QList<Heading>{ { "D_MOTOR", "STAT_RPM", "", "1/min" } } << false
        << QStringList{ "STAT_RPM" };
    QTest::newRow("unit last") << QList<Heading>{ { "D_MOTOR", "STAT_TEMP", "Coolant", "°C" },
                                                  { "D_EGS", "STAT_TEMP", "Coolant", "" } }
                               << true << QStringList{ "D_MOTOR:Coolant [°C]", "D_EGS:Coolant" };
}

void TestCsvJobLog::headings()
{
    QFETCH(QList<Heading>, columns);
    QFETCH(bool, units);
    QFETCH(QStringList, expected);
    QList<CJobResultPair> pairs;
    for (const Heading& h : columns)
        pairs.append(pairOf(h));
    QCOMPARE(CsvJobLog::columnHeadings(pairs, units), expected);
}

void TestCsvJobLog::headerQuotesHeadingsThatNeedIt()
{
    const QStringList headings{ "a;b", "say \"x\"", "plain", "a,b" };
    // Quoting depends on the chosen separator: a;b gets quotes, a,b does not. Quotes inside a
    // heading are doubled, and the last argument adds the MARKER column.
    QCOMPARE(CsvJobLog::headerRow(headings, QLatin1Char(';'), true),
             QStringLiteral("time;\"a;b\";\"say \"\"x\"\"\";plain;a,b;MARKER"));
    QCOMPARE(CsvJobLog::headerRow({}, QLatin1Char('\t'), false), QStringLiteral("time"));
}

void TestCsvJobLog::numbersReadAsToDoubleReadsThem_data()
{
    QTest::addColumn<QString>("text");
    for (const char* text : { "1",   " 2.5 ", "+3",  "-4e2", "1.5E-3", ".5",  "5.",   "007",
                              "abc", "",      " ",   "1,5",  "+-1",    "--1", "+",    "0x10",
                              "1e",  "1.2.3", "12a", "inf",  "-inf",   "nan", "1e400" })
        QTest::newRow(text) << QString::fromLatin1(text);
    QTest::newRow("tab and line feed around") << QStringLiteral("\t7\n");
    QTest::newRow("long") << QString(70, QLatin1Char('1'));
    QTest::newRow("non-ASCII digit") << QStringLiteral("\u0661");
}

void TestCsvJobLog::numbersReadAsToDoubleReadsThem()
{
    QFETCH(QString, text);
    bool ok = false;
    const double expected = text.toDouble(&ok);
    const std::optional<double> number = CsvJobLog::cNumber(text);
    QCOMPARE(number.has_value(), ok);
    if (ok)
        QCOMPARE(*number, expected);
}

void TestCsvJobLog::valueCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("format");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("cell");

    const QChar semicolon(';');
    const QChar comma(',');
    QTest::newRow("real, six digits")
        << "3.14159265" << int(CJobResult::FormatReal) << semicolon << "3,14159";
    QTest::newRow("real half") << "0.5" << int(CJobResult::FormatReal) << semicolon << "0,5";
    QTest::newRow("real, zeros dropped")
        << "12.0" << int(CJobResult::FormatReal) << semicolon << "12";
    QTest::newRow("real in %E") << "1.234500E+01" << int(CJobResult::FormatReal) << semicolon
                                << "12,345";
    // Integers and numeric texts used to lose digits to the six-digit rule.
    QTest::newRow("dword keeps its digits")
        << "1234567" << int(CJobResult::FormatDWord) << semicolon << "1234567";
    QTest::newRow("part number text")
        << "0012345678" << int(CJobResult::FormatText) << semicolon << "0012345678";
    // For text results the decimal sign changes but the digits stay as they came: 0012345678 above
    // keeps its leading zeros.
    QTest::newRow("numeric text, decimal comma")
        << "12.5" << int(CJobResult::FormatText) << semicolon << "12,5";
    QTest::newRow("text") << "abc" << int(CJobResult::FormatText) << semicolon << "abc";
    QTest::newRow("binary") << "01 A0" << int(CJobResult::FormatBinary) << semicolon << "01 A0";
    QTest::newRow("binary of digits")
        << "0100" << int(CJobResult::FormatBinary) << semicolon << "0100";
    // A separator in a value used to split the row.
    QTest::newRow("text with the separator")
        << "a;b" << int(CJobResult::FormatText) << semicolon << "\"a;b\"";
    QTest::newRow("text with a quote and a line feed")
        << "5\" \nx" << int(CJobResult::FormatText) << semicolon << "\"5\"\" \nx\"";
    // The decimal comma goes in first and turns 3.25 into 3,25; the quoting step then sees the
    // separator in it. In the other order the value would split into two cells.
    QTest::newRow("decimal comma meets the comma separator")
        << "3.25" << int(CJobResult::FormatReal) << comma << "\"3,25\"";
}

void TestCsvJobLog::valueCells()
{
    QFETCH(QString, text);
    QFETCH(int, format);
    QFETCH(QChar, separator);
    QFETCH(QString, cell);
    QCOMPARE(CsvJobLog::cell(CsvJobLog::valueText(text, format, QLatin1Char(',')), separator),
             cell);
}

void TestCsvJobLog::timeCells_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("endTime");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QChar>("decimal");
    QTest::addColumn<QString>("cell");

    const QChar comma(',');
    // Built from local time, so the expected 09:26:53,250 does not depend on the time zone the
    // test runs in.
    const qint64 end = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 250)).toMSecsSinceEpoch();
    // The 7 ms let the system time row tell now from the end time.
    const qint64 now = end + 7;
    QTest::newRow("ms") << 0 << qint64(1500) << end << now << comma << "1500";
    QTest::newRow("seconds, comma") << 1 << qint64(1500) << end << now << comma << "00:00:01,500";
    // 3723004 ms is 1 h, 2 min, 3 s and 4 ms.
    QTest::newRow("seconds, point")
        << 1 << qint64(3723004) << end << now << QChar('.') << "01:02:03.004";
    // A time of day has no room for 25 hours, so the hour wraps round to 01.
    QTest::newRow("hours modulo 24")
        << 1 << qint64(25) * 3600 * 1000 << end << now << comma << "01:00:00,000";
    QTest::newRow("end time of day") << 2 << qint64(1500) << end << now << comma << "09:26:53,250";
    QTest::newRow("system ms") << 3 << qint64(1500) << end << now << comma << QString::number(now);
}

void TestCsvJobLog::timeCells()
{
    QFETCH(int, format);
    QFETCH(qint64, elapsed);
    QFETCH(qint64, endTime);
    QFETCH(qint64, now);
    QFETCH(QChar, decimal);
    QFETCH(QString, cell);
    QCOMPARE(
        CsvJobLog::timeText(format, elapsed, endTime, now, CsvJobLog::timeOfDayFormat(decimal)),
        cell);
}

void TestCsvJobLog::fileNamesLieInsideTheFolder()
{
    const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5));
    const QString folder = QDir::toNativeSeparators(QDir::tempPath() + "/Kovr0_Logs");
    // The folder and the name used to be joined with a backslash, beside the folder here.
    const QString stem = CsvJobLog::fileStem(folder, "car_", when);
    QCOMPARE(stem, QDir::toNativeSeparators(folder + "/car_2025-01-02-030405"));
    // Number 1 is the bare name; number 3 adds the suffix _3.
    QCOMPARE(CsvJobLog::candidateFileName(stem, 1), stem + ".csv");
    QCOMPARE(CsvJobLog::candidateFileName(stem, 3), stem + "_3.csv");
    QCOMPARE(CsvJobLog::infoFileName(stem + ".csv"), stem + ".csv.info");
}

QTEST_APPLESS_MAIN(TestCsvJobLog)
#include "tst_csvjoblog.moc"
