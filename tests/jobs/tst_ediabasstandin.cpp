#include "jobs/ediabasapi.h"
#include "support/standinsession.h"

#include <QLibrary>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

using testsupport::runJobToEnd;
using testsupport::StandinLibrary;
using testsupport::StandinSession;

namespace {

// A failed call gives the marker "<failed>", which keeps it apart from a result that exists but
// has an empty text. The memory tests rely on that difference.
QByteArray resultText(const char* name, uint16_t set)
{
    char text[kApiTextBufferSize];
    return apiResultText(text, name, set, "") ? QByteArray(text) : QByteArray("<failed>");
}

// The value through the typed call that matches the format, as a double.
bool typedValue(int format, const char* name, double* out)
{
    int ok = 0;
    // The case numbers are the codes that apiResultFormat() reports, 0 for char up to 5 for dword.
    // Each typed call needs a variable of its own width and sign, so the branches cannot share
    // one.
    switch (format) {
    case 0: {
        int8_t v;
        ok = apiResultChar(&v, name, 1);
        *out = v;
        break;
    }
    case 1: {
        uint8_t v;
        ok = apiResultByte(&v, name, 1);
        *out = v;
        break;
    }
    case 2: {
        int16_t v;
        ok = apiResultInt(&v, name, 1);
        *out = v;
        break;
    }
    case 3: {
        uint16_t v;
        ok = apiResultWord(&v, name, 1);
        *out = v;
        break;
    }
    case 4: {
        int32_t v;
        ok = apiResultLong(&v, name, 1);
        *out = v;
        break;
    }
    case 5: {
        uint32_t v;
        ok = apiResultDWord(&v, name, 1);
        *out = v;
        break;
    }
    // Codes 6 and above have no typed call of their own here and go through the real call. A text
    // such as " 42 " comes out as 42, while binary data and texts that are no number make the call
    // fail, which valuesInEveryFormat() expects.
    default: {
        double v;
        ok = apiResultReal(&v, name, 1);
        *out = v;
        break;
    }
    }
    return ok != 0;
}

// The timing and break fields of a job decide how long it stays busy, and its "sets" what it then
// answers. Several tests count on exact numbers in here, such as three busy polls, a break that
// shows at the second poll, or 10 ms plus 30 ms per result, so a change to a job needs a look at
// the test that runs it.
const QByteArray kDescription = R"json({
  "identity": { "FileVersion": "1.2.3.4", "CompanyName": "Test Co", "ProductName": "Bench" },
  "ecus": {
    "MOTOR": { "variant": "MSV70", "jobs": {
      "THREE": { "sets": [
        [ { "name": "S1", "format": "integer", "value": 1 } ],
        [],
        [ { "name": "S3", "format": "text", "value": "drei" }, { "name": "S3", "format": "text", "value": "zwei" } ]
      ], "system": [ { "name": "EXTRA", "format": "text", "value": "x" } ] },
      "POLLS": { "busyPolls": 3 },
      "TIMED": { "busyMs": 30 },
      "STUCK": { "stuck": true, "breakPolls": 2 },
      "DEAF": { "stuck": true, "ignoreBreak": true },
      "HUNG": { "stuck": true, "blockWhileBusy": true,
                "sets": [[ { "name": "R", "format": "text", "value": "late" } ]] },
      "HUNG_DEAF": { "stuck": true, "ignoreBreak": true, "blockWhileBusy": true,
                     "blockLimitMs": 200 },
      "SLOW": { "busyMs": 150, "blockWhileBusy": true,
                "sets": [[ { "name": "R", "format": "text", "value": "slow" } ]] },
      "ARG": { "sets": [[ { "name": "R", "format": "text", "value": "plain" } ]],
               "arguments": { "1;2": { "sets": [[ { "name": "R", "format": "text", "value": "one two" } ]] },
                              "bad": { "error": { "code": 19 } } } },
      "PACED": { "busyMs": 40, "busyJitterMs": 20, "blockWhileBusy": true },
      "PER_RESULT": { "busyMs": 10, "busyPerResultMs": 30, "blockWhileBusy": true,
                      "sets": [[ { "name": "A", "format": "integer", "value": 1 } ],
                               [ { "name": "B", "format": "integer", "value": 2 } ]] },
      "BLOCK": { "sets": [[ { "name": "JOB_STATUS", "format": "text", "value": "ERROR_ARGUMENT" } ]],
                 "arguments": { "3;0x01": { "sets": [[ { "name": "R", "format": "text", "value": "exact" } ]] } },
                 "argumentItems": { "skip": 1,
                   "items": { "0x01": [ { "name": "A", "format": "integer", "value": 1 } ],
                              "0x02": [ { "name": "B", "format": "real", "value": 2.5 },
                                        { "name": "B_EINH", "format": "text", "value": "V" } ] },
                   "after": [ { "name": "JOB_STATUS", "format": "text", "value": "OKAY" } ] } },
      "READ": { "sets": [[ { "name": "DATEN", "format": "binary", "memory": { "address": 2, "length": 3 } } ]] }
    } }
  }
})json";

} // namespace

