#include "inpa/inparealsession.h"
#include "inpa/inparunnerthread.h"
#include "inpaengine/src/simulator/job_result_collector.h"
#include "jobs/ediabasapi.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "support/inpascript.h"
#include "support/inpascriptfile.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/ringrecorder.h"
#include "support/standinsession.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::InpaScript;
using testsupport::LogCollector;
using testsupport::ModalAnswerer;
using testsupport::RingRecorder;
using testsupport::StandinSession;

namespace {

// An upper limit for the waits, not a delay: each wait ends as soon as its condition holds.
constexpr int kWaitMs = 10000;

// STATUS_LESEN succeeds by default and reports an error status when it is called with the argument
// "nack". TYPES has one result for each format, with values that would show a wrong width: 70000
// does not fit 16 bits, and 4000000000 does not fit a signed 32-bit integer.
const QByteArray kDescription = R"json({
  "ecus": { "D_MOTOR": { "jobs": {
    "STATUS_LESEN": {
      "sets": [[ { "name": "JOB_STATUS", "format": "text", "value": "OKAY" },
                 { "name": "RPM", "format": "integer", "value": 800 },
                 { "name": "BIN", "format": "binary", "hex": "01 AB FF" } ]],
      "arguments": { "nack": { "sets": [[
        { "name": "JOB_STATUS", "format": "text", "value": "ERROR_ECU_NACK" } ]] } } },
    "TYPES": { "sets": [[
      { "name": "B", "format": "byte", "value": 7 },
      { "name": "I", "format": "integer", "value": -3 },
      { "name": "W", "format": "word", "value": 9 },
      { "name": "L", "format": "long", "value": 70000 },
      { "name": "D", "format": "dword", "value": 4000000000 },
      { "name": "R", "format": "real", "value": 2.5 },
      { "name": "T", "format": "text", "value": "abc" },
      { "name": "X", "format": "binary", "hex": "01AB" } ]] }
  } } }
})json";

QString call(const QString& function, const QStringList& texts = {})
{
    return testsupport::inpaSysCall(function, texts);
}

QString job(const QString& ecu, const QString& name, const QString& arg = QString())
{
    // Passes four texts; the last one is empty in all the tests here.
    return call(QStringLiteral("INPAapiJob"), { ecu, name, arg, QString() });
}

// Globals: 0 string, 1 int, 2 bool, 3 real.
QString script(const QString& body)
{
    // The global numbers used in the script pieces below, and in the tests' calls of global(),
    // depend on this order of types.
    return QStringLiteral(".global string int bool real|.function 0 \"inpainit\"|") + body;
}

QString readText(const QString& result)
{
    // Reads from set 1 and stores into global 0. Several reads in a row overwrite each other, so
    // only the last text is left at the end.
    return QStringLiteral("frame|pushref global 0|load const \"%1\"|pushimm int 1|load const \"\"|"
                          "call sys INPAapiResultText|")
        .arg(result);
}

// INP1apiResultBinary of result into global 2, then GetBinaryDataString into globals 0 and 1.
QString inp1Binary(const QString& result)
{
    return QStringLiteral("frame|pushref global 2|load const \"%1\"|pushimm int 1|"
                          "call sys INP1apiResultBinary|"
                          "frame|pushref global 0|pushref global 1|call sys GetBinaryDataString|")
        .arg(result);
}

QString binaryString()
{
    // Fetches no result itself, so it shows what an earlier call left behind.
    return QStringLiteral("frame|pushref global 0|pushref global 1|call sys GetBinaryDataString|");
}

} // namespace

// The real EDIABAS bindings of INPA scripts over the stand-in library, bound as the program
// binds it.
class TestInpaRealSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondInitAndEndKeepTheOneSession();
    void initAfterABreakRecyclesTheSession();
    void failingInitIsReportedToInp1Only();
    void jobIsSentTrimmedAndAnsweredOnce();
    void binaryDataStringShowsTheLastInp1Binary();
    void failingResultStoresAndFeedsTheDefault();
    void trimBlanksRemovesBlanksAndTabs_data();
    void trimBlanksRemovesBlanksAndTabs();
    void textResultsReachTheRingWithTheirTypes();
    void jobStatusMismatchShowsTheJobAndItsStatus();

private:
    // Runs the script to its end before it returns. The object returned holds the globals and
    // errors for the checks.
    std::unique_ptr<InpaScript> runScript(const QString& body);
    // Runs the script on a real-mode runner thread until its title reads "done".
    void runOnRunner(const QString& body);

    std::unique_ptr<StandinSession> m_lib;
};

