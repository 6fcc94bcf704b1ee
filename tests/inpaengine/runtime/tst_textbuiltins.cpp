/*
 * Runs the conversion, string, date, timer and delay functions from small scripts and compares the
 * globals they write. Time comes from the EngineClock set on the VM, often a ManualEngineClock
 * moved by hand, so that exact limits can be checked without waiting. Timers live in a
 * ScriptTimerTable outside the VM, either one the test sets or the one VMs share by default. Two
 * tests run scripts on worker threads, one to share a table and one to stop a delay in progress. A
 * clock or table set on a VM must outlast the scripts run on it.
 */
#include "inpaengine/src/base/engine_clock.h"
#include "inpaengine/src/runtime/script_timer_table.h"
#include "inpaengine/src/runtime/vm.h"
#include "support/commadecimallocale.h"
#include "support/inpascript.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Inpa;
using testsupport::InpaScript;
using testsupport::ManualEngineClock;

namespace {

// Real constants 0 to 3, then the call; the result goes to global 0.
const char* const kReals = ".global void void|.const real -2.7|.const real 3e10|.const real 2.5|"
                           ".const real 2|.function 0|frame|";

// The system clock, announcing each sleep before it starts.
class AnnouncingClock : public EngineClock
{
public:
    QDateTime localNow() override { return EngineClock::system().localNow(); }
    std::int64_t monotonicMs() override { return EngineClock::system().monotonicMs(); }
    // The interrupted callback is handed on, since the system clock needs it to end the wait
    // early.
    void sleep(std::int64_t ms, const std::function<bool()>& interrupted) override
    {
        // Released before the wait begins; afterwards it would announce the sleep only once that
        // was over.
        sleeping.release();
        EngineClock::system().sleep(ms, interrupted);
    }

    QSemaphore sleeping;
};

} // namespace

class TestTextBuiltins : public QObject
{
    Q_OBJECT
private slots:
    void convertsUnderTheCRules_data();
    void convertsUnderTheCRules();
    void hexConvertWritesZerosHighFirst();
    void dateAndTimeComeFromTheEngineClock();
    void timersRunOnTheMonotonicClock();
    void timersOutliveTheirVm();
    void timerTableHoldsABoundedNumberOfTimers();
    void twoThreadsShareTheTimerTable();
    void delayAsksTheClockForItsTime_data();
    void delayAsksTheClockForItsTime();
    void delayEndsEarlyOnAStopRequest_data();
    void delayEndsEarlyOnAStopRequest();
};