class TestEdiabasStandin : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void valuesInEveryFormat_data();
    void valuesInEveryFormat();
    void systemSetAndDataSets();
    void busyThenReadyByPollsOrTime();
    void breakGivesStateTwoUnlessIgnored();
    void blockingJobHoldsTheCallerUntilBreakEndOrLimit();
    void argumentPicksTheAnswer();
    void argumentItemsMakeTheSet_data();
    void argumentItemsMakeTheSet();
    void memoryReadFollowsTheArguments_data();
    void memoryReadFollowsTheArguments();
    void busyTimeFollowsResultsAndVaries();
    void unknownEcuGivesError();
    void identityFromDescriptionOrPreset();
    void countsCallsAndKeepsLastArguments();
    void descriptionFromEnvironment();
    void brokenDescriptionIsRefused();
    void sessionsOnSeveralThreadsStayApart();

private:
    // Replaced by init() for every test and every data row, so call counts and a swapped
    // description do not carry over. It stays in place after cleanup() until the next init()
    // assigns a new one.
    std::unique_ptr<StandinSession> m_lib;
};

void TestEdiabasStandin::init()
{
    // The new session object is built before the assignment destroys the one from the previous
    // test.
    m_lib = std::make_unique<StandinSession>(kDescription);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QVERIFY(apiInit() != 0);
}

void TestEdiabasStandin::cleanup()
{
    // Qt Test runs this after a failed test too, so the session opened in init() is ended even
    // when a check left the test early.
    apiEnd();
}

