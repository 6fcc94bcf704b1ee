/*
 * Checks who answers a system call, the screen model, the built-in library or a handler bound on
 * the VM, and what the call leaves on the stack, the screen and in the log. Many tests assemble a
 * short script, with instructions parted by |, run it and compare the UIProvider, the globals and
 * the collected errors. Others go through leftAfterCall, which skips the bytecode and so can pass
 * raw bytes and count leftover arguments. Log collectors and signal spies have to exist before the
 * run they are to observe.
 */
#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "inpaengine/src/runtime/vm.h"
#include "support/inpascript.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace Inpa;
using testsupport::InpaScript;
using testsupport::LogCollector;

namespace {

QString rowText(const UIProvider& ui, int row)
{
    QString text;
    for (const Cell& cell : ui.cells.at(row))
        text += cell.ch;
    return text;
}

// A call made on a frame of its own, so that what the function left can be counted.
std::size_t leftAfterCall(VM& vm, std::uint8_t id, const std::vector<StackEntry>& arguments)
{
    // The result is the size of the whole stack, so it equals what the call left only if the stack
    // was empty before; the callers use a VM whose script has not run.
    ExecutionContext& context = *vm.rootContext;
    context.pushFrame(context.stack.size());
    for (const StackEntry& entry : arguments)
        context.push(entry);
    vm.callSystemFunction(id, &context);
    // Counted before popFrame, which has to drop the leftovers: one test makes three such calls on
    // one VM and expects 1 after each.
    const std::size_t left = context.stack.size();
    context.popFrame();
    return left;
}

StackEntry text(const char* value)
{
    // The bytes stay undecoded, so a test can pass text that is not valid UTF-8. A zero byte would
    // end the text early.
    return { ValueType::String, std::string(value) };
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The file closes on return, so buffered bytes are written out before a script opens it.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const char* const kApiJob = "frame|load const \"D_MOTOR\"|load const \"IDENT\"|load const \"\"|"
                            "load const \"\"|call sys INPAapiJob";

} // namespace

// Qt Test runs the private slots in the order declared and takes a slot ending in _data as the
// source of rows for the slot of the same name. The class has no fields that could carry state
// from one test to the next.
class TestSystemRouting : public QObject
{
    Q_OBJECT
private slots:
    void everyIdHasItsFixedRoute();
    void apiJobFallsBackUntilAHandlerIsBound();
    void boundHandlerReplacesAScreenFunction();
    void bindingTwiceKeepsTheSecondHandler();
    void emptyHandlerFailsTheCallAndEndsTheBlock();
    void unhandledIdsOnlyLogAndLeaveTheArguments_data();
    void unhandledIdsOnlyLogAndLeaveTheArguments();
    void callsAreLoggedAndRecordedUnderTheirNames();
    void screenFunctionsTakeTheirArgumentsInOrder();
    void clearRectBlanksRowsByTheThirdArgument();
    void failingPopLeavesTheScreenUnchanged();
    void textsAreDecodedAndHexDumpGetsTheBytes();
    void helpAndProgramCallsOnlyTakeTheirTexts();
    void messageAndInfoBoxesReachTheScreenModel();
    void viewOpenFindsItsFile_data();
    void viewOpenFindsItsFile();
    void viewOpenCleansItsLines();
    void failedViewOpenKeepsTheOpenView();
};

void TestSystemRouting::everyIdHasItsFixedRoute()
{
    const std::set<int> screen{ 0, 2, 3, 26, 161 };
    int library = 0;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never reach 256.
    for (int id = 0; id < 256; ++id) {
        const auto route = systemRoute(static_cast<std::uint8_t>(id));
        const bool isScreen = screen.count(id) || (id >= 72 && id <= 93);
        // The screen ids are tested first because 161 is also above 160 and would otherwise be
        // expected as unhandled.
        if (isScreen)
            QVERIFY2(route == SystemRoute::Screen, qPrintable(QString::number(id)));
        else if (id == 25 || id >= 160)
            QVERIFY2(route == SystemRoute::Unhandled, qPrintable(QString::number(id)));
        else
            QVERIFY2(route == SystemRoute::Library, qPrintable(QString::number(id)));
        // Route and library table have to agree both ways: a library id needs an entry, and an id
        // with another route must have none.
        if (route == SystemRoute::Library) {
            ++library;
            QVERIFY2(builtins::find(static_cast<std::uint8_t>(id)),
                     qPrintable(QString::number(id)));
        } else {
            QVERIFY(!builtins::find(static_cast<std::uint8_t>(id)));
        }
    }
    // The screen has 27 ids, five single ones and 72 to 93. Unhandled are 96: id 25 and 160 to 255
    // without 161. That leaves 256 - 27 - 96 = 133.
    QCOMPARE(library, 133);
}

void TestSystemRouting::apiJobFallsBackUntilAHandlerIsBound()
{
    const QString line = QStringLiteral("[EDIABAS][STUB] INPAapiJob(ecu=D_MOTOR, job=IDENT, arg1=, "
                                        "arg2=) - no EDIABAS connection");
    // One VM serves both runs, so the second shows that a handler can be bound after the VM has
    // already executed the call.
    InpaScript script(QStringLiteral(".function 0|") + kApiJob);
    {
        LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
        script.run();
        QCOMPARE(log.count(line), 1);
    }

    std::string ecu;
    script.vm->setSystemFunctionOverride(98, [&ecu](ExecutionContext* context, VM*) {
        // Arguments come off in reverse: the two empty ones, then IDENT, and last the ECU name
        // that was pushed first.
        context->pop();
        context->pop();
        context->pop();
        ecu = context->popString();
    });
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();
    QCOMPARE(ecu, std::string("D_MOTOR"));
    QVERIFY(!log.contains(QStringLiteral("[EDIABAS][STUB]")));
    QVERIFY(!log.contains(QStringLiteral("INTERNAL call")));
    QVERIFY(script.errors.isEmpty());
}

void TestSystemRouting::boundHandlerReplacesAScreenFunction()
{
    InpaScript script(
        ".function 0|frame|pushimm int 1|pushimm int 2|load const \"X\"|call sys text");
    std::size_t seen = 0;
    // The handler pops nothing, so it sees the three arguments 1, 2 and X just as the script
    // pushed them.
    script.vm->setSystemFunctionOverride(
        72, [&seen](ExecutionContext* context, VM*) { seen = context->stack.size(); });
    script.run();
    QCOMPARE(seen, 3u);
    QVERIFY(script.ui.textItems.isEmpty());
    QCOMPARE(rowText(script.ui, 1).trimmed(), QString());
}

void TestSystemRouting::bindingTwiceKeepsTheSecondHandler()
{
    InpaScript script(".global int|.function 0|frame|call sys 30");
    // Each handler stores a number of its own, so global 0 tells which one wrote last.
    script.vm->setSystemFunctionOverride(30, [](ExecutionContext* c, VM*) {
        c->store(Scope::Global, 0, StackEntry(ValueType::Int, std::int32_t(1)));
    });
    script.vm->setSystemFunctionOverride(30, [](ExecutionContext* c, VM*) {
        c->store(Scope::Global, 0, StackEntry(ValueType::Int, std::int32_t(2)));
    });
    script.run();
    QCOMPARE(script.global(0), QStringLiteral("int 2"));
}

void TestSystemRouting::emptyHandlerFailsTheCallAndEndsTheBlock()
{
    InpaScript script(".global int|.function 0|frame|call sys 30|pushimm int 7|pushr global 0");
    // Binding an empty handler differs from binding none: the call throws instead of falling back
    // to the library.
    script.vm->setSystemFunctionOverride(30, SystemFunctionHandler());
    script.run();
    // After the colon comes the what() text of std::bad_function_call. Each standard library words
    // it in its own way; this is the wording of libstdc++.
    QCOMPARE(script.errors, QStringList{ QStringLiteral("VM Error: bad_function_call") });
    QCOMPARE(script.global(0), QStringLiteral("int 0"));
}

void TestSystemRouting::unhandledIdsOnlyLogAndLeaveTheArguments_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("line");
    // 25 lies among the library ids, 160 is the first id above them. The blanks at both ends
    // belong to the expected message.
    QTest::newRow("25") << 25 << QStringLiteral("  UNHANDLED UI function: 25 ");
    QTest::newRow("160") << 160 << QStringLiteral("  UNHANDLED UI function: 160 ");
    QTest::newRow("200") << 200 << QStringLiteral("  UNHANDLED UI function: 200 ");
}

