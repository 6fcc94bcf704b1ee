/*
 * Runs EdiabasUtils::execApiJob against a StandinSession whose answers come from the JSON
 * description below. The tests follow one job from start through polling to its end state, then
 * compare the returned ResultList with the counters the session keeps. The API session is shared
 * by the whole process, so init() must set up the session object before apiInit(), and cleanup()
 * closes the API again after each test. One test also starts a second job while the first is still
 * waiting.
 */
#include "jobs/ediabasapi.h"
#include "jobs/ediabasutils.h"
#include "support/logcollector.h"
#include "support/standinsession.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using testsupport::StandinSession;

namespace {

// Under "sets" the outer array lists the data sets, numbered from 1 in the ResultList, and each
// inner array lists the results of one set. "busyPolls" is the number of state polls that still
// find the job running, so SIXTY is ready only at poll 62.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "variant": "MSV70", "jobs": {
    "THREE": { "sets": [
      [ { "name": "A", "format": "integer", "value": 5 }, { "name": "B", "format": "real", "value": 1.5 } ],
      [],
      [ { "name": "DUP", "format": "text", "value": "first" }, { "name": "OTHER", "format": "byte", "value": 1 },
        { "name": "DUP", "format": "text", "value": "second" } ]
    ] },
    "FORMATS": { "sets": [[
      { "name": "C", "format": "char", "value": -1 },
      { "name": "BY", "format": "byte", "value": 255 },
      { "name": "I", "format": "integer", "value": -3 },
      { "name": "W", "format": "word", "value": 3 },
      { "name": "L", "format": "long", "value": -4 },
      { "name": "DW", "format": "dword", "value": 4 },
      { "name": "T", "format": "text", "valueHex": "48C3A4" },
      { "name": "BIN", "format": "binary", "hex": "0AFF" },
      { "name": "R", "format": "real", "value": 1.25 },
      { "name": "ODD", "format": 9, "textHex": "48E4" }
    ]] },
    "SIXTY": { "busyPolls": 61, "ignoreBreak": true, "sets": [[ { "name": "X", "format": "text", "value": "late" } ]] },
    "STUCK": { "stuck": true },
    "E19": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } },
    "SLOW": { "busyPolls": 6, "sets": [[ { "name": "WHO", "format": "text", "value": "outer" } ]] },
    "FAST": { "sets": [[ { "name": "WHO", "format": "text", "value": "nested" } ]] }
  } } }
})json";

} // namespace

class TestEdiabasUtils : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readsSystemSetAndEveryDataSet();
    void fillsNameFormatAndDecodedText_data();
    void fillsNameFormatAndDecodedText();
    void breaksFromTheFiftyFirstPoll();
    void stuckJobEndsBrokenOff();
    void errorStateReadsNoResults();
    void nestedCallWhileWaitingIsRefused();

private:
    std::unique_ptr<StandinSession> m_lib;
};

// Qt Test calls this before each test function and before each data row, so counters, error state
// and results do not carry over from one job to the next.
void TestEdiabasUtils::init()
{
    m_lib = std::make_unique<StandinSession>(kDescription);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QVERIFY(apiInit() != 0);
}

// m_lib is still alive here, because it is only replaced by the next init(); apiEnd() therefore
// runs while the session object exists.
void TestEdiabasUtils::cleanup()
{
    apiEnd();
}

