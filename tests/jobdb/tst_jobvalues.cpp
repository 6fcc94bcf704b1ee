/*
 * Checks encodeJobValues, which turns the results of one run into a JSON array laid out by a list
 * of names, and addNewResultNames, which extends such a list. Small builders make one CJobResult
 * per format and collect them into a CJob; the data rows feed these to one table-driven test. That
 * test compares the exact bytes and then reads them back with Qt's JSON parser, so a row whose
 * expected bytes were themselves invalid JSON, or held other values than went in, fails too.
 * Separate tests cover the process locale and the growth of the name list.
 */
#include "jobdb/jobvalues.h"
#include "jobs/cjob.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

// Sets the name and the format code. The caller must then fill the value member that belongs to
// that format, as the builders below do.
CJobResult result(const char* name, int format)
{
    CJobResult r;
    r.name = name;
    r.format = format;
    return r;
}

CJobResult integer(const char* name, int16_t value)
{
    CJobResult r = result(name, CJobResult::FormatInteger);
    r.intValue = value;
    return r;
}

CJobResult real(const char* name, double value)
{
    CJobResult r = result(name, CJobResult::FormatReal);
    r.realValue = value;
    return r;
}

// The format can be overridden, so that a row can store a string under a code other than
// FormatText.
CJobResult text(const char* name, const QString& value, int format = CJobResult::FormatText)
{
    CJobResult r = result(name, format);
    r.text = value;
    return r;
}

// Hands the results over in list order, repeated names included. The rows on repeated names and on
// the order of first appearance depend on that.
CJob job(const QList<CJobResult>& results)
{
    CJob j("MOTOR", "STATUS_LESEN");
    for (const CJobResult& r : results)
        j.addResult(r);
    return j;
}

using Names = QList<QByteArray>;

// Equal as JSON values; numbers within the 15 significant digits that are written.
bool sameValue(const QJsonValue& parsed, const QJsonValue& expected)
{
    // The tolerance is relative above 1 and a fixed 1e-14 below it. M_PI is written as
    // 3.14159265358979, about 3.2e-15 off, and the limit there is about 3.1e-14, so it passes
    // where == would fail.
    if (expected.isDouble() && parsed.isDouble()) {
        const double e = expected.toDouble();
        return std::abs(parsed.toDouble() - e) <= 1e-14 * std::max(1.0, std::abs(e));
    }
    // Nulls, texts and mixed types need an exact match, so a null in place of an expected number
    // fails here.
    return parsed == expected;
}

} // namespace

class TestJobValues : public QObject
{
    Q_OBJECT
private slots:
    void encodesRunsAsJsonArrays_data();
    void encodesRunsAsJsonArrays();
    void realsIgnoreTheProcessLocale();
    void newNamesAreAppendedInOrderOfFirstAppearance();
};

