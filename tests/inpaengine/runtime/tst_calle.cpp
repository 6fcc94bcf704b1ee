/*
 * Follows an external call from its name to its effects: parsing the name, finding a handler in
 * the registry, running it on the arguments, and leaving traces in the log and the call recorder.
 * Parsing, registry and argument access are tested directly; the rest runs short scripts in a VM
 * and then reads the globals, the captured lines and the recorded calls. The recorder, extra
 * handlers and a missing host interface are set on the VM between building the script and calling
 * run.
 */
#include "inpaengine/src/runtime/calle_args.h"
#include "inpaengine/src/runtime/calle_name.h"
#include "inpaengine/src/runtime/calle_registry.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "inpaengine/src/runtime/vm.h"
#include "support/inpascript.h"
#include "support/logcollector.h"

#include <QTemporaryDir>
#include <QTest>

#include <set>
#include <stdexcept>

using namespace Inpa;
using testsupport::InpaScript;
using testsupport::LogCollector;

namespace {

using HostFunction = void (*)(CalleArgs&, INpaHostImports&);

// Two std::function objects cannot be compared, so the plain function pointer inside is taken out.
// target gives null unless the stored type is exactly HostFunction; a lambda therefore yields
// nullptr, which the registry test rejects.
HostFunction functionOf(const CalleHandler& handler)
{
    const HostFunction* target = handler.target<HostFunction>();
    return target ? *target : nullptr;
}

// Keeps the lines with the [CALLE] prefix in logged order, so other output of the VM cannot
// disturb the comparisons.
QStringList calleLines(const LogCollector& log)
{
    QStringList lines;
    for (const testsupport::CapturedLine& line : log.lines()) {
        if (line.message.startsWith(QLatin1String("[CALLE]")))
            lines << line.message;
    }
    return lines;
}

// After a run the stack and the frames must be empty, even where a call was skipped or its handler
// threw. A failing QVERIFY leaves only this helper, not the calling test, so it is called as the
// last step.
void verifyCallLeftNothing(const InpaScript& script)
{
    QVERIFY(script.vm->rootContext->stack.empty());
    QVERIFY(script.vm->rootContext->frames.empty());
}

} // namespace

class TestCalle : public QObject
{
    Q_OBJECT
private slots:
    void parsesNames_data();
    void parsesNames();
    void parameterTypesComeFromTheLastSpec_data();
    void parameterTypesComeFromTheLastSpec();
    void registryHoldsTheFixedTable();
    void namesWithoutHandlerAreLoggedAndSkipped();
    void callsAreRecordedAsWritten();
    void throwingHandlerIsLoggedAndTheScriptGoesOn();
    void withoutHostImportsEveryCallIsSkipped();
    void outputsReachOnlyReferences();
    void argumentsReadAsTheyAreWithoutFrame();
};

