#include "jobs/crunner.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabaserrors.h"
#include "jobs/jobmetatypes.h"
#include "support/logcollector.h"
#include "support/standinsession.h"

#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>

using testsupport::LogCollector;
using testsupport::StandinSession;

namespace {

// THREE has an empty set in the middle, to show that the numbering does not close the gap. LATE
// becomes ready after 20 polls. STUCK stays busy until it is broken off, and even then needs 20
// more polls to end.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "variant": "MSV70", "jobs": {
    "THREE": { "sets": [
      [ { "name": "A", "format": "integer", "value": 5 }, { "name": "B", "format": "real", "value": 1.5 } ],
      [],
      [ { "name": "C", "format": "text", "valueHex": "48C3A4" } ]
    ] },
    "NONE": { },
    "LATE": { "busyPolls": 20, "sets": [[ { "name": "L", "format": "text", "value": "late" } ]] },
    "STUCK": { "stuck": true, "breakPolls": 20 },
    "E19": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } }
  } } }
})json";

// Sorting makes the comparison independent of the order in which the container lists its keys.
QList<int> sortedKeys(const ResultList& sets)
{
    QList<int> keys = sets.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

// Each test builds its own runner, and cleanup ends the session, so a count of one "init" belongs
// to the test that checks it.
class TestCRunnerScript : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readyJobReturnsEverySetFromZero_data();
    void readyJobReturnsEverySetFromZero();
    void resultsCarryNameFormatAndDecodedText();
    void passesTheArgumentUnchanged_data();
    void passesTheArgumentUnchanged();
    void errorStateGivesCodeAndMessage();
    void busyJobIsBrokenOffOnceAfterTheTimeout_data();
    void busyJobIsBrokenOffOnceAfterTheTimeout();
    void stopWhileBusyReturnsZeroWithoutBreak();
    void simulationFallbackPutsResultsInSetOne();

private:
    std::unique_ptr<StandinSession> m_lib;
};

void TestCRunnerScript::initTestCase()
{
    registerJobMetaTypes();
    m_lib = std::make_unique<StandinSession>(kDescription);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestCRunnerScript::init()
{
    m_lib->resetStats();
}

void TestCRunnerScript::cleanup()
{
    apiEnd();
}

void TestCRunnerScript::readyJobReturnsEverySetFromZero_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("sizes"); // of the data sets 1..n
    QTest::newRow("three sets, one empty")
        << "THREE" << QList<int>{ 0, 1, 2, 3 } << QList<int>{ 2, 0, 1 };
    // A ready job has the system set 0 even when it delivers no data, so a script can tell it from
    // a failed one, whose list is empty.
    QTest::newRow("no result set still has set 0") << "NONE" << QList<int>{ 0 } << QList<int>{};
    QTest::newRow("busy for a while") << "LATE" << QList<int>{ 0, 1 } << QList<int>{ 1 };
}

void TestCRunnerScript::readyJobReturnsEverySetFromZero()
{
    QFETCH(QString, job);
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, sizes);

    CRunner runner;
    ResultList sets;
    // The key 7, the code -1 and the old text are leftovers planted on purpose: the call has to
    // replace all three, not merely leave them alone on success.
    sets.insert(7, {}); // cleared first
    int code = -1;
    QString text = QStringLiteral("earlier");
    QCOMPARE(
        runner.runScriptJob(QStringLiteral("MOTOR"), job, QString(), sets, &code, &text, 30000), 1);
    QCOMPARE(code, 0);
    QVERIFY(text.isEmpty());
    QCOMPARE(sortedKeys(sets), keys);
    // Data sets count from 1, so sizes[0] belongs to set 1. For THREE the sizes are 2, 0 and 1.
    for (int i = 0; i < sizes.size(); ++i)
        QCOMPARE(sets.value(i + 1).size(), sizes[i]);
    // The system set carries the job's identity.
    const QList<CJobResult> system = sets.value(0);
    const auto jobName = std::find_if(system.cbegin(), system.cend(),
                                      [](const CJobResult& r) { return r.name == "JOBNAME"; });
    // Has to hold before the iterator is used in the next check.
    QVERIFY(jobName != system.cend());
    QCOMPARE(jobName->text, job);
    // The job opened the session on its own, once.
    QVERIFY(runner.isSessionOpen());
    QCOMPARE(m_lib->stat("init"), 1);
    QCOMPARE(m_lib->stat("break"), 0);
}