void TestTextBuiltins::convertsUnderTheCRules_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("result");
    // The call reads the text and writes its result through the reference to global 0. That global
    // is declared void and takes on the type of the result.
    const auto toInt = [](const char* text) {
        return QStringLiteral("load const \"%1\"|pushref global 0|call sys stringtoint")
            .arg(QLatin1String(text));
    };
    QTest::newRow("hex") << toInt("0x1F") << "int 31";
    // 0xFFFF fills 16 bits, which as a signed number is -1.
    QTest::newRow("hex is 16-bit signed") << toInt("0xFFFF") << "int -1";
    // Reading stops after 1234, and 0x1234 is 4660.
    QTest::newRow("four hex digits at most") << toInt("0x12345") << "int 4660";
    QTest::newRow("upper-case prefix after blanks") << toInt("\\t 0X1f") << "int 31";
    QTest::newRow("binary") << toInt("0y101") << "int 5";
    QTest::newRow("blank then decimal") << toInt(" 42abc") << "int 42";
    QTest::newRow("negative") << toInt("-17") << "int -17";
    QTest::newRow("prefix alone") << toInt("0x") << "int 0";
    QTest::newRow("no number") << toInt("abc") << "int 0";
    QTest::newRow("no hex digit") << toInt("0xG1") << "int 0";
    // 4294967296 is 2 to the power of 32, one more than 32 bits can hold, and gives 0.
    QTest::newRow("beyond 32 bits") << toInt("4294967296") << "int 0";

    const auto toReal = [](const char* text) {
        return QStringLiteral("load const \"%1\"|pushref global 0|call sys stringtoreal")
            .arg(QLatin1String(text));
    };
    QTest::newRow("real with point") << toReal(" 2.5x") << "real 2.5000";
    // A real too large or too small for its type gives 0, not infinity.
    QTest::newRow("real overflow") << toReal("1e999") << "real 0.0000";
    QTest::newRow("real underflow") << toReal("1e-400") << "real 0.0000";
    QTest::newRow("comma is no point") << toReal("2,5") << "real 2.0000";
    QTest::newRow("no real") << toReal("x1") << "real 0.0000";

    // Constant 2 is 2.5. The format 5.2 asks for five characters with two decimals, hence the
    // leading blank.
    QTest::newRow("realtostring") << "load const 2|load const \"5.2\"|pushref global 0|"
                                     "call sys realtostring"
                                  << "string \" 2.50\"";
    QTest::newRow("inttostring") << "pushimm int -305|pushref global 0|call sys inttostring"
                                 << "string \"-305\"";
    // -2.7 is cut towards zero; rounding down would give -3.
    QTest::newRow("realtoint truncates") << "load const 0|pushref global 0|call sys realtoint"
                                         << "int -2";
    // 3e10 is positive but beyond 32 bits, and the result is the smallest int, not the largest.
    QTest::newRow("realtoint out of range") << "load const 1|pushref global 0|call sys realtoint"
                                            << "int -2147483648";
    QTest::newRow("inttoreal") << "pushimm int 7|pushref global 0|call sys inttoreal"
                               << "real 7.0000";
    // 300 - 256 = 44.
    QTest::newRow("bytetoint keeps the low byte")
        << "pushimm int 300|pushref global 0|call sys bytetoint"
        << "int 44";
    QTest::newRow("inttolong") << "pushimm int -3|pushref global 0|call sys inttolong"
                               << "long -3";
    QTest::newRow("longtoreal") << "pushimm long -3|pushref global 0|call sys longtoreal"
                                << "real -3.0000";

    // strcat, strlen and midstr take their result first.
    QTest::newRow("strcat")
        << "pushref global 0|load const \"ab\"|load const \"cd\"|call sys strcat"
        << "string \"abcd\"";
    // The constant holds ä as the two UTF-8 bytes C3 A4, which makes 3 with the x.
    QTest::newRow("strlen counts bytes") << "pushref global 0|load const \"\\xe4x\"|call sys strlen"
                                         << "int 3";
    // Positions count from 0, so start 2 and length 3 give CDE. A length past the end is cut, a
    // start before the text gives an empty string, and a negative length takes the rest of the
    // text.
    const auto mid = [](int start, int length) {
        return QStringLiteral("pushref global 0|load const \"ABCDEF\"|pushimm int %1|"
                              "pushimm int %2|call sys midstr")
            .arg(start)
            .arg(length);
    };
    QTest::newRow("midstr inside") << mid(2, 3) << "string \"CDE\"";
    QTest::newRow("midstr cut at the end") << mid(4, 10) << "string \"EF\"";
    QTest::newRow("midstr at the end") << mid(6, 1) << "string \"\"";
    QTest::newRow("midstr before the start") << mid(-1, 2) << "string \"\"";
    QTest::newRow("midstr negative length") << mid(1, -1) << "string \"BCDEF\"";
}

void TestTextBuiltins::convertsUnderTheCRules()
{
    QFETCH(QString, call);
    QFETCH(QString, result);
    // Numbers read and write the same under a locale with a decimal comma.
    const testsupport::CommaDecimalLocale comma;
    // The locale is in force before the script is assembled, so the real constants are read under
    // it as well.
    InpaScript script(QLatin1String(kReals) + call);
    script.run();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));
    QCOMPARE(script.global(0), result);
    // An empty stack shows that the call removed its arguments and left nothing there besides the
    // result in the global.
    QVERIFY(script.vm->rootContext->stack.empty());
}

void TestTextBuiltins::hexConvertWritesZerosHighFirst()
{
    // mid is passed by value: high is written, the failure ends the call before low and seg.
    InpaScript script(".global int int int|.function 0|frame|load const \"12AB\"|"
                      "pushref global 0|pushimm int 9|pushref global 1|pushref global 2|"
                      "call sys hexconvert");
    // Starting from 5 tells a global that was written with 0 from one that was left alone.
    for (int i = 0; i < 3; ++i)
        script.setGlobal(i, StackEntry(ValueType::Int, std::int32_t(5)));
    script.run();
    QCOMPARE(script.errors, QStringList{ QStringLiteral("VM Error: Not a reference") });
    QCOMPARE(script.global(0), QStringLiteral("int 0"));
    QCOMPARE(script.global(1), QStringLiteral("int 5"));
    QCOMPARE(script.global(2), QStringLiteral("int 5"));

    InpaScript all(".global int int int int|.function 0|frame|load const \"12AB\"|"
                   "pushref global 0|pushref global 1|pushref global 2|pushref global 3|"
                   "call sys hexconvert");
    // With references in the four places the call runs to its end and writes 0 to each.
    for (int i = 0; i < 4; ++i)
        all.setGlobal(i, StackEntry(ValueType::Int, std::int32_t(5)));
    all.run();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(all.global(i), QStringLiteral("int 0"));
}