// A name yields two spellings. The key for the registry is in lower case, without .dll and without
// the spec after the colon; the recorded form keeps the extension and the case of the function and
// lowers only the library.
void TestCalle::parsesNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("callType"); // letter, then U when upper case
    QTest::addColumn<QString>("returnType"); // empty without a return value

    QTest::newRow("library with .DLL") << "KERNEL32.DLL::GetPrivateProfileStringA"
                                       << "kernel32::getprivateprofilestringa"
                                       << "kernel32.dll::GetPrivateProfileStringA"
                                       << "c"
                                       << "";
    // The capital S gives call type s with the upper-case flag set, and the letter after % is the
    // return type.
    QTest::newRow("with spec") << "kernel32::getprivateprofilestringa:S.ssss%i"
                               << "kernel32::getprivateprofilestringa"
                               << "kernel32::getprivateprofilestringa"
                               << "sU"
                               << "i";
    QTest::newRow("16-bit library") << "USER.DLL::wvsprintf"
                                    << "user::wvsprintf"
                                    << "user.dll::wvsprintf"
                                    << "c"
                                    << "";
    // With nothing in front of it, .DLL is the library name itself and stays in the key.
    QTest::newRow(".DLL alone") << ".DLL::x"
                                << ".dll::x"
                                << ".dll::x"
                                << "c"
                                << "";
    // Without "::" the whole name becomes the key, while library and function stay empty, so the
    // recorded form is just "::".
    QTest::newRow("no library") << "Beep"
                                << "beep"
                                << "::"
                                << "c"
                                << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "::"
                           << "c"
                           << "";
    // A % with no letter after it means no return value.
    QTest::newRow("spec ends in %") << "a::B:c.s%"
                                    << "a::b"
                                    << "a::B"
                                    << "c"
                                    << "";
    // The return type is found even though the spec has no dot and so no parameter letters.
    QTest::newRow("spec ends in %i") << "a::b:c%i"
                                     << "a::b"
                                     << "a::b"
                                     << "c"
                                     << "i";
    // An empty spec leaves the call type at c, the same as having no spec.
    QTest::newRow("empty spec") << "a::b:"
                                << "a::b"
                                << "a::b"
                                << "c"
                                << "";
    // Lowering touches ASCII letters only: PI becomes pi, while the two bytes of each umlaut stay
    // as they are.
    QTest::newRow("non-ASCII stays") << "\xc3\x84PI::\xc3\x84"
                                     << "\xc3\x84pi::\xc3\x84"
                                     << "\xc3\x84pi::\xc3\x84"
                                     << "c"
                                     << "";
}

void TestCalle::parsesNames()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, recorded);
    QFETCH(QString, callType);
    QFETCH(QString, returnType);
    const CalleName parsed = parseCalleName(name.toStdString());
    QCOMPARE(QString::fromStdString(parsed.key), key);
    QCOMPARE(QString::fromStdString(parsed.dll + "::" + parsed.function), recorded);
    // The call type is stored in lower case. Whether it was written as a capital is kept only in
    // callTypeUpper.
    QCOMPARE(QString(QLatin1Char(parsed.callType)), callType.left(1));
    QCOMPARE(parsed.callTypeUpper, callType.endsWith(QLatin1Char('U')));
    QCOMPARE(parsed.hasReturn, !returnType.isEmpty());
    // at(0) may be evaluated only for a non-empty string; without a return value the field must be
    // a zero char.
    QCOMPARE(parsed.returnType, returnType.isEmpty() ? char(0) : returnType.at(0).toLatin1());
    QCOMPARE(QString::fromStdString(parsed.rawName), name);
}

// Parameter letters are those between the dot and the % in the text after the last colon. In
// "x.dll::f" that text is "f", so the dot of the library name does not count.
void TestCalle::parameterTypesComeFromTheLastSpec_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letters"); // positions 0, 1, ... then 0 beyond them
    QTest::newRow("three letters") << "user32::wvsprintfa:c.sst%i"
                                   << "sst";
    QTest::newRow("no return") << "x::y:c.ab"
                               << "ab";
    QTest::newRow("no dot") << "kernel32::gettickcount:c%i"
                            << "";
    QTest::newRow("dot only in the library") << "x.dll::f"
                                             << "";
    QTest::newRow("dot before the last colon") << "x.dll::f:c.q%i"
                                               << "q";
    // With no colon at all the whole name is searched, so "a.bc" still yields the letters b and c.
    QTest::newRow("no colon") << "a.bc"
                              << "bc";
}

void TestCalle::parameterTypesComeFromTheLastSpec()
{
    QFETCH(QString, name);
    QFETCH(QString, letters);
    // An empty context is enough, as the letters come from the name and not from the stack.
    ExecutionContext context({}, {});
    const CalleArgs args(&context, parseCalleName(name.toStdString()));
    // The loop runs one step past the last letter, so each row also checks that a position beyond
    // the spec reads as 0. For an empty list that is its only step.
    for (qsizetype i = 0; i <= letters.size(); ++i) {
        const char expected = i < letters.size() ? letters.at(i).toLatin1() : char(0);
        QCOMPARE(args.paramType(static_cast<std::uint64_t>(i)), expected);
    }
}