void TestSystemRouting::unhandledIdsOnlyLogAndLeaveTheArguments()
{
    QFETCH(int, id);
    QFETCH(QString, line);
    InpaScript script(".function 0|nop");
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    const std::size_t left = leftAfterCall(*script.vm, static_cast<std::uint8_t>(id),
                                           { text("a"), StackEntry(ValueType::Int, 1) });
    QCOMPARE(left, 2u);
    QCOMPARE(log.count(QStringLiteral("UNHANDLED")), 1);
    QVERIFY2(log.hasMessage(line), qPrintable(log.messages().join('\n')));
    QVERIFY(!log.contains(QStringLiteral("INTERNAL call")));
}

void TestSystemRouting::callsAreLoggedAndRecordedUnderTheirNames()
{
    // The order of declaration matters: the script's VM is destroyed before the recorder it points
    // to, and the folder with the recorder's file goes last.
    QTemporaryDir dir;
    InpaCallRecorder recorder(dir.filePath("calls.log"), 60);
    InpaScript script(".function 0|frame|pushimm int 3|pushimm int 5|call sys setcolor|frame|"
                      "call sys 0x19|frame|call sys getinputstate");
    script.vm->callRecorder = &recorder;
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();

    QVERIFY2(log.hasMessage(QStringLiteral(
                 "SYSFUNC call: 26 setcolor stackSize=2 args:  [0] int=3  [1] int=5")),
             qPrintable(log.messages().join('\n')));
    QVERIFY(log.hasMessage(QStringLiteral("SYSFUNC call: 25 UNKNOWN stackSize=0 args:  (none)")));
    // getinputstate reaches the library, not the screen.
    QVERIFY(log.hasMessage(QStringLiteral("INTERNAL call: 62 getinputstate stackSize=0")));
    QVERIFY(!log.contains(QStringLiteral("UNHANDLED UI function: 62")));

    const QHash<QString, CallStat> calls = recorder.calls();
    // The recorder's key is the name with the id in hex, 26 being 0x1a. An id without a name is
    // kept as sysfunc, here 25 as 0x19.
    QCOMPARE(calls.value(QStringLiteral("setcolor(0x1a)")).total, 1);
    QVERIFY(calls.value(QStringLiteral("setcolor(0x1a)")).handled);
    QCOMPARE(calls.value(QStringLiteral("sysfunc(0x19)")).total, 1);
    QCOMPARE(calls.value(QStringLiteral("getinputstate(0x3e)")).total, 1);
    QCOMPARE(script.ui.foreColor, 3);
    QCOMPARE(script.ui.backColor, 5);
}

