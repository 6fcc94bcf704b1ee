/*
 * Checks how an ExecutionContext resolves variables through scopes, references and call frames,
 * and which error text a refusal gives. A test builds a small context from global type bytes and
 * constants, pushes entries, moves frameBase by hand and compares what comes back. thrownText
 * yields the message of whatever the callable threw, so the exact wording is checked too. Each
 * test has its own contexts, so no state passes from one to the next.
 */
#include "inpaengine/src/runtime/execution_context.h"
#include "support/thrown.h"

#include <QTest>

using namespace Inpa;
using testsupport::thrownText;

namespace {

StackEntry intEntry(int v)
{
    return StackEntry(ValueType::Int, std::int32_t(v));
}

// n int entries 0, 1, ... on the stack.
void fill(ExecutionContext& c, int n)
{
    // Entry i holds i only when the stack starts empty. The slot checks rely on that: the value
    // read back tells which slot was hit.
    for (int i = 0; i < n; ++i)
        c.push(intEntry(i));
}

} // namespace

class TestExecutionContext : public QObject
{
    Q_OBJECT
private slots:
    void emptyStackUnderflows();
    void loadsVariablesAndHandles();
    void loadRefusesBadIndexesAndScopes();
    void localReferenceKeepsItsFrame();
    void localIndexErrorsNameTheSlot();
    void popValueDereferencesOrReturnsTheReference();
    void storesReplaceTheWholeSlot();
    void storesRefuseReadOnlyScopes();
    void framesMarkAndRestore();
    void clonesShareGlobalsOnly();
    void describesFrameArguments();
};

void TestExecutionContext::emptyStackUnderflows()
{
    ExecutionContext c({}, {});
    QCOMPARE(thrownText([&] { c.pop(); }), QStringLiteral("Stack underflow"));
    QCOMPARE(thrownText([&] { c.top(); }), QStringLiteral("Stack underflow"));
    QCOMPARE(thrownText([&] { c.popValue(); }), QStringLiteral("Stack underflow"));
    QCOMPARE(thrownText([&] { c.popString(); }), QStringLiteral("Stack underflow"));

    c.push(intEntry(4));
    // top() hands out the entry itself and not a copy, so the 4 becomes 5 in place before popInt()
    // removes it.
    c.top().value = std::int32_t(5);
    QCOMPARE(c.popInt(), 5);
    QVERIFY(c.stack.empty());
}

void TestExecutionContext::loadsVariablesAndHandles()
{
    ExecutionContext c({ ValueType::Int, ValueType::String },
                       { StackEntry(ValueType::String, std::string("k")) });
    QCOMPARE(c.load(Scope::Global, 1).valueType, ValueType::String);
    QCOMPARE(c.load(Scope::Const, 0).toString(), std::string("k"));

    // No table is needed for a menu handle: load() makes an entry whose value is the index itself,
    // here 3, and which is still marked as a reference.
    const StackEntry menu = c.load(Scope::Menu, 3);
    QCOMPARE(menu.valueType, ValueType::Int);
    QCOMPARE(menu.toInt(), 3);
    QVERIFY(menu.isReference);
    QCOMPARE(menu.scope, Scope::Menu);
    QCOMPARE(menu.index, 3);
    QCOMPARE(menu.frameOffset, 0u);
    // A handle reads as its own number through any path.
    QCOMPARE(c.dereference(c.makeReference(Scope::Screen, 7)).toInt(), 7);
}

void TestExecutionContext::loadRefusesBadIndexesAndScopes()
{
    ExecutionContext c({ ValueType::Int }, {});
    QCOMPARE(thrownText([&] { c.load(Scope::Global, 1); }),
             QStringLiteral("Global index out of bounds"));
    QCOMPARE(thrownText([&] { c.load(Scope::Global, -1); }),
             QStringLiteral("Global index out of bounds"));
    QCOMPARE(thrownText([&] { c.load(Scope::Const, 0); }),
             QStringLiteral("Const index out of bounds"));
    QCOMPARE(thrownText([&] { c.load(3, 0); }), QStringLiteral("Unknown scope"));
    // makeReference() accepts an unknown scope; the error comes only when the reference is
    // followed.
    StackEntry odd = c.makeReference(0x43, 0);
    QCOMPARE(thrownText([&] { c.dereference(odd); }), QStringLiteral("Unknown scope"));
}