// 25 first names and 8 second names make the 33 entries. With the size fixed and each name looked
// up, an entry added to the registry fails here until it is listed too.
void TestCalle::registryHoldsTheFixedTable()
{
    const CalleRegistry registry = buildCalleRegistry();
    const std::set<std::string> firstNames{
        "kernel32::getcurrentdirectorya",
        "kernel32::setcurrentdirectorya",
        "kernel32::createdirectorya",
        "kernel32::openfile",
        "kernel32::getprivateprofilestringa",
        "kernel32::getprivateprofileinta",
        "kernel32::writeprivateprofilestringa",
        "kernel32::getenvironmentvariablea",
        "kernel32::getcomputernamea",
        "kernel32::getwindowsdirectorya",
        "kernel32::getcommandlinea",
        "kernel32::gettickcount",
        "advapi32::getusernamea",
        "user32::charlowera",
        "user32::charuppera",
        "user32::wvsprintfa",
        "shell32::shellexecutea",
        "kernel32::copyfilea",
        "kernel32::deletefilea",
        "user::messagebeep",
        "xtract32::xtract",
        "inpa_lib::getdir",
        "inpa_lib::chdir",
        "api32::__apigetconfig",
        "api32::__apisetconfig",
    };
    const std::pair<const char*, const char*> secondNames[] = {
        { "kernel::getprivateprofilestring", "kernel32::getprivateprofilestringa" },
        { "kernel::getprivateprofileint", "kernel32::getprivateprofileinta" },
        { "kernel::writeprivateprofilestring", "kernel32::writeprivateprofilestringa" },
        { "kernel::openfile", "kernel32::openfile" },
        { "user::wvsprintf", "user32::wvsprintfa" },
        { "user::ansiupper", "user32::charuppera" },
        { "user::ansilower", "user32::charlowera" },
        { "xtract::xtract", "xtract32::xtract" },
    };
    QCOMPARE(registry.size(), std::size_t(33));

    std::set<HostFunction> handlers;
    for (const std::string& name : firstNames) {
        QVERIFY2(registry.count(name), name.c_str());
        handlers.insert(functionOf(registry.at(name)));
    }
    // A null in the set would mean that a name is missing its plain function pointer, and the
    // comparisons below would prove nothing.
    QVERIFY(!handlers.count(nullptr));
    // The set drops repeats, so equal sizes mean that no two first names share a function.
    QCOMPARE(handlers.size(), firstNames.size());
    for (const auto& [second, first] : secondNames) {
        QVERIFY2(registry.count(second), second);
        // A second name must lead to the very same function as its partner, not to a copy that
        // behaves alike.
        QVERIFY2(functionOf(registry.at(second)) == functionOf(registry.at(first)), second);
    }
}

// Three calls leave eight lines. The first and the last log name, arguments and the missing
// handler; the one to 530.dll logs only name and arguments. The operand outside the table acts as
// an empty name, yet its argument is still listed and removed.
void TestCalle::namesWithoutHandlerAreLoggedAndSkipped()
{
    // Operand 99 lies beyond the constant table.
    InpaScript script(".global int|.function 0|"
                      "frame|pushimm int 5|load const \"x\"|calle \"Foo.dll::Bar:c.is\"|"
                      "frame|pushimm int 1|calle \"530.dll::Quiet\"|"
                      "frame|pushref global 0|calle 99");
    // Created before run, at debug level, so that it catches what the calls log.
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();
    QVERIFY(script.errors.isEmpty());
    QCOMPARE(
        calleLines(log),
        (QStringList{ "[CALLE] Foo.dll::Bar:c.is", "[CALLE] args:  [0] int=5  [1] string=\"x\"",
                      "[CALLE] no handler for foo::bar (skipped)", "[CALLE] 530.dll::Quiet",
                      "[CALLE] args:  [0] int=1", "[CALLE] ", "[CALLE] args:  [0] ref(global#0)",
                      "[CALLE] no handler for  (skipped)" }));
    verifyCallLeftNothing(script);
}

