/*
 * Checks the dialogs that INPA script built-ins and one import open, by running small scripts and
 * answering what they show. WorkerScript keeps a program with its UI provider, VM and scheduler on
 * a worker thread, while the test thread stays the GUI thread and shows the dialogs. A typical
 * test assembles a script from text, installs a ModalAnswerer whose callback records what the
 * dialog displays and then closes it, runs function block 0 and compares the globals and
 * inputState left behind. The answerer has to exist before the script runs, because the dialog
 * opens and closes within that call. In these checks inputState reads 0 after a confirmed entry
 * and 1 after a cancelled one.
 */
#include "inpaengine/src/base/gui_thread_call.h"
#include "inpaengine/src/runtime/calle_registry.h"
#include "inpaengine/src/runtime/execution_context.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/main_scheduler.h"
#include "inpaengine/src/runtime/screen_executor.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/vm.h"
#include "inpaengine/src/ui/script_dialogs.h"
#include "support/inpaschedulerhost.h"
#include "support/inpascript.h"
#include "support/modalanswerer.h"
#include "support/windowactivation.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace Inpa;
using testsupport::describeEntry;
using testsupport::inpaProgram;
using testsupport::InpaSchedulerHost;
using testsupport::ModalAnswerer;

namespace {

// Upper limit in milliseconds for one wait on a worker, not a fixed delay: the waits end as soon
// as their condition holds.
constexpr int kWaitMs = 10000;

// One script as the INPA session runs it: screen model, VM and scheduler on a worker thread,
// while the test thread is the GUI thread that shows the dialogs.
class WorkerScript
{
public:
    // The initialisers follow the declaration order of the members. The VM takes pointers to
    // program and ui, and the scheduler takes one to the VM, so each of them has to exist before
    // its user.
    explicit WorkerScript(const QString& source)
        : program(inpaProgram(source))
        , ui(std::make_unique<UIProvider>())
        , vm(std::make_unique<VM>(&program, ui.get()))
        , scheduler(std::make_unique<MainScheduler>(vm.get()))
    {
        // An object can only be pushed to another thread from the one it lives on, so the moves
        // happen here, where the objects were made. From then on their queued calls and timers
        // belong to the worker's event loop, which begins with start().
        ui->moveToThread(&thread);
        vm->moveToThread(&thread);
        scheduler->moveToThread(&thread);
        m_context.moveToThread(&thread);
        thread.start();
    }

    ~WorkerScript()
    {
        // Executors and their timers go on their own thread while it still runs.
        if (thread.isRunning()) {
            // This is skipped once the worker has ended, since a queued call would then have no
            // event loop to run it. The unique_ptr members release the objects in that case, after
            // wait().
            onWorker([this] {
                // The reverse of construction: the scheduler was given the VM and the VM was given
                // ui, so each user goes before what it points to.
                scheduler.reset();
                vm.reset();
                ui.reset();
            });
        }
        // quit() only asks the event loop to end. wait() blocks until the thread has really
        // finished, which Qt requires before the QThread member is destroyed.
        thread.quit();
        thread.wait();
    }

    WorkerScript(const WorkerScript&) = delete;
    WorkerScript& operator=(const WorkerScript&) = delete;

    // Runs function on the worker and serves the GUI thread until it has returned.
    bool onWorker(std::function<void()> function)
    {
        // Shared between this call and the queued lambda, so the flag still exists if the wait
        // times out and the function finishes later.
        auto done = std::make_shared<std::atomic_bool>(false);
        // The thread of m_context decides where the lambda runs. Queued calls posted from the test
        // thread are handled one after another in the order of posting, so a later onWorker() also
        // acts as a barrier behind earlier ones.
        QMetaObject::invokeMethod(
            &m_context,
            [function = std::move(function), done] {
                function();
                done->store(true);
            },
            Qt::QueuedConnection);
        // qWaitFor() keeps processing events on this thread, which is what lets a dialog requested
        // by the worker open and be answered here. A plain blocking wait would leave script and
        // test waiting for each other. The result is false if kWaitMs passes first.
        return QTest::qWaitFor([&done] { return done->load(); }, kWaitMs);
    }

    // Runs function block id in the root context.
    bool run(int id)
    {
        // execute() runs the block to its end, dialogs included, so once run() has returned true
        // the globals hold their final values.
        return onWorker([this, id] {
            vm->execute(&program.functions.at(static_cast<std::uint16_t>(id)),
                        vm->rootContext.get());
        });
    }

    // Reads the value on the worker and returns it as type and value, for example int 10, bool
    // true or string "old". Capturing the local by reference works because onWorker() waits for
    // the lambda.
    QString global(int index)
    {
        QString text;
        onWorker([&] {
            text = describeEntry(vm->rootContext->globals->at(static_cast<std::size_t>(index)));
        });
        return text;
    }

    int inputState()
    {
        // -1 is none of the states the tests expect (0, 1 and 2), so a read that did not happen
        // cannot pass for a real one.
        int state = -1;
        onWorker([&] { state = vm->inputState; });
        return state;
    }