void TestCRunnerScript::resultsCarryNameFormatAndDecodedText()
{
    CRunner runner;
    ResultList sets;
    // Null for the code and the text is allowed when the caller does not need them.
    QCOMPARE(runner.runScriptJob(QStringLiteral("MOTOR"), QStringLiteral("THREE"), QString(), sets,
                                 nullptr, nullptr, 30000),
             1);
    const QList<CJobResult> first = sets.value(1);
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0].name, std::string("A"));
    // The display name is the plain result name here; no translation takes place.
    QCOMPARE(first[0].displayName, first[0].name);
    QCOMPARE(first[0].format, int(CJobResult::FormatInteger));
    QCOMPARE(first[0].text, QStringLiteral("5"));
    QCOMPARE(first[0].intValue, 0); // only the text is read
    QCOMPARE(first[1].text, QStringLiteral("1.5"));
    QCOMPARE(sets.value(3).value(0).text, QString::fromUtf8("H\xc3\xa4"));
}

void TestCRunnerScript::passesTheArgumentUnchanged_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("empty") << QString();
    QTest::newRow("several") << QStringLiteral("1;2;ARG");
    // One character of two UTF-8 bytes, followed by a separator, shows up a wrong encoding on the
    // way to the library.
    QTest::newRow("non-ASCII") << QString::fromUtf8("\xc3\xa4;x");
}

void TestCRunnerScript::passesTheArgumentUnchanged()
{
    QFETCH(QString, argument);
    CRunner runner;
    LogCollector log(QStringLiteral("runner"), log4cplus::INFO_LOG_LEVEL);
    ResultList sets;
    QCOMPARE(runner.runScriptJob(QStringLiteral("MOTOR"), QStringLiteral("NONE"), argument, sets,
                                 nullptr, nullptr, 30000),
             1);
    QCOMPARE(m_lib->lastArgument("ecu"), QStringLiteral("MOTOR"));
    QCOMPARE(m_lib->lastArgument("job"), QStringLiteral("NONE"));
    QCOMPARE(m_lib->lastArgument("parameters"), argument);
    // The fourth parameter of the library call, the choice of results, stays empty, so it does not
    // narrow what comes back.
    QCOMPARE(m_lib->lastArgument("results"), QString());
    QVERIFY(log.contains(QStringLiteral("script job MOTOR NONE arg='%1'").arg(argument)));
}

void TestCRunnerScript::errorStateGivesCodeAndMessage()
{
    CRunner runner;
    LogCollector log(QStringLiteral("runner"), log4cplus::INFO_LOG_LEVEL);
    ResultList sets;
    int code = 0;
    QString text;
    QCOMPARE(runner.runScriptJob(QStringLiteral("MOTOR"), QStringLiteral("E19"), QString(), sets,
                                 &code, &text, 30000),
             3);
    QCOMPARE(code, 19);
    // The expected text is built with the same function the program uses, so the test checks which
    // code and library text go in, not the wording.
    const QString expected
        = ediabasErrorMessage(19, QStringLiteral("IFH-0009: NO RESPONSE FROM CONTROLUNIT"));
    QCOMPARE(text, expected);
    // After an error the list is empty: there is not even the system set 0.
    QVERIFY(sets.isEmpty());
    QVERIFY(log.contains(QStringLiteral("script job failed: ") + expected));

    // The next call does not keep the error of this one.
    QCOMPARE(runner.runScriptJob(QStringLiteral("MOTOR"), QStringLiteral("NONE"), QString(), sets,
                                 &code, &text, 30000),
             1);
    QCOMPARE(code, 0);
    QVERIFY(text.isEmpty());
}

void TestCRunnerScript::busyJobIsBrokenOffOnceAfterTheTimeout_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("seconds");
    // The seconds in the message come from whole-number division: 29500 / 1000 gives 29, and 300 /
    // 1000 gives 0.
    QTest::newRow("29500 ms rounds down") << 29500 << "29";
    QTest::newRow("2500 ms") << 2500 << "2";
    QTest::newRow("below a second") << 300 << "0";
}