void TestEdiabasUtils::readsSystemSetAndEveryDataSet()
{
    EdiabasUtils utils;
    QSignalSpy finished(&utils, &EdiabasUtils::apiFinished);
    ResultList lst;
    // Key 1 collides with a set that the job delivers, and key 7 lies beyond its three sets.
    // Together they show that old entries are replaced by number and that the others survive.
    lst.insert(1, { CJobResult{} });
    lst.insert(7, { CJobResult{} });
    QCOMPARE(utils.execApiJob(QStringLiteral("MOTOR"), QStringLiteral("THREE"), QString(), lst),
             kApiReady);
    // One finished signal per call, however many sets were read.
    QCOMPARE(finished.count(), 1);

    // The hash has no defined order, so the keys are sorted before they are compared.
    QList<int> keys = lst.keys();
    std::sort(keys.begin(), keys.end());
    QCOMPARE(keys, (QList<int>{ 0, 1, 2, 3, 7 })); // not emptied first, same numbers replaced

    // Turns one set into "name=text" strings, so that a single comparison covers order, names and
    // texts.
    const auto names = [&](int set) {
        QStringList out;
        for (const CJobResult& r : lst.value(set))
            out << QString::fromStdString(r.name) + QLatin1Char('=') + r.text;
        return out;
    };
    // Set 0 is the system set. Only one of its entries is checked, so further entries do not break
    // the test.
    QVERIFY(names(0).contains(QStringLiteral("VARIANTE=MSV70")));
    QCOMPARE(names(1), (QStringList{ "A=5", "B=1.5" }));
    // An empty set and an absent one both give an empty list here; it is the key comparison above
    // that proves set 2 was stored.
    QCOMPARE(names(2), QStringList());
    // Texts are read by name, so both DUP entries show the first one's text.
    QCOMPARE(names(3), (QStringList{ "DUP=first", "OTHER=1", "DUP=first" }));
}

void TestEdiabasUtils::fillsNameFormatAndDecodedText_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("formatName");
    QTest::addColumn<QString>("text");

    // The index is the position in the FORMATS set of the description, so a result inserted there
    // shifts the rows after it.
    QTest::newRow("char") << 0 << "C" << 0 << "char"
                          << "-1";
    QTest::newRow("byte") << 1 << "BY" << 1 << "byte"
                          << "255";
    QTest::newRow("integer") << 2 << "I" << 2 << "integer"
                             << "-3";
    QTest::newRow("word") << 3 << "W" << 3 << "word"
                          << "3";
    QTest::newRow("long") << 4 << "L" << 4 << "long"
                          << "-4";
    QTest::newRow("dword") << 5 << "DW" << 5 << "dword"
                           << "4";
    // The description supplies the bytes 48 C3 A4, which are valid UTF-8, so the last two become
    // one a-umlaut.
    QTest::newRow("text as utf-8") << 6 << "T" << 6 << "text" << QStringLiteral("H\u00e4");
    // Binary data is shown as upper-case hex pairs with a space between them: the bytes 0A and FF
    // give "0A FF".
    QTest::newRow("binary") << 7 << "BIN" << 7 << "binary"
                            << "0A FF";
    QTest::newRow("real") << 8 << "R" << 8 << "real"
                          << "1.25";
    // Format code 9 has no name, so formatName stays empty, yet the result is still read as text.
    // Its bytes 48 E4 are not valid UTF-8 and go through the Windows-1252 fallback.
    QTest::newRow("odd code, 1252 text") << 9 << "ODD" << 9 << "" << QStringLiteral("H\u00e4");
}

void TestEdiabasUtils::fillsNameFormatAndDecodedText()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(QString, formatName);
    QFETCH(QString, text);

    EdiabasUtils utils;
    ResultList lst;
    QCOMPARE(utils.execApiJob(QStringLiteral("MOTOR"), QStringLiteral("FORMATS"), QString(), lst),
             kApiReady);
    const QList<CJobResult> set = lst.value(1);
    // Also guards the at() below, which must not be given an index past the end.
    QCOMPARE(set.size(), 10);
    const CJobResult& r = set.at(index);
    QCOMPARE(QString::fromStdString(r.name), name);
    QCOMPARE(r.displayName, r.name);
    QCOMPARE(r.format, format);
    QCOMPARE(QString::fromStdString(r.formatName), formatName);
    QCOMPARE(r.text, text);
    // The value arrives only as text. These typed fields keep their zero defaults even in the
    // char, byte and real rows, whose values are -1, 255 and 1.25, so callers must not read a
    // number from them.
    QCOMPARE(r.charValue, int8_t(0));
    QCOMPARE(r.byteValue, uint8_t(0));
    QCOMPARE(r.realValue, 0.0);
}