    // Declared first and therefore destroyed last, after the objects that were moved to it.
    QThread thread;
    // The VM keeps working on this object through a pointer, so it has to stay above vm and must
    // not be replaced while a script runs.
    IpoProgram program;
    std::unique_ptr<UIProvider> ui;
    std::unique_ptr<VM> vm;
    std::unique_ptr<MainScheduler> scheduler;

private:
    // Moved to the worker, so that queued calls on it run there.
    QObject m_context;
};

// Presses a standard button of the dialog's button box. A failing QVERIFY leaves just this helper,
// so the calling callback carries on with its next statement.
void clickButton(QWidget* modal, QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox* const box = modal->findChild<QDialogButtonBox*>();
    QVERIFY(box);
    box->button(which)->click();
}

void clickOk(QWidget* modal)
{
    clickButton(modal, QDialogButtonBox::Ok);
}

// The script pushes the out reference, then the texts Title and Text, then the rest.
QString inputCall(const QString& builtin, const QString& rest, const QString& out = "global 0")
{
    // With builtin "inputtext" and an empty rest this yields frame, pushref global 0, load const
    // "Title", load const "Text", call sys inputtext, separated by bars. A non-empty rest has to
    // bring its own closing bar, because the call follows it directly. The three-argument arg()
    // substitutes in one pass, so a percent sign inside an argument is left alone.
    return QStringLiteral("frame|pushref %1|load const \"Title\"|load const \"Text\"|%2"
                          "call sys %3|")
        .arg(out, rest, builtin);
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data fills the
// rows for its namesake, which then runs once per row. The tests build their own script objects,
// so no VM state passes from one row to the next.
class TestScriptDialogs : public QObject
{
    Q_OBJECT
private slots:
    void intEntryStartsInsideTheOrderedRange_data();
    void intEntryStartsInsideTheOrderedRange();
    void numberEntryStartsAtItsRangeStart_data();
    void numberEntryStartsAtItsRangeStart();
    void textAndHexEntries_data();
    void textAndHexEntries();
    void digitalChoice_data();
    void digitalChoice();
    void twoFieldDialogs_data();
    void twoFieldDialogs();
    void closingWithoutOkWritesNothing_data();
    void closingWithoutOkWritesNothing();
    void stopRequestClosesAnOpenDialog_data();
    void stopRequestClosesAnOpenDialog();
    void stopRequestedBeforeOpensNoDialog();
    void lineSelection_data();
    void lineSelection();
    void toggleListStoresTheApiTextAndKeepsTheSelection();
    void lineChoiceWithoutAScreen();
    void screenEndedDuringTheChoiceDropsIt();
    void saveAsImport_data();
    void saveAsImport();
    void dialogParentRule();
    void guiThreadCall();
};

// min and max are what the script passes, low and high the range the dialog should offer. The
// start value is 0 moved into that range: 10 and 5 become 5..10 and start at 5, while -9..-2
// starts at -2.
void TestScriptDialogs::intEntryStartsInsideTheOrderedRange_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("start");
    QTest::newRow("Min above Max") << 10 << 5 << 5 << 10 << 5;
    QTest::newRow("0 inside") << -5 << 5 << -5 << 5 << 0;
    QTest::newRow("all negative") << -9 << -2 << -9 << -2 << -2;
}

void TestScriptDialogs::intEntryStartsInsideTheOrderedRange()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, start);
    WorkerScript script(
        QStringLiteral(".global int|.function 0|")
        + inputCall(QStringLiteral("inputint"),
                    QStringLiteral("pushimm int %1|pushimm int %2|").arg(min).arg(max)));
    // Filled in the order minimum, maximum, start value. It stays empty if no dialog appears, so
    // the comparison below then fails.
    QList<int> seen;
    QString title;
    QString label;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* const dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog);
        seen = { dialog->intMinimum(), dialog->intMaximum(), dialog->intValue() };
        title = dialog->windowTitle();
        label = dialog->labelText();
        // In the first two rows high differs from the start value, so finding it in the global
        // shows that the entry was stored and not the preset.
        dialog->setIntValue(high);
        clickOk(dialog);
    });

    QVERIFY(script.run(0));
    QCOMPARE(seen, QList<int>({ low, high, start }));
    QCOMPARE(title, QStringLiteral("Title"));
    QCOMPARE(label, QStringLiteral("Text"));
    QCOMPARE(script.global(0), QStringLiteral("int %1").arg(high));
    QCOMPARE(script.inputState(), 0);
}

// inputnum starts at 0 moved into the range, so 3..8 starts at 3 and -4..8 at 0. simnum starts at
// the minimum even when 0 lies inside, hence -4 for the same range, and it puts "SIM: " before the
// title.
void TestScriptDialogs::numberEntryStartsAtItsRangeStart_data()
{
    QTest::addColumn<QString>("builtin");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("title");
    QTest::newRow("inputnum: 0 moved into 3..8") << "inputnum" << 3 << 8 << 3.0 << "Title";
    QTest::newRow("inputnum: 0 inside") << "inputnum" << -4 << 8 << 0.0 << "Title";
    QTest::newRow("simnum: minval") << "simnum" << -4 << 8 << -4.0 << "SIM: Title";
}

void TestScriptDialogs::numberEntryStartsAtItsRangeStart()
{
    QFETCH(QString, builtin);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(double, start);
    QFETCH(QString, title);
    WorkerScript script(
        QStringLiteral(".global real|.function 0|")
        + inputCall(builtin, QStringLiteral("pushimm int %1|pushimm int %2|").arg(min).arg(max)));
    // Neither -100 nor the -1 below is an expected value, so a callback that did not run shows up
    // as a mismatch.
    double shown = -100;
    int decimals = -1;
    QString shownTitle;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* const dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog);
        shown = dialog->doubleValue();
        decimals = dialog->doubleDecimals();
        shownTitle = dialog->windowTitle();
        // 5.25 lies inside the ranges of all rows and fits two decimals, so the dialog takes it
        // without clamping or rounding. The global then reads back with four decimals as 5.2500.
        dialog->setDoubleValue(5.25);
        clickOk(dialog);
    });

    QVERIFY(script.run(0));
    QCOMPARE(shown, start);
    QCOMPARE(decimals, 2);
    QCOMPARE(shownTitle, title);
    QCOMPARE(script.global(0), QStringLiteral("real 5.2500"));
    QCOMPARE(script.inputState(), 0);
}

