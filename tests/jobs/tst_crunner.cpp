#include "jobs/crunner.h"
#include "jobs/ediabasapi.h"
#include "jobs/jobmetatypes.h"
#include "support/jobtextcatalogue.h"
#include "support/logcollector.h"
#include "support/standinsession.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <cmath>
#include <memory>

using testsupport::LogCollector;
using testsupport::StandinSession;

namespace {

QByteArray description()
{
    // The 3000 characters here and the 2000 bytes of BIGBIN have to stay larger than the API's
    // text and binary buffers, or clampsValuesLongerThanItsBuffers has nothing to cut.
    const QByteArray longText(3000, 'x');
    return R"json({
  "config": { "IfhTrace": "1", "ApiTrace": "1" },
  "ecus": {
    "MOTOR": { "jobs": {
      "FORMATS": { "sets": [[
        { "name": "C", "format": "char", "value": 255 },
        { "name": "BY", "format": "byte", "value": 255 },
        { "name": "I", "format": "integer", "value": -3 },
        { "name": "W", "format": "word", "value": 65535 },
        { "name": "L", "format": "long", "value": -4 },
        { "name": "DW", "format": "dword", "value": 4294967295 },
        { "name": "T", "format": "text", "valueHex": "48C3A4" },
        { "name": "BIN", "format": "binary", "hex": "0AFF" },
        { "name": "R", "format": "real", "value": 1.23456 },
        { "name": "ODD", "format": 9, "text": "kept" },
        { "name": "BIGBIN", "format": "binary", "length": 2000 },
        { "name": "BIGTEXT", "format": "text", "value": ")json"
        + longText + R"json(" }
      ]] },
      "E19": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" },
               "sets": [[ { "name": "X", "format": "text", "value": "x" } ]] },
      "STATE3": { "state": 3, "sets": [[ { "name": "X", "format": "text", "value": "x" } ]] },
      "BUSY": { "busyPolls": 3, "sets": [[ { "name": "X", "format": "text", "value": "done" } ]] },
      "LONGBUSY": { "busyMs": 600000 },
      "STUCK": { "stuck": true },
      "STATUS": {
        "sets": [[ { "name": "STAT_N_WERT", "format": "real", "value": 800 },
                   { "name": "STAT_N_EINH", "format": "text", "value": "rpm" } ]],
        "arguments": {
          "FAIL": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } },
          "OTHER": { "sets": [[ { "name": "STAT_N_WERT", "format": "real", "value": 900 },
                                { "name": "STAT_NEW_WERT", "format": "real", "value": 1 } ]] }
        } }
    } },
    "GETRIEBE": { "jobs": {
      "STATUS": { "sets": [[ { "name": "STAT_N_WERT", "format": "real", "value": 2 },
                             { "name": "STAT_N_EINH", "format": "text", "value": "bar" } ]] }
    } }
  }
})json";
}

// The expression for E19 is the constant 1, which could be evaluated without any input, so its
// absence after an error shows that evaluation was skipped. destructionWaitsForTheBackgroundLoad
// looks for the number of customexpression elements in the log, so adding one here means changing
// the 3 there.
const QByteArray kExpressions = R"xml(<customexpressions>
  <customexpression><ecu>MOTOR</ecu><job>FORMATS</job>
    <result><resultname>R2</resultname><expression>R*2</expression><unit>u</unit></result>
  </customexpression>
  <customexpression><ecu>MOTOR</ecu><job>E19</job>
    <result><resultname>E2</resultname><expression>1</expression></result>
  </customexpression>
  <customexpression><ecu>SIMECU</ecu><job>STATUS_INT</job>
    <result><resultname>DOUBLED</resultname><expression>STATUS_INT_WERT*2</expression></result>
  </customexpression>
</customexpressions>)xml";

// STAT_N_EINH has no entry on purpose: it covers the fallback to the plain result name, while BY
// covers the "-" entry.
const QByteArray kCatalogue = R"ts(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_EN">
<context>
    <name>RES_L</name>
    <message><source>STAT_N_WERT</source><translation>Engine speed</translation></message>
    <message><source>BY</source><translation>-</translation></message>