// QtTest finds this by its _data suffix and runs encodesRunsAsJsonArrays once for each row added
// here.
void TestJobValues::encodesRunsAsJsonArrays_data()
{
    QTest::addColumn<Names>("names");
    QTest::addColumn<CJob>("run");
    QTest::addColumn<QByteArray>("array");
    QTest::addColumn<QJsonArray>("values"); // what went in, as a reader gets it back

    CJobResult b = result("B", CJobResult::FormatByte);
    b.byteValue = 200;
    CJobResult c = result("C", CJobResult::FormatChar);
    // 200 is 0xC8, and the same bits read as int8_t are 200 - 256 = -56. The row with b and c thus
    // shows whether each format is written from its own signed or unsigned member.
    c.charValue = int8_t(200);
    CJobResult w = result("W", CJobResult::FormatWord);
    w.wordValue = 65535;
    CJobResult d = result("D", CJobResult::FormatDWord);
    d.dwordValue = 4294967295u;
    CJobResult l = result("L", CJobResult::FormatLong);
    l.longValue = std::numeric_limits<int32_t>::min();
    const double inf = std::numeric_limits<double>::infinity();

    // A name without a result holds its place as null, so that index 2 still belongs to C.
    QTest::newRow("integer, missing, real")
        << Names{ "A", "B", "C" } << job({ integer("A", 850), real("C", 13.8) })
        << QByteArray("[850,null,13.8]") << QJsonArray{ 850, QJsonValue(), 13.8 };
    // With no names there are no slots: the result of A is left out and the array is empty, but
    // still an array.
    QTest::newRow("job row without definitions")
        << Names{} << job({ integer("A", 1) }) << QByteArray("[]") << QJsonArray{};
    QTest::newRow("byte and char of one bit pattern")
        << Names{ "B", "C" } << job({ b, c }) << QByteArray("[200,-56]") << QJsonArray{ 200, -56 };
    // "%ld" on a 64-bit long would have read past the 32-bit value on Linux.
    QTest::newRow("word, dword, long at their limits")
        << Names{ "W", "D", "L" } << job({ w, d, l })
        << QByteArray("[65535,4294967295,-2147483648]")
        << QJsonArray{ 65535, 4294967295.0, -2147483648.0 };
    // 1e20 has 21 digits before the decimal point, more than the 15 that are written, hence the
    // exponent. 0.1 comes out short because its binary rounding error lies beyond the 15th digit.
    QTest::newRow("reals with 15 digits")
        << Names{ "P", "T", "E" } << job({ real("P", M_PI), real("T", 0.1), real("E", 1e20) })
        << QByteArray("[3.14159265358979,0.1,1e+20]") << QJsonArray{ M_PI, 0.1, 1e20 };
    QTest::newRow("quote, line feed, backslash")
        << Names{ "Q", "N", "S" }
        << job({ text("Q", "a\"b"), text("N", "x\ny"), text("S", "x\\y") })
        << QByteArray(R"(["a\"b","x\ny","x\\y"])") << QJsonArray{ "a\"b", "x\ny", "x\\y" };
    QTest::newRow("two-character escapes")
        << Names{ "T" } << job({ text("T", "\b\t\n\f\r") }) << QByteArray(R"(["\b\t\n\f\r"])")
        << QJsonArray{ "\b\t\n\f\r" };
    // The length 5 puts the NUL and the "cd" behind it into the QString. Without it fromUtf8 would
    // stop at the NUL and the row would not test the cut.
    QTest::newRow("text cut at NUL")
        << Names{ "T" } << job({ text("T", QString::fromUtf8("ab\0cd", 5)) })
        << QByteArray(R"(["ab"])") << QJsonArray{ "ab" };
    // Raw control characters used to be copied, making the array invalid JSON and the run lost.
    QTest::newRow("other control characters")
        << Names{ "A", "B" }
        << job({ text("A", QString(QChar(0x01))), text("B", QString(QChar(0x1f)) + "z") })
        << QByteArray(R"(["\u0001","\u001fz"])")
        << QJsonArray{ QString(QChar(0x01)), QString(QChar(0x1f)) + "z" };
    // nan and inf used to be printed as words, which no JSON reader takes.
    QTest::newRow("non-finite reals")
        << Names{ "N", "P", "M" }
        << job({ real("N", std::nan("")), real("P", inf), real("M", -inf) })
        << QByteArray("[null,null,null]") << QJsonArray{ QJsonValue(), QJsonValue(), QJsonValue() };
    QTest::newRow("UTF-8 as it is")
        << Names{ "T" } << job({ text("T", QStringLiteral("Öl")) }) << QByteArray("[\"\xc3\x96l\"]")
        << QJsonArray{ QStringLiteral("Öl") };
    QTest::newRow("binary and unknown codes as text")
        << Names{ "B", "U" }
        << job({ text("B", "01 FF", CJobResult::FormatBinary), text("U", "x", 42) })
        << QByteArray(R"(["01 FF","x"])") << QJsonArray{ "01 FF", "x" };
    // One name has one slot, so the second value replaces the first and adds no element.
    QTest::newRow("later result of a name fills the slot")
        << Names{ "A" } << job({ integer("A", 1), integer("A", 2) }) << QByteArray("[2]")
        << QJsonArray{ 2 };
    // Slots follow the names, not the results: C's 3 goes to index 2 and A's 1 to index 0, B has
    // no result and stays null, and X is dropped because it is not listed.
    QTest::newRow("results in another order than the names")
        << Names{ "A", "B", "C" } << job({ integer("C", 3), integer("X", 9), integer("A", 1) })
        << QByteArray("[1,null,3]") << QJsonArray{ 1, QJsonValue(), 3 };
}

void TestJobValues::encodesRunsAsJsonArrays()
{
    QFETCH(Names, names);
    QFETCH(CJob, run);
    QFETCH(QByteArray, array);
    QFETCH(QJsonArray, values);

    const QByteArray encoded = encodeJobValues(names, run);
    QCOMPARE(encoded, array);

    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(encoded, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(parsed.isArray());
    const QJsonArray back = parsed.array();
    // Compared before the loop, which runs over one array's size and would not notice that the
    // other one is longer.
    QCOMPARE(back.size(), values.size());
    for (qsizetype i = 0; i < back.size(); ++i)
        QVERIFY2(sameValue(back.at(i), values.at(i)), qPrintable(QString::number(i)));
}

void TestJobValues::realsIgnoreTheProcessLocale()
{
    // Qt applications take the user's locale, in which the decimal mark may be a comma.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string the pointer refers to.
    const QByteArray restore = previous ? QByteArray(previous) : QByteArray("C");
    // A failed setlocale returns null and leaves the locale as it was, so nothing has to be
    // restored before the skip.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        QSKIP("no German locale on this machine");
    const QByteArray encoded = encodeJobValues({ "R" }, job({ real("R", 13.8) }));
    // Restored before the comparison: QCOMPARE leaves the method on a mismatch, and the German
    // locale would then stay set for later tests.
    std::setlocale(LC_NUMERIC, restore.constData());
    QCOMPARE(encoded, QByteArray("[13.8]"));
}

void TestJobValues::newNamesAreAppendedInOrderOfFirstAppearance()
{
    Names names{ "A" };
    const CJob run = job({ integer("B", 1), integer("A", 2), integer("C", 3), integer("B", 4) });
    // B and C are new, A is listed already and the second B is not counted again, so two names are
    // added behind A.
    QCOMPARE(addNewResultNames(names, run), 2);
    QCOMPARE(names, (Names{ "A", "B", "C" }));
    QCOMPARE(addNewResultNames(names, run), 0);
    // A holds 2, B the later of its values 1 and 4, and C holds 3.
    QCOMPARE(encodeJobValues(names, run), QByteArray("[2,4,3]"));
}

QTEST_GUILESS_MAIN(TestJobValues)
#include "tst_jobvalues.moc"