void TestScriptDialogs::textAndHexEntries_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("state");

    // inputhex takes two further texts, the bounds. The rows expect them appended to the label as
    // "Text (00 - FF)" and the lower one as the preset, whereas inputtext shows the plain label
    // and an empty field.
    const QString text = inputCall(QStringLiteral("inputtext"), QString());
    const QString hex = inputCall(QStringLiteral("inputhex"),
                                  QStringLiteral("load const \"00\"|load const \"FF\"|"));
    QTest::newRow("text") << text << "Text"
                          << ""
                          << "Grüße"
                          << "string \"Grüße\"" << 0;
    // An empty entry confirmed with OK is a real value for inputtext: it overwrites "old" and
    // gives state 0. The same entry in inputhex, in the last row, leaves "old" in place and gives
    // state 1.
    QTest::newRow("empty text is a value") << text << "Text"
                                           << ""
                                           << ""
                                           << "string \"\"" << 0;
    QTest::newRow("hex") << hex << "Text (00 - FF)"
                         << "00"
                         << "1A"
                         << "string \"1A\"" << 0;
    QTest::newRow("empty hex counts as cancelled") << hex << "Text (00 - FF)"
                                                   << "00"
                                                   << ""
                                                   << "string \"old\"" << 1;
}

void TestScriptDialogs::textAndHexEntries()
{
    QFETCH(QString, call);
    QFETCH(QString, label);
    QFETCH(QString, preset);
    QFETCH(QString, entry);
    QFETCH(QString, stored);
    QFETCH(int, state);
    // The script stores "old" in global 0 before the call. Without it, a global that was left
    // alone could not be told from one overwritten with an empty string.
    WorkerScript script(QStringLiteral(".global string|.function 0|"
                                       "load const \"old\"|pushr global 0|move 1|")
                        + call);
    QStringList seen;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* const dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog);
        seen = { dialog->labelText(), dialog->textValue() };
        QCOMPARE(dialog->textEchoMode(), QLineEdit::Normal);
        dialog->setTextValue(entry);
        clickOk(dialog);
    });

    QVERIFY(script.run(0));
    QCOMPARE(seen, QStringList({ label, preset }));
    QCOMPARE(script.global(0), stored);
    QCOMPARE(script.inputState(), state);
}

void TestScriptDialogs::digitalChoice_data()
{
    QTest::addColumn<QString>("builtin");
    QTest::addColumn<QString>("offText");
    QTest::addColumn<QString>("onText");
    QTest::addColumn<QString>("choose"); // empty: keep the preselected one
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("value");
    QTest::newRow("off as preselected") << "inputdigital"
                                        << "Aus"
                                        << "Ein"
                                        << ""
                                        << "Title" << false;
    QTest::newRow("on") << "inputdigital"
                        << "Aus"
                        << "Ein"
                        << "Ein"
                        << "Title" << true;
    // The first entry stays chosen here, yet the result has to be true, because its text also
    // equals the text for on.
    QTest::newRow("equal texts give true") << "inputdigital"
                                           << "Ja"
                                           << "Ja"
                                           << ""
                                           << "Title" << true;
    QTest::newRow("simdigital") << "simdigital"
                                << "FALSE"
                                << "TRUE"
                                << "TRUE"
                                << "SIM: Title" << true;
}

void TestScriptDialogs::digitalChoice()
{
    QFETCH(QString, builtin);
    QFETCH(QString, offText);
    QFETCH(QString, onText);
    QFETCH(QString, choose);
    QFETCH(QString, title);
    QFETCH(bool, value);
    WorkerScript script(
        QStringLiteral(".global bool|.function 0|")
        + inputCall(builtin,
                    QStringLiteral("load const \"%1\"|load const \"%2\"|").arg(offText, onText)));
    // When false is expected the global is first set to true, so that "bool false" at the end can
    // only come from a write by the built-in. The change is made on the worker, where the VM
    // lives.
    if (!value) {
        script.onWorker([&] {
            script.vm->rootContext->globals->at(0) = { ValueType::Bool, true };
        });
    }
    QStringList seen;
    // Starts with the value the test rejects, so the later check also fails if the callback did
    // not run.
    bool editable = true;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* const dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog);
        seen = dialog->comboBoxItems();
        // The current text is read before anything is chosen, so it records the preselection. The
        // expected list is off text, on text, off text again as the preselected one, then the
        // title.
        seen << dialog->textValue() << dialog->windowTitle();
        editable = dialog->isComboBoxEditable();
        // For a combo box, setTextValue() selects the entry with that text. An empty choose skips
        // this and confirms the preselected entry.
        if (!choose.isEmpty())
            dialog->setTextValue(choose);
        clickOk(dialog);
    });

    QVERIFY(script.run(0));
    QCOMPARE(seen, QStringList({ offText, onText, offText, title }));
    QVERIFY(!editable);
    QCOMPARE(script.global(0), value ? QStringLiteral("bool true") : QStringLiteral("bool false"));
    QCOMPARE(script.inputState(), 0);
}

