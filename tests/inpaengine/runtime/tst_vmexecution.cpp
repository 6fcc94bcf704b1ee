/*
 * Runs small assembled INPA programs on the VM and checks what they leave behind: stack, globals,
 * condition flag and error messages. A table of one-block programs pins down single instructions.
 * The other tests install system function handlers to re-enter the VM, provoke runaway nesting, or
 * cancel a program on a worker thread. After a run, the tests also look at the VM's own
 * bookkeeping, such as execute depth, call records and frames, which must be back at rest even
 * when the program failed.
 */
#include "inpaengine/src/runtime/vm.h"
#include "support/inpascript.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <utility>

using namespace Inpa;

namespace {

// Statements separated by '|'; a source without a block of its own is function 0.
IpoProgram programFrom(const QString& source)
{
    // A plain search for the directive decides. A source with globals or constants has to name its
    // function itself, since the wrapper would otherwise put ".function 0" ahead of them.
    if (source.contains(QLatin1String(".function")))
        return testsupport::inpaProgram(source);
    return testsupport::inpaProgram(QStringLiteral(".function 0 \"t\"|") + source);
}

// Lists the entries from bottom to top, so the last string is the top of the stack. Comparing text
// makes both the type code and the value show up in a failure.
QStringList describeAll(const std::vector<StackEntry>& entries)
{
    QStringList out;
    for (const StackEntry& e : entries)
        out << testsupport::describeEntry(e);
    return out;
}

// Takes the first argument of each recorded emission, which for VM::error is the message.
QStringList texts(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).toString();
    return out;
}

const QString kDivisionByZero = QStringLiteral("VM Error: Division by zero");
const QString kCallDepth = QStringLiteral("VM Error: Call depth exceeded");
const QString kStackOverflow = QStringLiteral("VM Error: Stack overflow");

// Runs function 0 on a worker thread of its own, as the INPA session does.
void runOnWorker(VM& vm, const IpoProgram& program, std::unique_ptr<QThread>& worker)
{
    // The thread captures the VM by reference and holds a pointer into the program, so both must
    // outlive it. Callers have to wait for the worker before it is destroyed, because destroying a
    // running QThread aborts the process.
    const FunctionBlock* block = &program.functions.at(0);
    worker.reset(QThread::create([&vm, block] { vm.execute(block, vm.rootContext.get()); }));
    worker->start();
}

} // namespace

// Whatever one plain execute can show belongs in the runsPrograms table. The remaining tests need
// handlers, a second execute on the same context, or a worker thread.
class TestVmExecution : public QObject
{
    Q_OBJECT
private slots:
    void runsPrograms_data();
    void runsPrograms();
    void innerTopLevelReturnEndsOnlyTheInnerExecute();
    void errorKeepsTheContextAndTheNextExecuteRuns();
    void runawayNestingEndsWithAnError_data();
    void runawayNestingEndsWithAnError();
    void cancelEndsAnEndlessLoopOnAWorkerThread_data();
    void cancelEndsAnEndlessLoopOnAWorkerThread();
    void cancelIsSeenBeforeTheNextInstruction_data();
    void cancelIsSeenBeforeTheNextInstruction();
};