void TestTextBuiltins::dateAndTimeComeFromTheEngineClock()
{
    ManualEngineClock clock;
    // Day, month, minute and second have one digit to check the zero padding. The 500 ms are cut
    // off, not rounded up to 10 seconds.
    clock.now = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 500));
    InpaScript script(".global string string|.function 0|frame|pushref global 0|call sys getdate|"
                      "frame|pushref global 1|call sys gettime");
    script.vm->engineClock = &clock;
    script.run();
    QCOMPARE(script.global(0), QStringLiteral("string \"05.03.2024\""));
    QCOMPARE(script.global(1), QStringLiteral("string \"14:07:09\""));
}

void TestTextBuiltins::timersRunOnTheMonotonicClock()
{
    ManualEngineClock clock;
    ScriptTimerTable timers;
    // Function 0 sets timer 1 to 1000 ms and timer 2 to 0 ms; function 1 tests 1, 2 and 3.
    InpaScript script(".global bool bool bool|.function 0|frame|pushimm int 1|pushimm int 1000|"
                      "call sys settimer|frame|pushimm int 2|pushimm int 0|call sys settimer|"
                      ".function 1|frame|pushimm int 1|pushref global 0|call sys testtimer|"
                      "frame|pushimm int 2|pushref global 1|call sys testtimer|"
                      "frame|pushimm int 3|pushref global 2|call sys testtimer");
    script.vm->engineClock = &clock;
    script.vm->scriptTimers = &timers;
    // Runs only the testing function, so reading the three answers does not start a timer again.
    const auto states = [&script] {
        script.run(1);
        return QStringList{ script.global(0), script.global(1), script.global(2) };
    };

    script.run(0);
    // Timer 2 has run out at once with its 0 ms, and timer 3, which was never set, counts as run
    // out.
    QCOMPARE(states(), QStringList({ "bool false", "bool true", "bool true" }));
    clock.monotonic += 999;
    QCOMPARE(states(), QStringList({ "bool false", "bool true", "bool true" }));
    // The limit is inclusive: 999 ms is too early and 1000 ms is enough.
    clock.monotonic += 1;
    QCOMPARE(states(), QStringList({ "bool true", "bool true", "bool true" }));
    // The wall clock does not count: only the monotonic time moves a timer.
    script.run(0);
    clock.now = QDateTime::currentDateTime().addDays(1);
    QCOMPARE(states(), QStringList({ "bool false", "bool true", "bool true" }));
}

void TestTextBuiltins::timersOutliveTheirVm()
{
    ManualEngineClock clock;
    // No scriptTimers is set, so both VMs use the table they share by default. The number 8601
    // appears in no other test here, which keeps the timers apart.
    const char* const source = ".global bool|.function 0|frame|pushimm int 8601|pushimm int 500|"
                               "call sys settimer|.function 1|frame|pushimm int 8601|"
                               "pushref global 0|call sys testtimer";
    {
        // The block ends the first VM before the second is made, so the timer can have survived
        // only outside a VM.
        InpaScript first(source);
        first.vm->engineClock = &clock;
        first.run(0);
    }
    InpaScript second(source);
    // Both VMs need the same clock, because the deadline set by the first is compared with the
    // time read by the second.
    second.vm->engineClock = &clock;
    second.run(1);
    QCOMPARE(second.global(0), QStringLiteral("bool false"));
    clock.monotonic += 500;
    second.run(1);
    QCOMPARE(second.global(0), QStringLiteral("bool true"));
}

void TestTextBuiltins::timerTableHoldsABoundedNumberOfTimers()
{
    ScriptTimerTable timers;
    // set takes a deadline, not a duration. The numbers from 0 to kMaxTimers - 1 fill the table.
    for (int i = 0; i < int(ScriptTimerTable::kMaxTimers); ++i)
        QVERIFY(timers.set(i, 100));
    // -1 is a new number, which the full table refuses. A timer that is not kept reads as run out,
    // even at time 0.
    QVERIFY(!timers.set(-1, 100));
    QVERIFY(timers.expired(-1, 0));
    // A number already kept still moves.
    QVERIFY(timers.set(0, 200));
    QVERIFY(!timers.expired(0, 199));
}

