/*
 * Checks a script VM with small programs written as assembly text, which inpaProgram turns into an
 * IpoProgram. A test builds a VM on the program, replaces system functions with lambdas where it
 * needs a hook, starts code through runStartup, setMenu, runBlock or execute, and then reads the
 * VM's public state. Scripts report through the shared globals, because a menu's own context may
 * be gone by the time the test looks. Much of it concerns lifetime: which contexts survive a menu
 * switch, and what destroying the VM must leave untouched.
 */
#include "inpaengine/src/runtime/default_host_imports.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "inpaengine/src/runtime/vm.h"
#include "support/inpascript.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Inpa;
using testsupport::inpaProgram;

namespace {

// Reads through the root context whichever context did the writing. The index counts the types on
// the program's .global line from 0 and must lie below their number.
std::int32_t globalInt(const VM& vm, int index)
{
    return (*vm.rootContext->globals)[static_cast<std::size_t>(index)].toInt();
}

// Two menus whose INIT writes its own number into global 0; menu 11 also reports through 0x32
// how many contexts are retired while it starts. Function 0 is an F-key item that switches to
// 11 and back to 10 through 0x31 (a bound setmenu) and must still find its flag afterwards.
const char* const kMenus = ".global int int|"
                           ".menu 10 \"first\"|pushimm int 10|pushr global 0|"
                           ".menu 11 \"second\"|pushimm int 11|pushr global 0|pushimm bool 0|"
                           "move 1|frame|call sys 0x32|"
                           ".function 0 \"item\"|pushimm bool 1|move 1|frame|pushimm int 11|"
                           "call sys 0x31|jmpnz lost|frame|pushimm int 10|call sys 0x31|"
                           "frame|call sys 0x32|ret|lost:|pushimm int 1|pushr global 1";

} // namespace

class TestVmObject : public QObject
{
    Q_OBJECT
private slots:
    void constructionPreparesTheRootContextAndHost();
    void runStartupPicksTheStartBlock_data();
    void runStartupPicksTheStartBlock();
    void menuSwitchInsideAnItemKeepsTheOldContextAlive();
    void menuSwitchWhileIdleDestroysRetiredContexts();
    void menuSwitchIsRecordedWithBothStackSizes();
    void structureBuffers();
    void negativeStructureLengthEndsTheBlock();
    void teardownLeavesWhatItDoesNotOwn();
};

void TestVmObject::constructionPreparesTheRootContextAndHost()
{
    const IpoProgram program
        = inpaProgram(".global int string real|.const string \"k\"|.function 0|nop");
    const VM vm(&program, nullptr);

    // Globals are typed by the .global line before any block has run: entry 1 is already a string
    // and entry 2 a real.
    QCOMPARE(vm.rootContext->globals->size(), 3u);
    QCOMPARE((*vm.rootContext->globals)[1].valueType, ValueType::String);
    QCOMPARE((*vm.rootContext->globals)[2].valueType, ValueType::Real);
    QCOMPARE(vm.rootContext->load(Scope::Const, 0).toString(), std::string("k"));
    QVERIFY(vm.rootContext->stack.empty());
    QVERIFY(dynamic_cast<DefaultHostImports*>(vm.hostImports));
    // hostImports is the pointer in use and ownHostImports owns the default one; they match until
    // someone points hostImports elsewhere, as the teardown test does.
    QCOMPARE(vm.hostImports, vm.ownHostImports.get());
    QVERIFY(!vm.menuContext);
    QCOMPARE(vm.inputState, 2);
}

void TestVmObject::runStartupPicksTheStartBlock_data()
{
    QTest::addColumn<QString>("blocks");
    QTest::addColumn<int>("ran");
    // Each block writes its id + 100 into global 0.
    QTest::newRow("startup before inpainit by id") << "3 __inpa_startup__,5 inpainit" << 103;
    // Between the two start names the lower id decides, not the name: 5 beats 7 here, so the
    // result is 105.
    QTest::newRow("inpainit before startup by id") << "5 inpainit,7 __inpa_startup__" << 105;
    // Id 0 outranks both names although blocks 3 and 5 match, giving 0 + 100.
    QTest::newRow("block 0 of any name wins") << "3 __inpa_startup__,5 inpainit,0 main" << 100;
    QTest::newRow("names compare exactly") << "4 INPAINIT,6 inpainit2" << 0;
    QTest::newRow("nothing to start") << "" << 0;
}

void TestVmObject::runStartupPicksTheStartBlock()
{
    QFETCH(QString, blocks);
    QFETCH(int, ran);
    QString source = QStringLiteral(".global int");
    // Skipping empty parts makes the empty row yield no block at all; a single empty part would
    // have no parts[1] to read.
    for (const QString& block : blocks.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = block.split(QLatin1Char(' '));
        // The two-string arg fills %1 and %2 in one pass and leaves %3 for the integer, so id 3
        // pushes 103.
        source += QStringLiteral("|.function %1 \"%2\"|pushimm int %3|pushr global 0")
                      .arg(parts[0], parts[1])
                      .arg(parts[0].toInt() + 100);
    }
    const IpoProgram program = inpaProgram(source);
    VM vm(&program, nullptr);
    vm.runStartup();

    QCOMPARE(globalInt(vm, 0), ran);
    // It ran in the root context, which keeps the value it pushed.
    QCOMPARE(vm.rootContext->stack.size(), ran ? 1u : 0u);
}