void TestSystemRouting::screenFunctionsTakeTheirArgumentsInOrder()
{
    // Every argument has a value of its own, so any swap shows.
    InpaScript script(
        ".const real 1.5|.const real 2.5|.const real 3.5|.const real 4.5|.const real 5.5|"
        ".function 0|"
        "frame|load const \"Menu\"|call sys setmenutitle|"
        "frame|pushimm int 4|load const \"Item\"|pushimm bool 0|call sys setitem|"
        "frame|pushimm int 4|pushimm bool 1|call sys setitemrepeat|"
        "frame|load const \"Title\"|call sys settitle|"
        "frame|pushimm int 1|pushimm int 2|load const \"txt\"|call sys text|"
        "frame|load const \"out\"|pushimm int 3|pushimm int 4|call sys textout|"
        "frame|load const \"big\"|pushimm int 5|pushimm int 6|pushimm int 7|pushimm int 8|"
        "call sys ftextout|"
        "frame|pushimm bool 1|pushimm int 9|pushimm int 10|load const \"on\"|load const \"off\"|"
        "call sys digitalout|"
        "frame|load const 0|pushimm int 11|pushimm int 12|load const 1|load const 2|"
        "load const 3|load const 4|load const \"4.1\"|call sys analogout|"
        "frame|load const 4|pushimm int 13|pushimm int 14|load const 0|load const 1|"
        "load const 2|load const 3|load const \"5.2\"|pushimm int 1|call sys multianalogout|"
        "frame|pushimm int 2|pushimm int 15|pushimm int 16|pushimm int 5|pushimm int 20|"
        "load const \"BoxT\"|load const \"BoxX\"|call sys userboxopen|"
        "frame|pushimm int 2|load const \"line\"|pushimm int 1|pushimm int 2|pushimm int 12|"
        "pushimm int 3|call sys userboxftextout|"
        "frame|pushimm int 2|pushimm int 6|pushimm int 7|call sys userboxsetcolor");
    // A bare number after load const is an index into the constants, so load const 0 pushes 1.5
    // and load const 4 pushes 5.5. A quoted text is pushed itself.
    script.run();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));
    const UIProvider& ui = script.ui;

    QCOMPARE(ui.menuTitle, QStringLiteral("Menu"));
    QCOMPARE(ui.menuItems.size(), 1);
    // setitem supplies the first flag and setitemrepeat the second, both for item 4, so there is
    // still one entry. The inner parentheses keep the macro from splitting the braces at their
    // commas.
    QCOMPARE(ui.menuItems.at(0), (MenuItem{ 4, QStringLiteral("Item"), false, true }));
    QCOMPARE(ui.title, QStringLiteral("Title"));
    QCOMPARE(ui.textItems.size(), 3);
    // text takes row and column before the string, textout and ftextout after it, yet the items
    // hold them in the same fields. Of the three, only ftextout supplies the last two numbers.
    QCOMPARE(ui.textItems.at(0), (TextItem{ 1, 2, QStringLiteral("txt"), 1, 0, 0, 0 }));
    QCOMPARE(ui.textItems.at(1), (TextItem{ 3, 4, QStringLiteral("out"), 1, 0, 0, 0 }));
    QCOMPARE(ui.textItems.at(2), (TextItem{ 5, 6, QStringLiteral("big"), 1, 0, 7, 8 }));
    QCOMPARE(ui.digitalItems.size(), 1);
    QCOMPARE(ui.digitalItems.at(0),
             (OutputItem{ 9, 10, true, QStringLiteral("on"), QStringLiteral("off") }));
    QCOMPARE(ui.analogItems.size(), 2);
    QCOMPARE(ui.analogItems.at(0),
             (AnalogItem{ 11, 12, 1.5, 2.5, 3.5, 4.5, 5.5, QStringLiteral("4.1"), 0 }));
    // The constants are shifted by one against the analogout call, with 5.5 as the leading value.
    // The final argument 1 lands in the field that analogout leaves at 0.
    QCOMPARE(ui.analogItems.at(1),
             (AnalogItem{ 13, 14, 5.5, 1.5, 2.5, 3.5, 4.5, QStringLiteral("5.2"), 1 }));

    const std::optional<UserBox> box = ui.findUserBox(2);
    // QVERIFY leaves the test if the optional is empty, so it has to come before the first access
    // through box.
    QVERIFY(box);
    QCOMPARE(box->row, 15);
    QCOMPARE(box->col, 16);
    QCOMPARE(box->height, 5);
    QCOMPARE(box->width, 20);
    QCOMPARE(box->title, QStringLiteral("BoxT"));
    QCOMPARE(box->text, QStringLiteral("BoxX"));
    QCOMPARE(box->fore, 6);
    QCOMPARE(box->back, 7);
    // Its last two arguments are the line's font size and attribute.
    QCOMPARE(box->lines.size(), 1);
    QCOMPARE(box->lines.at(0).row, 1);
    QCOMPARE(box->lines.at(0).col, 2);
    QCOMPARE(box->lines.at(0).fontSize, 12);
    QCOMPARE(box->lines.at(0).fontAttr, 3);
}