void TestCRunnerScript::busyJobIsBrokenOffOnceAfterTheTimeout()
{
    QFETCH(int, timeoutMs);
    QFETCH(QString, seconds);
    CRunner runner;
    // Each reading moves the clock on by 100 ms, so the time-out passes without waiting for it;
    // the first reading is the job's start.
    const StandinSession* lib = m_lib.get();
    qint64 now = 0;
    qint64 lastBeforeBreak = -1;
    runner.setScriptClock([&] {
        now += 100;
        // Keeps moving along with the clock until the library has counted a break, so it ends up
        // holding the reading that led to the break.
        if (lib->stat("break") == 0)
            lastBeforeBreak = now;
        return now;
    });
    ResultList sets;
    int code = -1;
    QString text;
    // The break takes 20 polls to end the job: it is still sent only once.
    const int state = runner.runScriptJob(QStringLiteral("MOTOR"), QStringLiteral("STUCK"),
                                          QString(), sets, &code, &text, timeoutMs);
    QCOMPARE(state, 2);
    // The clock goes on past the time-out while the job is still ending, so a runner that checked
    // it again on each poll would send further breaks.
    QCOMPARE(m_lib->stat("break"), 1);
    // Sent at the first reading past the time-out, not before it and not later.
    QCOMPARE(lastBeforeBreak - 100, qint64(timeoutMs / 100 + 1) * 100);
    // Compared while the session is still open, as the code is the library's own after the break.
    QCOMPARE(code, apiErrorCode());
    const QString prefix
        = QStringLiteral("The job was still busy after %1 s and was stopped. ").arg(seconds);
    QVERIFY2(text.startsWith(prefix), qPrintable(text));
    QCOMPARE(text.mid(prefix.size()), ediabasErrorMessage(code, QString()));
    QVERIFY(sets.isEmpty());
}

void TestCRunnerScript::stopWhileBusyReturnsZeroWithoutBreak()
{
    CRunner runner;
    StandinSession* lib = m_lib.get();
    // Stops the runner from a second thread, because runScriptJob keeps this one busy until it
    // returns.
    std::unique_ptr<QThread> stopper(QThread::create([&runner, lib] {
        // Waits until the library has received the job, so that the stop falls into the busy wait
        // and not before the start.
        while (lib->stat("job") < 1)
            QThread::msleep(1);
        runner.stop();
    }));
    stopper->start();
    ResultList sets;
    int code = -1;
    QString text;
    // The time-out of 600000 ms is far beyond the length of the test, so a return shows that the
    // stop worked.
    const int state = runner.runScriptJob(QStringLiteral("MOTOR"), QStringLiteral("STUCK"),
                                          QString(), sets, &code, &text, 600000);
    // The thread uses the runner, so it has to be finished before the runner goes out of scope.
    QVERIFY(stopper->wait(10000));
    QCOMPARE(state, 0);
    // Unlike runJob, which breaks off a job when it is stopped, the script call returns without
    // sending a break.
    QCOMPARE(m_lib->stat("break"), 0);
    QCOMPARE(code, apiErrorCode());
    QCOMPARE(text, ediabasErrorMessage(code, QString()));
    QVERIFY(sets.isEmpty());
}

void TestCRunnerScript::simulationFallbackPutsResultsInSetOne()
{
    CRunner runner;
    runner.setSimulationMode(true);
    ResultList sets;
    int code = -1;
    QString text = QStringLiteral("earlier");
    QCOMPARE(runner.runScriptJob(QStringLiteral("BMS46DS0"), QStringLiteral("STATUS_INT"),
                                 QStringLiteral("1"), sets, &code, &text, 30000),
             1);
    QCOMPARE(code, 0);
    QVERIFY(text.isEmpty());
    // Simulated results go into set 1 and there is no system set 0, so a script cannot count on
    // finding JOBNAME here.
    QCOMPARE(sets.keys(), QList<int>{ 1 });
    const QList<CJobResult> results = sets.value(1);
    // Ten simulated values of the ECU, then the job's own three, in order.
    QCOMPARE(results.size(), 13);
    // Ten ECU values fill the places 0 to 9, so the job's own three are at 10 to 12.
    QCOMPARE(results[10].name, std::string("STATUS_INT_WERT"));
    QCOMPARE(results[12].text, QStringLiteral("OKAY"));
    QCOMPARE(m_lib->stat("job"), 0);
    // The simulation answers without opening a session, so it works where none could be opened.
    QCOMPARE(m_lib->stat("init"), 0);
}

// Runs with a QCoreApplication, as nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestCRunnerScript)
#include "tst_crunnerscript.moc"
