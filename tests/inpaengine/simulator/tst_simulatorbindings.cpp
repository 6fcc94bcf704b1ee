/*
 * Runs small assembled scripts on a VM whose system functions are overridden to ask an
 * EdiabasSimulator, which answers from a JSON definition. call and startJob build the script text,
 * and SimulatedScript ties the VM, the simulator and the collector together. The definition has to
 * be loaded before the script runs. Results are then read in three places: the script's globals,
 * the simulator's own fields and the records that the collector handed to the observer. A record
 * arrives there only once the script has ended its job.
 */
#include "inpaengine/src/runtime/vm.h"
#include "inpaengine/src/simulator/ediabas_simulator.h"
#include "inpaengine/src/simulator/job_result_collector.h"
#include "support/inpascript.h"
#include "support/logcollector.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Inpa;
using testsupport::InpaScript;

namespace {

// The values are picked to show conversions. 1.26 formatted with "%.1f" becomes 1.3, 800 is 0x320,
// and 1.5 read as an int loses its fraction. "YES" has no type, and "AQID" decodes to the bytes 01
// 02 03. STATUS_LADEDRUCK declares two sets, while FS_LESEN names no number.
const char* const kDefinition = R"({
  "jobs": {
    "STATUS_LADEDRUCK": {
      "sets": 2,
      "results": {
        "P_TEXT": { "type": "real", "value": 1.26 },
        "RPM": { "type": "int", "value": 800 },
        "BOOST": { "type": "real", "value": 1.5 },
        "YES": { "value": "yes" },
        "BIN": { "type": "binary", "value": "base64:AQID" }
      }
    },
    "FS_LESEN": { "results": { "F_ORT_NR": { "type": "int", "value": 17 } } }
  }
})";

// Five globals without a type of their own. What a test reads back, such as "int 800", therefore
// shows the type that the system function stored. The bar separates the statements of a script.
const char* const kGlobals = ".global void void void void void|";

// One system call on a frame of its own. Arguments as in "r0|s\"RPM\"|i1": r<n> a reference to
// global n, s a constant text, i an int.
QString call(const QString& function, const QString& arguments = QString())
{
    // For example, INPAapiResultInt with "r1|s\"RPM\"|i1" becomes: frame, pushref global 1, load
    // const "RPM", pushimm int 1, call sys INPAapiResultInt. The arguments are pushed from left to
    // right.
    QString out = QStringLiteral("frame|");
    // Splitting at the bar means that a constant text cannot contain one. Skipping empty parts
    // lets a call without arguments push nothing.
    for (const QString& argument : arguments.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString rest = argument.mid(1);
        if (argument.startsWith(QLatin1Char('r')))
            out += QStringLiteral("pushref global %1|").arg(rest);
        else if (argument.startsWith(QLatin1Char('s')))
            out += QStringLiteral("load const %1|").arg(rest);
        else
            out += QStringLiteral("pushimm int %1|").arg(rest);
    }
    return out + QStringLiteral("call sys ") + function + QLatin1Char('|');
}

// ECU and arguments are fixed, so every record made through this begins with MSD80, the job's
// name, A1 and A2. The api parameter chooses between the INPA and the INP1 form of the call, which
// take the same four arguments.
QString startJob(const char* job = "STATUS_LADEDRUCK", const char* api = "INPAapiJob")
{
    return call(QString::fromLatin1(api),
                QStringLiteral("s\"MSD80\"|s\"%1\"|s\"A1\"|s\"A2\"").arg(QLatin1String(job)));
}

struct RecordingObserver : IJobObserver
{
    // Stores a copy, because the collector resets the record after the call.
    void onJob(const EcuJobRecord& record) override { records.push_back(record); }
    std::vector<EcuJobRecord> records;
};

// A script bound to the simulator and a collector, as the INPA session binds them.
struct SimulatedScript
{
    // The collector and the VM receive the addresses of members, so an object of this type must
    // stay where it was built: a copy would still point into the first one.
    explicit SimulatedScript(const QString& source)
        : script(QLatin1String(kGlobals) + source)
    {
        collector.observer = &observer;
        script.vm->jobCollector = &collector;
        installSimulatorOverrides(script.vm.get(), &simulator);
    }