// Each row gives the JSON fields of one result, the format code to expect, its text form and its
// number. NaN as the number means that the typed call has to fail. A double holds every 32-bit
// integer exactly, so one column serves all the integer formats.
void TestEdiabasStandin::valuesInEveryFormat_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("number");

    // 255 does not fit a signed 8-bit value and wraps: 255 - 256 = -1, in the text as well as in
    // the number.
    QTest::newRow("char from 255")
        << QByteArray(R"("format": "char", "value": 255)") << 0 << QByteArray("-1") << -1.0;
    QTest::newRow("byte") << QByteArray(R"("format": "byte", "value": 255)") << 1
                          << QByteArray("255") << 255.0;
    QTest::newRow("integer") << QByteArray(R"("format": "integer", "value": -12345)") << 2
                             << QByteArray("-12345") << -12345.0;
    QTest::newRow("word") << QByteArray(R"("format": "word", "value": 65535)") << 3
                          << QByteArray("65535") << 65535.0;
    QTest::newRow("long") << QByteArray(R"("format": "long", "value": -2000000000)") << 4
                          << QByteArray("-2000000000") << -2000000000.0;
    QTest::newRow("dword") << QByteArray(R"("format": "dword", "value": 4294967295)") << 5
                           << QByteArray("4294967295") << 4294967295.0;
    QTest::newRow("text number") << QByteArray(R"("format": "text", "value": " 42 ")") << 6
                                 << QByteArray(" 42 ") << 42.0;
    QTest::newRow("binary") << QByteArray(R"("format": "binary", "hex": "0AFF")") << 7
                            << QByteArray("0A FF") << qQNaN();
    QTest::newRow("real") << QByteArray(R"("format": "real", "value": 1.23456)") << 8
                          << QByteArray("1.23456") << 1.23456;
    QTest::newRow("real by code") << QByteArray(R"("format": 8, "value": -0.5)") << 8
                                  << QByteArray("-0.5") << -0.5;
    // A format code without a known name is kept as given and the result still has its text, but
    // no number can be read from it.
    QTest::newRow("odd code keeps text")
        << QByteArray(R"("format": 9, "text": "nine")") << 9 << QByteArray("nine") << qQNaN();
    // The byte E4 on its own is not valid UTF-8 and so cannot stand in a JSON string; "valueHex"
    // gives the bytes of the text directly.
    QTest::newRow("raw text bytes") << QByteArray(R"("format": "text", "valueHex": "48E4")") << 6
                                    << QByteArray::fromHex("48E4") << qQNaN();
    // An explicit "text" replaces only the text form. The typed call still reads 2.0 from "value".
    QTest::newRow("text form override")
        << QByteArray(R"("format": "real", "value": 2, "text": "2.000 V")") << 8
        << QByteArray("2.000 V") << 2.0;
}

void TestEdiabasStandin::valuesInEveryFormat()
{
    QFETCH(QByteArray, result);
    QFETCH(int, format);
    QFETCH(QByteArray, text);
    QFETCH(double, number);

    // The row's fields are spliced in after the name, which gives one ECU "E" with one job "J"
    // whose only result is "V" in set 1.
    const QByteArray json = R"({ "ecus": { "E": { "jobs": { "J": { "sets": [[ { "name": "V", )"
        + result + " } ]] } } } } }";
    // The description is swapped while the session from init() is open; the next job already uses
    // the new one.
    QVERIFY(m_lib->useDescription(json));
    QCOMPARE(runJobToEnd("E", "J"), kApiReady);
    int got = -1;
    QVERIFY(apiResultFormat(&got, "V", 1));
    QCOMPARE(got, format);
    QCOMPARE(resultText("V", 1), text);
    double value = 0;
    const bool numeric = typedValue(format, "V", &value);
    // NaN is only the marker from the data table, so the value is not looked at in this branch;
    // what counts is that the call refused.
    if (std::isnan(number)) {
        QVERIFY(!numeric);
    } else {
        QVERIFY(numeric);
        QCOMPARE(value, number);
    }
}

void TestEdiabasStandin::systemSetAndDataSets()
{
    // The names go in lower case though the description has them in upper case: the lookup ignores
    // case, and JOBNAME below reports the upper-case form.
    QCOMPARE(runJobToEnd("motor", "three"), kApiReady);
    uint16_t sets = 0;
    QVERIFY(apiResultSets(&sets));
    // The empty second set counts, the system set does not: THREE lists three data sets, so the
    // answer is 3 and not 2 or 4.
    QCOMPARE(sets, uint16_t(3));
    QCOMPARE(resultText("VARIANTE", 0), QByteArray("MSV70"));
    QCOMPARE(resultText("SAETZE", 0), QByteArray("3"));
    QCOMPARE(resultText("JOBNAME", 0), QByteArray("THREE"));
    QCOMPARE(resultText("EXTRA", 0), QByteArray("x"));

    // Starts at a value no set has, so a call that reports success without writing the count would
    // be noticed.
    uint16_t count = 99;
    QVERIFY(apiResultNumber(&count, 2));
    QCOMPARE(count, uint16_t(0));
    QVERIFY(apiResultNumber(&count, 3));
    // Both results of set 3 are named S3; equal names are counted one by one and not merged.
    QCOMPARE(count, uint16_t(2));
    char name[kApiNameBufferSize];
    QVERIFY(apiResultName(name, 2, 3));
    QCOMPARE(QByteArray(name), QByteArray("S3"));
    // Result index 3 is past the two results of set 3, and set 4 is past the last set; both calls
    // must return 0.
    QCOMPARE(apiResultName(name, 3, 3), 0);
    QCOMPARE(apiResultNumber(&count, 4), 0);
}