// Calls are filed under library in lower case and function as written, so "Foo::Bar" becomes
// "foo::Bar". The plain "beep" has neither part and is filed under "::".
void TestCalle::callsAreRecordedAsWritten()
{
    QTemporaryDir dir;
    // The VM gets a bare pointer to the recorder. Declared before the script, it is destroyed
    // after it. The clock always returns 0, which keeps the real time out of the test.
    InpaCallRecorder recorder(dir.filePath("calls.log"), 5, [] { return qint64(0); });
    InpaScript script(".global long|.function 0|"
                      "frame|pushref global 0|calle \"KERNEL32.DLL::GetTickCount:c%i\"|"
                      "frame|pushimm int 2|calle \"Foo::Bar\"|"
                      "frame|calle \"beep\"");
    script.vm->callRecorder = &recorder;
    script.run();
    const QHash<QString, CallStat> calls = recorder.calls();
    QCOMPARE(calls.size(), 3);
    // The handler is found through the lower-case key, although the record keeps the spelling of
    // the script.
    QVERIFY(calls.value(QStringLiteral("kernel32.dll::GetTickCount")).handled);
    QCOMPARE(calls.value(QStringLiteral("kernel32.dll::GetTickCount")).argCounts.keys(),
             QStringList{ "  [0] ref(global#0)" });
    QCOMPARE(calls.value(QStringLiteral("foo::Bar")).total, 1);
    QVERIFY(!calls.value(QStringLiteral("foo::Bar")).handled);
    QCOMPARE(calls.value(QStringLiteral("foo::Bar")).argCounts.keys(),
             QStringList{ "  [0] int=2" });
    QVERIFY(!calls.value(QStringLiteral("::")).handled);
    // A call without arguments is counted under "  (none)".
    QCOMPARE(calls.value(QStringLiteral("::")).argCounts.keys(), QStringList{ "  (none)" });
}

// An exception from a handler must end in a warning and not in a script error. It is raised in two
// ways: by the handler's own code, after it has written its argument, and by storing a result
// through a reference to a constant.
void TestCalle::throwingHandlerIsLoggedAndTheScriptGoesOn()
{
    // The last three instructions put 7 into global 1. They are reached only if the script goes on
    // after both failures.
    InpaScript script(".global string long long|.const int 3|.function 0|"
                      "frame|pushref global 0|calle \"test::boom\"|"
                      // The constant cannot be written: the store itself throws.
                      "frame|pushref const 0|calle \"inpa_lib::getdir:c.s%i\"|"
                      "pushimm int 7|pushr global 1|move 1");
    // The key is written in lower case, because the lookup uses the parsed key.
    script.vm->calleRegistry["test::boom"] = [](CalleArgs& args, INpaHostImports&) {
        args.setString(0, "before");
        throw std::runtime_error("boom \xc3\xa4");
    };
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();
    QVERIFY(script.errors.isEmpty());
    // What the handler wrote before it threw is kept; nothing is rolled back.
    QCOMPARE(script.global(0), QStringLiteral("string \"before\""));
    // Global 1 was declared long and now reads as int: the store took over the type of the value.
    QCOMPARE(script.global(1), QStringLiteral("int 7"));
    // The two UTF-8 bytes of the exception text must arrive in the log as one letter.
    QCOMPARE(log.count(QStringLiteral("[CALLE] handler threw for test::boom: boom \u00e4"),
                       log4cplus::WARN_LOG_LEVEL),
             1);
    QCOMPARE(log.count(QStringLiteral("[CALLE] handler threw for inpa_lib::getdir: Cannot set "
                                      "variable in this scope"),
                       log4cplus::WARN_LOG_LEVEL),
             1);
    verifyCallLeftNothing(script);
}