void TestScriptDialogs::twoFieldDialogs_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("field1");
    QTest::addColumn<QString>("field2");
    QTest::addColumn<QString>("stored1");
    QTest::addColumn<QString>("stored2");

    const QString labels = QStringLiteral("load const \"First\"|load const \"Second\"|");
    // Lower and upper bound of the first field, then those of the second. intRanges below follows
    // the same order with 0..9 twice.
    const QString hexRanges
        = QStringLiteral("load const \"00\"|load const \"FF\"|load const \"10\"|load const "
                         "\"20\"|");
    const QString intRanges
        = QStringLiteral("pushimm int 0|pushimm int 9|pushimm int 0|pushimm int 9|");
    // Works like inputCall() but pushes two out references, global 0 for the first field and
    // global 1 for the second. rest goes in before the call and has to end with a bar.
    const auto call = [](const QString& builtin, const QString& rest) {
        return QStringLiteral("frame|pushref global 0|pushref global 1|load const \"Title\"|"
                              "load const \"Text\"|%1call sys %2|")
            .arg(rest, builtin);
    };
    QTest::newRow("input2text") << call("input2text", labels) << "ab"
                                << ""
                                << "string \"ab\""
                                << "string \"\"";
    // "zz" is no hex number and lies outside 10..20, yet it is stored as typed.
    QTest::newRow("input2hex: ranges not enforced") << call("input2hex", labels + hexRanges) << "7F"
                                                    << "zz"
                                                    << "string \"7F\""
                                                    << "string \"zz\"";
    // The second field has to be a number as a whole: "12a" gives 0, not 12. The first field is
    // stored as text all the same, and the dialog still counts as confirmed.
    QTest::newRow("input2hexnum: no number gives 0")
        << call("input2hexnum",
                labels
                    + "load const \"00\"|load const \"FF\"|pushimm int 0|"
                      "pushimm int 9|")
        << "7F"
        << "12a"
        << "string \"7F\""
        << "int 0";
    // The range passed is 0..9, but -42 is stored unchanged. An empty hex field is stored as an
    // empty string here and does not cancel the dialog as it does in inputhex.
    QTest::newRow("input2hexnum: decimal") << call("input2hexnum",
                                                   labels
                                                       + "load const \"00\"|load const \"FF\"|"
                                                         "pushimm int 0|pushimm int 9|")
                                           << ""
                                           << "-42"
                                           << "string \"\""
                                           << "int -42";
    // Both entries fail to convert and give 0 without stopping the other. "0x10" shows that hex
    // notation is not read as 16.
    QTest::newRow("input2int: each field alone") << call("input2int", labels + intRanges) << "x"
                                                 << "0x10"
                                                 << "int 0"
                                                 << "int 0";
    // A leading plus sign is accepted, and 12 is stored although the range passed ends at 9.
    QTest::newRow("input2int: decimals") << call("input2int", labels + intRanges) << "12"
                                         << "+4"
                                         << "int 12"
                                         << "int 4";
}

void TestScriptDialogs::twoFieldDialogs()
{
    QFETCH(QString, call);
    QFETCH(QString, field1);
    QFETCH(QString, field2);
    QFETCH(QString, stored1);
    QFETCH(QString, stored2);
    // The types of the globals are derived from the expected results. "int 12" first means two int
    // globals; string "7F" with "int 0" means string and int; two string results mean two string
    // globals. A new row therefore picks its declaration through the wording of stored1 and
    // stored2.
    const bool ints = stored1.startsWith(QLatin1String("int"));
    const bool mixed = stored2.startsWith(QLatin1String("int")) && !ints;
    WorkerScript script(QStringLiteral(".global %1 %2|.function 0|")
                            .arg(ints ? "int" : "string", ints || mixed ? "int" : "string")
                        + call);
    QStringList seen;
    ModalAnswerer answerer([&](QWidget* modal) {
        QList<QLineEdit*> edits = modal->findChildren<QLineEdit*>();
        QCOMPARE(edits.size(), 2);
        for (QLineEdit* edit : edits)
            seen << edit->text();
        seen << modal->windowTitle() << modal->findChild<QLabel*>("lblPrompt")->text();
        // The fields are filled through their object names, so the order in which findChildren()
        // lists them has no effect on which value goes where.
        modal->findChild<QLineEdit*>("edtField1")->setText(field1);
        modal->findChild<QLineEdit*>("edtField2")->setText(field2);
        clickOk(modal);
    });

    QVERIFY(script.run(0));
    // Both fields start empty, under the title and the text.
    QCOMPARE(seen, QStringList({ "", "", "Title", "Text" }));
    QCOMPARE(script.global(0), stored1);
    QCOMPARE(script.global(1), stored2);
    QCOMPARE(script.inputState(), 0);
}

void TestScriptDialogs::closingWithoutOkWritesNothing_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("how");
    const QString text = inputCall(QStringLiteral("inputtext"), QString());
    const QString twoTexts
        = QStringLiteral("frame|pushref global 0|pushref global 1|load const \"T\"|"
                         "load const \"X\"|load const \"A\"|load const \"B\"|call sys input2text|");
    // Three ways of closing for each of two dialogs, so six rows in all. The text in how is also
    // what the test compares to pick the action, so a new way needs its own branch there.
    for (const char* how : { "Cancel", "Escape", "close button" }) {
        QTest::newRow(qPrintable(QStringLiteral("inputtext, %1").arg(how))) << text << how;
        QTest::newRow(qPrintable(QStringLiteral("input2text, %1").arg(how))) << twoTexts << how;
    }
}