</context>
</TS>
)ts";

// Returns the first result of that name, or null when there is none. The pointer leads into
// job.results, so it must be fetched again after the job has been run once more.
const CJobResult* findResult(const CJob& job, const std::string& name)
{
    for (const CJobResult& r : job.results) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

// The codes of every jobFinished, collected by a direct connection.
std::shared_ptr<QList<int>> finishedCodes(CRunner& runner)
{
    // The lambda holds its own share of the list, so the list stays valid for as long as the
    // connection exists, whatever the caller does with its pointer.
    auto codes = std::make_shared<QList<int>>();
    // The runner is its own context object. As the tests call runJob in the runner's thread, the
    // lambda runs inside the emit, and the codes can be checked right after runJob without an
    // event loop.
    QObject::connect(&runner, &CRunner::jobFinished, &runner,
                     [codes](CJob&, int code) { codes->append(code); });
    return codes;
}

// Gives the position of the first captured line that contains the text, or -1, so that a test can
// compare the order of two events.
int indexOf(const LogCollector& log, const QString& text)
{
    const QList<testsupport::CapturedLine> lines = log.lines();
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].message.contains(text))
            return i;
    }
    return -1;
}

// Occupies the only thread of the global pool, so a task queued meanwhile cannot start there.
class PoolBlocker
{
public:
    // Returns only once the blocking task is really running. From then until release(), the pool
    // has no thread left for anything else.
    PoolBlocker()
        : m_previousMax(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        // Tasks left over from earlier tests have to finish first, otherwise one of them could
        // hold the single thread in place of the blocking task.
        pool->waitForDone();
        pool->setMaxThreadCount(1);
        pool->start([this] {
            m_started.release();
            m_release.acquire();
        });
        // Without this wait the caller could queue its own task while the blocking task had not
        // yet begun.
        m_started.acquire();
    }
    // The order matters: waiting before the release would hang, because the blocking task ends
    // only when m_release is given. The old thread limit returns last, once the pool is idle.
    ~PoolBlocker()
    {
        release();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_previousMax);
    }
    // May be called more than once, as the destructor calls it again after an explicit release.
    // The flag is a plain bool, so the calls belong in the thread that owns the blocker.
    void release()
    {
        if (!m_released)
            m_release.release();
        m_released = true;
    }

private:
    int m_previousMax;
    // Given by the pool task when it starts and taken by the constructor; m_release works the
    // other way round, given by release() and taken by the task.
    QSemaphore m_started;
    QSemaphore m_release;
    bool m_released = false;
};

} // namespace

// QtTest runs the private slots as tests, feeds a test from the slot with the same name plus
// _data, and calls init and cleanup around each test and each data row. A test can therefore count
// on an empty settings file, zeroed counters and no open session.
class TestCRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readsSettingsOnce_data();
    void readsSettingsOnce();
    void formatsEachResultFormat_data();
    void formatsEachResultFormat();
    void clampsValuesLongerThanItsBuffers();
    void translatesDisplayNamesFromTheCatalogue();
    void errorStateReadsNoResultsButReportsTheError();
    void errorStateWithoutCodeIsAFailure();
    void successClearsTheErrorTextOfAnEarlierRun();
    void waitbusyPollsWhileBusy_data();
    void waitbusyPollsWhileBusy();
    void stopEndsTheBusyWaitAtItsFirstCheck();
    void firstJobOpensTheSessionAndSilencesTraces();
    void releaseSessionEndsOnlyAnOpenSession();
    void staticStartAndStopOpenAndEndTheSession();
    void simulationAnswersEvenTelegramJobs();
    void telegramJobWithoutSimulationFailsVisibly();
    void laterRunsTakeUnitsFromTheCache();
    void unitCacheKeepsEcusApart();
    void failedFirstRunDoesNotLoseTheUnits();
    void backgroundLoadSignalsWhenDone();
    void evaluationWaitsForTheBackgroundLoad();
    void destructionWaitsForTheBackgroundLoad();