void TestExecutionContext::localReferenceKeepsItsFrame()
{
    ExecutionContext c({}, {});
    fill(c, 8);
    c.frameBase = 4;
    // The reference captures the base in force now, so local 1 means slot 4 + 1 = 5 from here on.
    // It carries no value of its own.
    const StackEntry ref = c.makeReference(Scope::Local, 1);
    QCOMPARE(ref.valueType, ValueType::Object);
    QVERIFY(std::holds_alternative<std::monostate>(ref.value));
    QCOMPARE(ref.frameOffset, 4u);

    // After the base moves to 6, the reference still reads and writes slot 5, while a plain load
    // of local 1 goes to 6 + 1 = 7. Resolved against the current base, a reference passed into a
    // call would hit the wrong frame's locals.
    c.frameBase = 6;
    QCOMPARE(c.dereference(ref).toInt(), 5);
    c.storeToRef(ref, intEntry(50));
    QCOMPARE(c.stack[5].toInt(), 50);
    QCOMPARE(c.load(Scope::Local, 1).toInt(), 7);
    // A negative index reaches below the frame base, as the slot arithmetic is signed.
    QCOMPARE(c.readLocal(-2, 4).toInt(), 2);
}

void TestExecutionContext::localIndexErrorsNameTheSlot()
{
    ExecutionContext c({}, {});
    fill(c, 6);
    // Slot 4 + 9 = 13 lies past the six entries; further down, 4 - 5 = -1 lies below them. The
    // message gives the inputs and not the sum, and a write adds (set).
    QCOMPARE(thrownText([&] { c.readLocal(9, 4); }),
             QStringLiteral("Local index out of bounds: frameOffset=4 index=9 stackSize=6"));
    QCOMPARE(thrownText([&] { c.writeLocal(9, 4, intEntry(1)); }),
             QStringLiteral("Local index out of bounds (set): frameOffset=4 index=9 stackSize=6"));
    QCOMPARE(thrownText([&] { c.readLocal(-5, 4); }),
             QStringLiteral("Local index out of bounds: frameOffset=4 index=-5 stackSize=6"));
    // A stale base far beyond the stack must not wrap round to a valid slot.
    QVERIFY(!thrownText([&] { c.readLocal(1, ~std::uint64_t(0)); }).isEmpty());
    QCOMPARE(c.stack.size(), 6u);
}

void TestExecutionContext::popValueDereferencesOrReturnsTheReference()
{
    // Parentheses matter: they give ten globals of type Int, whereas braces would give two
    // entries, 10 and the type byte.
    ExecutionContext c(std::vector<std::uint8_t>(10, ValueType::Int), {});
    c.store(Scope::Global, 2, intEntry(22));

    c.push(c.makeReference(Scope::Global, 2));
    QCOMPARE(c.popValue().toInt(), 22);

    // With ten globals the last index is 9. The reference can still be built, and popValue() hands
    // it back unresolved instead of throwing as load() does; popInt() yields 0 for it.
    const StackEntry dangling = c.makeReference(Scope::Global, 99);
    c.push(dangling);
    const StackEntry back = c.popValue();
    QVERIFY(back.isReference);
    QCOMPARE(back.index, 99);
    c.push(dangling);
    QCOMPARE(c.popInt(), 0);

    // popValue() does not turn a handle into a plain Int: it stays a reference of type Object, yet
    // toInt() gives its number.
    c.push(c.makeReference(Scope::Screen, 4));
    const StackEntry handle = c.popValue();
    QVERIFY(handle.isReference);
    QCOMPARE(handle.valueType, ValueType::Object);
    QCOMPARE(handle.toInt(), 4);
    QVERIFY(c.stack.empty());
}

void TestExecutionContext::storesReplaceTheWholeSlot()
{
    ExecutionContext c({ ValueType::Int, ValueType::Int }, {});
    // The declared type is only a starting value: a global made as Int takes a string, type and
    // all.
    c.store(Scope::Global, 0, StackEntry(ValueType::String, std::string("x")));
    QCOMPARE(c.load(Scope::Global, 0).valueType, ValueType::String);
    QCOMPARE(c.load(Scope::Global, 0).toString(), std::string("x"));

    // A slot that receives a reference becomes one.
    c.store(Scope::Global, 1, c.makeReference(Scope::Global, 0));
    QVERIFY(c.load(Scope::Global, 1).isReference);

    fill(c, 3);
    c.frameBase = 1;
    c.store(Scope::Local, 1, intEntry(9));
    QCOMPARE(c.stack[2].toInt(), 9);
    QCOMPARE(thrownText([&] { c.store(Scope::Global, 2, intEntry(0)); }),
             QStringLiteral("Global index out of bounds"));
    QCOMPARE(thrownText([&] { c.storeToRef(c.makeReference(Scope::Global, 5), intEntry(0)); }),
             QStringLiteral("Global index out of bounds"));
}

void TestExecutionContext::storesRefuseReadOnlyScopes()
{
    ExecutionContext c({ ValueType::Int }, { intEntry(1) });
    const QString cannot = QStringLiteral("Cannot set variable in this scope");
    // Constant 0 exists, so the refusal comes from the scope and not from the index.
    QCOMPARE(thrownText([&] { c.storeToRef(c.makeReference(Scope::Const, 0), intEntry(2)); }),
             cannot);
    QCOMPARE(thrownText([&] { c.storeToRef(c.makeReference(Scope::Menu, 0), intEntry(2)); }),
             cannot);
    QCOMPARE(thrownText([&] { c.store(Scope::Const, 0, intEntry(2)); }), cannot);
    QCOMPARE(thrownText([&] { c.store(Scope::Screen, 0, intEntry(2)); }), cannot);
    QCOMPARE(thrownText([&] { c.storeToRef(intEntry(0), intEntry(2)); }),
             QStringLiteral("Not a reference"));
    QCOMPARE(c.load(Scope::Const, 0).toInt(), 1);
}

