/*
 * Checks the helpers that turn values into display text: formatReal for a double with a format,
 * and digitalText for a bool with two labels. A format can be the short "width.precision" form or
 * a printf conversion for a real number; the unusable ones in the table give the same text as an
 * empty format. The tests are tables of inputs and expected strings, apart from one that repeats a
 * few formats under a locale with decimal commas.
 */
#include "inpaengine/src/runtime/output_text.h"
#include "support/commadecimallocale.h"

#include <QTest>

#include <limits>

using namespace Inpa;

class TestOutputText : public QObject
{
    Q_OBJECT
private slots:
    void formatsReals_data();
    void formatsReals();
    void formatsRealsInTheCNotationUnderACommaLocale();
    void digitalTextShowsTheStateAndItsLabel_data();
    void digitalTextShowsTheStateAndItsLabel();
};

// Rejected formats are expected to show 3.14159, so a bad format still yields a readable number
// instead of an empty field.
void TestOutputText::formatsReals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");

    const double pi = 3.14159;
    QTest::newRow("no format") << pi << ""
                               << "3.14159";
    QTest::newRow("blanks only") << pi << "   "
                                 << "3.14159";
    // Works like "%5.2f": "3.14" has four characters, so one blank goes in front.
    QTest::newRow("width and precision") << pi << "5.2"
                                         << " 3.14";
    // Without a point the precision is printf's default of six digits. That makes eight
    // characters, so the width of 6 adds no blanks.
    QTest::newRow("width only") << pi << "6"
                                << "3.141590";
    // A point without digits means precision 0, as in printf.
    QTest::newRow("point only") << pi << "."
                                << "3";
    QTest::newRow("trimmed") << pi << " 4.1 "
                             << " 3.1";
    QTest::newRow("printf fixed") << pi << "%8.3f"
                                  << "   3.142";
    QTest::newRow("printf exponent") << 2.5 << "%.1e"
                                     << "2.5e+00";
    QTest::newRow("printf general") << 1234567.0 << "%G"
                                    << "1.23457E+06";
    // The plus forces a sign and the minus pads on the right: "+3.14" has five characters, so
    // three blanks fill the width of 8.
    QTest::newRow("flags") << pi << "%+-8.2f"
                           << "+3.14   ";
    // "%%" prints a percent sign and takes no argument, so this format still has just one
    // conversion.
    QTest::newRow("literal then conversion") << pi << "%%%.1f"
                                             << "%3.1";
    QTest::newRow("three digit width") << 1.0 << "%3.0f"
                                       << "  1";
    // %d and %x would read an integer where a double was passed, which is undefined behaviour in
    // C.
    QTest::newRow("integer conversion") << pi << "%d"
                                        << "3.14159";
    QTest::newRow("hex conversion") << pi << "%x"
                                    << "3.14159";
    QTest::newRow("text after the conversion") << pi << "%5.2f km"
                                               << "3.14159";
    QTest::newRow("two points") << pi << "5.2.1"
                                << "3.14159";
    // 1e30 prints 31 digits before the point, which leaves 63 - 32 = 31 places for zeros.
    QTest::newRow("cut at 63 characters")
        << 1e30 << "%.100f"
        << "1000000000000000019884624838656.0000000000000000000000000000000";
    // The padding comes first, so the cut keeps 63 blanks and loses the number itself.
    QTest::newRow("wide field cut") << 1.5 << "%999.3f" << QString(63, QLatin1Char(' '));
    QTest::newRow("general of a large value") << 1e20 << ""
                                              << "1e+20";
    // Formats that would make printf read or write something else than the one double.
    QTest::newRow("write count") << pi << "%n"
                                 << "3.14159";
    QTest::newRow("write count before") << pi << "%n%f"
                                        << "3.14159";
    QTest::newRow("string") << pi << "%s"
                            << "3.14159";
    QTest::newRow("two conversions") << pi << "%f%f"
                                     << "3.14159";
    // A star takes the width or precision from a further int argument, and there is none.
    QTest::newRow("star width") << pi << "%*f"
                                << "3.14159";
    QTest::newRow("star precision") << pi << "%.*f"
                                    << "3.14159";
    QTest::newRow("positional") << pi << "%1$f"
                                << "3.14159";
    QTest::newRow("long double") << pi << "%Lf"
                                 << "3.14159";
    QTest::newRow("huge width") << pi << "%99999999999f"
                                << "3.14159";
    // Width and precision may have up to three digits each: 999 and 100 are accepted above, 1000
    // is not.
    QTest::newRow("four digit width") << pi << "%1000f"
                                      << "3.14159";
    QTest::newRow("four digit precision") << pi << "%.1000f"
                                          << "3.14159";
    QTest::newRow("lone percent") << pi << "%"
                                  << "3.14159";
}

void TestOutputText::formatsReals()
{
    QFETCH(double, value);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(formatReal(value, format), expected);
}

// printf takes its decimal mark from the process locale, so a plain call would give "3,14" here.
// The result has to keep the point whatever the locale.
void TestOutputText::formatsRealsInTheCNotationUnderACommaLocale()
{
    QString fixed;
    QString exponent;
    QString general;
    bool commas = false;
    {
        // The comparisons wait until this scope has ended, so the locale object is gone before any
        // of them can fail and leave the test.
        const testsupport::CommaDecimalLocale german;
        if (!german.name())
            QSKIP("no comma-decimal locale installed (Debian: locales-all)");
        commas = german.writesCommas();
        fixed = formatReal(3.14159, QStringLiteral("5.2"));
        exponent = formatReal(2.5, QStringLiteral("%.1e"));
        general = formatReal(0.5, QString());
    }
    // Guards the test itself: in a locale that writes points the other checks would pass without
    // proving anything.
    QVERIFY(commas);
    QCOMPARE(fixed, QStringLiteral(" 3.14"));
    QCOMPARE(exponent, QStringLiteral("2.5e+00"));
    QCOMPARE(general, QStringLiteral("0.5"));
}

// True gives a filled circle and false an empty one, followed by a blank and the label for that
// state. Without a label the blank goes too, so the circle stands alone.
void TestOutputText::digitalTextShowsTheStateAndItsLabel_data()
{
    QTest::addColumn<bool>("value");
    QTest::addColumn<QString>("trueText");
    QTest::addColumn<QString>("falseText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("true") << true << "ON"
                          << "OFF" << QString::fromUtf8("\u25CF ON");
    QTest::newRow("false") << false << "ON"
                           << "OFF" << QString::fromUtf8("\u25CB OFF");
    QTest::newRow("true without label") << true << ""
                                        << "OFF" << QString::fromUtf8("\u25CF");
    QTest::newRow("false without label") << false << "ON"
                                         << "" << QString::fromUtf8("\u25CB");
}

void TestOutputText::digitalTextShowsTheStateAndItsLabel()
{
    QFETCH(bool, value);
    QFETCH(QString, trueText);
    QFETCH(QString, falseText);
    QFETCH(QString, expected);
    QCOMPARE(digitalText(value, trueText, falseText), expected);
}

QTEST_GUILESS_MAIN(TestOutputText)
#include "tst_outputtext.moc"