void TestEdiabasStandin::busyThenReadyByPollsOrTime()
{
    apiJob("MOTOR", "POLLS", "", "");
    uint16_t sets = 0;
    // A result query on a busy job fails and does not use up one of its polls: the three busy
    // states still follow.
    QCOMPARE(apiResultSets(&sets), 0);
    QList<int> states;
    for (int i = 0; i < 5; ++i)
        states << apiState();
    // busyPolls is 3, so three state calls say busy (0), the fourth says ready (1), and ready then
    // stays.
    QCOMPARE(states, (QList<int>{ 0, 0, 0, 1, 1 }));

    apiJob("MOTOR", "TIMED", "", "");
    QCOMPARE(apiState(), kApiBusy);
    // TIMED ends by the clock after 30 ms, however often it is polled; the 5 s are only the limit
    // for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(apiState(), kApiReady, 5000);
}

void TestEdiabasStandin::breakGivesStateTwoUnlessIgnored()
{
    apiJob("MOTOR", "STUCK", "", "");
    QCOMPARE(apiState(), kApiBusy);
    apiBreak();
    // breakPolls is 2, so the first state call after the break still says busy and the second
    // shows the break. A break is a state of its own and leaves the error code at 0.
    QCOMPARE(apiState(), kApiBusy);
    QCOMPARE(apiState(), kApiBreak);
    QCOMPARE(apiErrorCode(), 0);

    apiJob("MOTOR", "DEAF", "", "");
    apiBreak();
    for (int i = 0; i < 20; ++i)
        QCOMPARE(apiState(), kApiBusy);
    // Counts the break sent to STUCK and the one DEAF ignored: a break is counted when it is
    // called, not when it works.
    QCOMPARE(m_lib->stat("break"), 2);
}

void TestEdiabasStandin::blockingJobHoldsTheCallerUntilBreakEndOrLimit()
{
    // A result call on a hung job returns only once another thread breaks it off.
    apiJob("MOTOR", "HUNG", "", "");
    // -1 stands for "no answer yet", as the call itself gives 0 on failure. It is atomic because
    // the reader thread writes it while this thread looks at it.
    std::atomic_int answered{ -1 };
    QThread* reader = QThread::create([&answered] {
        char text[kApiTextBufferSize];
        answered = apiResultText(text, "R", 1, "");
    });
    reader->start();
    // wait() returning false means the thread is still running after 100 ms, so the result call is
    // really blocked.
    QVERIFY(!reader->wait(100));
    QCOMPARE(answered.load(), -1);
    apiBreak();
    // The thread must have finished before the delete below, since Qt aborts the program when a
    // running QThread is destroyed.
    QVERIFY(reader->wait(5000));
    delete reader;
    // The broken-off job answers with a failure, although its description holds the text "late".
    QCOMPARE(answered.load(), 0);
    QCOMPARE(m_lib->stat("break"), 1);

    // A job that ignores breaks holds the caller until its limit, and no longer after it.
    apiJob("MOTOR", "HUNG_DEAF", "", "");
    apiBreak();
    // blockLimitMs is 200. Both calls come back with busy, not with the break state, and the job
    // remains stuck. Their duration is not measured; without a limit the test would hang here.
    QCOMPARE(apiState(), kApiBusy);
    QCOMPARE(apiState(), kApiBusy);

    // A job busy for a time blocks until it ends, then answers.
    apiJob("MOTOR", "SLOW", "", "");
    // No state call comes first: the result call itself waits out the 150 ms and then finds the
    // text, where a call that did not wait would give "<failed>".
    QCOMPARE(resultText("R", 1), QByteArray("slow"));
    QCOMPARE(apiState(), kApiReady);
}

