/*
 * Checks how result specs become API job results, and the helpers around that. A type text from a
 * description is mapped to a canonical format name; that name selects the format code and the
 * value class and is matched exactly, so a raw type such as int would be taken as text.
 * resultFromSpec fits a number to the range of its format and makes the display text, while text
 * and binary show the text of the spec. The last test covers the keys that identify a value.
 */
#include "jobsim/simjobplan.h"
#include "jobsim/simresultformats.h"

#include <QTest>

#include <limits>

namespace {

// Only name, format and text are set. The key test relies on valueKey staying empty by default.
SimResultSpec spec(const QString& format, const QString& text = {})
{
    SimResultSpec s;
    s.name = QStringLiteral("STAT_WERT");
    s.format = format;
    s.text = text;
    return s;
}

} // namespace

class TestSimResultFormats : public QObject
{
    Q_OBJECT
private slots:
    void resultFromSpecStoresAndShowsTheValue_data();
    void resultFromSpecStoresAndShowsTheValue();
    void resultFromSpecKeepsNameAndFormat();
    void failureResultIsOneTextStatus();
    void canonicalNamesForTypeTexts_data();
    void canonicalNamesForTypeTexts();
    void formatCodesAndClassesCompareExactly_data();
    void formatCodesAndClassesCompareExactly();
    void valueKeyJoinsJobSetAndSharedName();
};

void TestSimResultFormats::resultFromSpecStoresAndShowsTheValue_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("specText");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("text");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("byte above range") << "byte"
                                      << "" << 300.7 << 1 << 255.0 << "255";
    QTest::newRow("byte below range") << "byte"
                                      << "" << -3.9 << 1 << 0.0 << "0";
    QTest::newRow("byte truncates") << "byte"
                                    << "" << 7.9 << 1 << 7.0 << "7";
    QTest::newRow("char truncates toward zero") << "char"
                                                << "" << -3.9 << 0 << -3.0 << "-3";
    QTest::newRow("char below range") << "char"
                                      << "" << -500.0 << 0 << -128.0 << "-128";
    QTest::newRow("integer above range") << "integer"
                                         << "" << 40000.0 << 2 << 32767.0 << "32767";
    QTest::newRow("word above range") << "word"
                                      << "" << 70000.0 << 3 << 65535.0 << "65535";
    QTest::newRow("long below range") << "long"
                                      << "" << -3e9 << 4 << -2147483648.0 << "-2147483648";
    QTest::newRow("dword below range") << "dword"
                                       << "" << -1.0 << 5 << 0.0 << "0";
    QTest::newRow("dword top") << "dword"
                               << "" << 5e9 << 5 << 4294967295.0 << "4294967295";
    // Infinity is limited like any number that is too large and gives the same result as 5e9.
    QTest::newRow("dword infinity") << "dword"
                                    << "" << inf << 5 << 4294967295.0 << "4294967295";
    // A NaN used to reach the integer conversion unclamped, which is undefined.
    QTest::newRow("long NaN stores 0") << "long"
                                       << "" << nan << 4 << 0.0 << "0";
    // Only the display text is rounded to three decimals; the stored value keeps 1.23456.
    QTest::newRow("real three decimals") << "real"
                                         << "" << 1.23456 << 8 << 1.23456 << "1.235";
    QTest::newRow("real negative") << "real"
                                   << "" << -0.5 << 8 << -0.5 << "-0.500";
    // For binary and text formats the passed 9.0 does not show up in the result. The display text
    // comes from the spec, in capitals for binary.
    QTest::newRow("binary upper-cased") << "binary"
                                        << "0a1bff" << 9.0 << 7 << 48.0 << "0A1BFF";
    QTest::newRow("text as the description gives it") << "text"
                                        << "OKAY" << 9.0 << 6 << 0.0 << "OKAY";
    // Format names are case-sensitive here, so Real falls back to code 6, text, and its text is
    // left as given.
    QTest::newRow("unknown format is text") << "Real"
                                            << "as given" << 9.0 << 6 << 0.0 << "as given";
}

void TestSimResultFormats::resultFromSpecStoresAndShowsTheValue()
{
    QFETCH(QString, format);
    QFETCH(QString, specText);
    QFETCH(double, value);
    QFETCH(int, code);
    QFETCH(double, stored);
    QFETCH(QString, text);

    const CJobResult result = resultFromSpec(spec(format, specText), value);
    QCOMPARE(result.format, code);
    QCOMPARE(result.toDouble(), stored);
    QCOMPARE(result.text, text);
}

// Name and format name pass from the spec to the result, while the comment does not, and
// displayName is left empty too.
void TestSimResultFormats::resultFromSpecKeepsNameAndFormat()
{
    SimResultSpec s = spec(QStringLiteral("word"));
    s.name = QStringLiteral("STAT_K\u00dcHLER_WERT");
    s.unit = QStringLiteral("rpm");
    s.comment = QStringLiteral("a comment");
    const CJobResult result = resultFromSpec(s, 1.0);
    QCOMPARE(QString::fromStdString(result.name), s.name);
    // The name is stored as UTF-8, where U+00DC becomes the two bytes C3 9C. The escape ends there
    // because H is no hex digit; a letter from A to F in its place would be read as part of the
    // number.
    QCOMPARE(result.name, std::string("STAT_K\xc3\x9cHLER_WERT"));
    QCOMPARE(result.formatName, std::string("word"));
    QVERIFY(result.displayName.empty());
    QVERIFY(result.comment.empty());
    // Only the field of the format is written.
    QCOMPARE(result.realValue, 0.0);
    QCOMPARE(result.intValue, int16_t(0));
}

