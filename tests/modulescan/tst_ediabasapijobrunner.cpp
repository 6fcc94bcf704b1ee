#include "modulescan/ediabasapijobrunner.h"

#include "modulescan/jobresulthelpers.h"
#include "support/logcollector.h"
#include "support/standinlibrary.h"

#include <QTest>

#include <climits>
#include <memory>

using testsupport::LogCollector;
using testsupport::StandinLibrary;

namespace {

const char kLogger[] = "modulescan.job";
// Must equal the error text in the scenarios below, as the rows that expect it compare the whole
// message.
const QString kNoResponse = QStringLiteral("IFH-0009: NO RESPONSE FROM CONTROLUNIT");

// Jobs are named after the course they take. "busyPolls" is the number of looks at the state that
// still find the job busy: with 1, the look right after sending sees it busy and the first poll
// finds it ready. "ignoreBreak" lets a job run on after apiBreak, and "stuck" keeps it busy for
// good. READY covers the result formats and has an empty set in the middle.
const QByteArray kScenarios = R"json({
  "config": { "Interface": "  STD:OBD \t" },
  "ecus": { "SCAN": { "variant": "SCAN_V1", "jobs": {
    "READY": {
      "system": [ { "name": "EXTRA", "format": "text", "value": "sys" } ],
      "sets": [
        [ { "name": "C", "format": "char", "value": -5 },
          { "name": "B", "format": "byte", "value": 200 },
          { "name": "I", "format": "integer", "value": -300 },
          { "name": "W", "format": "word", "value": 60000 },
          { "name": "L", "format": "long", "value": -70000 },
          { "name": "D", "format": "dword", "value": 4000000000 },
          { "name": "T", "format": "text", "valueHex": "C36C" },
          { "name": "BIN", "format": "binary", "hex": "01ABFF", "text": "not this" },
          { "name": "R", "format": "real", "value": 87.5 },
          { "name": "ODD", "format": 12, "text": "odd" } ],
        [],
        [ { "name": "LAST", "format": "text", "value": "z" } ]
      ] },
    "BUSY5": { "busyPolls": 5 },
    "BUSY2": { "busyPolls": 2 },
    "BUSY1": { "busyPolls": 1, "sets": [[ { "name": "X", "format": "text", "value": "x" } ]] },
    "ERROR_NO_TEXT": { "error": { "code": 19 } },
    "ERROR_TEXT": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } },
    "SLOW_ERROR": { "busyPolls": 5, "ignoreBreak": true,
                    "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } },
    "CANCEL": { "busyPolls": 4, "ignoreBreak": true,
                "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } },
    "STUCK": { "stuck": true, "ignoreBreak": true }
  } } }
})json";

const QByteArray kInitFailsWithText = R"json({
  "init": { "fail": true, "error": { "code": 10, "text": "IFH-0018: INITIALIZATION ERROR" } }
})json";
// A failure without text makes the runner fall back on a message of its own.
const QByteArray kInitFailsWithoutText = R"json({
  "init": { "fail": true, "error": { "code": 10 } }
})json";

// The expected list for a job that was polled count times, with a pause before each poll.
QList<int> repeated(int value, int count)
{
    return QList<int>(count, value);
}

} // namespace

class TestEdiabasApiJobRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failedOpenKeepsTheError_data();
    void failedOpenKeepsTheError();
    void opensOnceAndClosesOnce();
    void nothingIsSentWhenClosedOrCancelled();
    void readyJobReadsEverySet();
    void jobScenarios_data();
    void jobScenarios();
    void configValueNeedsTheSession();

private:
    std::unique_ptr<EdiabasApiJobRunner> makeRunner();

    // One library serves the whole class, so its counters run on from test to test until
    // resetStats() is called.
    std::unique_ptr<StandinLibrary> m_lib;
    QList<int> m_sleeps; // every pause the runner asked for, in ms
    // Calls of the cancel check since init(); compared with m_cancelAfter in makeRunner().
    int m_cancelChecks = 0;
    int m_cancelAfter = INT_MAX; // the check answers true from this many calls on
};

// Loading and binding happen once. If a check here fails, QtTest skips the test functions, so none
// of them meets an unbound library.
void TestEdiabasApiJobRunner::initTestCase()
{
    m_lib = std::make_unique<StandinLibrary>();
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QVERIFY(m_lib->bind());
}