void TestEdiabasStandin::argumentPicksTheAnswer()
{
    QCOMPARE(runJobToEnd("MOTOR", "ARG", ""), kApiReady);
    QCOMPARE(resultText("R", 1), QByteArray("plain"));
    // The whole argument string is the key under "arguments"; an answer found there replaces the
    // job's own sets.
    QCOMPARE(runJobToEnd("MOTOR", "ARG", "1;2"), kApiReady);
    QCOMPARE(resultText("R", 1), QByteArray("one two"));
    QCOMPARE(runJobToEnd("MOTOR", "ARG", "bad"), kApiError);
    QCOMPARE(apiErrorCode(), 19);
    // This error has only a code in the description, so there is no text, unlike the unknown ECU
    // in unknownEcuGivesError().
    QVERIFY(apiErrorText() == nullptr);
    QCOMPARE(m_lib->lastArgument("parameters"), QStringLiteral("bad"));
}

// The result names of set 1, each with its text.
QStringList setOne()
{
    uint16_t count = 0;
    QStringList out;
    // A missing set gives a marker entry, so it cannot be mistaken for a set that exists and is
    // empty.
    if (!apiResultNumber(&count, 1))
        return { QStringLiteral("<no set>") };
    // Results are numbered from 1, so the loop includes count itself.
    for (uint16_t i = 1; i <= count; ++i) {
        // Zeroed so that a failed name call leaves an empty string rather than stray bytes for the
        // lookup below.
        char name[kApiNameBufferSize] = {};
        apiResultName(name, i, 1);
        out << QString::fromLatin1(name) + QLatin1Char('=')
                + QString::fromLatin1(resultText(name, 1));
    }
    return out;
}

// For BLOCK, "skip" passes over the first field and each later field names an item whose results
// are added in turn, followed by the "after" results. The first field is not checked against the
// number of items: "3" goes with two of them in the first row.
void TestEdiabasStandin::argumentItemsMakeTheSet_data()
{
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<QStringList>("set");
    // The job's own "sets", used when the items cannot make an answer.
    const QStringList refused{ "JOB_STATUS=ERROR_ARGUMENT" };
    QTest::newRow("in the order named")
        << QByteArray("3;0x02;0x01")
        << QStringList{ "B=2.5", "B_EINH=V", "A=1", "JOB_STATUS=OKAY" };
    // "2" is skipped, " 0X01 " is trimmed and matched to "0x01" without regard to case, and the
    // empty fields after it are ignored instead of counting as unknown items.
    QTest::newRow("any case, blanks and empty fields")
        << QByteArray("2; 0X01 ;;") << QStringList{ "A=1", "JOB_STATUS=OKAY" };
    // One unknown item refuses the whole request; the known 0x01 does not yield a partial set.
    QTest::newRow("one item unknown") << QByteArray("3;0x01;0x09") << refused;
    QTest::newRow("no item") << QByteArray("3") << refused;
    // "3;0x01" also stands under "arguments", and an exact match there goes before the items.
    // Otherwise the answer would be A=1 and JOB_STATUS=OKAY.
    QTest::newRow("exact text first") << QByteArray("3;0x01") << QStringList{ "R=exact" };
}

void TestEdiabasStandin::argumentItemsMakeTheSet()
{
    QFETCH(QByteArray, parameters);
    QFETCH(QStringList, set);
    QCOMPARE(runJobToEnd("MOTOR", "BLOCK", parameters.constData()), kApiReady);
    QCOMPARE(setOne(), set);
}