void TestScriptDialogs::closingWithoutOkWritesNothing()
{
    QFETCH(QString, call);
    QFETCH(QString, how);
    // Both globals start as "old". The inputtext rows refer to global 0 alone, and global 1 then
    // simply has to stay as it was.
    WorkerScript script(QStringLiteral(".global string string|.function 0|"
                                       "load const \"old\"|pushr global 0|move 1|"
                                       "load const \"old\"|pushr global 1|move 1|")
                        + call);
    // No input built-in has run yet.
    QCOMPARE(script.inputState(), 2);
    // Counting the dialogs makes sure that exactly one opened. Otherwise the unchanged globals
    // could also mean that nothing was shown.
    int asked = 0;
    ModalAnswerer answerer([&](QWidget* modal) {
        ++asked;
        // Text is typed before closing, so a built-in that stored its fields despite the cancel
        // would leave "typed" in a global.
        for (QLineEdit* edit : modal->findChildren<QLineEdit*>())
            edit->setText(QStringLiteral("typed"));
        if (how == QLatin1String("Cancel"))
            clickButton(modal, QDialogButtonBox::Cancel);
        else if (how == QLatin1String("Escape"))
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            modal->close();
    });

    QVERIFY(script.run(0));
    QCOMPARE(asked, 1);
    QCOMPARE(script.global(0), QStringLiteral("string \"old\""));
    QCOMPARE(script.global(1), QStringLiteral("string \"old\""));
    QCOMPARE(script.inputState(), 1);
}

void TestScriptDialogs::stopRequestClosesAnOpenDialog_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("state"); // the save-as import is no input built-in
    QTest::newRow("input box") << inputCall(QStringLiteral("inputtext"), QString()) << 1;
    // Both references point to global 0, so a write from either field would replace the "old" that
    // the test looks for afterwards.
    QTest::newRow("two fields") << QStringLiteral(
        "frame|pushref global 0|pushref global 0|load const \"T\"|"
        "load const \"X\"|load const \"A\"|load const \"B\"|"
        "call sys input2text|") << 1;
    // State 2 is the value from before any input built-in has run, so the row expects the import
    // to leave inputState alone.
    QTest::newRow("save as") << QStringLiteral(
        "frame|pushimm int 0|pushref global 0|pushref global 1|"
        "calle \"inpa_lib32::saveasdialogbox:c.is%i\"|")
                             << 2;
}