// Runs before every test function and every data row. The scenario has to be set again each time
// because failedOpenKeepsTheError() replaces it with one that cannot open.
void TestEdiabasApiJobRunner::init()
{
    QVERIFY(m_lib->useDescription(kScenarios));
    m_lib->resetStats();
    m_sleeps.clear();
    m_cancelChecks = 0;
    m_cancelAfter = INT_MAX;
}

// The runners are locals of the test functions and are destroyed before this runs, so a count
// above 0 means that a runner went away without ending its session.
void TestEdiabasApiJobRunner::cleanup()
{
    // No test leaves a session behind.
    QCOMPARE(m_lib->stat("openSessions"), 0);
}

// Both callbacks capture this object, so a runner must not outlive it. The counter is raised
// before it is compared: with m_cancelAfter at 0 the first call already cancels, with 3 the first
// three calls answer false and the fourth true.
std::unique_ptr<EdiabasApiJobRunner> TestEdiabasApiJobRunner::makeRunner()
{
    return std::make_unique<EdiabasApiJobRunner>(
        [this] { return ++m_cancelChecks > m_cancelAfter; },
        [this](int ms) { m_sleeps.append(ms); });
}

void TestEdiabasApiJobRunner::failedOpenKeepsTheError_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("error");
    QTest::newRow("with text") << kInitFailsWithText << "IFH-0018: INITIALIZATION ERROR";
    QTest::newRow("without text") << kInitFailsWithoutText << "apiInit failed";
}

void TestEdiabasApiJobRunner::failedOpenKeepsTheError()
{
    QFETCH(QByteArray, description);
    QFETCH(QString, error);
    QVERIFY(m_lib->useDescription(description));
    LogCollector log(QString::fromLatin1(kLogger));
    {
        // Lives in its own block so that its destructor has run before "end" is counted below.
        auto runner = makeRunner();
        QVERIFY(!runner->open());
        QVERIFY(!runner->isOpen());
        QCOMPARE(runner->lastError(), error);
        // The log line puts a prefix before the error, so the row without text expects "apiInit
        // failed: apiInit failed".
        QCOMPARE(log.count("apiInit failed: " + error, log4cplus::ERROR_LOG_LEVEL), 1);
        // The pause after opening belongs to a successful apiInit only.
        QVERIFY(m_sleeps.isEmpty());
        // A later run() reports the closed session, not the error of the failed open.
        QCOMPARE(runner->run("SCAN", "READY", "", 1000).message,
                 QStringLiteral("EDIABAS session not open"));
    }
    QCOMPARE(m_lib->stat("init"), 1);
    QCOMPARE(m_lib->stat("job"), 0);
    // Nothing was opened, so nothing is ended.
    QCOMPARE(m_lib->stat("end"), 0);
}

void TestEdiabasApiJobRunner::opensOnceAndClosesOnce()
{
    LogCollector log(QString::fromLatin1(kLogger));
    auto runner = makeRunner();
    QVERIFY(runner->open());
    QVERIFY(runner->isOpen());
    // Opening an open runner succeeds without a second apiInit or a second pause, as the counts
    // below show.
    QVERIFY(runner->open());
    QCOMPARE(m_lib->stat("init"), 1);
    QCOMPARE(m_sleeps, QList<int>{ EdiabasApiJobRunner::kOpenPauseMs });
    QVERIFY(log.contains("apiInit, apiState before: ", log4cplus::INFO_LOG_LEVEL));
    QCOMPARE(log.count("EDIABAS session open", log4cplus::INFO_LOG_LEVEL), 1);

    runner->close();
    // The second close must neither call apiEnd nor log again.
    runner->close();
    QVERIFY(!runner->isOpen());
    QCOMPARE(m_lib->stat("end"), 1);
    QCOMPARE(log.count("EDIABAS session closed", log4cplus::INFO_LOG_LEVEL), 1);

    // Destruction closes a session still open, once.
    QVERIFY(runner->open());
    runner.reset();
    QCOMPARE(m_lib->stat("init"), 2);
    QCOMPARE(m_lib->stat("end"), 2);
}