void TestSystemRouting::clearRectBlanksRowsByTheThirdArgument()
{
    QString source = QStringLiteral(".function 0|");
    const QString full(80, QLatin1Char('#'));
    for (int row = 0; row < 8; ++row)
        source
            += QStringLiteral("frame|pushimm int %1|pushimm int 0|load const \"%2\"|call sys text|")
                   .arg(row)
                   .arg(full);
    // Row 2, column 10, 3 rows, 20 columns: this blanks columns 10 to 29 in rows 2 to 4. Taking
    // the last two the other way round would blank 20 rows by 3 columns.
    source += QStringLiteral("frame|pushimm int 2|pushimm int 10|pushimm int 3|pushimm int 20|"
                             "call sys clearrect");
    InpaScript script(source);
    script.run();
    QVERIFY(script.errors.isEmpty());

    const QString cleared = QString(10, QLatin1Char('#')) + QString(20, QLatin1Char(' '))
        + QString(50, QLatin1Char('#'));
    for (int row = 0; row < 8; ++row)
        QCOMPARE(rowText(script.ui, row), row >= 2 && row <= 4 ? cleared : full);
}

void TestSystemRouting::failingPopLeavesTheScreenUnchanged()
{
    // text needs three arguments and gets two: x serves as the string, 1 as the column, and the
    // pop for the row finds nothing.
    InpaScript script(".function 0|frame|pushimm int 1|load const \"x\"|call sys text");
    QSignalSpy repaints(&script.ui, &UIProvider::needsRepaint);
    script.run();
    QCOMPARE(script.errors, QStringList{ QStringLiteral("VM Error: Stack underflow") });
    // A screen function has to finish popping before it changes the model; otherwise a half-read
    // call could leave an item behind or ask for a repaint.
    QVERIFY(script.ui.textItems.isEmpty());
    QCOMPARE(repaints.count(), 0);
}