void TestScriptDialogs::stopRequestClosesAnOpenDialog()
{
    QFETCH(QString, call);
    QFETCH(int, state);
    // The instructions after the call set global 2 to 1. The test expects it to stay 0, which
    // shows that the stop ended the function block and did not merely close the dialog.
    WorkerScript script(QStringLiteral(".global string int int|.function 0|"
                                       "load const \"old\"|pushr global 0|move 1|")
                        + call + QStringLiteral("pushimm int 1|pushr global 2|move 1|"));
    // Created before the worker gets its job, so that the signal cannot be emitted unnoticed.
    QSignalSpy finished(&script.thread, &QThread::finished);
    // The stop comes while the dialog's own event loop runs, as a host's stop button would.
    bool sawDialog = false;
    // A timer on the GUI thread also fires inside the nested event loop of an open dialog, which
    // is how the stop can arrive while the dialog is showing. It checks every 10 ms until a modal
    // window is there.
    QTimer stopper;
    stopper.setInterval(10);
    QObject::connect(&stopper, &QTimer::timeout, &stopper, [&] {
        if (QApplication::activeModalWidget()) {
            sawDialog = true;
            // Set directly and not through onWorker(): the worker is still inside execute(), so a
            // queued call would have to wait for the very script it should stop.
            script.vm->cancelRequested = true;
        }
    });
    stopper.start();
    // Posted directly because run() would leave the thread running. Here the worker ends its own
    // event loop after execute(), and the finished signal tells the test that the script is over.
    QMetaObject::invokeMethod(
        script.vm.get(),
        [&script] {
            script.vm->execute(&script.program.functions.at(0), script.vm->rootContext.get());
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);

    // The GUI thread keeps running its events while it waits for the worker's end.
    QVERIFY(finished.wait(kWaitMs));
    QVERIFY(sawDialog);
    QVERIFY(!QApplication::activeModalWidget());
    // The worker has ended, so its VM can be read from this thread. global() and inputState()
    // would only time out now, since they queue their work on that event loop.
    VM& vm = *script.vm;
    QCOMPARE(describeEntry(vm.rootContext->globals->at(0)), QStringLiteral("string \"old\""));
    QCOMPARE(describeEntry(vm.rootContext->globals->at(2)), QStringLiteral("int 0"));
    QCOMPARE(vm.inputState, state);
}

void TestScriptDialogs::stopRequestedBeforeOpensNoDialog()
{
    WorkerScript script(QStringLiteral(".global string|.function 0|"));
    // The callback confirms a dialog that should not appear, so a mistake shows as a wrong count
    // and does not leave the worker waiting.
    int opened = 0;
    ModalAnswerer answerer([&](QWidget* modal) {
        ++opened;
        clickOk(modal);
    });
    QString written;
    QVERIFY(script.onWorker([&] {
        VM& vm = *script.vm;
        ExecutionContext& c = *vm.rootContext;
        vm.cancelRequested = true;
        // The arguments go on the stack in the order inputCall() uses: out reference, title, text.
        // The built-in is then called by number without execute(), with the stop flag already set.
        c.push(c.makeReference(Scope::Global, 0));
        c.push(StackEntry(ValueType::String, std::string("Title")));
        c.push(StackEntry(ValueType::String, std::string("Text")));
        vm.handleInternalFunction(0x3F, &c);
        written = describeEntry(c.globals->at(0));
    }));

    QCOMPARE(opened, 0);
    // Nothing has assigned this global, so the empty string is its starting value. State 1 means
    // that the refused dialog counts as cancelled.
    QCOMPARE(written, QStringLiteral("string \"\""));
    QCOMPARE(script.inputState(), 1);
}

// before is the selection of the screen, shownSelected the rows marked when the dialog opens, and
// after the selection once it has closed. The last character of a toggle or double click answer is
// the row it acts on, so such an answer can address rows 0 to 9 only.
void TestScriptDialogs::lineSelection_data()
{
    QTest::addColumn<bool>("multi");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QList<int>>("shownSelected");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<int>("state");
    using L = QList<int>;
    QTest::newRow("multi: preselected, one more toggled")
        << true << L{ 1 } << "toggle 2"
        << "Select one or more lines:" << L{ 1 } << L{ 1, 2 } << 0;
    QTest::newRow("single: row 0 when nothing is selected")
        << false << L{} << "ok"
        << "Select a line:" << L{ 0 } << L{ 0 } << 0;
    QTest::newRow("single: double click accepts") << false << L{ 1 } << "double click 2"
                                                  << "Select a line:" << L{ 1 } << L{ 2 } << 0;
    QTest::newRow("cancel keeps the selection")
        << true << L{ 0, 2 } << "cancel"
        << "Select one or more lines:" << L{ 0, 2 } << L{ 0, 2 } << 1;
    QTest::newRow("nothing chosen counts as cancelled")
        << true << L{ 1 } << "toggle 1"
        << "Select one or more lines:" << L{ 1 } << L{ 1 } << 1;
}

// SCREEN 1 has three LINEs titled "Speed", "Load", "Temp" with API texts "a;b", "c", "d".
static const char kThreeLines[]
    = ".line 10 \"\" arg1=\"Speed\" arg2=\"a;b\"|.line 11 \"\" arg1=\"Load\" arg2=\"c\"|"
      ".line 12 \"\" arg1=\"Temp\" arg2=\"d\"|";

void TestScriptDialogs::lineSelection()
{
    QFETCH(bool, multi);
    QFETCH(QList<int>, before);
    QFETCH(QString, answer);
    QFETCH(QString, label);
    QFETCH(QList<int>, shownSelected);
    QFETCH(QList<int>, after);
    QFETCH(int, state);
    WorkerScript script(QStringLiteral(".function 0|frame|pushimm bool %1|call sys select|"
                                       ".screen 1 \"s\"|")
                            .arg(multi ? 1 : 0)
                        + QLatin1String(kThreeLines));
    // Touched on the worker only.
    int cycles = 0;
    QVERIFY(script.onWorker([&] {
        script.scheduler->switchToScreen(1, false);
        ScreenExecutor* const executor = script.scheduler->screenExecutor();
        // Connected right after the switch, before control returns to the event loop, so the
        // posted first cycle is counted too. With the executor as context object, the lambda runs
        // on the worker.
        QObject::connect(executor, &ScreenExecutor::cycleComplete, executor, [&] { ++cycles; });
        executor->setSelectedLines({ before.begin(), before.end() });
    }));
    // The first cycle and the refresh of the selection were posted before this.
    int cyclesBefore = 0;
    // Serves as a barrier: when this queued call runs, the events posted earlier have been
    // handled. The count of 2 is the baseline for the comparison after the dialog.
    QVERIFY(script.onWorker([&] { cyclesBefore = cycles; }));
    QCOMPARE(cyclesBefore, 2);

    QStringList seen;
    QList<int> selectedRows;
    QSize size;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* const list = modal->findChild<QListWidget*>();
        QVERIFY(list);
        seen << modal->windowTitle() << modal->findChild<QLabel*>("lblPrompt")->text();
        for (int row = 0; row < list->count(); ++row) {
            seen << list->item(row)->text();
            if (list->item(row)->isSelected())
                selectedRows << row;
        }
        size = modal->size();
        QCOMPARE(list->selectionMode(),
                 multi ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
        if (answer.startsWith(QLatin1String("toggle"))) {
            // "toggle 2" ends in the digit 2 and so flips row 2: a marked row is cleared, an
            // unmarked one is marked.
            QListWidgetItem* const item = list->item(answer.back().digitValue());
            item->setSelected(!item->isSelected());
            clickOk(modal);
        } else if (answer.startsWith(QLatin1String("double click"))) {
            QListWidgetItem* const item = list->item(answer.back().digitValue());
            // visualItemRect() gives viewport coordinates, and the viewport is the widget that
            // receives the mouse, so the clicks below go there. No OK follows in this branch,
            // because the double click itself has to accept the dialog.
            const QRect rect = list->visualItemRect(item);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        } else if (answer == QLatin1String("ok")) {
            clickOk(modal);
        } else {
            clickButton(modal, QDialogButtonBox::Cancel);
        }
    });

    QVERIFY(script.run(0));
    QCOMPARE(seen, QStringList({ "Select lines", label, "Speed", "Load", "Temp" }));
    QCOMPARE(selectedRows, shownSelected);
    QCOMPARE(size, QSize(420, 360));

    QList<int> selection;
    bool selectionActive = false;
    int cyclesAfter = 0;
    // Queued after run(), so a redraw posted while the script ran has already been counted when
    // cycles is read.
    QVERIFY(script.onWorker([&] {
        // The executor keeps its line numbers as 64-bit values. They are narrowed to int only to
        // compare them with the test row.
        for (const std::uint64_t line : script.scheduler->screenExecutor()->selection)
            selection << static_cast<int>(line);
        selectionActive = script.ui->selectionActive;
        cyclesAfter = cycles;
    }));
    QCOMPARE(selection, after);
    QCOMPARE(selectionActive, !after.isEmpty());
    // A confirmed choice redraws the screen once; a cancelled one leaves it as it was.
    QCOMPARE(cyclesAfter - cyclesBefore, state == 0 ? 1 : 0);
    QCOMPARE(script.inputState(), state);
}