// READ takes the address from field 2 and the length from field 3, counted from 1, so "LAR" is
// field 1. The memory holds at each address its own low byte: four bytes from 0xFE are FE, FF, 00
// and 01. An unreadable or missing field gives empty data, while the job still ends ready and the
// result still exists.
void TestEdiabasStandin::memoryReadFollowsTheArguments_data()
{
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("across a page") << QByteArray("LAR;0x0000FE;4") << QByteArray("FE FF 00 01");
    // The address is read as hex even without a prefix: "10" is 0x10, so the first byte is 10 and
    // not 0A.
    QTest::newRow("hex without 0x") << QByteArray("LAR;10;2") << QByteArray("10 11");
    QTest::newRow("address no number") << QByteArray("LAR;zz;4") << QByteArray();
    QTest::newRow("length missing") << QByteArray("LAR;0x10") << QByteArray();
}

void TestEdiabasStandin::memoryReadFollowsTheArguments()
{
    QFETCH(QByteArray, parameters);
    QFETCH(QByteArray, data);
    QCOMPARE(runJobToEnd("MOTOR", "READ", parameters.constData()), kApiReady);
    QCOMPARE(resultText("DATEN", 1), data);
}

void TestEdiabasStandin::busyTimeFollowsResultsAndVaries()
{
    // The job holds its state call for the run's busy time: 40 ms, give or take 20.
    const QList<qint64> times = testsupport::firstStateTimes("MOTOR", "PACED", 12);
    QVERIFY(!times.contains(-1));
    const auto [fastest, slowest] = std::minmax_element(times.cbegin(), times.cend());
    const QString seen
        = QString::number(*fastest) + QStringLiteral("..") + QString::number(*slowest);
    // 40 - 20 = 20 ms is the shortest busy time. The upper end of 60 ms is not checked, since a
    // loaded machine can stretch any wait.
    QVERIFY2(*fastest >= 20, qPrintable(seen));
    // A spread over the twelve runs shows that the jitter is drawn anew for each run; a fixed time
    // would keep them close together.
    QVERIFY2(*slowest - *fastest >= 5, qPrintable(seen));

    // Every result of the answer, over all sets, adds its time.
    const qint64 perResult = testsupport::firstStateTimes("MOTOR", "PER_RESULT", 1).first();
    // 10 ms for the job plus 30 ms for each of its two results, one in each set, makes 70 ms.
    QVERIFY2(perResult >= 70, qPrintable(QString::number(perResult)));
}

void TestEdiabasStandin::unknownEcuGivesError()
{
    QCOMPARE(runJobToEnd("NOPE", "IDENT"), kApiError);
    QCOMPARE(apiErrorCode(), 138);
    QVERIFY(apiErrorText() != nullptr);
    uint16_t sets = 9;
    // After an error there are no sets to ask for, so this call fails as well.
    QCOMPARE(apiResultSets(&sets), 0);
}

void TestEdiabasStandin::identityFromDescriptionOrPreset()
{
    QCOMPARE(m_lib->versionInfo("FileVersion"), QStringLiteral("1.2.3.4"));
    QCOMPARE(m_lib->versionInfo("CompanyName"), QStringLiteral("Test Co"));
    // A field the description leaves out and a name that is no version field at all both give a
    // null string.
    QVERIFY(m_lib->versionInfo("LegalCopyright").isNull());
    QVERIFY(m_lib->versionInfo("Colour").isNull());

    // The variable is looked at again for each query and goes before the description, which still
    // says "Test Co".
    qputenv("KOVR0_STANDIN_IDENTITY", "bmw");
    QCOMPARE(m_lib->versionInfo("CompanyName"), QStringLiteral("BMW AG"));
    qputenv("KOVR0_STANDIN_IDENTITY", "EdiabasLib");
    QVERIFY(m_lib->versionInfo("FileDescription").contains(QLatin1String("EdiabasLib")));
    QVERIFY(!m_lib->versionInfo("FileVersion").isEmpty());
    // The environment belongs to the whole process; left set, it would override the identity in
    // the checks below and in later tests.
    qunsetenv("KOVR0_STANDIN_IDENTITY");

    QVERIFY(m_lib->useDescription("{}"));
    QVERIFY(m_lib->versionInfo("FileVersion").isNull());
}