void TestSystemRouting::textsAreDecodedAndHexDumpGetsTheBytes()
{
    // Texts a script builds at run time may hold any bytes: E4 alone is no UTF-8, so it is the
    // Windows-1252 "ä"; C3 A4 is the UTF-8 one.
    InpaScript script(".function 0|nop");
    leftAfterCall(*script.vm, 3, { text("T\xe4") });
    QCOMPARE(script.ui.title, QStringLiteral("T\u00e4"));
    leftAfterCall(*script.vm, 0, { text("M\xc3\xa4") });
    QCOMPARE(script.ui.menuTitle, QStringLiteral("M\u00e4"));
    // The A is written as \x41 because a hex escape swallows the hex digits after it, so \xe4A
    // would be one number too large for a char. Text decoded first and stored as UTF-8 would begin
    // with C3 A4 in the dump.
    leftAfterCall(*script.vm, 78,
                  { text("\xe4\x41"), StackEntry(ValueType::Int, 2), StackEntry(ValueType::Int, 1),
                    StackEntry(ValueType::Int, 0) });
    QCOMPARE(script.ui.hexLines.size(), 1);
    QVERIFY2(script.ui.hexLines.at(0).text.contains(QStringLiteral("E4 41")),
             qPrintable(script.ui.hexLines.at(0).text));
}

void TestSystemRouting::helpAndProgramCallsOnlyTakeTheirTexts()
{
    InpaScript script(".function 0|nop");
    QSignalSpy repaints(&script.ui, &UIProvider::needsRepaint);
    // Each call gets one text more than the function takes. The 1 left shows that it pops its own,
    // two for id 90 and one for 89 and 91, and goes no further.
    QCOMPARE(leftAfterCall(*script.vm, 90, { text("a"), text("b"), text("c") }), 1u);
    QCOMPARE(leftAfterCall(*script.vm, 89, { text("a"), text("b") }), 1u);
    QCOMPARE(leftAfterCall(*script.vm, 91, { text("a"), text("b") }), 1u);
    QCOMPARE(repaints.count(), 0);
}

void TestSystemRouting::messageAndInfoBoxesReachTheScreenModel()
{
    InpaScript script(
        ".function 0|frame|load const \"Title\"|load const \"T\\xe4xt\"|"
        "call sys messagebox|frame|load const \"I\"|load const \"J\"|call sys infobox");
    // The boxes leave the model as signals carrying title and text, so the test needs no window,
    // but the spies must be connected before the run.
    QSignalSpy messages(&script.ui, &UIProvider::showMessageBox);
    QSignalSpy infos(&script.ui, &UIProvider::showInfoBox);
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();

    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Title"));
    QCOMPARE(messages.at(0).at(1).toString(), QStringLiteral("T\u00e4xt"));
    QCOMPARE(infos.count(), 1);
    QCOMPARE(infos.at(0).at(0).toString(), QStringLiteral("I"));
    QCOMPARE(infos.at(0).at(1).toString(), QStringLiteral("J"));
    // The expected part stops before the ä, so the check does not depend on how the log encodes
    // it.
    QVERIFY(log.contains(QStringLiteral("  MESSAGEBOX title='Title' text='T")));
    QVERIFY(!log.contains(QStringLiteral("MESSAGEBOX title='I'")));
}