    // Returns false if the file can't be written or the simulator rejects it. Tests share one
    // directory, and opening with WriteOnly empties the file left by the test before.
    bool load(const QTemporaryDir& dir)
    {
        QFile file(dir.filePath("sim.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(kDefinition) < 0)
            return false;
        // Closing writes out what is still buffered; without it the simulator could read a partial
        // file.
        file.close();
        return simulator.loadDefinition(file.fileName());
    }

    // Gives one line per record, in the order of delivery, with each result as
    // name:type:text:format. An int read of RPM without a format shows as "RPM:3:800:".
    QString record() const
    {
        QStringList parts;
        for (const EcuJobRecord& r : observer.records) {
            QStringList results;
            // Text and format are filled in by one arg call, and last. A format such as "%04X"
            // contains a percent sign that a later arg call could take for a place marker.
            for (const ResultRecord& result : r.results)
                results << QStringLiteral("%1:%2:%3:%4")
                               .arg(QString::fromStdString(result.name))
                               .arg(result.type)
                               .arg(QString::fromStdString(result.text),
                                    QString::fromStdString(result.format));
            // The joined results go in last for the same reason: they may carry formats with
            // percent signs.
            parts << QStringLiteral("%1/%2/%3/%4 status %5 [%6]")
                         .arg(QString::fromStdString(r.ecu), QString::fromStdString(r.job),
                              QString::fromStdString(r.arg1), QString::fromStdString(r.arg2))
                         .arg(r.status)
                         .arg(results.join(QLatin1String(", ")));
        }
        return parts.join(QLatin1Char('\n'));
    }

    // Members are destroyed in reverse order, so the script with its VM goes first, while the
    // simulator and the collector it points to still exist.
    EdiabasSimulator simulator;
    RecordingObserver observer;
    JobResultCollector collector;
    InpaScript script;
};

} // namespace

class TestSimulatorBindings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void missingVmOrSimulatorInstallsNothing();
    void wholeScriptGivesOneRecordInReadOrder();
    void checkJobStatusComparesTheSimulatedStatus_data();
    void checkJobStatusComparesTheSimulatedStatus();
    void resultReadsStoreAndFeedTheirValue_data();
    void resultReadsStoreAndFeedTheirValue();
    void binaryReadsFillTheBufferThatTheHexTextShows();
    void inp1StatusFunctionsAlwaysReportSuccess();
    void fsReadSelectsTheFsJob_data();
    void fsReadSelectsTheFsJob();
    void inp1JobOpensAndClosesItsOwnRecord();
    void badArgumentsFailWithTheStackErrors_data();
    void badArgumentsFailWithTheStackErrors();

private:
    // Shared by all tests here; the directory is deleted together with the test object.
    QTemporaryDir m_dir;
};

void TestSimulatorBindings::initTestCase()
{
    // If this fails, Qt Test skips all the other tests, which could not write their definition
    // anyway.
    QVERIFY(m_dir.isValid());
}

void TestSimulatorBindings::missingVmOrSimulatorInstallsNothing()
{
    InpaScript script(".function 0|nop");
    int calls = 0;
    // An entry of the test's own, so that a call with a missing argument can be seen to leave
    // existing overrides untouched.
    script.vm->setSystemFunctionOverride(98, [&calls](ExecutionContext*, VM*) { ++calls; });
    EdiabasSimulator simulator;
    installSimulatorOverrides(script.vm.get(), nullptr);
    installSimulatorOverrides(nullptr, &simulator);
    QCOMPARE(script.vm->systemFunctionOverrides.size(), 1u);
    // Null arguments are fine here, because the lambda uses neither of them.
    script.vm->systemFunctionOverrides.at(98)(nullptr, nullptr);
    QCOMPARE(calls, 1);

    installSimulatorOverrides(script.vm.get(), &simulator);
    // Ids 96 to 120 make 25 entries without a gap. The test's own entry at 98 lies in that range
    // and so adds nothing to the count.
    QCOMPARE(script.vm->systemFunctionOverrides.size(), 25u);
    QCOMPARE(int(script.vm->systemFunctionOverrides.begin()->first), 96);
    QCOMPARE(int(script.vm->systemFunctionOverrides.rbegin()->first), 120);
}