// Each row gives a source, then the expected stack from bottom to top, the globals, the condition
// flag and the error messages. Globals that a program never writes are expected at their initial
// value, such as "int 0".
void TestVmExecution::runsPrograms_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("stack");
    QTest::addColumn<QStringList>("globals");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QStringList>("errors");
    const QStringList none;

    // pushr stores 7 in global 1 without popping it and move 1 removes it, so the 7 left at the
    // end can only have come from the load.
    QTest::newRow("load sub 5 reads a global")
        << ".global int int|.function 0|pushimm int 7|pushr global 1|move 1|op 1 5 1"
        << QStringList{ "int 7" } << QStringList{ "int 0", "int 7" } << 0 << none;
    // Asking for more entries than there are is not an underflow; move takes what is there.
    QTest::newRow("move 3 on two entries empties the stack")
        << "pushimm int 1|pushimm int 2|move 3" << none << none << 0 << none;
    // The count of 0 removes nothing, yet the bool on top still reaches the flag.
    QTest::newRow("move 0 on a bool only sets the flag")
        << "pushimm bool 1|move 0" << QStringList{ "bool true" } << none << 1 << none;
    // Despite its name, jmpnz jumps when the flag is 0. Here move 1 pops the bool into the flag
    // first, and ret keeps the fall-through path from running into the label.
    QTest::newRow("jmpnz falls through on true")
        << "pushimm bool 1|move 1|jmpnz t|pushimm int 1|ret|t:|pushimm int 2"
        << QStringList{ "int 1" } << none << 1 << none;
    QTest::newRow("jmpnz jumps on false")
        << "pushimm bool 0|move 1|jmpnz t|pushimm int 1|ret|t:|pushimm int 2"
        << QStringList{ "int 2" } << none << 0 << none;
    // Global 1 holds a plain int, not a reference, so pushrefstore changes nothing there, reports
    // no error and keeps the 3 on the stack.
    QTest::newRow("pushr keeps the top, pushrefstore needs a reference")
        << ".global int int|.function 0|pushimm int 3|pushr global 0|pushrefstore global 1"
        << QStringList{ "int 3" } << QStringList{ "int 3", "int 0" } << 0 << none;
    // The reference to global 0 is the first entry and thus local 0. Loading through it gives the
    // 9 stored there and not the reference itself.
    QTest::newRow("loadinoutref reads through a reference")
        << ".global int|.function 0|pushimm int 9|pushr global 0|move 1|pushref global 0|"
           "loadinoutref local 0|pushref menu 4"
        << QStringList{ "ref global#0", "int 9", "ref menu#4" } << QStringList{ "int 9" } << 0
        << none;
    // Each type starts at its zero value, and a type code the VM does not know yields an int 0.
    QTest::newRow("alloc types")
        << "alloc bool|alloc int|alloc byte|alloc long|alloc real|alloc string|alloc object|"
           "alloc ulong|alloc 0x60"
        << QStringList{ "bool false",  "int 0",    "byte 0",  "long 0", "real 0.0000",
                        "string \"\"", "object 0", "ulong 0", "int 0" }
        << none << 0 << none;
    // Negative int and long immediates keep their sign, while 511 as a byte ends up as 255. The
    // real and string codes produce int entries holding the plain operand.
    QTest::newRow("pushimm widths")
        << "pushimm int -1|pushimm long -1|pushimm byte 511|pushimm real 65535|pushimm string 7"
        << QStringList{ "int -1", "long -1", "byte 255", "int 65535", "int 7" } << none << 0
        << none;
    QTest::newRow("version 1 pushimm 0x52 is an int")
        << ".version 1 0|.function 0|raw 10 52 02 00" << QStringList{ "int 2" } << none << 0
        << none;

    // With a text on the left, add joins: "3" and 4 give "34", not 7.
    QTest::newRow("add text and int")
        << ".const string \"3\"|.function 0|load const 0|pushimm int 4|alu add"
        << QStringList{ "string \"34\"" } << none << 0 << none;
    // The left operand decides the type code but does not narrow the value, so 200 + 100 remains
    // 300 in a byte entry.
    QTest::newRow("add keeps the left code") << "pushimm byte 200|pushimm int 100|alu add"
                                             << QStringList{ "byte 300" } << none << 0 << none;
    // A real operand on the right makes the result real although the left one is an int.
    QTest::newRow("add reals") << ".const real 0.5|.function 0|pushimm int 2|load const 0|alu add"
                               << QStringList{ "real 2.5000" } << none << 0 << none;
    QTest::newRow("div truncates toward zero")
        << "pushimm int 7|pushimm int -2|alu div" << QStringList{ "int -3" } << none << 0 << none;
    // Both operands are gone when the error is raised and the 6 is never pushed, so only the 5
    // below them remains.
    QTest::newRow("real division by zero ends the chain")
        << ".const real 1.0|.const real 0.0|.function 0|pushimm int 5|load const 0|"
           "load const 1|alu div|pushimm int 6"
        << QStringList{ "int 5" } << none << 0 << QStringList{ kDivisionByZero };
    QTest::newRow("int division by zero") << "pushimm int 1|pushimm int 0|alu div" << none << none
                                          << 0 << QStringList{ kDivisionByZero };
    // The single entry has already been taken when the second one turns out to be missing, which
    // is why the stack ends up empty.
    QTest::newRow("alu on one entry underflows") << "pushimm int 1|alu add" << none << none << 0
                                                 << QStringList{ "VM Error: Stack underflow" };
    // The result is a number under the string code, printed without the quotes that a real text
    // gets.
    QTest::newRow("neg of a text keeps its code")
        << ".const string \"12\"|.function 0|load const 0|alu neg" << QStringList{ "string -12" }
        << none << 0 << none;
    // The two operands are consumed all the same, and no error is reported.
    QTest::newRow("unknown alu operation pushes int 0")
        << "pushimm long 1|pushimm int 2|alu 0x72" << QStringList{ "int 0" } << none << 0 << none;
    // In binary, 12 is 1100 and 10 is 1010: the common bits give 8 and the differing bits 6. The
    // not of 0 is true, and being a logic operation it also sets the flag.
    QTest::newRow("bitwise and logic")
        << "pushimm int 12|pushimm int 10|alu band|pushimm int 12|pushimm int 10|alu bxor|"
           "pushimm int 0|alu not"
        << QStringList{ "int 8", "int 6", "bool true" } << none << 1 << none;

    // Two's complement without undefined behaviour (run under UBSan).
    const QString intMin = QStringLiteral(".const long -2147483648|.function 0|load const 0|");
    // Long arithmetic wraps at 32 bits: one past 2147483647 is -2147483648.
    QTest::newRow("int max + 1")
        << ".const long 2147483647|.function 0|load const 0|pushimm int 1|alu add"
        << QStringList{ "long -2147483648" } << none << 0 << none;
    QTest::newRow("int min - 1") << intMin + "pushimm int 1|alu sub"
                                 << QStringList{ "long 2147483647" } << none << 0 << none;
    QTest::newRow("int min * -1") << intMin + "pushimm int -1|alu mul"
                                  << QStringList{ "long -2147483648" } << none << 0 << none;
    QTest::newRow("neg int min") << intMin + "alu neg" << QStringList{ "long -2147483648" } << none
                                 << 0 << none;
    // The true quotient, 2147483648, does not fit and wraps back to the minimum. A plain C++
    // division of these two values is undefined and traps on some processors, so this pair needs
    // its own handling.
    QTest::newRow("int min / -1") << intMin + "pushimm int -1|alu div"
                                  << QStringList{ "long -2147483648" } << none << 0 << none;
    // bor takes the left code (real) and the int of 1e12 + 1, which no int holds.
    QTest::newRow("real out of range as int")
        << ".const real 1e12|.function 0|pushimm int 1|load const 0|alu neg|alu sub|"
           "pushimm int 0|alu bor"
        << QStringList{ "real -2147483648" } << none << 0 << none;

    // The values differ by 0.00004, which is inside the tolerance.
    QTest::newRow("eq reals within 0.0001")
        << ".const real 0.30000|.const real 0.30004|.function 0|load const 0|load const 1|alu eq"
        << QStringList{ "bool true" } << none << 1 << none;
    // The trailing blank counts; texts are not trimmed before they are compared.
    QTest::newRow("eq texts byte for byte")
        << ".const string \"a\"|.const string \"a \"|.function 0|load const 0|load const 1|"
           "alu eq"
        << QStringList{ "bool false" } << none << 0 << none;
    // The int is turned into text for the comparison, so "10" and 10 are equal.
    QTest::newRow("eq text and int compares texts")
        << ".const string \"10\"|.function 0|load const 0|pushimm int 10|alu eq"
        << QStringList{ "bool true" } << none << 1 << none;
    // As numbers 9 is less than 10, whereas a comparison by character would put "9" after "10".
    QTest::newRow("lt compares texts as reals")
        << ".const string \"9\"|.const string \"10\"|.function 0|load const 0|load const 1|"
           "alu lt"
        << QStringList{ "bool true" } << none << 1 << none;
    // Equal operands, where each comparison meets its neighbour.
    for (const auto& [op, result] : { std::pair{ "lt", false }, std::pair{ "gt", false },
                                      std::pair{ "le", true }, std::pair{ "ge", true } }) {
        // The operator becomes part of the row name to keep the names distinct. A comparison
        // writes its result to the flag as well as to the stack, so the expected flag is the
        // result itself.
        QTest::addRow("%s of equal operands", op)
            << QStringLiteral("pushimm int 2|pushimm int 2|alu %1").arg(QLatin1String(op))
            << QStringList{ result ? "bool true" : "bool false" } << none << int(result) << none;
    }
    QTest::newRow("xor of equal bits") << "pushimm bool 1|pushimm bool 1|alu xor"
                                       << QStringList{ "bool false" } << none << 0 << none;
    // The tolerance excludes its own limit: a difference of 0.0001 is already unequal. The final
    // flag of 1 comes from ne, the last comparison.
    QTest::newRow("eq reals a tolerance apart")
        << ".const real 0.0|.const real 0.0001|.function 0|load const 0|load const 1|alu eq|"
           "load const 0|load const 1|alu ne"
        << QStringList{ "bool false", "bool true" } << none << 1 << none;
    // Unlike add, sub has no meaning for texts, so it converts them: 12 - 5 gives 7, still under
    // the left operand's string code.
    QTest::newRow("sub of texts takes their numbers")
        << ".const string \"12\"|.const string \"5\"|.function 0|load const 0|load const 1|"
           "alu sub"
        << QStringList{ "string 7" } << none << 0 << none;
    QTest::newRow("sub of a text and a real")
        << ".const string \"1.5\"|.const real 0.25|.function 0|load const 0|load const 1|alu sub"
        << QStringList{ "real 1.2500" } << none << 0 << none;
    // NaN makes each of these comparisons false, including ne, which ordinary floating-point rules
    // would call true. The flag is set to 1 beforehand, so ending at 0 proves that the comparison
    // wrote it.
    for (const char* op : { "lt", "gt", "le", "ge", "eq", "ne" }) {
        QTest::addRow("%s with nan is false", op)
            << QStringLiteral(".const real nan|.const real 1.0|.function 0|pushimm bool 1|move 1|"
                              "load const 0|load const 1|alu %1")
                   .arg(QLatin1String(op))
            << QStringList{ "bool false" } << none << 0 << none;
    }
    QTest::newRow("ne of nan and a text is false")
        << ".const real nan|.function 0|pushimm bool 1|move 1|load const 0|load const 0|"
           "alu ne"
        << QStringList{ "bool false" } << none << 0 << none;
    // The first comparison sets the flag and nothing after it may change it. The arithmetic runs 3
    // + 4 = 7, times 2 is 14, negated -14, divided by 3 is -4 by truncation, and -4 with bit 0 set
    // is -3.
    QTest::newRow("arithmetic leaves the flag")
        << "pushimm int 1|pushimm int 2|alu lt|pushimm int 3|pushimm int 4|alu add|"
           "pushimm int 2|alu mul|alu neg|pushimm int 3|alu div|pushimm int 1|alu bor"
        << QStringList{ "bool true", "int -3" } << none << 1 << none;

    // Execution stops at the bad opcode: the earlier push survives and the later one never
    // happens. The source gives the opcode in decimal, the message in hexadecimal.
    QTest::newRow("unknown opcode") << "pushimm int 1|op 18|pushimm int 2" << QStringList{ "int 1" }
                                    << none << 0 << QStringList{ "VM Error: Unknown opcode: 0x12" };
    QTest::newRow("opcode 0 is unknown")
        << "op 0" << none << none << 0 << QStringList{ "VM Error: Unknown opcode: 0x00" };
    QTest::newRow("unknown function")
        << "call local 9" << none << none << 0 << QStringList{ "VM Error: Unknown function: 9" };
    QTest::newRow("bad call sub-code")
        << "call 0x82 1" << none << none << 0 << QStringList{ "VM Error: Bad call sub-code: 0x82" };
    // Function 1 has no ret. Its leftover int 1 is dropped with its frame, and the caller carries
    // on to push the 2.
    QTest::newRow("running off the end returns like ret")
        << ".function 0|frame|call local 1|pushimm int 2|.function 1|pushimm int 1"
        << QStringList{ "int 2" } << none << 0 << none;
    QTest::newRow("logtable pushes long 0")
        << "logtable 3" << QStringList{ "long 0" } << none << 0 << none;
    // The frame instruction marks where the arguments begin, so the 2 pushed after it is dropped
    // and the 1 before it stays. The call itself raises no error.
    QTest::newRow("calle drops its arguments")
        << "pushimm int 1|frame|pushimm int 2|calle \"kernel32::beep\"" << QStringList{ "int 1" }
        << none << 0 << none;
    // A missing handler is not an error either; the arguments go just as they would after a
    // handled call.
    QTest::newRow("system call without a handler drops its arguments")
        << "pushimm int 1|frame|pushimm int 2|call sys 0x48" << QStringList{ "int 1" } << none << 0
        << none;

    // The callee's in parameter is local 1, its out parameter local 0: a reference to the
    // caller's local 0, written after the callee has pushed locals of its own. A CALL resets
    // the flag (the callee's jmpnz jumps), and so does the return.
    QTest::newRow("calling convention")
        << ".global int|.function 0 \"main\"|alloc int|pushimm bool 1|move 1|frame|"
           "pushref local 0|pushimm int 5|call local 1|.function 1 \"callee\"|jmpnz reset|"
           "pushimm int 99|pushr global 0|reset:|alloc int|alloc string|load local 1|"
           "pushimm int 2|alu mul|pushrefstore local 0|pushimm int 1|pushimm int 1|alu eq|ret"
        << QStringList{ "int 10" } << QStringList{ "int 0" } << 0 << none;
}