private:
    void writeIni(const QByteArray& content);

    // Built in initTestCase rather than as a plain member, so that a failed setup is reported as a
    // test failure. Its work directory lives as long as the test class, which is why init has to
    // empty the settings file.
    std::unique_ptr<StandinSession> m_lib;
};

void TestCRunner::initTestCase()
{
    registerJobMetaTypes();
    m_lib = std::make_unique<StandinSession>(description());
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    // An empty return value means that the file was not written. This has to happen before the
    // first runner is built, since building one starts the load of the expressions.
    QVERIFY(!m_lib->work().writeFile("config/customexpressions.xml", kExpressions).isEmpty());

    // The catalogue is made by Qt's own converter, as the program's translation tooling does.
    QString error;
    QVERIFY2(testsupport::writeJobTextCatalogue(m_lib->work(), kCatalogue, &error),
             qPrintable(error));
}

// Settings left by one test would reach the runner of the next, and the tests compare absolute
// counts such as one "init", so both are put back here.
void TestCRunner::init()
{
    writeIni({});
    m_lib->resetStats();
}

void TestCRunner::cleanup()
{
    // A test that failed half-way must not leave a session for the next one.
    apiEnd();
}

// QVERIFY leaves only this helper when it fails: the test is marked as failed, but the calling
// function goes on.
void TestCRunner::writeIni(const QByteArray& content)
{
    QVERIFY(!m_lib->work().writeFile(QStringLiteral("kovra.ini"), content).isEmpty());
}

void TestCRunner::readsSettingsOnce_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QList<uint>>("pauses"); // after, before, read, after job
    QTest::addColumn<bool>("syncwrite");
    QTest::addColumn<bool>("waitbusy");
    QTest::addColumn<bool>("clearMWBlock");
    QTest::addColumn<QString>("syncLine");

    // The defaults: no pauses, syncwrite and waitbusy off, but clearMWBlock on.
    QTest::newRow("no keys") << QByteArray() << QList<uint>{ 0, 0, 0, 0 } << false << false << true
                             << "syncwrite NOT active";
    QTest::newRow("all keys") << QByteArray("[serial]\npause_after=5\npause_before=6\n"
                                            "pause_read=7\nsyncwrite=true\nwaitbusy=true\n"
                                            "[ediabas]\npause_after_job=8\n"
                                            "[customjob]\nclear_mw_block=0\n")
                              << QList<uint>{ 5, 6, 7, 8 } << true << true << false
                              << "syncwrite active";
    // Text that is no number gives 0, and so does -3 instead of wrapping round to a huge unsigned
    // value. "on" does not count as true: although clear_mw_block defaults to true, a value that
    // is present but not recognised turns it off.
    QTest::newRow("not numbers") << QByteArray("[serial]\npause_after=abc\npause_read=-3\n"
                                               "[ediabas]\npause_after_job=x\n"
                                               "[customjob]\nclear_mw_block=on\n")
                                 << QList<uint>{ 0, 0, 0, 0 } << false << false << false
                                 << "syncwrite NOT active";
}

void TestCRunner::readsSettingsOnce()
{
    QFETCH(QByteArray, ini);
    QFETCH(QList<uint>, pauses);
    QFETCH(bool, syncwrite);
    QFETCH(bool, waitbusy);
    QFETCH(bool, clearMWBlock);
    QFETCH(QString, syncLine);

    // The settings file and the log collector both have to be in place before the runner, because
    // the constructor reads the one and writes the lines checked below.
    writeIni(ini);
    LogCollector log(QStringLiteral("runner"));
    CRunner runner;
    const CRunner::Settings s = runner.settings();
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    QCOMPARE((QList<uint>{ s.pauseAfter, s.pauseBefore, s.pauseRead, s.sleepAfterEdiabasJob }),
             pauses);
    QCOMPARE(s.syncwrite, syncwrite);
    QCOMPARE(s.waitbusy, waitbusy);
    QCOMPARE(s.clearMWBlock, clearMWBlock);
    QVERIFY(log.contains(QStringLiteral("sleepAfterEdiabasJob :%1").arg(pauses[3]),
                         log4cplus::INFO_LOG_LEVEL));
    // The line is expected at error level in both cases. "syncwrite active" is not contained in
    // "syncwrite NOT active", so the count cannot mix up the two.
    QCOMPARE(log.count(syncLine, log4cplus::ERROR_LOG_LEVEL), 1);

    // Read once: a later change reaches only runners built afterwards.
    writeIni("[ediabas]\npause_after_job=9\n");
    QCOMPARE(runner.settings().sleepAfterEdiabasJob, pauses[3]);
}