void TestSimulatorBindings::wholeScriptGivesOneRecordInReadOrder()
{
    // One job with three kinds of read, each into its own global, closed by INPAapiEnd so that the
    // record reaches the observer before the checks.
    SimulatedScript s(QStringLiteral(".function 0|") + call("INPAapiInit") + startJob()
                      + call("INPAapiResultText", "r0|s\"P_TEXT\"|i1|s\"%.1f\"")
                      + call("INPAapiResultInt", "r1|s\"RPM\"|i1")
                      + call("INPAapiResultAnalog", "r2|s\"BOOST\"|i1") + call("INPAapiEnd"));
    QVERIFY(s.load(m_dir));
    s.script.run();

    QVERIFY2(s.script.errors.isEmpty(), qPrintable(s.script.errors.join('\n')));
    QCOMPARE(s.script.global(0), QStringLiteral("string \"1.3\""));
    QCOMPARE(s.script.global(1), QStringLiteral("int 800"));
    QCOMPARE(s.script.global(2), QStringLiteral("real 1.5000"));
    // The record holds what the script got to see: P_TEXT as the formatted "1.3", not the 1.26 of
    // the definition. It keeps type 5 although it was read as text, and only the text read has a
    // format.
    QCOMPARE(s.record(),
             QStringLiteral("MSD80/STATUS_LADEDRUCK/A1/A2 status 0 "
                            "[P_TEXT:5:1.3:%.1f, RPM:3:800:, BOOST:5:1.5:]"));
    const ResultRecord& text = s.observer.records.front().results.front();
    // The number is parsed from the formatted text, so the rounding carries over into it.
    QCOMPARE(text.value, 1.3);
    QVERIFY(text.hasValue);
    QVERIFY(!s.collector.jobOpen);
    // An empty stack shows that the calls took back their frames and all their arguments.
    QVERIFY(s.script.vm->rootContext->stack.empty());
}

void TestSimulatorBindings::checkJobStatusComparesTheSimulatedStatus_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("box");
    QTest::newRow("found") << "STATUS_LADEDRUCK" << 0 << "";
    // A job the definition lacks gives status 1 in the record, and the comparison with OKAY fails,
    // so the box names the job and the simulated status.
    QTest::newRow("missing") << "NOPE" << 1 << "Job NOPE\nJOB_STATUS = ERROR_JOB_NOT_FOUND";
}

void TestSimulatorBindings::checkJobStatusComparesTheSimulatedStatus()
{
    QFETCH(QString, job);
    QFETCH(int, status);
    QFETCH(QString, box);
    // The byte array from toLatin1 is a temporary that lives until the end of this statement, long
    // enough for startJob to copy the name.
    SimulatedScript s(QStringLiteral(".function 0|") + startJob(job.toLatin1().constData())
                      + call("INPAapiCheckJobStatus", "s\"OKAY\"") + call("INPAapiEnd"));
    QVERIFY(s.load(m_dir));
    // The spy has to be connected before the run, or it would miss a box shown during it.
    QSignalSpy boxes(&s.script.ui, &UIProvider::showMessageBox);
    s.script.run();

    QCOMPARE(s.observer.records.size(), 1u);
    QCOMPARE(s.observer.records.front().status, status);
    if (box.isEmpty()) {
        QCOMPARE(boxes.count(), 0);
    } else {
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.first(), QList<QVariant>({ "INPA - job status", box }));
    }
}