void TestVmObject::menuSwitchInsideAnItemKeepsTheOldContextAlive()
{
    const IpoProgram program = inpaProgram(kMenus);
    VM vm(&program, nullptr);
    QSignalSpy errors(&vm, &VM::error);
    std::vector<std::size_t> retiredSeen;
    std::vector<bool> firstStillRetired;
    vm.setSystemFunctionOverride(0x31, [](ExecutionContext* context, VM* v) {
        v->setMenu(static_cast<std::uint16_t>(context->popInt()));
    });

    vm.setMenu(10);
    ExecutionContext* const first = vm.menuContext.get();
    QCOMPARE(globalInt(vm, 0), 10);
    QCOMPARE(first->stack.size(), 1u);
    // INIT 11 and the end of the item both call 0x32, so the retired list is sampled once during
    // the first switch and once after the second.
    vm.setSystemFunctionOverride(0x32, [&](ExecutionContext*, VM* v) {
        retiredSeen.push_back(v->retiredContexts.size());
        firstStillRetired.push_back(!v->retiredContexts.empty()
                                    && v->retiredContexts.front().get() == first);
    });

    // The item runs in the first menu's context the whole time, switching menus twice.
    vm.runBlock(&program.functions.at(0), first);

    // Going to 11 retires the first context, so INIT 11 sees 1; going back to 10 retires 11's
    // context too, so the item sees 2. The first one must not be freed earlier, as the item is
    // still executing in it.
    QCOMPARE(retiredSeen, std::vector<std::size_t>({ 1, 2 }));
    QCOMPARE(firstStillRetired, std::vector<bool>({ true, true }));
    QVERIFY(vm.retiredContexts.empty());
    // Menu 10 is active again, but in a new context. That one was created while the first still
    // existed, so the two addresses cannot coincide.
    QVERIFY(vm.menuContext.get() != first);
    QCOMPARE(globalInt(vm, 0), 10);
    // Global 1 is written only behind the label lost, so 0 means that jump was not taken.
    QCOMPARE(globalInt(vm, 1), 0); // the item's flag survived the INIT that cleared its own
    QCOMPARE(errors.count(), 0);
}

void TestVmObject::menuSwitchWhileIdleDestroysRetiredContexts()
{
    const IpoProgram program = inpaProgram(kMenus);
    VM vm(&program, nullptr);
    std::vector<std::size_t> retiredSeen;
    vm.setSystemFunctionOverride(
        0x32, [&](ExecutionContext*, VM* v) { retiredSeen.push_back(v->retiredContexts.size()); });

    vm.setMenu(10);
    vm.setMenu(11);
    // With no block running, the first menu's context is already off the list when INIT 11 counts,
    // unlike the 1 seen when an item does the switch.
    QCOMPARE(retiredSeen, std::vector<std::size_t>{ 0 });
    QCOMPARE(globalInt(vm, 0), 11);
    // Each activation starts on an empty stack of its own: only INIT 11's entry is there.
    QCOMPARE(vm.menuContext->stack.size(), 1u);

    ExecutionContext* const current = vm.menuContext.get();
    // The program has no menu 99. The switch is dropped whole: the current context stays, no INIT
    // runs and the global keeps its value.
    vm.setMenu(99);
    QCOMPARE(vm.menuContext.get(), current);
    QCOMPARE(globalInt(vm, 0), 11);
    QCOMPARE(retiredSeen.size(), 1u);
}

void TestVmObject::menuSwitchIsRecordedWithBothStackSizes()
{
    QTemporaryDir dir;
    InpaCallRecorder recorder(dir.filePath(QStringLiteral("calls.log")), 5, [] { return 0; });
    const IpoProgram program = inpaProgram(kMenus);
    VM vm(&program, nullptr);
    vm.callRecorder = &recorder;
    // Three entries on the root stack differ from the menu's single one, so swapped figures would
    // show.
    for (int i = 0; i < 3; ++i)
        vm.rootContext->push(StackEntry(ValueType::Int, std::int32_t(i)));

    vm.setMenu(10);
    vm.setMenu(99);

    const QHash<QString, ContextStat> contexts = recorder.contexts();
    // Menus are recorded under their quoted name; the failed switch to 99 adds neither an entry
    // nor a count.
    QCOMPARE(contexts.keys(), QStringList{ QStringLiteral("menu first") });
    const ContextStat stat = contexts.value(QStringLiteral("menu first"));
    QCOMPARE(stat.count, 1);
    QCOMPARE(stat.minLocals, 1); // what INIT left on the menu's stack
    QCOMPARE(stat.minGlobal, 3);
}