void TestEdiabasApiJobRunner::nothingIsSentWhenClosedOrCancelled()
{
    LogCollector log(QString::fromLatin1(kLogger));
    auto runner = makeRunner();
    // A closed session is an error of its own: the outcome is ERROR, and no job reaches the
    // library.
    JobOutcome outcome = runner->run("SCAN", "READY", "", 1000);
    QCOMPARE(outcome.status, JobOutcome::ERROR);
    QCOMPARE(outcome.message, QStringLiteral("EDIABAS session not open"));
    QVERIFY(outcome.resultSets.isEmpty());
    QVERIFY(log.contains("not sent, session closed: SCAN/READY()", log4cplus::WARN_LOG_LEVEL));

    QVERIFY(runner->open());
    // From here the next check answers true, however many were made before. run() asks before
    // sending, so there is no job to break and apiBreak is not called either.
    m_cancelAfter = 0;
    outcome = runner->run("SCAN", "READY", "x", 1000);
    QCOMPARE(outcome.status, JobOutcome::CANCELLED);
    QCOMPARE(outcome.message, QStringLiteral("Cancelled"));
    QVERIFY(log.contains("not sent, cancelled: SCAN/READY(x)", log4cplus::INFO_LOG_LEVEL));
    QCOMPARE(m_lib->stat("job"), 0);
    QCOMPARE(m_lib->stat("break"), 0);
}

void TestEdiabasApiJobRunner::readyJobReadsEverySet()
{
    LogCollector log(QString::fromLatin1(kLogger));
    auto runner = makeRunner();
    QVERIFY(runner->open());
    // Drops the pause made by open(), leaving only what run() asks for.
    m_sleeps.clear();

    const JobOutcome outcome = runner->run("SCAN", "READY", "a;b", 1000);
    QCOMPARE(outcome.status, JobOutcome::OK);
    QVERIFY(outcome.message.isEmpty());
    // Ready at the first look: no pause at all.
    QVERIFY(m_sleeps.isEmpty());
    QCOMPARE(m_lib->lastArgument("ecu"), QStringLiteral("SCAN"));
    QCOMPARE(m_lib->lastArgument("job"), QStringLiteral("READY"));
    QCOMPARE(m_lib->lastArgument("parameters"), QStringLiteral("a;b"));
    QCOMPARE(m_lib->lastArgument("results"), QString());

    const ResultSets& sets = outcome.resultSets;
    // Set 0 is the system set and 1 to 3 are the data sets. The empty set 2 keeps its number, so
    // LAST stays in set 3.
    QCOMPARE(sets.size(), 4);
    QVERIFY(sets.contains(2));
    QVERIFY(sets.value(2).isEmpty());
    QCOMPARE(sets.value(3).size(), 1);
    bool variantSeen = false;
    // Searched by name, because set 0 also holds the EXTRA result of the scenario.
    for (const CJobResult& r : sets.value(0))
        variantSeen = variantSeen || (r.name == "VARIANTE" && r.text == "SCAN_V1");
    QVERIFY(variantSeen);

    struct Expected
    {
        const char* name;
        int format;
        const char* formatName;
        QString text;
    };
    // Values are picked to expose a wrong type: 200 does not fit a signed byte, 60000 a signed
    // word, nor 4000000000 a signed dword. The bytes C3 6C are read one by one as "Ãl" and not as
    // UTF-8. The binary result is made from its bytes, not from the text beside them. Format 12
    // has no name, yet its text is still read.
    const QList<Expected> expected{
        { "C", 0, "char", "-5" },
        { "B", 1, "byte", "200" },
        { "I", 2, "integer", "-300" },
        { "W", 3, "word", "60000" },
        { "L", 4, "long", "-70000" },
        { "D", 5, "dword", "4000000000" },
        { "T", 6, "text", QStringLiteral("Ãl") },
        { "BIN", 7, "binary", "01 AB FF" },
        { "R", 8, "real", "87.5" },
        { "ODD", 12, "", "odd" },
    };
    const QList<CJobResult> set1 = sets.value(1);
    // Checked before the loop, which indexes both lists with the same i.
    QCOMPARE(set1.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const CJobResult& r = set1.at(i);
        const Expected& e = expected.at(i);
        QCOMPARE(r.name, std::string(e.name));
        QCOMPARE(r.displayName, r.name);
        QCOMPARE(r.format, e.format);
        QCOMPARE(r.formatName, std::string(e.formatName));
        QCOMPARE(r.text, e.text);
        // Consumers work on the text; the typed fields stay untouched.
        QCOMPARE(r.charValue, 0);
        QCOMPARE(r.byteValue, 0);
        QCOMPARE(r.intValue, 0);
        QCOMPARE(r.wordValue, 0);
        QCOMPARE(r.longValue, 0);
        QCOMPARE(r.dwordValue, 0u);
        QCOMPARE(r.realValue, 0.0);
    }

    QVERIFY2(log.contains("<< SCAN/READY(a;b) OK in ", log4cplus::INFO_LOG_LEVEL),
             qPrintable(log.messages().join('\n')));
    // The duration changes from run to run, so the text before and after it is checked separately.
    // The count of 3 leaves out the system set.
    QVERIFY(log.contains(" ms, 3 result set(s)", log4cplus::INFO_LOG_LEVEL));
    QVERIFY(log.contains("   set 1: C=-5 | B=200", log4cplus::DEBUG_LOG_LEVEL));
    QVERIFY(log.contains("   set 2: (empty)", log4cplus::DEBUG_LOG_LEVEL));
}

