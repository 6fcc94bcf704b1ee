/*
 * Pins down how a StackEntry turns its value into an int, bool, string or real, and which default
 * each type code gets. The conversion tables pair a Value with the expected result, and the tests
 * wrap it in an entry whose declared type is fixed, so the outcome has to follow from the value
 * held. The last test repeats number formatting and parsing under a locale with a decimal comma,
 * which must change nothing.
 */
#include "inpaengine/src/ipo/stack_entry.h"
#include "inpaengine/src/runtime/execution_context.h"
#include "support/commadecimallocale.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Inpa;

// Lets a Value travel through the table columns and QFETCH.
Q_DECLARE_METATYPE(Inpa::Value)

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

class TestStackEntry : public QObject
{
    Q_OBJECT
private slots:
    void convertsToInt_data();
    void convertsToInt();
    void convertsToBool_data();
    void convertsToBool();
    void convertsToString_data();
    void convertsToString();
    void convertsToReal_data();
    void convertsToReal();
    void defaultsByCode_data();
    void defaultsByCode();
    void numbersIgnoreTheProcessLocale();
};

// Text is read as leading white space, an optional sign and digits up to the first other
// character. Out-of-range input splits by source: text gives 0, a real gives the smallest int.
void TestStackEntry::convertsToInt_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("none") << Value() << 0;
    QTest::newRow("true") << Value(true) << 1;
    QTest::newRow("int") << Value(std::int32_t(-9)) << -9;
    QTest::newRow("digits then letters") << Value(std::string("  42abc")) << 42;
    QTest::newRow("negative") << Value(std::string("-7")) << -7;
    QTest::newRow("plus sign") << Value(std::string("\t+5")) << 5;
    QTest::newRow("no digits") << Value(std::string("abc")) << 0;
    QTest::newRow("sign only") << Value(std::string("-")) << 0;
    QTest::newRow("too large") << Value(std::string("99999999999")) << 0;
    QTest::newRow("int max") << Value(std::string("2147483647")) << 2147483647;
    // 2147483648 is one above the largest int, so the result is 0 and not the nearest limit.
    QTest::newRow("just above int max") << Value(std::string("2147483648")) << 0;
    // 2147483648 does not fit an int, so the literal is long long and is narrowed after the minus
    // sign.
    QTest::newRow("int min") << Value(std::string("-2147483648")) << int(-2147483648LL);
    // The leading zeros make this longer than any int, yet the value is 12: overflow is judged by
    // value, not by the number of digits.
    QTest::newRow("many digits") << Value(std::string("000000000000000000012")) << 12;
    QTest::newRow("decimal point stops") << Value(std::string("3.9")) << 3;
    QTest::newRow("real truncated") << Value(2.9) << 2;
    QTest::newRow("negative real truncated") << Value(-2.9) << -2;
    QTest::newRow("real NaN") << Value(kNaN) << int(-2147483648LL);
    QTest::newRow("real 3e10") << Value(3e10) << int(-2147483648LL);
    QTest::newRow("real -3e10") << Value(-3e10) << int(-2147483648LL);
    // The fraction is cut off before the range matters: 2147483647.9 is above the largest int but
    // truncates to it.
    QTest::newRow("real just inside") << Value(2147483647.9) << 2147483647;
}

void TestStackEntry::convertsToInt()
{
    QFETCH(Value, value);
    QFETCH(int, expected);
    // The entry is labelled String whatever it holds. The int and real rows pass only if the
    // conversion ignores that label.
    const StackEntry e(ValueType::String, value);
    QCOMPARE(e.toInt(), expected);
    QCOMPARE(e.toLong(), expected);
}

// Text counts as true when it is not empty; its content is not read. A false bool converts to
// "FALSE", and that text converts back to true.
void TestStackEntry::convertsToBool_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<bool>("expected");

    QTest::newRow("none") << Value() << false;
    QTest::newRow("false") << Value(false) << false;
    QTest::newRow("int 0") << Value(std::int32_t(0)) << false;
    QTest::newRow("int -1") << Value(std::int32_t(-1)) << true;
    QTest::newRow("text 0") << Value(std::string("0")) << true;
    QTest::newRow("text FALSE") << Value(std::string("FALSE")) << true;
    QTest::newRow("empty text") << Value(std::string()) << false;
    QTest::newRow("real 0") << Value(0.0) << false;
    // NaN is unequal to zero, which is enough to count as true.
    QTest::newRow("real NaN") << Value(kNaN) << true;
}

void TestStackEntry::convertsToBool()
{
    QFETCH(Value, value);
    QFETCH(bool, expected);
    QCOMPARE(StackEntry(ValueType::Int, value).toBool(), expected);
}