void TestVmObject::structureBuffers()
{
    const IpoProgram program = inpaProgram(".function 0|nop");
    VM vm(&program, nullptr);
    // Handles count up from 1, and a zero length is accepted as an empty buffer with a handle of
    // its own.
    QCOMPARE(vm.createStructure(4), 1);
    QCOMPARE(vm.createStructure(4), 2);
    QCOMPARE(vm.createStructure(0), 3);
    vm.structures[1] = { 0x41, 0x42, 0x00, 0x43 };
    vm.structures[2] = { 0x01, 0x02, 0x03, 0xF4 };

    QCOMPARE(vm.readStructureByte(1, 3), std::uint8_t(0x43));
    // Valid offsets run from 0 to size - 1; one past either end reads as 0 instead of failing.
    QCOMPARE(vm.readStructureByte(1, 4), std::uint8_t(0));
    QCOMPARE(vm.readStructureByte(1, -1), std::uint8_t(0));
    // Low byte first: 0x03 at offset 2 and 0xF4 at offset 3 give 0xF403, which stays positive.
    QCOMPARE(vm.readStructureWord(2, 2), 0xF403);
    QCOMPARE(vm.readStructureWord(1, 3), 0); // would need byte 4
    QCOMPARE(vm.readStructureDword(2, 0), std::int32_t(0xF4030201));
    // Offset 1 would need byte 4. A read that does not fit gives 0, not the three bytes that are
    // there.
    QCOMPARE(vm.readStructureDword(2, 1), 0);
    // Text ends at the zero byte, the length limit or the end of the buffer, whichever comes
    // first. The "C" at offset 3 has no terminator and stops at the end.
    QCOMPARE(vm.readStructureString(1, 0, 10), std::string("AB"));
    QCOMPARE(vm.readStructureString(1, 3, 10), std::string("C"));
    QCOMPARE(vm.readStructureString(1, 0, 1), std::string("A"));
    QCOMPARE(vm.readStructureString(1, 0, -1), std::string());
    QCOMPARE(vm.readStructureString(1, 4, 10), std::string());
    QCOMPARE(vm.readStructureString(3, 0, 10), std::string());
    QCOMPARE(vm.structureBytes(2), std::vector<std::uint8_t>({ 0x01, 0x02, 0x03, 0xF4 }));
    QVERIFY(vm.structureBytes(99).empty());
    QCOMPARE(vm.readStructureDword(99, 0), 0);
}

void TestVmObject::negativeStructureLengthEndsTheBlock()
{
    const IpoProgram program
        = inpaProgram(".global int|.function 0|frame|call sys 0x30|pushimm int 1|pushr global 0");
    VM vm(&program, nullptr);
    QSignalSpy errors(&vm, &VM::error);
    vm.setSystemFunctionOverride(0x30, [](ExecutionContext*, VM* v) { v->createStructure(-3); });

    vm.execute(&program.functions.at(0), vm.rootContext.get());

    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("VM Error: Negative structure length: -3"));
    // The error ended the block at the call, so the write of 1 behind it was not reached.
    QCOMPARE(globalInt(vm, 0), 0);
    // The rejected request still used up handle 1.
    QCOMPARE(vm.createStructure(1), 2);
}

void TestVmObject::teardownLeavesWhatItDoesNotOwn()
{
    QTemporaryDir dir;
    const std::unique_ptr<INpaHostImports> foreign = makeDefaultHostImports();
    QVERIFY(foreign->setCurrentDirectory(dir.path().toStdString()));
    const std::string directory = foreign->currentDirectory();
    InpaCallRecorder recorder(dir.filePath(QStringLiteral("calls.log")), 5, [] { return 0; });
    const IpoProgram program = inpaProgram(kMenus);

    auto vm = std::make_unique<VM>(&program, nullptr);
    // The VM still owns its default host imports but now uses this one, which it must not delete.
    vm->hostImports = foreign.get();
    vm->callRecorder = &recorder;
    vm->setSystemFunctionOverride(0x31, [](ExecutionContext* context, VM* v) {
        v->setMenu(static_cast<std::uint16_t>(context->popInt()));
    });
    vm->setMenu(10);
    vm->runBlock(&program.functions.at(0), vm->menuContext.get());
    vm->createStructure(8);
    vm.reset();

    // A sanitizer build turns any use of a freed object here into a failure.
    QCOMPARE(foreign->currentDirectory(), directory);
    // The item went from 10 to 11 and back, so the first menu was activated twice, and the
    // recorder still holds that after the VM is gone.
    QCOMPARE(recorder.contexts().value(QStringLiteral("menu first")).count, 2);
    QCOMPARE(program.menus.size(), 2u);
}

QTEST_GUILESS_MAIN(TestVmObject)
#include "tst_vmobject.moc"