void TestScriptDialogs::toggleListStoresTheApiTextAndKeepsTheSelection()
{
    WorkerScript script(QStringLiteral(".global string|.function 0|"
                                       "frame|pushimm bool 1|pushimm bool 1|pushref global 0|"
                                       "call sys togglelist|.screen 1 \"s\"|")
                        + QLatin1String(kThreeLines));
    QVERIFY(script.onWorker([&] {
        script.scheduler->switchToScreen(1, false);
        script.scheduler->screenExecutor()->setSelectedLines({ 1 });
    }));
    QStringList seen;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* const list = modal->findChild<QListWidget*>();
        seen << modal->windowTitle() << QString::number(list->selectedItems().size());
        list->item(0)->setSelected(true);
        list->item(2)->setSelected(true);
        clickOk(modal);
    });

    QVERIFY(script.run(0));
    QCOMPARE(seen, QStringList({ "Select", "0" }));
    // Rows 0 and 2 are chosen, with the API texts "a;b" and "d". Joined they give a;b;d, and the
    // leading 3 counts these parts, not the two chosen lines.
    QCOMPARE(script.global(0), QStringLiteral("string \"3;a;b;d\""));
    QCOMPARE(script.inputState(), 0);
    QList<int> selection;
    QVERIFY(script.onWorker([&] {
        for (const std::uint64_t line : script.scheduler->screenExecutor()->selection)
            selection << static_cast<int>(line);
    }));
    QCOMPARE(selection, QList<int>({ 1 }));
}

void TestScriptDialogs::lineChoiceWithoutAScreen()
{
    // Block 0 runs select and block 1 runs togglelist, both without a current screen. Block 0 also
    // puts "old" into global 0, so the empty string found after block 1 is a real write.
    WorkerScript script(QStringLiteral(".global string|.function 0|"
                                       "load const \"old\"|pushr global 0|move 1|"
                                       "frame|pushimm bool 1|call sys select|.function 1|"
                                       "frame|pushimm bool 1|pushimm bool 0|pushref global 0|"
                                       "call sys togglelist|"));
    int opened = 0;
    ModalAnswerer answerer([&](QWidget* modal) {
        ++opened;
        clickOk(modal);
    });

    // Block 0 has to run first. It shows that select leaves the initial state 2 untouched, which
    // could no longer be seen after togglelist has set the state to 1.
    QVERIFY(script.run(0));
    QCOMPARE(script.inputState(), 2);
    QVERIFY(script.run(1));
    QCOMPARE(script.global(0), QStringLiteral("string \"\""));
    QCOMPARE(script.inputState(), 1);
    QCOMPARE(opened, 0);
}

void TestScriptDialogs::screenEndedDuringTheChoiceDropsIt()
{
    // With the VM on the GUI thread the dialog's event loop runs the script's other events: an
    // F-key may switch the screen before the choice comes back.
    InpaSchedulerHost host(inpaProgram(QStringLiteral(".function 3|frame|pushimm bool 1|"
                                                      "call sys select|.screen 1 \"one\"|")
                                       + QLatin1String(kThreeLines)
                                       + QStringLiteral(".screen 2 \"two\"|.line 20|")));
    host.scheduler->switchToScreen(1, false);
    ModalAnswerer answerer([&](QWidget* modal) {
        // The switch happens while the dialog is still open and its answer is pending. The choice
        // is then confirmed as usual, so only the change of screen can be the reason for dropping
        // it.
        host.scheduler->switchToScreen(2, false);
        // Row 0 would also be a possible line of screen 2, which has one. The empty selection
        // checked below therefore means that the choice was not carried over to the new screen.
        modal->findChild<QListWidget*>()->item(0)->setSelected(true);
        clickOk(modal);
    });

    // Called directly on this thread, so it returns only after the dialog has been answered, and
    // the results can be read without any waiting.
    host.vm->execute(&host.program.functions.at(3), host.vm->rootContext.get());

    QCOMPARE(host.vm->inputState, 1);
    QCOMPARE(host.ui.screenId, 2);
    QVERIFY(host.executor()->selection.empty());
    QVERIFY(host.errors.isEmpty());
}

void TestScriptDialogs::saveAsImport_data()
{
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<bool>("accept");
    QTest::newRow("relative name, accepted") << false << true;
    QTest::newRow("relative name, cancelled") << false << false;
    QTest::newRow("absolute name") << true << true;
}