// Runs one row on a fresh VM, directly on the test thread, and compares everything the program
// could have changed.
void TestVmExecution::runsPrograms()
{
    QFETCH(QString, source);
    QFETCH(QStringList, stack);
    QFETCH(QStringList, globals);
    QFETCH(int, flag);
    QFETCH(QStringList, errors);

    const IpoProgram program = programFrom(source);
    VM vm(&program, nullptr);
    QSignalSpy errorSpy(&vm, &VM::error);
    vm.execute(&program.functions.at(0), vm.rootContext.get());

    // A top-level return leaves its results on the root context's stack, which is why they can
    // still be read here.
    QCOMPARE(describeAll(vm.rootContext->stack), stack);
    QCOMPARE(describeAll(*vm.rootContext->globals), globals);
    QCOMPARE(vm.conditionFlag, flag);
    QCOMPARE(texts(errorSpy), errors);
    // These hold for each row, including the ones that end in an error: an idle VM has no current
    // block, no call records and no open frames.
    QVERIFY(!vm.running);
    QVERIFY(!vm.currentBlock);
    QCOMPARE(vm.executeDepth, 0);
    QVERIFY(vm.callStack.empty());
    QVERIFY(vm.rootContext->frames.empty());
}

void TestVmExecution::innerTopLevelReturnEndsOnlyTheInnerExecute()
{
    // The system call sits in a local function, so the inner execute starts with one call
    // record below it that its top-level return must leave alone.
    const IpoProgram program
        = programFrom(".global int int|.function 0 \"outer\"|frame|call local 2|pushimm int 1|"
                      "pushr global 1|ret|.function 1 \"inner\"|pushimm int 7|pushr global 0|"
                      "ret|pushimm int 8|pushr global 0|.function 2 \"caller\"|frame|"
                      "call sys 0x30|ret");
    VM vm(&program, nullptr);
    QSignalSpy errorSpy(&vm, &VM::error);
    bool sawRunning = false;
    const FunctionBlock* sawBlock = nullptr;
    int sawDepth = 0;
    // The handler re-enters the VM on the caller's context and then samples its state, which by
    // then must describe the outer run again.
    vm.setSystemFunctionOverride(0x30, [&](ExecutionContext* context, VM* v) {
        v->runBlock(&program.functions.at(1), context);
        sawRunning = v->running;
        sawBlock = v->currentBlock;
        sawDepth = v->executeDepth;
    });

    vm.execute(&program.functions.at(0), vm.rootContext.get());

    // After the inner run the VM is still running, is back in function 2, the block that made the
    // system call, and is one execute deep.
    QVERIFY(sawRunning);
    QCOMPARE(sawBlock, &program.functions.at(2));
    QCOMPARE(sawDepth, 1);
    // The 7 shows that the inner block ran, and that its ret came before the push of 8. The 1
    // shows that function 2 returned normally and the outer block went on.
    QCOMPARE(describeAll(*vm.rootContext->globals), QStringList({ "int 7", "int 1" }));
    // The 7 pushed by the inner block lay in function 2's frame and was dropped when that function
    // returned.
    QCOMPARE(describeAll(vm.rootContext->stack), QStringList{ "int 1" });
    QCOMPARE(errorSpy.count(), 0);
}