void TestInpaRealSession::initTestCase()
{
    registerJobMetaTypes();
}

void TestInpaRealSession::init()
{
    // A new library for each test and data row, so the call counters start at zero and a replaced
    // description does not carry over.
    m_lib = std::make_unique<StandinSession>(kDescription);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestInpaRealSession::cleanup()
{
    // The session is reset first, while the library it was running on still exists.
    testsupport::resetInpaRealSession();
    m_lib.reset();
    JobQueue::destroy();
}

std::unique_ptr<InpaScript> TestInpaRealSession::runScript(const QString& body)
{
    auto s = std::make_unique<InpaScript>(script(body));
    // Binds the EDIABAS functions to the real session. This must happen before run(), or the
    // script's calls would get the interpreter's own handling.
    InpaRealSession::instance().install(s->vm.get());
    s->run();
    return s;
}

void TestInpaRealSession::runOnRunner(const QString& body)
{
    // The added settitle call runs after the body, so the title "done" means that the whole script
    // has been executed.
    const QString path = testsupport::writeInpaScript(
        m_lib->work().filePath(QStringLiteral("REAL.IPO")),
        script(body + call(QStringLiteral("settitle"), { QStringLiteral("done") })));
    QVERIFY(!path.isEmpty());
    InpaRunnerThread runner;
    bool done = false;
    // With this object as context, the lambda runs on the test's thread and the flag needs no
    // lock. Once set, it stays set even if a later frame has another title.
    connect(&runner, &InpaRunnerThread::frameSnapshot, this,
            [&done](const Inpa::InpaFrame& frame) { done = done || frame.title == "done"; });
    // Set before the start request, so that the script already runs in real mode from its first
    // call.
    runner.setSimulation(false, QString());
    runner.requestStart(path);
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    QVERIFY(runner.stopThread());
}

void TestInpaRealSession::secondInitAndEndKeepTheOneSession()
{
    LogCollector log(QStringLiteral("inpaengine"));
    // One script makes all four calls. Had the end call really closed the session, the job after
    // it could not be answered.
    const auto s = runScript(call("INPAapiInit") + call("INPAapiInit") + call("INPAapiEnd")
                             + job("D_MOTOR", "STATUS_LESEN"));
    QVERIFY2(s->errors.isEmpty(), qPrintable(s->errors.join('\n')));
    QCOMPARE(m_lib->stat("init"), 1);
    QVERIFY(log.hasMessage("apiInit() skipped - EDIABAS session already open (reused)"));
    QVERIFY(log.hasMessage("apiEnd() suppressed - EDIABAS session kept open for window lifetime"));
    QCOMPARE(m_lib->stat("end"), 0);
    QCOMPARE(m_lib->stat("job"), 1);
    // Sent on the session still open: it answers.
    QCOMPARE(apiState(), kApiReady);

    // The fault memory reader keeps the interpreter's own handling.
    const auto fs = runScript(call("INPAapiFsLesen", { "D_MOTOR", "fs.txt" }));
    QVERIFY(log.contains("[EDIABAS][STUB] INPAapiFsLesen(ecu=D_MOTOR, file=fs.txt)"));
    // The count is unchanged from the first script: the call was handled inside the interpreter
    // and did not reach the library.
    QCOMPARE(m_lib->stat("job"), 1);
}

void TestInpaRealSession::initAfterABreakRecyclesTheSession()
{
    InpaRealSession& session = InpaRealSession::instance();
    InpaRunnerThread runner; // breakEdiabas of the coordinator's watchdog
    runScript(call("INPAapiInit"));
    // Called directly on a runner that was never started. The break leaves the session open and
    // only marks it, so the recycling is left to the next init.
    runner.breakEdiabas();
    QCOMPARE(m_lib->stat("break"), 1);
    QVERIFY(session.needsRecycle.load());

    const auto s = runScript(QStringLiteral("frame|pushref global 2|call sys INP1apiInit|"));
    QCOMPARE(s->global(2), QStringLiteral("bool true"));
    // The counts follow from the steps: one init from the first script, then an end and a second
    // init made by this single INP1apiInit call.
    QCOMPARE(m_lib->stat("end"), 1);
    QCOMPARE(m_lib->stat("init"), 2);
    // The end came first: the session in use is the new one.
    QCOMPARE(m_lib->stat("openSessions"), 1);
    QCOMPARE(testsupport::runJobToEnd("D_MOTOR", "STATUS_LESEN"), kApiReady);
    QVERIFY(!session.needsRecycle.load());

    // Nothing to break once the session is closed.
    session.closeRealSessionIfOpen();
    runner.breakEdiabas();
    QCOMPARE(m_lib->stat("break"), 1);
}

void TestInpaRealSession::failingInitIsReportedToInp1Only()
{
    // Replaces the description before any script runs, so the very first init already fails.
    QVERIFY(m_lib->useDescription(R"({ "init": { "fail": true,
        "error": { "code": 10, "text": "IFH-0000: INITIALIZATION ERROR" } } })"));
    LogCollector log(QStringLiteral("inpaengine"));
    const auto s = runScript(call("INPAapiInit")
                             + QStringLiteral("frame|pushref global 2|call sys INP1apiInit|"));
    QVERIFY2(s->errors.isEmpty(), qPrintable(s->errors.join('\n')));
    QCOMPARE(s->global(2), QStringLiteral("bool false"));
    // Two failures, one for each init call. Both are logged, but the INPA call leaves no error in
    // the script, and only the INP1 call hands the script a result.
    QCOMPARE(
        log.count("apiInit() failed: IFH-0000: INITIALIZATION ERROR", log4cplus::WARN_LOG_LEVEL),
        2);
    QVERIFY(!InpaRealSession::instance().sessionOpen.load());
}

