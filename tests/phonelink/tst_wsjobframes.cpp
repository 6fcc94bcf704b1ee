/*
 * Checks the JSON objects that WsJobFrames builds from finished jobs, with no socket, ring or
 * event loop involved. Each test fills a CJob by hand, mostly through result(), passes it to a
 * frame builder together with a result code, and compares the returned object with an expected
 * one. The phone form also takes a JobResultListProcessor, while the browser form and the one-shot
 * answer work from the job alone. The slots share no state, so their order does not matter.
 */
#include "datalog/jobresultlistprocessor.h"
#include "jobs/cjob.h"
#include "phonelink/wsjobframes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Text that does not parse gives an empty object, so a typo in an expected literal shows up as a
// mismatch, not as a parse error. Comparing objects makes key order and white space in the
// literals irrelevant.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// Text and real value are set independently, so a test can tell which of the two a frame took its
// value from. The display name differs from the name ("STAT" gives "STAT shown"), so swapped keys
// would show.
CJobResult result(const char* name, int format, const QString& text, double real = 0.0,
                  const char* numberFormat = "")
{
    CJobResult r;
    r.name = name;
    r.displayName = std::string(name) + " shown";
    r.format = format;
    r.formatName = CJobResult::formatNameFor(format);
    r.text = text;
    r.realValue = real;
    r.numberFormat = numberFormat;
    return r;
}

} // namespace

// The frames that carry finished jobs to browser pages and phones.
class TestWsJobFrames : public QObject
{
    Q_OBJECT
private slots:
    void phoneValueText_data();
    void phoneValueText();
    void phoneRowsNumberTheirSeries();
    void errorKeyOnlyWhenThereIsSomethingToSay_data();
    void errorKeyOnlyWhenThereIsSomethingToSay();
    void browserFrameKeepsEveryResultAsItIs();
    void jobWithoutNamesIsUnknown();
    void runOnceResultNamesItsOutcome();
    void pendingKeyJoinsIdAndRequest();
};

void TestWsJobFrames::phoneValueText_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("real");
    QTest::addColumn<QString>("numberFormat");
    QTest::addColumn<bool>("telegram");
    QTest::addColumn<QString>("value");
    const int integer = CJobResult::FormatInteger;
    const int real = CJobResult::FormatReal;
    // Without a telegram the format text "5.1" is not applied: 12.5 gets three decimals.
    QTest::newRow("real without telegram")
        << real << "1.25E+01" << 12.5 << "5.1" << false << "12.500";
    // The real value is 0.0 here, so -3 can only come from the text. Rounding would give -4.
    QTest::newRow("integer cut toward zero") << integer << "-3.7" << 0.0 << "" << false << "-3";
    QTest::newRow("long") << int(CJobResult::FormatLong) << "123456789.9" << 0.0 << "" << false
                          << "123456789";
    // Cutting -0.5 toward zero leaves a negative zero in floating point, which would print as
    // "-0".
    QTest::newRow("negative half is no minus zero")
        << integer << "-0.5" << 0.0 << "" << false << "0";
    // With a telegram, "5.1" means width 5 and one decimal: "3.1" has three characters, so two
    // spaces go in front.
    QTest::newRow("telegram with width and precision")
        << real << "3.14159" << 3.14159 << "5.1" << true << "  3.1";
    // The text "x" is no number, so the value must come from the real number. Three decimals are
    // the fallback, also for the unusable format texts below.
    QTest::newRow("telegram without a format text")
        << real << "x" << 3.14159 << "" << true << "3.142";
    // A format text from a description file used to become part of a printf format.
    QTest::newRow("format text with a conversion")
        << real << "x" << 3.14159 << "s%s" << true << "3.142";
    QTest::newRow("format text that is a letter")
        << real << "x" << 3.14159 << "n" << true << "3.142";
    // The whole format text is dropped, not just its width: the result has three decimals, not the
    // one it asks for.
    QTest::newRow("width beyond 64") << real << "x" << 3.14159 << "9999.1" << true << "3.142";
    QTest::newRow("text stays text")
        << int(CJobResult::FormatText) << "OK" << 0.0 << "5.1" << true << "OK";
}