void TestVmExecution::errorKeepsTheContextAndTheNextExecuteRuns()
{
    // In "divides" the argument 2 is local 0 and the freshly allocated int is local 1. Loading
    // local 1 therefore gives 0, and 3 / 0 fails inside a nested call.
    const IpoProgram program
        = programFrom(".function 0 \"fails\"|pushimm int 1|frame|pushimm int 2|call local 2|"
                      ".function 1 \"works\"|pushimm int 5|.function 2 \"divides\"|alloc int|"
                      "pushimm int 3|load local 1|alu div");
    VM vm(&program, nullptr);
    QSignalSpy errorSpy(&vm, &VM::error);
    ExecutionContext& context = *vm.rootContext;

    vm.execute(&program.functions.at(0), &context);
    QCOMPARE(texts(errorSpy), QStringList{ kDivisionByZero });
    // The call record and the frame are gone; what lay below the frame stays.
    QVERIFY(vm.callStack.empty());
    QVERIFY(context.frames.empty());
    QCOMPARE(context.frameBase, 0u);
    QCOMPARE(describeAll(context.stack), QStringList{ "int 1" });

    // The same context is used again without a reset: the 5 lands on top of the 1 left by the
    // failed run, and the error count stays at one.
    vm.execute(&program.functions.at(1), &context);
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(describeAll(context.stack), QStringList({ "int 1", "int 5" }));
    QCOMPARE(vm.executeDepth, 0);
}