void TestEdiabasStandin::countsCallsAndKeepsLastArguments()
{
    // Clears the apiInit() call that init() made, so only the calls below are counted.
    m_lib->resetStats();
    apiJob("MOTOR", "ARG", "1;2", "R");
    apiState();
    char value[kApiConfigBufferSize];
    apiSetConfig("ApiTrace", "0");
    apiGetConfig("ApiTrace", value);
    apiBreak();
    QCOMPARE(m_lib->stat("job"), 1);
    QCOMPARE(m_lib->stat("state"), 1);
    QCOMPARE(m_lib->stat("setConfig"), 1);
    QCOMPARE(m_lib->stat("getConfig"), 1);
    QCOMPARE(m_lib->stat("break"), 1);
    QCOMPARE(m_lib->stat("init"), 0);
    // The number of open sessions is the present state and not a call count: the reset leaves it
    // at 1 while "init" is back to 0.
    QCOMPARE(m_lib->stat("openSessions"), 1);
    // An unknown counter gives -1, which a misspelt name in a test cannot confuse with "never
    // called".
    QCOMPARE(m_lib->stat("bogus"), -1);
    QCOMPARE(m_lib->lastArgument("ecu"), QStringLiteral("MOTOR"));
    QCOMPARE(m_lib->lastArgument("job"), QStringLiteral("ARG"));
    QCOMPARE(m_lib->lastArgument("parameters"), QStringLiteral("1;2"));
    QCOMPARE(m_lib->lastArgument("results"), QStringLiteral("R"));
    QCOMPARE(m_lib->lastArgument("getConfigName"), QStringLiteral("ApiTrace"));

    m_lib->resetStats();
    QCOMPARE(m_lib->stat("job"), 0);
    QCOMPARE(m_lib->lastArgument("ecu"), QString());
}

void TestEdiabasStandin::descriptionFromEnvironment()
{
    // A fresh copy reads the variable at its first call.
    StandinLibrary fresh;
    QVERIFY(fresh.isValid());
    const QString path = fresh.writeDescription(
        R"({ "config": { "Interface": "STD:FTDI" }, "ecus": { "ENV": { "jobs": { "J": {} } } } })");
    // Has to be set before the first api call on this copy, as the variable is not read again for
    // it later.
    qputenv("KOVR0_STANDIN_CONFIG", path.toUtf8());
    QVERIFY(fresh.bind());
    // The result is kept and checked only after the variable is unset, because a failing QVERIFY
    // leaves the function at once and would leave the variable set.
    const int opened = apiInit();
    qunsetenv("KOVR0_STANDIN_CONFIG");
    QVERIFY(opened != 0);
    QCOMPARE(runJobToEnd("ENV", "J"), kApiReady);
    char value[kApiConfigBufferSize];
    QVERIFY(apiGetConfig("Interface", value));
    QCOMPARE(QByteArray(value), QByteArray("STD:FTDI"));
    apiEnd();

    StandinLibrary broken;
    qputenv("KOVR0_STANDIN_CONFIG", broken.writeDescription("{ nope").toUtf8());
    QVERIFY(broken.bind());
    // A description that cannot be read makes opening the session fail, and the reason can be read
    // through apiErrorText() though no session exists.
    QCOMPARE(apiInit(), 0);
    qunsetenv("KOVR0_STANDIN_CONFIG");
    QVERIFY(QByteArray(apiErrorText()).contains("cannot use description"));
    // The api calls still point at the copy in "broken", which is destroyed on return. Binding
    // back lets apiEnd() in cleanup() reach the session that init() opened.
    QVERIFY(m_lib->bind());
}