// Each row gives the exact pauses and breaks of one job. "breaks" counts apiBreak calls in the
// library, including the one made while a stuck session is ended; "reset" tells whether the
// session must be ended and opened anew.
void TestEdiabasApiJobRunner::jobScenarios_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("cancelAfter");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<int>>("pauses");
    QTest::addColumn<int>("breaks");
    QTest::addColumn<bool>("reset");

    // The timeouts of 80 and 100 ms are chosen to allow 1 and 2 polls, so another kPollMs would
    // call for other numbers in these rows.
    const int poll = EdiabasApiJobRunner::kPollMs;
    // Limit 1: still busy at the first poll, so the second poll breaks it, whatever it reads;
    // the first poll after the break sees it ended.
    QTest::newRow("timeout at second poll") << "BUSY5" << 80 << INT_MAX << int(JobOutcome::TIMEOUT)
                                            << "Timeout" << repeated(poll, 3) << 1 << false;
    // Ready at the poll that passes the limit: too late all the same.
    QTest::newRow("ready at the breaking poll")
        << "BUSY2" << 80 << INT_MAX << int(JobOutcome::TIMEOUT) << "Timeout" << repeated(poll, 2)
        << 1 << false;
    // Busy at the look after sending, ready at the first poll: one pause, and no break.
    QTest::newRow("busy once then ready") << "BUSY1" << 1000 << INT_MAX << int(JobOutcome::OK) << ""
                                          << repeated(poll, 1) << 0 << false;
    // The job has failed by the first look, so there is no pause. The number in the fallback
    // message is not the scenario's error code 19.
    QTest::newRow("error without text")
        << "ERROR_NO_TEXT" << 1000 << INT_MAX << int(JobOutcome::ERROR) << "EDIABAS error 3"
        << QList<int>{} << 0 << false;
    QTest::newRow("error with text") << "ERROR_TEXT" << 1000 << INT_MAX << int(JobOutcome::ERROR)
                                     << kNoResponse << QList<int>{} << 0 << false;
    // Ignores the break and ends in its error: the timed-out job carries EDIABAS's text.
    QTest::newRow("timeout keeps error text")
        << "SLOW_ERROR" << 80 << INT_MAX << int(JobOutcome::TIMEOUT) << kNoResponse
        << repeated(poll, 5) << 1 << false;
    // False before sending and at the first two polls, true at the third.
    QTest::newRow("cancel after two polls")
        << "CANCEL" << 1000 << 2 + 1 << int(JobOutcome::CANCELLED) << "Cancelled"
        << repeated(poll, 4) << 1 << false;
    // Limit 2, so broken at the third poll; then 20 polls more and the reset, whose apiEnd
    // breaks the still busy job once more before it ends the session.
    QTest::newRow("stuck job resets the session")
        << "STUCK" << 100 << INT_MAX << int(JobOutcome::TIMEOUT) << "Timeout"
        << repeated(poll, 3 + EdiabasApiJobRunner::kPollsAfterBreak)
            + QList<int>{ EdiabasApiJobRunner::kResetEndPauseMs,
                          EdiabasApiJobRunner::kResetInitPauseMs }
        << 2 << true;
    // The check answers false before sending and at the first poll, then true at the second, which
    // sends the break. The 1000 ms limit is not reached, so the outcome is CANCELLED, although the
    // session is reset just as after a timeout.
    QTest::newRow("stuck job cancelled")
        << "STUCK" << 1000 << 1 + 1 << int(JobOutcome::CANCELLED) << "Cancelled"
        << repeated(poll, 2 + EdiabasApiJobRunner::kPollsAfterBreak)
            + QList<int>{ EdiabasApiJobRunner::kResetEndPauseMs,
                          EdiabasApiJobRunner::kResetInitPauseMs }
        << 2 << true;
}