void TestExecutionContext::framesMarkAndRestore()
{
    ExecutionContext c({}, {});
    // Popping with no frame must not throw, and the argument base then falls back to 0.
    c.popFrame();
    QCOMPARE(c.argumentBase(), 0u);

    fill(c, 3);
    c.frameBase = 1;
    // pushFrame() records the mark 3 and the current base 1 but leaves frameBase alone; the test
    // moves it afterwards. popFrame() then cuts the stack from 7 entries back to 3 and restores
    // base 1.
    c.pushFrame(3);
    QCOMPARE(c.argumentBase(), 3u);
    QCOMPARE(c.frames.back().savedFrameBase, 1u);
    QCOMPARE(c.frameBase, 1u);
    fill(c, 4);
    c.frameBase = 3;
    c.popFrame();
    QCOMPARE(c.stack.size(), 3u);
    QCOMPARE(c.frameBase, 1u);

    // A stack already shorter than the mark stays as it is; the base is still restored.
    c.pushFrame(10);
    c.frameBase = 7;
    c.popFrame();
    QCOMPARE(c.stack.size(), 3u);
    QCOMPARE(c.frameBase, 1u);
    QVERIFY(c.frames.empty());
}

void TestExecutionContext::clonesShareGlobalsOnly()
{
    // The second type byte, 12, gives a Void global without a value and is not refused.
    ExecutionContext root({ ValueType::Int, 12 }, { intEntry(3) });
    QCOMPARE(root.load(Scope::Global, 1).valueType, ValueType::Void);
    QVERIFY(std::holds_alternative<std::monostate>(root.load(Scope::Global, 1).value));
    fill(root, 2);
    root.pushFrame(2);
    root.frameBase = 1;

    // The clone starts with an empty stack, no frames and base 0, whatever the root has. Globals
    // are one shared store, so the 77 written through the clone shows in the root; the constants
    // can be read from the clone as well.
    const std::unique_ptr<ExecutionContext> clone = root.cloneShared();
    QVERIFY(clone->stack.empty());
    QVERIFY(clone->frames.empty());
    QCOMPARE(clone->frameBase, 0u);
    clone->store(Scope::Global, 0, intEntry(77));
    QCOMPARE(root.load(Scope::Global, 0).toInt(), 77);
    QCOMPARE(clone->load(Scope::Const, 0).toInt(), 3);
    clone->push(intEntry(1));
    QCOMPARE(root.stack.size(), 2u);
}

void TestExecutionContext::describesFrameArguments()
{
    ExecutionContext c({}, {});
    QCOMPARE(describeFrameArguments(c), QStringLiteral("  (no frame)"));
    fill(c, 2);
    c.pushFrame(2);
    QCOMPARE(describeFrameArguments(c), QStringLiteral("  (none)"));

    c.push(intEntry(5));
    c.push(StackEntry(ValueType::String, std::string("abc")));
    c.push(c.makeReference(Scope::Global, 3));
    // Only entries above the mark are listed, numbered from 0 in push order; the two pushed before
    // the frame are left out.
    QCOMPARE(describeFrameArguments(c),
             QStringLiteral("  [0] int=5  [1] string=\"abc\"  [2] ref(global#3)"));

    c.popFrame();
    c.pushFrame(c.stack.size());
    c.push(StackEntry(ValueType::Real, 3.14159265));
    c.push(StackEntry(ValueType::Real, 1e20));
    c.push(StackEntry(ValueType::Bool, true));
    // The ULong entry holds a signed 32-bit value and prints as one: -1, not 4294967295.
    c.push(StackEntry(ValueType::ULong, std::int32_t(-1)));
    c.push(StackEntry(ValueType::Void, std::monostate()));
    // Byte E4 alone is not valid UTF-8, yet it must come out as U+00E4, so the text cannot be
    // decoded as UTF-8.
    c.push(StackEntry(ValueType::String, std::string("\xE4")));
    // An unknown scope prints as ? here instead of throwing, so a bad entry can still be
    // described.
    c.push(c.makeReference(0x50, 5));
    c.push(StackEntry(ValueType::Numeric, std::int32_t(8)));
    QCOMPARE(describeFrameArguments(c),
             QString::fromUtf8("  [0] real=3.14159  [1] real=1e+20  [2] bool=true  [3] long=-1"
                               "  [4] void  [5] string=\"\u00e4\"  [6] ref(?#5)  [7] int=8"));
}

QTEST_GUILESS_MAIN(TestExecutionContext)
#include "tst_executioncontext.moc"