void TestCRunner::formatsEachResultFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("formatName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value"); // NaN: no typed value

    const double none = std::nan("");
    // The same bits read in two ways: 0xFF as a signed char is -1, while the byte row below
    // expects 255.
    QTest::newRow("char 0xFF") << "C" << 0 << "char"
                               << "-1" << -1.0;
    QTest::newRow("byte 0xFF") << "BY" << 1 << "byte"
                               << "255" << 255.0;
    QTest::newRow("integer") << "I" << 2 << "integer"
                             << "-3" << -3.0;
    QTest::newRow("word") << "W" << 3 << "word"
                          << "65535" << 65535.0;
    QTest::newRow("long") << "L" << 4 << "long"
                          << "-4" << -4.0;
    // 4294967295 is the largest unsigned 32-bit value; a detour through a signed int would turn it
    // into -1. A double holds it exactly.
    QTest::newRow("dword") << "DW" << 5 << "dword"
                           << "4294967295" << 4294967295.0;
    // The bytes 48 C3 A4 are "H" followed by the two-byte UTF-8 form of one umlaut, so three bytes
    // have to become two characters.
    QTest::newRow("utf-8 text") << "T" << 6 << "text" << QStringLiteral("H\u00e4") << none;
    QTest::newRow("binary") << "BIN" << 7 << "binary"
                            << "0AFF" << none;
    // Only the text is rounded, to 1.235; the typed value keeps 1.23456, and expressions calculate
    // with that.
    QTest::newRow("real") << "R" << 8 << "real"
                          << "1.235" << 1.23456;
    // A format code without a known name still delivers its text, with an empty format name and no
    // typed value.
    QTest::newRow("code 9") << "ODD" << 9 << ""
                            << "kept" << none;
    // R2 is R*2, so 1.23456 * 2 = 2.46912, written in exponent form with six decimals. Had the
    // rounded text been the input, the result would be 2.47.
    QTest::newRow("expression") << "R2" << 8 << "real"
                                << "2.469120E+00" << 2.46912;
}

void TestCRunner::formatsEachResultFormat()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(QString, formatName);
    QFETCH(QString, text);
    QFETCH(double, value);

    CRunner runner;
    CJob job("MOTOR", "FORMATS");
    QCOMPARE(runner.runJob(job), 0);
    const CJobResult* r = findResult(job, name.toStdString());
    // Leaves the test before the null pointer would be used below.
    QVERIFY2(r, qPrintable(name));
    QCOMPARE(r->format, format);
    QCOMPARE(QString::fromStdString(r->formatName), formatName);
    QCOMPARE(r->text, text);
    // QCOMPARE allows doubles a tiny relative difference, so the product in the R2 row need not
    // match its literal to the last bit.
    if (!std::isnan(value))
        QCOMPARE(r->toDouble(), value);
    // The expression's result comes after the library's own.
    QCOMPARE(job.results.back().name, std::string("R2"));
}

void TestCRunner::clampsValuesLongerThanItsBuffers()
{
    CRunner runner;
    CJob job("MOTOR", "FORMATS");
    QCOMPARE(runner.runJob(job), 0);
    const CJobResult* bin = findResult(job, "BIGBIN");
    QVERIFY(bin);
    // Each byte becomes two hex digits, so a full buffer gives twice its size in characters.
    QCOMPARE(bin->text.size(), 2 * kApiBinaryBufferSize);
    QVERIFY(bin->text.startsWith(QLatin1String("000102")));
    const CJobResult* text = findResult(job, "BIGTEXT");
    QVERIFY(text);
    // One character less than the buffer, as the terminating zero takes the last place.
    QCOMPARE(text->text, QString(kApiTextBufferSize - 1, QLatin1Char('x')));
}