void TestSimulatorBindings::resultReadsStoreAndFeedTheirValue_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QStringList>("globals");
    QTest::addColumn<QString>("result");
    // A result that the definition lacks is no script error: the global gets an empty or zero
    // value and the read is still recorded. Text and int reads record such a miss as type 6.
    QTest::newRow("text missing") << call("INPAapiResultText", "r0|s\"NONE\"|i1|s\"%d\"")
                                  << QStringList{ "string \"\"" } << "NONE:6::%d";
    QTest::newRow("int missing") << call("INPAapiResultInt", "r0|s\"NONE\"|i1")
                                 << QStringList{ "int 0" } << "NONE:6:0:";
    // 1.5 is cut to 1, and the record carries that text while keeping type 5 from the definition.
    QTest::newRow("int of a real")
        << call("INPAapiResultInt", "r0|s\"BOOST\"|i1") << QStringList{ "int 1" } << "BOOST:5:1:";
    // The text "yes" counts as true and is recorded as "1". Digital reads record type 1 for a hit
    // and a miss alike.
    QTest::newRow("digital on yes") << call("INPAapiResultDigital", "r0|s\"YES\"|i1")
                                    << QStringList{ "bool true" } << "YES:1:1:";
    QTest::newRow("digital missing") << call("INPAapiResultDigital", "r0|s\"NONE\"|i1")
                                     << QStringList{ "bool false" } << "NONE:1:0:";
    // Unlike a missing int, a missing analog result keeps its own type, 5.
    QTest::newRow("analog missing") << call("INPAapiResultAnalog", "r0|s\"NONE\"|i2")
                                    << QStringList{ "real 0.0000" } << "NONE:5:0:";
    // The INP1 forms take one more reference in front, which receives whether the result was
    // found; hence the two globals. 800 is 0x320, which "%04X" pads to "0320".
    QTest::newRow("INP1 text with format")
        << call("INP1apiResultText", "r0|r1|s\"RPM\"|i1|s\"%04X\"")
        << QStringList{ "bool true", "string \"0320\"" } << "RPM:3:0320:%04X";
    QTest::newRow("INP1 text missing") << call("INP1apiResultText", "r0|r1|s\"NONE\"|i1|s\"\"")
                                       << QStringList{ "bool false", "string \"\"" } << "NONE:6::";
    QTest::newRow("INP1 int missing") << call("INP1apiResultInt", "r0|r1|s\"NONE\"|i1")
                                      << QStringList{ "bool false", "int 0" } << "NONE:6:0:";
    // The job declares two sets, but RPM is found in set 1 only, so reading set 2 is a miss like
    // that of an unknown name.
    QTest::newRow("INP1 int of set 2 falls to nothing")
        << call("INP1apiResultInt", "r0|r1|s\"RPM\"|i2") << QStringList{ "bool false", "int 0" }
        << "RPM:6:0:";
    QTest::newRow("INP1 real") << call("INP1apiResultReal", "r0|r1|s\"BOOST\"|i1")
                               << QStringList{ "bool true", "real 1.5000" } << "BOOST:5:1.5:";
}

void TestSimulatorBindings::resultReadsStoreAndFeedTheirValue()
{
    QFETCH(QString, read);
    QFETCH(QStringList, globals);
    QFETCH(QString, result);
    // The read sits between a start and an end, because outside a job its result would be dropped
    // and there would be no record to compare.
    SimulatedScript s(QStringLiteral(".function 0|") + startJob() + read + call("INPAapiEnd"));
    QVERIFY(s.load(m_dir));
    s.script.run();

    QVERIFY2(s.script.errors.isEmpty(), qPrintable(s.script.errors.join('\n')));
    // Only the globals listed in the row are compared: one for the INPA reads, two for the INP1
    // reads.
    for (int i = 0; i < globals.size(); ++i)
        QCOMPARE(s.script.global(i), globals.at(i));
    QCOMPARE(s.record(), QStringLiteral("MSD80/STATUS_LADEDRUCK/A1/A2 status 0 [%1]").arg(result));
}