void TestInpaRealSession::jobIsSentTrimmedAndAnsweredOnce()
{
    InpaRunnerThread runner;
    // The script runs on the test's thread, so the session has to be told which runner is to emit
    // the job signals.
    InpaRealSession::instance().activeRunner = &runner;
    QSignalSpy issued(&runner, &InpaRunnerThread::jobIssued);
    QList<int> resultCallsWhenAnswered;
    // Notes how many result calls the library had seen when the answer was reported. The expected
    // single entry of 1 means once, with the first result read, and not again for the two reads
    // after it.
    connect(&runner, &InpaRunnerThread::jobAnswered, this,
            [&] { resultCallsWhenAnswered << m_lib->stat("result"); });
    // C++ turns the doubled backslash into one, so the script text holds an escape for a tab.
    // Blanks in front and a tab behind the ECU name must both be gone when the library gets it.
    const auto s = runScript(call("INPAapiInit") + job("  D_MOTOR\\t", "STATUS_LESEN")
                             + readText("RPM") + readText("RPM") + readText("JOB_STATUS"));
    QVERIFY2(s->errors.isEmpty(), qPrintable(s->errors.join('\n')));
    QCOMPARE(m_lib->lastArgument("ecu"), QStringLiteral("D_MOTOR"));
    QCOMPARE(issued.size(), 1);
    QCOMPARE(issued.first().first().toString(), QStringLiteral("D_MOTOR STATUS_LESEN"));
    QCOMPARE(resultCallsWhenAnswered, QList<int>({ 1 }));
    QCOMPARE(s->global(0), QStringLiteral("string \"OKAY\""));
}

void TestInpaRealSession::binaryDataStringShowsTheLastInp1Binary()
{
    const auto s = runScript(call("INPAapiInit") + job("D_MOTOR", "STATUS_LESEN")
                             + inp1Binary(QStringLiteral("BIN")));
    QVERIFY2(s->errors.isEmpty(), qPrintable(s->errors.join('\n')));
    QCOMPARE(s->global(2), QStringLiteral("bool true"));
    QCOMPARE(s->global(0), QStringLiteral("string \"01ABFF\""));
    // The length counts the characters of the hex text, not the bytes: three bytes give 6.
    QCOMPARE(s->global(1), QStringLiteral("int 6"));

    // INPAapiResultBinary keeps nothing.
    const auto keeps = runScript(
        QStringLiteral("frame|load const \"RPM\"|pushimm int 1|call sys INPAapiResultBinary|")
        + binaryString());
    QCOMPARE(keeps->global(0), QStringLiteral("string \"01ABFF\""));

    // RPM is an integer in the description, so reading it as binary fails. The failure also clears
    // the kept binary, which leaves an empty text and length 0.
    const auto failing = runScript(inp1Binary(QStringLiteral("RPM")));
    QCOMPARE(failing->global(2), QStringLiteral("bool false"));
    QCOMPARE(failing->global(0), QStringLiteral("string \"\""));
    QCOMPARE(failing->global(1), QStringLiteral("int 0"));
}