void TestTextBuiltins::twoThreadsShareTheTimerTable()
{
    // Each engine window runs its scripts on a thread of its own; the table used to be unguarded.
    const testsupport::InpaScript loop(
        ".global int bool|.const int 3000|.function 0|"
        "next:|frame|load global 0|pushimm int 5|call sys settimer|"
        "frame|load global 0|pushref global 1|call sys testtimer|"
        "load global 0|pushimm int 1|alu add|pushr global 0|move 1|"
        "load global 0|load const 0|alu lt|move 1|jmpnz done|jmp next|done:|ret");
    // This table is what the two threads both write. Each VM has its own clock and globals, and
    // the program they run is const.
    ScriptTimerTable timers;
    ManualEngineClock clocks[2];
    std::unique_ptr<VM> vms[2];
    std::unique_ptr<QThread> threads[2];
    for (int i = 0; i < 2; ++i) {
        vms[i] = std::make_unique<VM>(&loop.program, nullptr);
        vms[i]->engineClock = &clocks[i];
        vms[i]->scriptTimers = &timers;
        VM* const vm = vms[i].get();
        const FunctionBlock* const block = &loop.program.functions.at(0);
        // QThread::create leaves ownership with the caller. The threads are declared after the
        // table, clocks and VMs, so they are destroyed before them.
        threads[i].reset(
            QThread::create([vm, block] { vm->execute(block, vm->rootContext.get()); }));
    }
    for (auto& thread : threads)
        thread->start();
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));
    // The globals are read only after both waits, when the threads have finished writing them.
    for (auto& vm : vms)
        QCOMPARE((*vm->rootContext->globals)[0].toInt(), 3000);
    // Both set every number with a deadline 5 ms past their own time, which never moves.
    QVERIFY(!timers.expired(2999, 1000));
    // 2999 is the last number set, as the loop ends when the counter reaches 3000. Its deadline is
    // 1000 + 5. The table needs room for 3000 timers, or this one would already read as run out at
    // 1000.
    QVERIFY(timers.expired(2999, 1005));
}

void TestTextBuiltins::delayAsksTheClockForItsTime_data()
{
    QTest::addColumn<int>("requested");
    // The sleeps the clock is asked for, in order. An empty list means that it is not asked at
    // all.
    QTest::addColumn<std::vector<std::int64_t>>("sleeps");
    QTest::newRow("positive") << 250 << std::vector<std::int64_t>{ 250 };
    QTest::newRow("zero waits not at all") << 0 << std::vector<std::int64_t>{};
    // Negative times are reduced to their low 16 bits: -1 becomes 65535, and in the next rows
    // -65535 + 65536 = 1 and -65536 + 65536 = 0.
    QTest::newRow("-1 is 65535") << -1 << std::vector<std::int64_t>{ 65535 };
    QTest::newRow("low 16 bits") << -65535 << std::vector<std::int64_t>{ 1 };
    QTest::newRow("-65536 is zero") << -65536 << std::vector<std::int64_t>{};
}

void TestTextBuiltins::delayAsksTheClockForItsTime()
{
    QFETCH(int, requested);
    QFETCH(std::vector<std::int64_t>, sleeps);
    ManualEngineClock clock;
    InpaScript script(QStringLiteral(".global int|.const long %1|.function 0|frame|load const 0|"
                                     "call sys delay|pushimm int 1|pushr global 0")
                          .arg(requested));
    script.vm->engineClock = &clock;
    script.run();
    // The manual clock notes the request instead of waiting, so even 65535 ms costs the test no
    // time.
    QCOMPARE(clock.sleeps, sleeps);
    QCOMPARE(script.global(0), QStringLiteral("int 1"));
}

void TestTextBuiltins::delayEndsEarlyOnAStopRequest_data()
{
    QTest::addColumn<bool>("byInterruption");
    // A script can be stopped by the VM's own flag or by Qt's interruption request on the thread
    // that runs it, and a delay has to heed both.
    QTest::newRow("cancelRequested") << false;
    QTest::newRow("thread interruption") << true;
}

void TestTextBuiltins::delayEndsEarlyOnAStopRequest()
{
    // A stop used to wait for the whole delay, up to 65 s, and tempted hosts to terminate.
    QFETCH(bool, byInterruption);
    InpaScript script(".global int|.const long 60000|.function 0|frame|load const 0|call sys delay|"
                      "pushimm int 1|pushr global 0");
    AnnouncingClock clock;
    script.vm->engineClock = &clock;
    VM* const vm = script.vm.get();
    const FunctionBlock* const block = &script.program.functions.at(0);
    std::unique_ptr<QThread> worker(
        QThread::create([vm, block] { vm->execute(block, vm->rootContext.get()); }));
    worker->start();
    // Waits until the worker has reached the delay. A stop given earlier could end the script
    // before the sleep, and the early end of the delay would stay untested.
    QVERIFY(clock.sleeping.tryAcquire(1, 10000));
    if (byInterruption)
        worker->requestInterruption();
    else
        vm->cancelRequested = true;
    // 10 s is far below the 60 s delay, so a worker that finishes in time had its sleep cut short.
    QVERIFY(worker->wait(10000));
    // The loop stopped before the instruction after the delay.
    QCOMPARE(script.global(0), QStringLiteral("int 0"));
}

QTEST_GUILESS_MAIN(TestTextBuiltins)
#include "tst_textbuiltins.moc"