void TestEdiabasStandin::brokenDescriptionIsRefused()
{
    // Each entry breaks one rule: the top level is no object, a real lacks its value, a format
    // name is unknown, a binary is too long, "memory" stands on a text, a jitter is negative.
    const QList<QByteArray> broken{
        "[1, 2]",
        R"({ "ecus": { "E": { "jobs": { "J": { "sets": [[ { "name": "X", "format": "real" } ]] } } } } })",
        R"({ "ecus": { "E": { "jobs": { "J": { "sets": [[ { "name": "X", "format": "float", "value": 1 } ]] } } } } })",
        R"({ "ecus": { "E": { "jobs": { "J": { "sets": [[ { "name": "X", "format": "binary", "length": 70000 } ]] } } } } })",
        R"({ "ecus": { "E": { "jobs": { "J": { "sets": [[ { "name": "X", "format": "text", "memory": { "address": 1, "length": 2 } } ]] } } } } })",
        R"({ "ecus": { "E": { "jobs": { "J": { "busyJitterMs": -1 } } } } })",
    };
    for (const QByteArray& json : broken) {
        QVERIFY2(!m_lib->useDescription(json), json.constData());
        QVERIFY(!m_lib->lastArgument("loadError").isEmpty());
    }
    // The description in use stays.
    QCOMPARE(runJobToEnd("MOTOR", "ARG"), kApiReady);
}

void TestEdiabasStandin::sessionsOnSeveralThreadsStayApart()
{
    using InitFn = int (*)(uint32_t*);
    using EndFn = void (*)(uint32_t);
    using JobFn = void (*)(uint32_t, const char*, const char*, const char*, const char*);
    using StateFn = int (*)(uint32_t);
    using TextFn = int (*)(uint32_t, char*, const char*, uint16_t, const char*);
    // Loads the same file that m_lib uses, so both share one description and one set of counters;
    // the job count at the end depends on that.
    QLibrary lib(m_lib->path());
    QVERIFY(lib.load());
    // These entry points take the session handle as an argument, so each thread can have its own
    // session instead of the one behind the plain api calls.
    auto init = reinterpret_cast<InitFn>(lib.resolve("__apiInit"));
    auto end = reinterpret_cast<EndFn>(lib.resolve("__apiEnd"));
    auto job = reinterpret_cast<JobFn>(lib.resolve("__apiJob"));
    auto state = reinterpret_cast<StateFn>(lib.resolve("__apiState"));
    auto text = reinterpret_cast<TextFn>(lib.resolve("__apiResultText"));
    QVERIFY(init && end && job && state && text);

    constexpr int kThreads = 4;
    constexpr int kJobs = 200;
    std::atomic<int> failures{ 0 };
    QList<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the thread runs; the other
        // variables outlive the threads, which are waited for below.
        threads << QThread::create([&, t] {
            uint32_t h = 0;
            if (!init(&h)) {
                ++failures;
                return;
            }
            // Neighbouring threads ask for different answers: odd ones send "1;2" and expect "one
            // two", even ones send nothing and expect "plain". An answer that strayed into another
            // session would show as the wrong text.
            const QByteArray argument = t % 2 ? "1;2" : "";
            const QByteArray expected = t % 2 ? "one two" : "plain";
            for (int i = 0; i < kJobs; ++i) {
                job(h, "MOTOR", "ARG", argument.constData(), "");
                char buffer[kApiTextBufferSize];
                // ARG has no busy time, so the first state call must already say ready. The checks
                // stop at the first that fails, so a run adds at most one failure.
                if (state(h) != kApiReady || !text(h, buffer, "R", 1, "") || expected != buffer)
                    ++failures;
            }
            end(h);
        });
        threads.last()->start();
    }
    for (QThread* t : threads) {
        QVERIFY(t->wait(30000));
        delete t;
    }
    QCOMPARE(failures.load(), 0);
    // 4 threads with 200 jobs each make 800; a lower number would mean that counts were lost
    // between threads.
    QCOMPARE(m_lib->stat("job"), kThreads * kJobs);
}

// Runs the tests with a QCoreApplication and without a GUI. The moc file is included below because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestEdiabasStandin)
#include "tst_ediabasstandin.moc"