void TestEdiabasUtils::breaksFromTheFiftyFirstPoll()
{
    // Clears what the setup may have counted, as the checks below need exact totals.
    m_lib->resetStats();
    EdiabasUtils utils;
    ResultList lst;
    QCOMPARE(utils.execApiJob(QStringLiteral("MOTOR"), QStringLiteral("SIXTY"), QString(), lst),
             kApiReady);
    // Polls 1 to 50 only wait. Polls 51 to 61 still find the job busy and each sends a break,
    // which makes 11.
    QCOMPARE(m_lib->stat("break"), 11);
    // 61 busy polls plus the one that finds the job ready.
    QCOMPARE(m_lib->stat("state"), 62);
    // The job ignores the breaks and finishes, so its result is read as usual: having sent a break
    // does not by itself turn the outcome into kApiBreak.
    QCOMPARE(lst.value(1).size(), 1);
}

void TestEdiabasUtils::stuckJobEndsBrokenOff()
{
    EdiabasUtils utils;
    ResultList lst;
    QCOMPARE(utils.execApiJob(QStringLiteral("MOTOR"), QStringLiteral("STUCK"), QString(), lst),
             kApiBreak);
    // A job that was broken off stores nothing, not even the system set 0.
    QVERIFY(lst.isEmpty());
    // Poll 51 breaks; poll 52 finds state 2 and, being past 50, breaks once more.
    QCOMPARE(m_lib->stat("break"), 2);
}

void TestEdiabasUtils::errorStateReadsNoResults()
{
    EdiabasUtils utils;
    QSignalSpy finished(&utils, &EdiabasUtils::apiFinished);
    ResultList lst;
    m_lib->resetStats();
    QCOMPARE(utils.execApiJob(QStringLiteral("MOTOR"), QStringLiteral("E19"), QString(), lst),
             kApiError);
    QVERIFY(lst.isEmpty());
    // The finished signal is sent on failure too, so a listener waiting for it is released either
    // way.
    QCOMPARE(finished.count(), 1);
    // No result was even requested from the library, which is stricter than the list merely being
    // empty.
    QCOMPARE(m_lib->stat("result"), 0);
    QCOMPARE(apiErrorCode(), 19);
    QCOMPARE(m_lib->lastArgument("ecu"), QStringLiteral("MOTOR"));
    // The job is started with an empty result filter.
    QCOMPARE(m_lib->lastArgument("results"), QString());
}

void TestEdiabasUtils::nestedCallWhileWaitingIsRefused()
{
    // A handler run while a direct job waited could start a second job that replaced the
    // first one's results.
    testsupport::LogCollector log(QStringLiteral("ediabas"), log4cplus::WARN_LOG_LEVEL);
    m_lib->resetStats();
    EdiabasUtils outer;
    EdiabasUtils nested;
    ResultList nestedResults;
    int nestedState = -1;
    // Starts at a value the refused call does not give, so a handler that never ran fails the
    // checks below.
    int nestedCode = -1;
    QByteArray nestedText;
    // A zero timer fires as soon as events are processed, which first happens inside the outer
    // call's wait. The lambda captures locals by reference; they stay valid because the outer call
    // returns before they go out of scope.
    QTimer::singleShot(0, &nested, [&] {
        nestedState = nested.execApiJob(QStringLiteral("MOTOR"), QStringLiteral("FAST"), QString(),
                                        nestedResults);
        // Code and text are read right after the refused call, before the outer job goes on and
        // can change the error state.
        nestedCode = apiErrorCode();
        nestedText = apiErrorText();
    });

    ResultList lst;
    // SLOW stays busy for six polls, so the outer call is still waiting when the timer fires.
    QCOMPARE(outer.execApiJob(QStringLiteral("MOTOR"), QStringLiteral("SLOW"), QString(), lst),
             kApiReady);
    QCOMPARE(nestedState, kApiError);
    QCOMPARE(nestedCode, 126);
    QVERIFY(!nestedText.isEmpty());
    QVERIFY(nestedResults.isEmpty());
    // Only the outer job reached the library; the nested one was turned away before it was
    // started.
    QCOMPARE(m_lib->stat("job"), 1);
    QCOMPARE(lst.value(1).value(0).text, QStringLiteral("outer"));
    QVERIFY(log.contains(QStringLiteral("refused nested EDIABAS call apiJob")));

    // Outside the wait the thread may drive EDIABAS again.
    QCOMPARE(nested.execApiJob(QStringLiteral("MOTOR"), QStringLiteral("FAST"), QString(),
                               nestedResults),
             kApiReady);
}

QTEST_GUILESS_MAIN(TestEdiabasUtils)
#include "tst_ediabasutils.moc"