void TestCRunner::translatesDisplayNamesFromTheCatalogue()
{
    CRunner runner;
    CJob status("MOTOR", "STATUS");
    QCOMPARE(runner.runJob(status), 0);
    QCOMPARE(findResult(status, "STAT_N_WERT")->displayName, std::string("Engine speed"));
    // A name without a catalogue entry is shown as it is, not left empty.
    QCOMPARE(findResult(status, "STAT_N_EINH")->displayName, std::string("STAT_N_EINH"));

    CJob formats("MOTOR", "FORMATS");
    QCOMPARE(runner.runJob(formats), 0);
    // A catalogue entry "-" means no translation, not the text "-".
    QCOMPARE(findResult(formats, "BY")->displayName, std::string("BY"));
}

void TestCRunner::errorStateReadsNoResultsButReportsTheError()
{
    CRunner runner;
    const auto finished = finishedCodes(runner);
    CJob job("MOTOR", "E19");
    QCOMPARE(runner.runJob(job), 19);
    QVERIFY(job.results.empty()); // neither the library's results nor the expression's
    QCOMPARE(job.errorText, std::string("IFH-0009: NO RESPONSE FROM CONTROLUNIT"));
    // A failed job still reports exactly once through jobFinished, with the same code that runJob
    // returns.
    QCOMPARE(*finished, QList<int>{ 19 });
    QVERIFY(job.endTime > 0);
}

void TestCRunner::errorStateWithoutCodeIsAFailure()
{
    // Used to return 0 with no results: a job in EDIABAS's error state published as success.
    CRunner runner;
    const auto finished = finishedCodes(runner);
    CJob job("MOTOR", "STATE3");
    const int code = runner.runJob(job);
    // A state that says error while the library has no error code needs a code of its own, since 0
    // would read as success. The cast gives both sides of QCOMPARE the same type.
    QCOMPARE(code, int(CRunner::CodeErrorStateWithoutCode));
    QVERIFY(job.results.empty());
    QVERIFY(!job.errorText.empty());
    QCOMPARE(*finished, QList<int>{ code });
}

void TestCRunner::successClearsTheErrorTextOfAnEarlierRun()
{
    // Used to keep the old text, so a reused job object showed a stale error after a success.
    CRunner runner;
    CJob job("MOTOR", "E19");
    QCOMPARE(runner.runJob(job), 19);
    QVERIFY(!job.errorText.empty());
    // Changing the name in the same object keeps the error text of the first run in place, so the
    // second run has to clear it itself.
    job.jobName = "STATUS";
    QCOMPARE(runner.runJob(job), 0);
    QCOMPARE(job.errorText, std::string());
}

void TestCRunner::waitbusyPollsWhileBusy_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<int>("busyLines");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<int>("results");
    // Both rows without this setting use an empty settings file, where waitbusy is off.
    const QByteArray on("[serial]\nwaitbusy=true\n");
    // One line per busy answer of the library, which answers busy three times; the runner's
    // debug lines ask for the state as well, so the job is over by the time its results are read.
    QTest::newRow("waitbusy on") << on << QByteArray("BUSY") << 3 << 0 << QString() << 1;
    QTest::newRow("waitbusy off, done when read")
        << QByteArray() << QByteArray("BUSY") << 0 << 0 << QString() << 1;
    // Used to return 0 with no results: a job still running was published as a success.
    QTest::newRow("waitbusy off, still running")
        << QByteArray() << QByteArray("LONGBUSY") << 0 << int(CRunner::CodeJobStillBusy)
        << "The job was still busy when it was stopped." << 0;
}