// The via column names the entry point through which the nesting happens, since a plain call,
// runBlock and setMenu each have to be bounded.
void TestVmExecution::runawayNestingEndsWithAnError_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("message");
    // Each of these used to nest until the native stack or the memory ran out.
    QTest::newRow("self-recursive function") << "frame|pushimm int 1|call local 0"
                                             << "execute" << kCallDepth;
    QTest::newRow("handler re-entering its caller") << "frame|call sys 0x30"
                                                    << "runBlock" << kCallDepth;
    // The menu block passes 10 to system function 0x31, whose handler selects menu 10 again. The
    // empty function at the end keeps the source from being wrapped in a function block.
    QTest::newRow("menu INIT switching to itself")
        << ".menu 10 \"m\"|frame|pushimm int 10|call sys 0x31|.function 0"
        << "setMenu" << kCallDepth;
    // These last two programs loop rather than nest, so it is the stack limit and not the call
    // depth that ends them.
    QTest::newRow("endless pushes") << "l:|pushimm int 1|jmp l"
                                    << "execute" << kStackOverflow;
    // No value is pushed here, so open frames must be limited on their own.
    QTest::newRow("endless frames") << "l:|frame|jmp l"
                                    << "execute" << kStackOverflow;
}

void TestVmExecution::runawayNestingEndsWithAnError()
{
    QFETCH(QString, source);
    QFETCH(QString, via);
    QFETCH(QString, message);

    const IpoProgram program = programFrom(source);
    VM vm(&program, nullptr);
    QSignalSpy errorSpy(&vm, &VM::error);
    int deepest = 0;
    // Both handlers are installed for each row, but only the one its source calls takes part. The
    // depth is noted before going one level deeper.
    vm.setSystemFunctionOverride(0x30, [&](ExecutionContext* context, VM* v) {
        deepest = std::max(deepest, v->executeDepth);
        v->runBlock(&program.functions.at(0), context);
    });
    vm.setSystemFunctionOverride(0x31, [&](ExecutionContext* context, VM* v) {
        deepest = std::max(deepest, v->executeDepth);
        // The menu number is the argument the program pushed after its frame.
        v->setMenu(static_cast<std::uint16_t>(context->popInt()));
    });

    if (via == QLatin1String("setMenu"))
        vm.setMenu(10);
    else
        vm.execute(&program.functions.at(0), vm.rootContext.get());

    // Exactly one message, although many levels unwind: the outer levels must not report the same
    // failure again.
    QCOMPARE(texts(errorSpy), QStringList{ message });
    // Nesting must get all the way to the limit, not stop short of it. The rows started by execute
    // never enter a handler, so their recorded depth stays 0.
    if (via != QLatin1String("execute"))
        QCOMPARE(deepest, VM::kMaxExecuteDepth);
    QCOMPARE(vm.executeDepth, 0);
    QVERIFY(vm.callStack.empty());
    // Repeated menu switches must not leave replaced contexts behind once everything has unwound.
    QVERIFY(vm.retiredContexts.empty());
    QVERIFY(vm.rootContext->stack.size() <= VM::kMaxStackEntries);
}