// A failure is reported as an ordinary text result named JOB_STATUS, with the error word as its
// text.
void TestSimResultFormats::failureResultIsOneTextStatus()
{
    const CJobResult result = failureResult(QStringLiteral("ERROR_ECU_NACK"));
    QCOMPARE(result.name, std::string("JOB_STATUS"));
    QCOMPARE(result.formatName, std::string("text"));
    QCOMPARE(result.format, int(CJobResult::FormatText));
    QCOMPARE(result.text, QStringLiteral("ERROR_ECU_NACK"));
}

// Outer white space and case do not matter, but inner blanks do: two blanks between unsigned and
// char make the type unknown. An empty or unknown type becomes text. Without a sign word, int,
// long and char count as signed, so they share their format with the signed spellings.
void TestSimResultFormats::canonicalNamesForTypeTexts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("canonical");

    const QList<std::pair<const char*, const char*>> rows = {
        { "", "text" },
        { "string", "text" },
        { "text", "text" },
        { "data", "binary" },
        { "binary", "binary" },
        { "real", "real" },
        { "double", "real" },
        { "float", "real" },
        { "int", "integer" },
        { "integer", "integer" },
        { "signed int", "integer" },
        { "long", "long" },
        { "signed long", "long" },
        { "unsigned int", "word" },
        { "word", "word" },
        { "unsigned char", "byte" },
        { "byte", "byte" },
        { "char", "char" },
        { "signed char", "char" },
        { "unsigned long", "dword" },
        { "dword", "dword" },
        { " UNSIGNED CHAR ", "byte" },
        { "\tReal\n", "real" },
        { "   ", "text" },
        { "unsigned  char", "text" },
        { "bitfield", "text" },
    };
    for (const auto& [type, canonical] : rows)
        QTest::newRow(type) << QString::fromLatin1(type) << QString::fromLatin1(canonical);
}

void TestSimResultFormats::canonicalNamesForTypeTexts()
{
    QFETCH(QString, type);
    QFETCH(QString, canonical);
    QCOMPARE(canonicalResultFormat(type), canonical);
}

// A name that is not exactly canonical gets code 6 and belongs to neither class, without any
// error. A type text therefore has to pass through canonicalResultFormat first: int becomes
// integer with code 2 that way, but gives 6 when used directly. real is the one format here that
// is numeric without being an integer.
void TestSimResultFormats::formatCodesAndClassesCompareExactly_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("integer");
    QTest::addColumn<bool>("numeric");

    QTest::newRow("char") << "char" << 0 << true << true;
    QTest::newRow("byte") << "byte" << 1 << true << true;
    QTest::newRow("integer") << "integer" << 2 << true << true;
    QTest::newRow("word") << "word" << 3 << true << true;
    QTest::newRow("long") << "long" << 4 << true << true;
    QTest::newRow("dword") << "dword" << 5 << true << true;
    QTest::newRow("text") << "text" << 6 << false << false;
    QTest::newRow("binary") << "binary" << 7 << false << false;
    QTest::newRow("real") << "real" << 8 << false << true;
    QTest::newRow("Real") << "Real" << 6 << false << false;
    QTest::newRow("WORD") << "WORD" << 6 << false << false;
    QTest::newRow("int is no canonical name") << "int" << 6 << false << false;
    QTest::newRow("empty") << "" << 6 << false << false;
}

void TestSimResultFormats::formatCodesAndClassesCompareExactly()
{
    QFETCH(QString, format);
    QFETCH(int, code);
    QFETCH(bool, integer);
    QFETCH(bool, numeric);
    QCOMPARE(apiFormatCode(format), code);
    QCOMPARE(isIntegerFormat(format), integer);
    QCOMPARE(isNumericFormat(format), numeric);
    // For a spec with nothing but name, format and text, the answer follows the format.
    QCOMPARE(isNumericSpec(spec(format)), numeric);
}

// ECU and job are upper-cased, while the argument keeps its case and blanks, so requests that
// differ only in the argument's spelling get different keys. The set index follows, so the same
// result in sets 1 and 2 has separate keys.
void TestSimResultFormats::valueKeyJoinsJobSetAndSharedName()
{
    const QString jobKey = simJobKey(QStringLiteral("msd80"), QStringLiteral("status_lesen"),
                                     QStringLiteral(" ARG;x "));
    QCOMPARE(jobKey, QStringLiteral("MSD80|STATUS_LESEN| ARG;x "));
    SimResultSpec s = spec(QStringLiteral("real"));
    QCOMPARE(simValueKey(jobKey, 2, s), QStringLiteral("MSD80|STATUS_LESEN| ARG;x |2|STAT_WERT"));
    // A valueKey takes the place of the name. Results with different names but the same valueKey
    // therefore get the same key within one job and set.
    s.valueKey = QStringLiteral("STAT_MESSWERT0_WERT");
    QCOMPARE(simValueKey(jobKey, 1, s),
             QStringLiteral("MSD80|STATUS_LESEN| ARG;x |1|STAT_MESSWERT0_WERT"));
}

QTEST_GUILESS_MAIN(TestSimResultFormats)
#include "tst_simresultformats.moc"