// LONGBUSY is described as busy for 600000 ms, far longer than the test runs, so the runner has to
// give up on it and report CodeJobStillBusy. BUSY ends after three busy answers, whoever asks for
// the state.
void TestCRunner::waitbusyPollsWhileBusy()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, job);
    QFETCH(int, busyLines);
    QFETCH(int, code);
    QFETCH(QString, errorText);
    QFETCH(int, results);
    writeIni(ini);
    CRunner runner;
    const auto finished = finishedCodes(runner);
    LogCollector log(QStringLiteral("runner"));
    CJob busy("MOTOR", job.toStdString());
    // waitForBusy does not override the setting.
    QCOMPARE(runner.runJob(busy, true), code);
    QVERIFY(log.contains(QStringLiteral("state:0")));
    QCOMPARE(log.count(QStringLiteral(" APIBUSY ")), busyLines);
    QCOMPARE(QString::fromStdString(busy.errorText), errorText);
    QCOMPARE(busy.resultCount(), results);
    // The still-running row has no results, so there is no element 0 to look at.
    if (results > 0)
        QCOMPARE(busy.resultAt(0).text, QStringLiteral("done"));
    QCOMPARE(*finished, QList<int>{ code });
}

void TestCRunner::stopEndsTheBusyWaitAtItsFirstCheck()
{
    writeIni("[serial]\nwaitbusy=true\n");
    CRunner runner;
    // The stop comes before the job starts, so the request has to survive the start of runJob.
    // STUCK does not end by itself; if the stop were lost, the busy wait would go on.
    runner.stop();
    LogCollector log(QStringLiteral("runner"));
    CJob job("MOTOR", "STUCK");
    QCOMPARE(runner.runJob(job), int(CRunner::CodeJobStillBusy));
    // The stop is looked at before the first poll line is written, hence no line at all.
    QCOMPARE(log.count(QStringLiteral(" APIBUSY ")), 0);
    QVERIFY(log.contains(QStringLiteral("state:0")));
    // Used to leave the job running in EDIABAS.
    QCOMPARE(m_lib->stat("break"), 1);
    // Jobs still run after a stop.
    CJob next("MOTOR", "STATUS");
    // The earlier stop must not end this job too. Nothing resets it from outside, and both results
    // of STATUS have to arrive.
    QCOMPARE(runner.runJob(next), 0);
    QCOMPARE(next.resultCount(), 2);
}

void TestCRunner::firstJobOpensTheSessionAndSilencesTraces()
{
    CRunner runner;
    LogCollector log(QStringLiteral("runner"));
    CJob job("MOTOR", "STATUS");
    QCOMPARE(runner.runJob(job), 0);
    QVERIFY(runner.isSessionOpen());
    QCOMPARE(log.count(QStringLiteral("apiinitdone == false")), 1);
    QCOMPARE(m_lib->stat("init"), 1);
    char value[kApiConfigBufferSize] = {};
    QVERIFY(apiGetConfig("IfhTrace", value));
    // The description sets both traces to "1", so reading "0" shows that opening the session
    // switched them off.
    QCOMPARE(QByteArray(value), QByteArray("0"));
    QVERIFY(apiGetConfig("ApiTrace", value));
    QCOMPARE(QByteArray(value), QByteArray("0"));

    CJob second("MOTOR", "STATUS");
    QCOMPARE(runner.runJob(second), 0);
    // Still one: the second job uses the session opened by the first. The "serialmode false" line,
    // in contrast, is written once for each job.
    QCOMPARE(m_lib->stat("init"), 1);
    QCOMPARE(log.count(QStringLiteral("apiinitdone == false")), 1);
    QCOMPARE(log.count(QStringLiteral("serialmode false")), 2);
}