// There are two ways to stop a program: the VM's own flag and the interruption request of the
// QThread it runs on.
void TestVmExecution::cancelEndsAnEndlessLoopOnAWorkerThread_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("cancelRequested") << false;
    QTest::newRow("requestInterruption") << true;
}

void TestVmExecution::cancelEndsAnEndlessLoopOnAWorkerThread()
{
    QFETCH(bool, interrupt);
    // The loop counts in global 0 and removes the value again with move 1. The stack therefore
    // stays level, and the program cannot end by overflow instead of by the cancel.
    const IpoProgram program
        = programFrom(".global int|.function 0|frame|call sys 0x30|l:|load global 0|"
                      "pushimm int 1|alu add|pushr global 0|move 1|jmp l");
    VM vm(&program, nullptr);
    QSignalSpy errorSpy(&vm, &VM::error);
    QSemaphore started;
    // Called from the worker once the program is under way, which lets the test thread cancel a
    // loop that is really executing.
    vm.setSystemFunctionOverride(0x30, [&](ExecutionContext*, VM*) { started.release(); });

    std::unique_ptr<QThread> worker;
    runOnWorker(vm, program, worker);
    // The time limits here and below turn a hang into a failed test. Past the wait the worker has
    // finished, so the VM can be read from this thread.
    QVERIFY(started.tryAcquire(1, 10000));
    if (interrupt)
        worker->requestInterruption();
    else
        vm.cancelRequested = true;
    QVERIFY(worker->wait(10000));

    // A cancelled program ends quietly, without an error, and leaves the VM idle.
    QCOMPARE(errorSpy.count(), 0);
    QVERIFY(!vm.running);
    QCOMPARE(vm.executeDepth, 0);
}

