/*
 * Pins down how a numeric EDIABAS error code becomes a short id and a full message sentence. One
 * table feeds ediabasErrorId() with codes on both sides of the range borders; the other feeds
 * ediabasErrorMessage() with a code and a text and compares the whole sentence. Qt Test runs the
 * function named without _data once per table row, so the QFETCH names must match the column
 * names. Both functions are called directly, with no runner or session set up first.
 */
#include "jobs/ediabaserrors.h"

#include <QTest>

namespace {
// The hints are spelled out again here, so a changed wording in the tested code fails these rows
// until both places agree.
const QString kHint12 = QStringLiteral("The interface did not answer: check the cable / adapter, "
                                       "its COM port and the interface set in EDIABAS.INI.");
const QString kHint19 = QStringLiteral("The ECU did not answer: check ignition, that this ECU is "
                                       "fitted to the car, and the job's argument.");
const QString kHint126 = QStringLiteral(
    "Access denied: there is no open EDIABAS session for this call. EDIABAS has one session per "
    "program; the job runner, INPA, ADX logging, Module Scan or ECU detect may hold it, or "
    "apiInit was not done on the calling thread.");
} // namespace

class TestEdiabasErrors : public QObject
{
    Q_OBJECT
private slots:
    void idsFollowTheCodeRanges_data();
    void idsFollowTheCodeRanges();
    void messagesCombineIdTextAndHint_data();
    void messagesCombineIdTextAndHint();
};

void TestEdiabasErrors::idsFollowTheCodeRanges_data()
{
    QTest::addColumn<int>("code");
    // Qt Test stores a streamed char literal as a QString, so text columns need this type or
    // QFETCH stops on a type mismatch.
    QTest::addColumn<QString>("id");
    // A code outside the named ranges keeps its decimal value. Inside a range the id counts from
    // the range's first code, padded to four digits: 19 - 10 = 9 gives IFH-0009.
    QTest::newRow("below IFH") << 9 << "EDIABAS-9";
    QTest::newRow("IFH first") << 10 << "IFH-0000";
    QTest::newRow("IFH last") << 19 << "IFH-0009";
    QTest::newRow("after IFH") << 20 << "EDIABAS-20";
    QTest::newRow("outside") << 100 << "EDIABAS-100";
    QTest::newRow("API first") << 120 << "API-0000";
    QTest::newRow("API no session") << 126 << "API-0006";
    // The API and SYS ranges touch: 135 - 120 = 15 is still API-0015, while 136 restarts at
    // SYS-0000, so a border off by one fails here.
    QTest::newRow("API last") << 135 << "API-0015";
    QTest::newRow("SYS first") << 136 << "SYS-0000";
    QTest::newRow("SYS last") << 145 << "SYS-0009";
    QTest::newRow("after SYS") << 146 << "EDIABAS-146";
    QTest::newRow("zero") << 0 << "EDIABAS-0";
    QTest::newRow("negative") << -1 << "EDIABAS--1";
}

void TestEdiabasErrors::idsFollowTheCodeRanges()
{
    QFETCH(int, code);
    QFETCH(QString, id);
    QCOMPARE(ediabasErrorId(code), id);
}

void TestEdiabasErrors::messagesCombineIdTextAndHint_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    // The full stop and blank after the text join it to the hint. Without a hint no stop is added,
    // as the row for code 20 shows.
    QTest::newRow("19 with text") << 19 << "T"
                                  << QStringLiteral("IFH-0009 (error 19): T. ") + kHint19;
    QTest::newRow("19 text trimmed")
        << 19 << "  NO RESPONSE \n"
        << QStringLiteral("IFH-0009 (error 19): NO RESPONSE. ") + kHint19;
    // With no usable text the hint follows the colon directly, without a stray full stop.
    QTest::newRow("12 empty text") << 12 << "" << QStringLiteral("IFH-0002 (error 12): ") + kHint12;
    QTest::newRow("12 blank text")
        << 12 << "   " << QStringLiteral("IFH-0002 (error 12): ") + kHint12;
    // "Unknown Error" counts as no text, so just the hint for 126 remains.
    QTest::newRow("126 unknown error")
        << 126 << "Unknown Error" << QStringLiteral("API-0006 (error 126): ") + kHint126;
    // With neither a usable text nor a hint, a fixed sentence keeps the message from ending at the
    // colon.
    QTest::newRow("7 Unknown Error") << 7 << "Unknown Error"
                                     << "EDIABAS-7 (error 7): EDIABAS gave no text for this error.";
    QTest::newRow("7 UNKNOWN ERROR padded")
        << 7 << " UNKNOWN ERROR "
        << "EDIABAS-7 (error 7): EDIABAS gave no text for this error.";
    QTest::newRow("100 no text") << 100 << ""
                                 << "EDIABAS-100 (error 100): EDIABAS gave no text for this error.";
    // The id comes from the code alone: an IFH id inside the text does not change EDIABAS-20.
    QTest::newRow("20 with text") << 20 << "IFH-0010: DATA TRANSMISSION ERROR"
                                  << "EDIABAS-20 (error 20): IFH-0010: DATA TRANSMISSION ERROR";
    // The placeholder must match the whole trimmed text; a longer text that starts with it carries
    // information and stays.
    QTest::newRow("text naming unknown error is kept") << 145 << "unknown error 5"
                                                       << "SYS-0009 (error 145): unknown error 5";
}

void TestEdiabasErrors::messagesCombineIdTextAndHint()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(ediabasErrorMessage(code, text), message);
}

QTEST_GUILESS_MAIN(TestEdiabasErrors)
#include "tst_ediabaserrors.moc"