void TestCRunner::releaseSessionEndsOnlyAnOpenSession()
{
    {
        // The inner scope also runs the destructor, so neither releaseSession nor destruction may
        // end a session that this runner did not open.
        CRunner idle;
        idle.releaseSession();
    }
    // Used to end the session whatever the flags said, cutting off another runner's session.
    QCOMPARE(m_lib->stat("end"), 0);

    auto runner = std::make_unique<CRunner>();
    CJob job("MOTOR", "STATUS");
    QCOMPARE(runner->runJob(job), 0);
    runner->releaseSession();
    QCOMPARE(m_lib->stat("end"), 1);
    QVERIFY(!runner->isSessionOpen());
    QCOMPARE(m_lib->stat("openSessions"), 0);

    // A released runner can be used again: the next job opens a new session, which makes the
    // second "init".
    QCOMPARE(runner->runJob(job), 0);
    QCOMPARE(m_lib->stat("init"), 2);
    // Destroying the runner while its session is open has to end the session as well, without a
    // call to releaseSession.
    runner.reset();
    QCOMPARE(m_lib->stat("end"), 2);
    QCOMPARE(m_lib->stat("openSessions"), 0);
}

// The static pair works without a CRunner object and has to silence the traces just as the first
// job of a runner does.
void TestCRunner::staticStartAndStopOpenAndEndTheSession()
{
    QVERIFY(CRunner::initEdiabas());
    QCOMPARE(m_lib->stat("openSessions"), 1);
    char value[kApiConfigBufferSize] = {};
    QVERIFY(apiGetConfig("IfhTrace", value));
    QCOMPARE(QByteArray(value), QByteArray("0"));
    CRunner::endEdiabas();
    QCOMPARE(m_lib->stat("openSessions"), 0);
}

// The ECU and the job are both absent from the description and a telegram is set, so only the
// simulation can answer. It comes before the telegram route, and a job name it does not know still
// gets three fallback results.
void TestCRunner::simulationAnswersEvenTelegramJobs()
{
    CRunner runner;
    runner.setSimulationMode(true);
    const auto finished = finishedCodes(runner);
    CJob job("SIMECU", "NO_SUCH_JOB");
    job.telegram = "12 05 0B 03";
    QCOMPARE(runner.runJob(job), 0);
    QCOMPARE(job.displayName, std::string("Unknown"));
    QCOMPARE(job.resultCount(), 3);
    QCOMPARE(job.results[0].name, std::string("STATUS_UNKNOWN_WERT"));
    QVERIFY(job.endTime > 0);
    // Simulated jobs do not emit jobFinished. A caller in simulation mode has to go by the return
    // value.
    QVERIFY(finished->isEmpty());
    QCOMPARE(m_lib->stat("job"), 0);
}

// A job with a telegram goes to the serial port instead of the library. MOTOR/STATUS would succeed
// in the library, so falling back to it would show up as code 0 and a counted job.
void TestCRunner::telegramJobWithoutSimulationFailsVisibly()
{
    CRunner runner;
    CJob job("MOTOR", "STATUS");
    job.telegram = "12 05 0B 03";
    // No [serial] port is configured here, so the port cannot open.
    QCOMPARE(runner.runJob(job), int(CRunner::CodeSerialPortFailed));
    QVERIFY(!job.errorText.empty());
    QCOMPARE(m_lib->stat("job"), 0);
}

// The unit of STAT_N_WERT is the text of its partner STAT_N_EINH, here "rpm"; the partner itself
// has no unit.
void TestCRunner::laterRunsTakeUnitsFromTheCache()
{
    CRunner runner;
    CJob job("MOTOR", "STATUS");
    QCOMPARE(runner.runJob(job), 0);
    // The first run used to go out without units, and so did the definitions stored from it.
    QCOMPARE(findResult(job, "STAT_N_WERT")->unit, std::string("rpm"));
    QCOMPARE(findResult(job, "STAT_N_EINH")->unit, std::string());

    QCOMPARE(runner.runJob(job), 0);
    QCOMPARE(findResult(job, "STAT_N_WERT")->unit, std::string("rpm"));
    QCOMPARE(findResult(job, "STAT_N_EINH")->unit, std::string());

    // This answer brings STAT_N_WERT without its partner, so "rpm" can come only from an earlier
    // run, and the argument must not be part of the cache key. STAT_NEW_WERT has had no partner in
    // any run and stays without a unit.
    job.argument = "OTHER";
    QCOMPARE(runner.runJob(job), 0);
    QCOMPARE(findResult(job, "STAT_N_WERT")->unit, std::string("rpm"));
    QCOMPARE(findResult(job, "STAT_NEW_WERT")->unit, std::string());
}