void TestSimulatorBindings::binaryReadsFillTheBufferThatTheHexTextShows()
{
    // Function 1 and 3 call without a frame, so what the binary reads push stays visible.
    SimulatedScript s(QStringLiteral(".function 0|") + call("GetBinaryDataString", "r0|r1")
                      + QStringLiteral(".function 1|") + startJob()
                      + QStringLiteral("pushref global 2|load const \"BIN\"|"
                                       "pushimm int 1|call sys INP1apiResultBinary|")
                      + QStringLiteral(".function 2|") + call("GetBinaryDataString", "r0|r1")
                      + QStringLiteral(".function 3|load const \"BIN\"|pushimm int 1|"
                                       "call sys INPAapiResultBinary|")
                      + QStringLiteral(".function 4|")
                      + call("INP1apiResultBinary", "r2|s\"NO\"|i1")
                      + call("GetBinaryDataString", "r0|r1"));
    QVERIFY(s.load(m_dir));
    ExecutionContext& stack = *s.script.vm->rootContext;

    // Before any binary read the buffer is empty, which gives an empty text and length 0 but no
    // error.
    s.script.run(0);
    QCOMPARE(s.script.global(0), QStringLiteral("string \"\""));
    QCOMPARE(s.script.global(1), QStringLiteral("int 0"));

    s.script.run(1);
    s.script.run(2);
    QVERIFY2(s.script.errors.isEmpty(), qPrintable(s.script.errors.join('\n')));
    QCOMPARE(s.script.global(2), QStringLiteral("bool true"));
    // The frameless call has left its pushed value on the stack: the three raw bytes, not their
    // hex text.
    QCOMPARE(stack.stack.size(), 1u);
    QCOMPARE(std::get<std::string>(stack.stack.back().value), std::string("\x01\x02\x03"));
    QCOMPARE(s.script.global(0), QStringLiteral("string \"010203\""));
    // The length counts hex digits, two for each byte, so three bytes give 6.
    QCOMPARE(s.script.global(1), QStringLiteral("int 6"));
    // Cleared by hand, so that the next size check counts only what function 3 pushes.
    stack.stack.clear();

    // The INPA form asks nothing and leaves the buffer alone.
    s.script.run(3);
    QCOMPARE(stack.stack.size(), 1u);
    QCOMPARE(testsupport::describeEntry(stack.stack.back()), QStringLiteral("string \"\""));
    // Still the bytes from function 1, although function 3 named the same result and pushed an
    // empty string.
    QCOMPARE(s.simulator.binaryBuffer, QByteArray::fromHex("010203"));
    stack.stack.clear();

    s.script.run(4);
    QCOMPARE(s.script.global(2), QStringLiteral("bool false"));
    // A failed INP1 read empties the buffer: the global held "010203" before this run.
    QCOMPARE(s.script.global(0), QStringLiteral("string \"\""));
    QCOMPARE(s.script.global(1), QStringLiteral("int 0"));
    QVERIFY(stack.stack.empty());
    // Function 1 started a job that no function ends, so its record is still with the collector.
    QVERIFY(s.observer.records.empty());
}

void TestSimulatorBindings::inp1StatusFunctionsAlwaysReportSuccess()
{
    // The job is one the definition lacks, so the simulator is in its error state while these
    // functions are asked.
    SimulatedScript s(QStringLiteral(".function 0|") + startJob("NOPE") + call("INP1apiState", "r0")
                      + call("INP1apiErrorCode", "r1") + call("INP1apiErrorText", "r2")
                      + call("INP1apiInit", "r3") + call("INP1apiResultSets", "r4|r1"));
    QVERIFY(s.load(m_dir));
    s.script.run();
    QVERIFY2(s.script.errors.isEmpty(), qPrintable(s.script.errors.join('\n')));
    // Checked first to show that the simulator did record the failure which the script's globals
    // don't reveal.
    QCOMPARE(s.simulator.jobStatus, QStringLiteral("ERROR_JOB_NOT_FOUND"));
    QCOMPARE(s.script.global(0), QStringLiteral("int 2"));
    QCOMPARE(s.script.global(1), QStringLiteral("int 0"));
    QCOMPARE(s.script.global(2), QStringLiteral("string \"OKAY\""));
    QCOMPARE(s.script.global(3), QStringLiteral("bool true"));
    QCOMPARE(s.script.global(4), QStringLiteral("bool true"));
}