void TestWsJobFrames::phoneValueText()
{
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(double, real);
    QFETCH(QString, numberFormat);
    QFETCH(bool, telegram);
    QFETCH(QString, value);
    CJob job("D_MOTOR", "STATUS");
    if (telegram)
        job.telegram = "12 05 22 40 00";
    const CJobResult r = result("R", format, text, real, numberFormat.toUtf8().constData());
    QCOMPARE(WsJobFrames::formatResultValue(job, r), value);
}

// Four results become three rows, because STAT_TEMP_EINH only supplies the unit of STAT_TEMP_WERT.
// Series numbers count numeric rows alone: the text row uses none up, so STAT_ZAHL gets 0 and
// STAT_TEMP_WERT gets 1.
void TestWsJobFrames::phoneRowsNumberTheirSeries()
{
    CJob job("D_MOTOR", "STATUS");
    // Too large for 32 bits, which is why it is read back below with toInteger().
    job.endTime = 1767614096000;
    job.addResult(result("STAT_TEXT", CJobResult::FormatText, QStringLiteral("OK")));
    job.addResult(result("STAT_ZAHL", CJobResult::FormatInteger, QStringLiteral("-3.7")));
    job.addResult(
        result("STAT_TEMP_WERT", CJobResult::FormatReal, QStringLiteral("1.25E+01"), 12.5));
    job.addResult(result("STAT_TEMP_EINH", CJobResult::FormatText, QStringLiteral("degC")));
    JobResultListProcessor processor;

    const QJsonObject frame = WsJobFrames::buildPhoneJobFrame(job, 0, processor);
    QCOMPARE(frame.value("ecu").toString(), QStringLiteral("D_MOTOR"));
    QCOMPARE(frame.value("jobname").toString(), QStringLiteral("STATUS"));
    QCOMPARE(frame.value("t").toInteger(), qint64(1767614096000));
    // The default of -1 tells a missing key from a real 0.
    QCOMPARE(frame.value("resultCode").toInt(-1), 0);
    const QJsonArray rows = frame.value("rows").toArray();
    QCOMPARE(rows.size(), 3); // the unit partner is no row of its own
    QCOMPARE(rows[0].toObject(),
             json(R"({"name":"STAT_TEXT","displayName":"STAT_TEXT shown","unit":"",
                      "value":"OK"})"));
    // The shown value is cut to -3 while "real" keeps the fraction. That -3.7 is parsed from the
    // text, as realValue was left at 0.0.
    QCOMPARE(rows[1].toObject(),
             json(R"({"name":"STAT_ZAHL","displayName":"STAT_ZAHL shown","unit":"",
                      "value":"-3","numeric":true,"series":0,"real":-3.7})"));
    QCOMPARE(rows[2].toObject(),
             json(R"({"name":"STAT_TEMP_WERT","displayName":"STAT_TEMP_WERT shown",
                      "unit":"degC","value":"12.500","numeric":true,"series":1,"real":12.5})"));
}

// A non-zero code or a text is enough to add the key; only code 0 with an empty text leaves it
// out.
void TestWsJobFrames::errorKeyOnlyWhenThereIsSomethingToSay_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("present");
    QTest::newRow("success") << 0 << "" << false;
    QTest::newRow("success with a text") << 0 << "slow answer" << true;
    QTest::newRow("failure") << 5 << "" << true;
}