// With no host interface a registered handler is not run either. The name and arguments are still
// logged, the arguments still leave the stack, and the recorder still counts the call.
void TestCalle::withoutHostImportsEveryCallIsSkipped()
{
    QTemporaryDir dir;
    InpaCallRecorder recorder(dir.filePath("calls.log"), 5, [] { return qint64(0); });
    InpaScript script(".global string|.function 0|"
                      "frame|pushref global 0|calle \"inpa_lib::getdir\"|"
                      "frame|calle \"foo::bar\"");
    bool ran = false;
    script.vm->calleRegistry["inpa_lib::getdir"]
        = [&ran](CalleArgs&, INpaHostImports&) { ran = true; };
    // Has to come before run, which would otherwise find the interface the script was set up with.
    script.vm->hostImports = nullptr;
    script.vm->callRecorder = &recorder;
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();
    QVERIFY(script.errors.isEmpty());
    QVERIFY(!ran);
    // Still the empty default of a string global: nothing was written through the reference.
    QCOMPARE(script.global(0), QStringLiteral("string \"\""));
    QCOMPARE(calleLines(log).size(), 4); // name and arguments of each, nothing more
    // The flag says that a handler is registered, not that it ran: it is true here although ran
    // stayed false.
    QVERIFY(recorder.calls().value(QStringLiteral("inpa_lib::getdir")).handled);
    QVERIFY(!recorder.calls().value(QStringLiteral("foo::bar")).handled);
    verifyCallLeftNothing(script);
}

void TestCalle::outputsReachOnlyReferences()
{
    // A size, a text passed by value where the directory would go, and the return variable;
    // then getdir with its one argument, which ends up holding the return value.
    InpaScript script(".global string long long|.function 0|"
                      "frame|pushimm int 260|load global 0|pushref global 1|"
                      "calle \"kernel32::getcurrentdirectorya:c.is%i\"|"
                      "frame|pushref global 2|calle \"inpa_lib::getdir:c.s%i\"");
    // A text that no directory call would return, so a write reaching the global through the
    // argument passed by value would show.
    script.setGlobal(0, StackEntry(ValueType::String, std::string("unchanged")));
    // Read before the run, as the expected length of the path.
    const std::string directory = script.vm->hostImports->currentDirectory();
    script.run();
    QVERIFY(script.errors.isEmpty());
    QCOMPARE(script.global(0), QStringLiteral("string \"unchanged\""));
    // The last argument takes the return value, the length of the path in bytes, so a directory of
    // 12 bytes gives "long 12".
    QCOMPARE(script.global(1), QStringLiteral("long %1").arg(directory.size()));
    // The single argument is both output and return variable. The return value is stored last, so
    // the length replaces the path.
    QCOMPARE(script.global(2), QStringLiteral("long %1").arg(directory.size()));
}

void TestCalle::argumentsReadAsTheyAreWithoutFrame()
{
    // Without a frame every entry of the stack is an argument; positions beyond read as nothing
    // and take no writes.
    ExecutionContext context({ ValueType::String }, {});
    // The entries are an int by value at position 0 and a reference to global 0 at position 1.
    context.push(StackEntry(ValueType::Int, std::int32_t(12)));
    context.push(context.makeReference(Scope::Global, 0));
    // Built after both pushes, so that base 0 and count 2 cover the two entries.
    CalleArgs args(&context, parseCalleName("a::b:c.is%i"));
    QCOMPARE(args.base, std::uint64_t(0));
    QCOMPARE(args.count, std::uint64_t(2));
    QCOMPARE(args.argInt(0), 12);
    // The int is converted on reading; the entry on the stack stays an int.
    QCOMPARE(args.argString(0), std::string("12"));
    QCOMPARE(args.argInt(5), 0);
    QCOMPARE(args.argString(5), std::string());
    QCOMPARE(args.argEntry(9).valueType, std::uint8_t(ValueType::Void));
    args.setString(1, "out");
    // The write goes through the reference into the global, and reading argument 1 follows the
    // same reference back to it.
    QCOMPARE(context.globals->at(0).toString(), std::string("out"));
    QCOMPARE(args.argString(1), std::string("out"));
    args.setInt(5, 1);
    // Position 0 holds a plain value, so the write is dropped without an error, just as the one
    // past the end is.
    args.setInt(0, 1);
    QCOMPARE(context.stack.at(0).toInt(), 12);
    // The return value goes to the last argument, the reference, so it replaces "out" and turns
    // the String global into a Long.
    args.setReturnInt(4);
    QCOMPARE(context.globals->at(0).valueType, std::uint8_t(ValueType::Long));
    QCOMPARE(context.globals->at(0).toInt(), 4);
}

QTEST_GUILESS_MAIN(TestCalle)
#include "tst_calle.moc"