void TestSimulatorBindings::fsReadSelectsTheFsJob_data()
{
    QTest::addColumn<QString>("function");
    QTest::newRow("INPAapiFsLesen") << "INPAapiFsLesen";
    QTest::newRow("INPAapiFsLesen2") << "INPAapiFsLesen2";
}

void TestSimulatorBindings::fsReadSelectsTheFsJob()
{
    QFETCH(QString, function);
    // Another job with two sets is started first. Reading one set and F_ORT_NR afterwards
    // therefore proves that the FS call has switched the simulator to FS_LESEN.
    SimulatedScript s(QStringLiteral(".function 0|") + startJob()
                      + call("INPAapiFsMode", "i3|s\"w\"|s\"\"|s\"\"|s\"\"")
                      + call(function, "s\"MSD80\"|s\"fs.txt\"") + call("INPAapiResultSets", "r0")
                      + call("INPAapiResultInt", "r1|s\"F_ORT_NR\"|i1"));
    QVERIFY(s.load(m_dir));
    s.script.run();
    QVERIFY2(s.script.errors.isEmpty(), qPrintable(s.script.errors.join('\n')));
    // The first argument of INPAapiFsMode arrives here unchanged.
    QCOMPARE(s.simulator.fsModeBits, 3);
    // FS_LESEN declares no number of sets, which counts as one.
    QCOMPARE(s.script.global(0), QStringLiteral("int 1"));
    QCOMPARE(s.script.global(1), QStringLiteral("int 17"));
}

void TestSimulatorBindings::inp1JobOpensAndClosesItsOwnRecord()
{
    // Runs two INP1 jobs in a row, the second one unknown, with a stray read in between that must
    // neither fail nor open a record.
    SimulatedScript s(QStringLiteral(".function 0|") + startJob("STATUS_LADEDRUCK", "INP1apiJob")
                      + call("INP1apiResultInt", "r0|r1|s\"RPM\"|i1") + call("INP1apiEnd")
                      + call("INP1apiResultInt", "r0|r1|s\"RPM\"|i1")
                      + startJob("NOPE", "INP1apiJob") + call("INP1apiEnd"));
    QVERIFY(s.load(m_dir));
    s.script.run();
    QVERIFY2(s.script.errors.isEmpty(), qPrintable(s.script.errors.join('\n')));
    // The read between the two jobs belongs to neither.
    QCOMPARE(s.record(),
             QStringLiteral("MSD80/STATUS_LADEDRUCK/A1/A2 status 0 [RPM:3:800:]\n"
                            "MSD80/NOPE/A1/A2 status 1 []"));
}

void TestSimulatorBindings::badArgumentsFailWithTheStackErrors_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");
    // INPAapiJob takes four arguments, as startJob passes them; one constant leaves it short.
    QTest::newRow("too few arguments")
        << QStringLiteral("load const \"E\"|call sys INPAapiJob") << "VM Error: Stack underflow";
    // The first argument should be a pushref of the global to fill, but an int is pushed in its
    // place.
    QTest::newRow("value for a reference")
        << QStringLiteral("pushimm int 1|load const \"RPM\"|pushimm int 1|call sys "
                          "INPAapiResultInt")
        << "VM Error: Not a reference";
}

void TestSimulatorBindings::badArgumentsFailWithTheStackErrors()
{
    QFETCH(QString, source);
    QFETCH(QString, error);
    SimulatedScript s(QStringLiteral(".function 0|") + startJob() + source);
    QVERIFY(s.load(m_dir));
    s.script.run();
    // Comparing the whole list also checks that the failure is reported only once.
    QCOMPARE(s.script.errors, QStringList{ error });
    // The job that was started stays open for the teardown flush.
    QVERIFY(s.collector.jobOpen);
    // The failing call must not have fed a half-read result before it gave up.
    QVERIFY(s.collector.current.results.empty());
}

QTEST_GUILESS_MAIN(TestSimulatorBindings)
#include "tst_simulatorbindings.moc"