void TestSystemRouting::viewOpenFindsItsFile_data()
{
    // baseFiles lists the files to create below the base folder, parted by commas. name is the
    // path the script asks for, and shown is the line expected in the view, empty where the open
    // has to fail.
    QTest::addColumn<QString>("baseFiles");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Both candidates exist, and the full relative path wins over the bare file name.
    QTest::newRow("below the base folder") << "docs/info.txt,info.txt"
                                           << "docs\\info.txt"
                                           << "docs/info.txt";
    // There is no docs folder here, so the search falls back to the last component of the name.
    QTest::newRow("last component in the base folder") << "info.txt"
                                                       << "docs\\info.txt"
                                                       << "info.txt";
    QTest::newRow("letter case ignored") << "docs/info.txt"
                                         << "DOCS\\INFO.TXT"
                                         << "docs/info.txt";
    // The base folder holds no work.txt, so the line can come only from the working folder.
    QTest::newRow("working folder first") << "info.txt"
                                          << "work.txt"
                                          << "work.txt";
    QTest::newRow("nowhere") << "other.txt"
                             << "docs\\info.txt"
                             << "";
}

void TestSystemRouting::viewOpenFindsItsFile()
{
    QFETCH(QString, baseFiles);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    testsupport::TempWorkDir work;
    work.writeFile(QStringLiteral("work.txt"), "work.txt\n");
    QTemporaryDir base;
    for (const QString& file : baseFiles.split(QLatin1Char(','))) {
        // QFile does not create folders, so docs has to exist before the file is written.
        QDir().mkpath(QFileInfo(base.filePath(file)).path());
        // Each file contains its own relative path, so the line shown tells which file was opened.
        QVERIFY(writeFile(base.filePath(file), file.toUtf8() + "\n"));
    }

    // Backslashes are doubled because the assembler reads them as escapes. replace changes its
    // string in place, so it works on a copy of name.
    InpaScript script(QStringLiteral(".function 0|frame|load const \"%1\"|load const \"Help\"|"
                                     "call sys viewopen")
                          .arg(QString(name).replace(QLatin1String("\\"), QLatin1String("\\\\"))));
    script.vm->baseDirectory = base.path();
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();

    QVERIFY(script.errors.isEmpty());
    // A file that is not found is no script error: the call logs a warning and the view stays
    // closed.
    QCOMPARE(script.ui.viewMode, !shown.isEmpty());
    if (shown.isEmpty()) {
        QVERIFY(log.contains(QStringLiteral("VIEWOPEN FAILED: "), log4cplus::WARN_LOG_LEVEL));
        return;
    }
    QCOMPARE(script.ui.viewLines, QStringList{ shown });
    QCOMPARE(script.ui.viewTitle, QStringLiteral("Help"));
    QVERIFY(log.contains(QStringLiteral("lines=1 title=Help")));
}

void TestSystemRouting::viewOpenCleansItsLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("view.txt");
    QVERIFY(writeFile(path, "a\tb\tc\r\n\xe4rger\n\nlast"));
    InpaScript script(QStringLiteral(".function 0|frame|load const \"%1\"|load const \"T\"|"
                                     "call sys viewopen")
                          .arg(path));
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();

    const QString eight(8, QLatin1Char(' '));
    // A tab becomes eight blanks whatever its column; filling up to the next tab stop would put
    // only seven after the a. The CR is dropped, the empty line is kept, and the last line counts
    // although no line end follows it.
    QCOMPARE(script.ui.viewLines,
             QStringList({ QStringLiteral("a") + eight + "b" + eight + "c",
                           QStringLiteral("\u00e4rger"), QString(), QStringLiteral("last") }));
    QCOMPARE(log.count(QStringLiteral("VIEWOPEN: %1 lines=4 title=T").arg(path)), 1);
}

void TestSystemRouting::failedViewOpenKeepsTheOpenView()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("view.txt");
    QVERIFY(writeFile(path, "kept\n"));
    const QString missing = dir.filePath("missing.txt");
    // The second call fails while the first view is open, so anything it set before it had the
    // file would show in the title or the lines.
    InpaScript script(QStringLiteral(".function 0|frame|load const \"%1\"|load const \"A\"|"
                                     "call sys viewopen|frame|load const \"%2\"|load const \"B\"|"
                                     "call sys viewopen")
                          .arg(path, missing));
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();

    QVERIFY(script.errors.isEmpty());
    QCOMPARE(script.ui.viewLines, QStringList{ QStringLiteral("kept") });
    QCOMPARE(script.ui.viewTitle, QStringLiteral("A"));
    QCOMPARE(
        log.count(QStringLiteral("VIEWOPEN FAILED: %1 ").arg(missing), log4cplus::WARN_LOG_LEVEL),
        1);
}

// Runs the tests on a QCoreApplication, without a display. The moc include below is needed because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSystemRouting)
#include "tst_systemrouting.moc"