void TestVmExecution::cancelIsSeenBeforeTheNextInstruction_data()
{
    // Uses the same two rows, so both tests cover both ways of cancelling.
    cancelEndsAnEndlessLoopOnAWorkerThread_data();
}

void TestVmExecution::cancelIsSeenBeforeTheNextInstruction()
{
    QFETCH(bool, interrupt);
    // The request comes from inside a nested execute: both executes stop at once.
    const IpoProgram program = programFrom(
        ".global int int|.function 0|frame|call sys 0x30|pushimm int 1|pushr global 0|"
        ".function 1|frame|call sys 0x31|pushimm int 2|pushr global 1");
    VM vm(&program, nullptr);
    QSignalSpy errorSpy(&vm, &VM::error);
    // Starts the inner execute from within the outer one, so that two of them are active when the
    // cancel arrives.
    vm.setSystemFunctionOverride(0x30, [&](ExecutionContext* context, VM* v) {
        v->runBlock(&program.functions.at(1), context);
    });
    // Handlers run on the thread that executes the program, so currentThread() is the worker. As
    // the program cancels itself at a fixed point, no semaphore is needed.
    vm.setSystemFunctionOverride(0x31, [interrupt](ExecutionContext*, VM* v) {
        if (interrupt)
            QThread::currentThread()->requestInterruption();
        else
            v->cancelRequested = true;
    });

    std::unique_ptr<QThread> worker;
    runOnWorker(vm, program, worker);
    QVERIFY(worker->wait(10000));

    // A 2 in global 1 would mean that the inner block had gone on after the request, a 1 in global
    // 0 that the outer one had.
    QCOMPARE(describeAll(*vm.rootContext->globals), QStringList({ "int 0", "int 0" }));
    QCOMPARE(errorSpy.count(), 0);
}

// A QCoreApplication is enough here, as the tests use threads and signals but no windows.
QTEST_GUILESS_MAIN(TestVmExecution)
#include "tst_vmexecution.moc"