// Reals are written with six decimals and no exponent, so 1.0 / 3.0 becomes 0.333333 and 1e20 is
// spelled out in full.
void TestStackEntry::convertsToString_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << Value() << "";
    QTest::newRow("true") << Value(true) << "TRUE";
    QTest::newRow("false") << Value(false) << "FALSE";
    QTest::newRow("negative int") << Value(std::int32_t(-12)) << "-12";
    QTest::newRow("real half") << Value(0.5) << "0.500000";
    QTest::newRow("real rounded") << Value(1.0 / 3.0) << "0.333333";
    QTest::newRow("real large") << Value(1e20) << "100000000000000000000.000000";
    QTest::newRow("text") << Value(std::string("abc")) << "abc";
}

void TestStackEntry::convertsToString()
{
    QFETCH(Value, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(StackEntry(ValueType::Real, value).toString()), expected);
}

// Text is read up to the first character that cannot continue a number, so "  2.5 V" gives 2.5.
void TestStackEntry::convertsToReal_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<double>("expected");

    QTest::newRow("none") << Value() << 0.0;
    QTest::newRow("true") << Value(true) << 1.0;
    QTest::newRow("int") << Value(std::int32_t(-3)) << -3.0;
    QTest::newRow("exponent") << Value(std::string("1e3")) << 1000.0;
    QTest::newRow("prefix") << Value(std::string("  2.5 V")) << 2.5;
    QTest::newRow("no number") << Value(std::string("x")) << 0.0;
    // A number too large for a double gives 0 and not infinity.
    QTest::newRow("overflow") << Value(std::string("1e999")) << 0.0;
    QTest::newRow("underflow") << Value(std::string("1e-999")) << 0.0;
    // Reading stops at the comma, whatever the locale, and leaves 2.
    QTest::newRow("comma is no decimal point") << Value(std::string("2,5")) << 2.0;
}

void TestStackEntry::convertsToReal()
{
    QFETCH(Value, value);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a small relative error, but against 0.0 that margin is nothing, so
    // those rows need an exact zero.
    QCOMPARE(StackEntry(ValueType::Int, value).toReal(), expected);
}

void TestStackEntry::defaultsByCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("expectedCode");
    QTest::addColumn<Value>("value");

    QTest::newRow("void") << 0 << 0 << Value();
    QTest::newRow("bool") << 1 << 1 << Value(false);
    // These codes share the int value 0, but each keeps its own code in valueType.
    for (const int code : { 2, 3, 4, 7, 8, 9 })
        QTest::addRow("int-like %d", code) << code << code << Value(std::int32_t(0));
    QTest::newRow("real") << 5 << 5 << Value(0.0);
    QTest::newRow("string") << 6 << 6 << Value(std::string());
    // Codes from 10 up are not kept: the entry falls back to code 0 with no value.
    QTest::newRow("code 10") << 10 << 0 << Value();
    QTest::newRow("code 12") << 12 << 0 << Value();
    QTest::newRow("code 255") << 255 << 0 << Value();
}

void TestStackEntry::defaultsByCode()
{
    QFETCH(int, code);
    QFETCH(int, expectedCode);
    QFETCH(Value, value);
    const StackEntry e = StackEntry::defaultFor(std::uint8_t(code));
    QCOMPARE(e.valueType, expectedCode);
    QVERIFY(e.value == value);
    QVERIFY(!e.isReference);
    QCOMPARE(e.scope, 0);
    QCOMPARE(e.index, 0);
    QCOMPARE(e.frameOffset, 0u);
}

// Under a comma locale, C library calls that obey it would write 0.5 as "0,500000" and read "2.5"
// as 2. The results are gathered while the locale object lives and compared after it has gone out
// of scope.
void TestStackEntry::numbersIgnoreTheProcessLocale()
{
    std::string toString;
    double toReal = 0;
    QString listing;
    bool commas = false;
    {
        const testsupport::CommaDecimalLocale german;
        if (!german.name())
            QSKIP("no comma-decimal locale installed (Debian: locales-all)");
        // Remembered so that the test fails, instead of passing for nothing, if the locale turns
        // out not to write commas.
        commas = german.writesCommas();
        const StackEntry half(ValueType::Real, 0.5);
        const StackEntry text(ValueType::String, std::string("2.5"));
        ExecutionContext context({}, {});
        // The frame is opened before the push, so the real counts as argument 0 of that frame in
        // the listing.
        context.pushFrame(0);
        context.push(StackEntry(ValueType::Real, 1.5));
        listing = describeFrameArguments(context);
        toString = half.toString();
        toReal = text.toReal();
    }
    QVERIFY(commas);
    QCOMPARE(toString, std::string("0.500000"));
    QCOMPARE(toReal, 2.5);
    // The listing has its own number format: 1.5 here, where toString would give 1.500000.
    QCOMPARE(listing, QStringLiteral("  [0] real=1.5"));
}

QTEST_GUILESS_MAIN(TestStackEntry)
#include "tst_stackentry.moc"