void TestInpaRealSession::failingResultStoresAndFeedsTheDefault()
{
    LogCollector log(QStringLiteral("inpaengine"));
    // Built by hand instead of through runScript(), because the collector has to be attached to
    // the interpreter before the script runs. Global 1 is first set to 5, so the 0 found later
    // proves that the failing call stored it.
    InpaScript s(script(call("INPAapiInit") + job("D_MOTOR", "STATUS_LESEN")
                        + QStringLiteral("pushimm int 5|pushr global 1|move 1|"
                                         "frame|pushref global 1|load const \"X\"|pushimm int 1|"
                                         "call sys INPAapiResultInt|")));
    Inpa::JobResultCollector collector;
    s.vm->jobCollector = &collector;
    InpaRealSession::instance().install(s.vm.get());
    s.run();
    QVERIFY2(s.errors.isEmpty(), qPrintable(s.errors.join('\n')));
    QCOMPARE(s.global(1), QStringLiteral("int 0"));
    QVERIFY2(log.contains("apiResultInt(result=X, set=1) failed: ", log4cplus::WARN_LOG_LEVEL),
             qPrintable(log.messages().join('\n')));
    // The collector gets the default under the name asked for, although the library has no result
    // X.
    QCOMPARE(collector.current.results.size(), std::size_t(1));
    QCOMPARE(collector.current.results.front().name, std::string("X"));
    QCOMPARE(collector.current.results.front().text, std::string("0"));
    QCOMPARE(int(collector.current.results.front().type), 3);
}

void TestInpaRealSession::trimBlanksRemovesBlanksAndTabs_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("both ends") << "  D_MOTOR\t"
                               << "D_MOTOR";
    QTest::newRow("inner kept") << "\tA B "
                                << "A B";
    // Nothing is left to keep here, so the trimming has to end in an empty text.
    QTest::newRow("blanks only") << " \t "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestInpaRealSession::trimBlanksRemovesBlanksAndTabs()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(QString::fromStdString(trimBlanks(in.toStdString())), out);
}

void TestInpaRealSession::textResultsReachTheRingWithTheirTypes()
{
    // Created before the script runs, so that it is already there when the job is published.
    RingRecorder ring;
    QString body = call("INPAapiInit") + job("D_MOTOR", "TYPES");
    // The ring entry is expected to hold the results in the order they are read here, so both
    // lists below follow this sequence.
    for (const char* name : { "B", "I", "W", "L", "D", "R", "T", "X" })
        body += readText(QLatin1String(name));
    runOnRunner(body);
    QTRY_VERIFY_WITH_TIMEOUT(ring.take() >= 1, kWaitMs);

    const CJob& published = *ring.entries().first().job;
    QCOMPARE(QString::fromStdString(published.comment), QStringLiteral("source=INPA; mode=Real"));
    QStringList formats;
    QStringList texts;
    for (const CJobResult& r : published.results) {
        formats << QString::fromStdString(r.formatName);
        texts << r.text;
    }
    // Two names differ from the description: a word is reported as integer, and a binary read as
    // text is reported as text. Its value keeps a blank between the bytes, "01 AB", unlike the
    // text from GetBinaryDataString.
    QCOMPARE(
        formats,
        QStringList({ "byte", "integer", "integer", "long", "dword", "real", "text", "text" }));
    QCOMPARE(texts, QStringList({ "7", "-3", "9", "70000", "4000000000", "2.5", "abc", "01 AB" }));
}

void TestInpaRealSession::jobStatusMismatchShowsTheJobAndItsStatus()
{
    // Answers the modal boxes, which would otherwise hold up the test. It covers both runs, so the
    // count of 1 at the end also confirms that the first run showed none.
    ModalAnswerer answerer;
    runOnRunner(call("INPAapiInit") + job("D_MOTOR", "STATUS_LESEN")
                + call("INPAapiCheckJobStatus", { "OKAY" }));
    QCOMPARE(answerer.boxes().size(), 0);

    // The argument "nack" selects the set whose JOB_STATUS is ERROR_ECU_NACK, so the check against
    // OKAY fails and the box names the job and the status found.
    runOnRunner(call("INPAapiInit") + job("D_MOTOR", "STATUS_LESEN", "nack")
                + call("INPAapiCheckJobStatus", { "OKAY" }));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("INPA - job status"));
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("D_MOTOR STATUS_LESEN\nJOB_STATUS = ERROR_ECU_NACK"));
}

QTEST_MAIN(TestInpaRealSession)
#include "tst_inparealsession.moc"