void TestWsJobFrames::errorKeyOnlyWhenThereIsSomethingToSay()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, present);
    CJob job("D_MOTOR", "STATUS");
    job.errorText = text.toStdString();
    JobResultListProcessor processor;
    const QJsonObject expected{ { "code", code }, { "text", text } };
    for (const QJsonObject& frame : { WsJobFrames::buildBrowserJobFrame(job, code),
                                      WsJobFrames::buildPhoneJobFrame(job, code, processor) }) {
        QCOMPARE(frame.value("resultCode").toInt(-1), code);
        QCOMPARE(frame.contains("error"), present);
        if (present)
            QCOMPARE(frame.value("error").toObject(), expected);
    }
}

// Unlike phone rows, browser results keep the raw text "1.25E+01", and the virtual name replaces
// STATUS_LESEN as the jobname. Comparing the whole object also rules out extra keys such as
// "error".
void TestWsJobFrames::browserFrameKeepsEveryResultAsItIs()
{
    CJob job("D_MOTOR", "STATUS_LESEN");
    job.virtualName = "MOTOR_TEMP";
    job.requestorId = "page-1";
    job.addResult(result("_TEL_ANTWORT", CJobResult::FormatBinary, QStringLiteral("12 34")));
    CJobResult temp
        = result("STAT_TEMP_WERT", CJobResult::FormatReal, QStringLiteral("1.25E+01"), 12.5);
    temp.unit = "degC";
    job.addResult(temp);
    QCOMPARE(WsJobFrames::buildBrowserJobFrame(job, 0),
             json(R"({"ecu":"D_MOTOR","jobname":"MOTOR_TEMP","requestorId":"page-1",
                      "resultCode":0,"results":[
                      {"name":"_TEL_ANTWORT","displayName":"_TEL_ANTWORT shown","unit":"",
                       "value":"12 34"},
                      {"name":"STAT_TEMP_WERT","displayName":"STAT_TEMP_WERT shown",
                       "unit":"degC","value":"1.25E+01"}]})"));
}

// The job holds a result and the code is 7, yet the frame has an empty list and neither a
// resultCode nor an error.
void TestWsJobFrames::jobWithoutNamesIsUnknown()
{
    CJob job;
    job.addResult(result("STAT", CJobResult::FormatText, QStringLiteral("x")));
    QCOMPARE(WsJobFrames::buildBrowserJobFrame(job, 7),
             json(R"({"ecu":"unknown","jobname":"unknown","results":[]})"));
}

void TestWsJobFrames::runOnceResultNamesItsOutcome()
{
    CJob job("D_MOTOR", "STATUS");
    job.addResult(result("STAT_TEMP_WERT", CJobResult::FormatReal, QStringLiteral("87.5"), 87.5));
    QCOMPARE(WsJobFrames::buildRunJobOnceResult(QStringLiteral("r7"), job, 0),
             json(R"({"ack":"runJobOnceResult","ecu":"D_MOTOR","jobname":"STATUS","result":0,
                      "resultName":"OK","resultCount":1,"requestId":"r7","results":[
                      {"name":"STAT_TEMP_WERT","displayName":"STAT_TEMP_WERT shown","unit":"",
                       "value":"87.5","type":"real","typeInt":8}]})"));
    // An empty request id leaves the key out instead of sending an empty string.
    const QJsonObject failed = WsJobFrames::buildRunJobOnceResult(QString(), CJob("D_X", "A"), 19);
    QCOMPARE(failed.value("resultName").toString(), QStringLiteral("ERROR_19"));
    QCOMPARE(failed.value("resultCount").toInt(-1), 0);
    QVERIFY(!failed.contains("requestId"));
}

// The colon stays when there is no request id, so requests without one share a single key per
// number.
void TestWsJobFrames::pendingKeyJoinsIdAndRequest()
{
    QCOMPARE(WsJobFrames::pendingKey(3, QStringLiteral("r7")), QStringLiteral("3:r7"));
    QCOMPARE(WsJobFrames::pendingKey(3, QString()), QStringLiteral("3:"));
}

QTEST_GUILESS_MAIN(TestWsJobFrames)
#include "tst_wsjobframes.moc"