void TestScriptDialogs::saveAsImport()
{
    QFETCH(bool, absolute);
    QFETCH(bool, accept);
    // current becomes the VM's working directory and other holds the absolute name. A relative
    // name should open the dialog in current, while an absolute one should keep its own folder.
    QTemporaryDir current;
    QTemporaryDir other;
    QVERIFY(current.isValid() && other.isValid());
    const QString folder = absolute ? other.path() : current.path();
    // The name has 13 characters but 14 bytes in UTF-8, since the umlaut takes two. The length
    // check below therefore tells bytes from characters.
    const QString name = QStringLiteral("Bericht_ä.txt");
    const QString given = absolute ? other.filePath(name) : name;

    // Global 1 starts at -1, so a 0 after cancelling is a real write; it is declared int and reads
    // back as long. The import is named in mixed case with .DLL here and in lower case without it
    // in the stop test, and both spellings open the dialog. The %i survives arg(), which replaces
    // numbered markers only.
    WorkerScript script(QStringLiteral(".global string int|.function 0|"
                                       "load const \"%1\"|pushr global 0|move 1|"
                                       "pushimm int -1|pushr global 1|move 1|"
                                       "frame|pushimm int 0|pushref global 0|pushref global 1|"
                                       "calle \"INPA_LIB32.DLL::SaveAsDialogBox:c.is%i\"|")
                            .arg(given));
    QVERIFY(script.onWorker([&] {
        QVERIFY(script.vm->hostImports->setCurrentDirectory(current.path().toStdString()));
    }));
    QStringList seen;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* const dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        seen << dialog->windowTitle() << dialog->directory().absolutePath()
             << dialog->selectedFiles().value(0);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // accept() is virtual, so the call through QDialog still reaches the version in
        // QFileDialog.
        if (accept)
            static_cast<QDialog*>(dialog)->accept(); // accept() is protected in QFileDialog
        else
            dialog->reject();
    });

    QVERIFY(script.run(0));
    QCOMPARE(seen,
             QStringList({ "Save as", QDir(folder).absolutePath(), QDir(folder).filePath(name) }));
    // Qt writes paths with forward slashes, while the script receives the separators of the
    // platform. The expected text has to be converted, or the comparison would fail on Windows.
    const QString chosen = QDir::toNativeSeparators(QDir(folder).filePath(name));
    if (accept) {
        QCOMPARE(script.global(0), QStringLiteral("string \"%1\"").arg(chosen));
        QCOMPARE(script.global(1), QStringLiteral("long %1").arg(chosen.toUtf8().size()));
    } else {
        // Cancelling keeps the name the script passed in and reports length 0.
        QCOMPARE(script.global(0), QStringLiteral("string \"%1\"").arg(given));
        QCOMPARE(script.global(1), QStringLiteral("long 0"));
    }
    // The fixed table and the one import the VM adds itself.
    QCOMPARE(script.vm->calleRegistry.size(), buildCalleRegistry().size() + 1);
    // That is 33 entries in the fixed table plus one. Unlike the relative check above, this one
    // fails when an import is added to or removed from the table, so the number has to be changed
    // along with it.
    QCOMPARE(script.vm->calleRegistry.size(), std::size_t(34));
}

void TestScriptDialogs::dialogParentRule()
{
    // Without any window of this program there is none to be active, on every platform;
    // clearing the active window by hand is not reported back alike by each.
    QTRY_VERIFY(!QApplication::activeWindow());
    QCOMPARE(scriptDialogParent(nullptr), nullptr);

    QWidget top;
    auto* const child = new QWidget(&top);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    // A widget inside a window is replaced by that window, and a top-level widget stands for
    // itself.
    QCOMPARE(scriptDialogParent(child), &top);
    QCOMPARE(scriptDialogParent(&top), &top);

    // With no widget given the rule falls back to the active window, so top must really be active
    // before the next check.
    QVERIFY(testsupport::showActive(top));
    QCOMPARE(scriptDialogParent(nullptr), &top);

    // Over a modal window with a parent, the dialog goes to that parent's window.
    QDialog modal(child);
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    modal.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&modal));
    QCOMPARE(scriptDialogParent(nullptr), &top);
    // An application-modal window left open would go on blocking input to the other windows of the
    // program.
    modal.hide();

    // A real dialog of a script with dialogParent set.
    WorkerScript script(QStringLiteral(".global string|.function 0|")
                        + inputCall(QStringLiteral("inputtext"), QString()));
    // The script gets the inner widget, not its window. The checks below expect the dialog to
    // belong to top and to be window-modal, so that it blocks that window and not the whole
    // application.
    script.vm->dialogParent = child;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    ModalAnswerer answerer([&](QWidget* dialog) {
        parent = dialog->parentWidget();
        modality = dialog->windowModality();
        clickOk(dialog);
    });
    QVERIFY(script.run(0));
    QCOMPARE(parent, &top);
    QCOMPARE(modality, Qt::WindowModal);
}

void TestScriptDialogs::guiThreadCall()
{
    QThread* ranOn = nullptr;
    // On the GUI thread itself the function has to run at once. Queuing it and waiting would block
    // the very thread that should run it.
    runOnGuiThreadBlocking([&] { ranOn = QThread::currentThread(); });
    QCOMPARE(ranOn, QThread::currentThread());

    // From a worker the call waits until the GUI thread has run it.
    QThread worker;
    QObject context;
    context.moveToThread(&worker);
    worker.start();
    ranOn = nullptr;
    // Written on the worker and polled here, hence atomic. The plain variables are read only after
    // this flag is set and the worker has been joined.
    std::atomic_bool returned{ false };
    bool ranBeforeReturn = false;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            runOnGuiThreadBlocking([&] { ranOn = QThread::currentThread(); });
            // Evaluated on the worker directly after the call, so it records whether the function
            // had already run at that moment.
            ranBeforeReturn = ranOn != nullptr;
            returned = true;
        },
        Qt::QueuedConnection);
    // The macro processes events while it polls, which gives the GUI thread the chance to run the
    // function the worker is waiting for.
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), kWaitMs);
    worker.quit();
    worker.wait();
    QCOMPARE(ranOn, QThread::currentThread());
    QVERIFY(ranBeforeReturn);

    // An empty function is reported to the caller as an exception and not silently ignored.
    QVERIFY_THROWS_EXCEPTION(std::bad_function_call, runOnGuiThreadBlocking({}));
}

// Creates the QApplication and runs the slots on the main thread, which makes that the GUI thread
// for all tests. The moc file is included below because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(TestScriptDialogs)
#include "tst_scriptdialogs.moc"