void TestCRunner::unitCacheKeepsEcusApart()
{
    // Used to key units by job and result only, so the second ECU's first run replaced them.
    CRunner runner;
    // Both ECUs have a job STATUS with a result STAT_N_WERT, but with "rpm" in one and "bar" in
    // the other. Running them in turn twice would let one overwrite the other if the ECU were
    // missing from the key.
    CJob motor("MOTOR", "STATUS");
    CJob gearbox("GETRIEBE", "STATUS");
    QCOMPARE(runner.runJob(motor), 0);
    QCOMPARE(runner.runJob(gearbox), 0);
    QCOMPARE(runner.runJob(motor), 0);
    QCOMPARE(runner.runJob(gearbox), 0);
    QCOMPARE(findResult(motor, "STAT_N_WERT")->unit, std::string("rpm"));
    QCOMPARE(findResult(gearbox, "STAT_N_WERT")->unit, std::string("bar"));
}

void TestCRunner::failedFirstRunDoesNotLoseTheUnits()
{
    // Used to remember the job from a run without results, leaving every later run unitless.
    CRunner runner;
    CJob job("MOTOR", "STATUS");
    // This argument makes the job fail with code 19 and without results, so there is nothing to
    // learn units from. The next run, without an argument, has to fill the cache and the one after
    // that has to use it.
    job.argument = "FAIL";
    QCOMPARE(runner.runJob(job), 19);
    QVERIFY(job.results.empty());
    job.argument.clear();
    QCOMPARE(runner.runJob(job), 0);
    QCOMPARE(runner.runJob(job), 0);
    QCOMPARE(findResult(job, "STAT_N_WERT")->unit, std::string("rpm"));
}

void TestCRunner::backgroundLoadSignalsWhenDone()
{
    LogCollector log(QStringLiteral("runner"));
    CRunner runner;
    QSignalSpy loaded(&runner, &CRunner::configLoaded);
    // Runs the event loop until the signal arrives, for at most 5000 ms.
    QVERIFY(loaded.wait(5000));
    QVERIFY(log.contains(QStringLiteral("Custom expressions config loaded successfully in "
                                        "background"),
                         log4cplus::INFO_LOG_LEVEL));
}

// The blocker gives its thread back only in its destructor, which runs after the runner's, as it
// was declared first. runJob therefore cannot wait for the pool to start the load; it has to get
// the expressions loaded in another way or it would hang.
void TestCRunner::evaluationWaitsForTheBackgroundLoad()
{
    // Used to evaluate while a pool thread was still filling the expressions.
    PoolBlocker blocker;
    CRunner runner;
    runner.setSimulationMode(true);
    CJob job("SIMECU", "STATUS_INT");
    QCOMPARE(runner.runJob(job), 0);
    const CJobResult* value = findResult(job, "STATUS_INT_WERT");
    const CJobResult* doubled = findResult(job, "DOUBLED");
    QVERIFY(value);
    QVERIFY(doubled);
    // Compares the two results with each other, so the test does not depend on which value the
    // simulation produces.
    QCOMPARE(doubled->realValue, 2 * value->realValue);
}

void TestCRunner::destructionWaitsForTheBackgroundLoad()
{
    LogCollector log;
    {
        PoolBlocker blocker;
        {
            // Built and destroyed while the pool's single thread is held, so the destructor has to
            // see the load through without the pool's help.
            CRunner runner;
        }
        blocker.release();
    }
    const int loadLine = indexOf(log, QStringLiteral("customexpression elements found: 3"));
    const int endLine = indexOf(log, QStringLiteral("< ~CRUNNER"));
    // Checked first, because a missing load line gives -1 and would pass the order check below.
    QVERIFY2(loadLine >= 0, qPrintable(log.messages().join('\n')));
    QVERIFY(endLine > loadLine);
}

// The include that follows brings in the moc output, needed here because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_MAIN(TestCRunner)
#include "tst_crunner.moc"