void TestEdiabasApiJobRunner::jobScenarios()
{
    QFETCH(QString, job);
    QFETCH(int, timeoutMs);
    QFETCH(int, cancelAfter);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QList<int>, pauses);
    QFETCH(int, breaks);
    QFETCH(bool, reset);

    auto runner = makeRunner();
    QVERIFY(runner->open());
    // Opening has already called apiInit and paused. With both cleared, an "init" of 1 below can
    // only come from a reset.
    m_lib->resetStats();
    m_sleeps.clear();
    LogCollector log(QString::fromLatin1(kLogger));
    // The cancel counter is not cleared here, so the rows rely on open() not asking the check: the
    // first call they count is the one before sending.
    m_cancelAfter = cancelAfter;

    const JobOutcome outcome = runner->run("SCAN", job, "", timeoutMs);
    QCOMPARE(int(outcome.status), status);
    QCOMPARE(outcome.message, message);
    // Result sets are handed over for OK alone. The job that became ready at the breaking poll
    // returns none.
    QCOMPARE(outcome.resultSets.isEmpty(), status != JobOutcome::OK);
    QCOMPARE(m_sleeps, pauses);
    QCOMPARE(m_lib->stat("job"), 1);
    QCOMPARE(m_lib->stat("break"), breaks);
    const QString stuck
        = QStringLiteral("EDIABAS stuck in APIBUSY after apiBreak(), resetting session");
    QCOMPARE(log.count(stuck, log4cplus::WARN_LOG_LEVEL), reset ? 1 : 0);
    // A reset is exactly one apiEnd followed by one apiInit; the other rows must leave the session
    // as it is.
    QCOMPARE(m_lib->stat("end"), reset ? 1 : 0);
    QCOMPARE(m_lib->stat("init"), reset ? 1 : 0);
    if (status != JobOutcome::OK) {
        QVERIFY2(log.contains(QStringLiteral("<< SCAN/%1() %2 after ")
                                  .arg(job, jobStatusName(JobOutcome::Status(status))),
                              log4cplus::INFO_LOG_LEVEL),
                 qPrintable(log.messages().join('\n')));
    }

    // The runner stays open, and the next job runs on a live session.
    QVERIFY(runner->isOpen());
    // Lifts the cancellation, since the counter has already passed the limit in the cancelled
    // rows.
    m_cancelAfter = INT_MAX;
    QCOMPARE(runner->run("SCAN", "READY", "", 1000).status, JobOutcome::OK);
    // After a reset too there is exactly one session, so the old one was really ended.
    QCOMPARE(m_lib->stat("openSessions"), 1);
}

void TestEdiabasApiJobRunner::configValueNeedsTheSession()
{
    auto runner = makeRunner();
    QCOMPARE(runner->configValue("Interface"), QString());
    // Without a session the library is not even asked.
    QCOMPARE(m_lib->stat("getConfig"), 0);

    QVERIFY(runner->open());
    // The scenario's value has blanks and a tab around it, which are trimmed off.
    QCOMPARE(runner->configValue("Interface"), QStringLiteral("STD:OBD"));
    QCOMPARE(runner->configValue("NoSuchName"), QString());
    QCOMPARE(m_lib->lastArgument("getConfigName"), QStringLiteral("NoSuchName"));
    // Both lookups made while open reach the library, the unknown name included.
    QCOMPARE(m_lib->stat("getConfig"), 2);
}

QTEST_GUILESS_MAIN(TestEdiabasApiJobRunner)
#include "tst_ediabasapijobrunner.moc"
