/*
 * Lets a script ask its user for values, choices, lines and a file name. Each input built-in pops
 * its arguments in reverse order, shows a dialog through runDialog(), sets inputState to 0 when
 * confirmed or 1 when not, and writes to the script's out reference just in the first case. The
 * stack is touched on the calling thread alone; the GUI thread gets plain copies and hands the
 * answer back through captured references. Paired built-ins share the pop and ask helpers and
 * differ in title, start value or stored type.
 */
#include "inpaengine/src/base/gui_thread_call.h"
#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/runtime/calle_args.h"
#include "inpaengine/src/runtime/execution_context.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/vm.h"
#include "inpaengine/src/ui/script_dialogs.h"

#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QThread>

#include <algorithm>
#include <optional>

// The VM's dialogs: the input built-ins, the LINE choice and the save-as import. Arguments come
// off the stack on the VM's thread; the dialogs run on the GUI thread while that thread waits.
namespace Inpa {

namespace {

using builtins::scriptText;

constexpr char kSaveAsImport[] = "inpa_lib32::saveasdialogbox";

using Dialog = std::function<bool(QWidget* parent, const DialogCancelCheck& cancelled)>;

// Runs dialog on the GUI thread unless a stop is already asked for; true when confirmed. A stop
// asked for while it is open closes it as cancelled: the waiting thread could not see the
// request before the dialog returns.
bool runDialog(const VM& vm, const Dialog& dialog)
{
    // Taken here because the check also runs on the GUI thread, where currentThread() would name
    // the wrong thread.
    QThread* const caller = QThread::currentThread();
    const DialogCancelCheck cancelled = [&vm, caller] { return vm.stopRequested(caller); };
    if (cancelled())
        return false;
    bool confirmed = false;
    QWidget* const parent = vm.dialogParent;
    // Capturing locals by reference works only because this call does not return before the dialog
    // is done.
    runOnGuiThreadBlocking([&] { confirmed = dialog(parent, cancelled); });
    return confirmed;
}

// A single-value QInputDialog run for vm.
bool runInput(const VM& vm, const QString& title, const QString& label,
              const std::function<void(QInputDialog&)>& configure,
              const std::function<void(const QInputDialog&)>& read)
{
    return runDialog(vm, [&](QWidget* parent, const DialogCancelCheck& cancelled) {
        return runInputDialog(parent, title, label, configure, read, cancelled);
    });
}

// Arguments of a two-field built-in, held in script order while the dialog is open, so that the
// stack is no longer needed until the results are stored.
struct TwoFieldArguments
{
    StackEntry out1;
    StackEntry out2;
    QString title;
    QString text;
    QString label1;
    QString label2;
};

// The ranges of input2hex, input2hexnum and input2int reach the VM but are neither shown nor
// enforced: ignoredRanges of them come off the stack first.
TwoFieldArguments popTwoFields(ExecutionContext& c, int ignoredRanges)
{
    for (int i = 0; i < ignoredRanges; ++i)
        c.pop();
    TwoFieldArguments a;
    // The last argument pushed comes off first, so these lines run against the order of the
    // struct. Swapping two of them would swap titles and labels without an error.
    a.label2 = scriptText(c.popString());
    a.label1 = scriptText(c.popString());
    a.text = scriptText(c.popString());
    a.title = scriptText(c.popString());
    a.out2 = c.pop();
    a.out1 = c.pop();
    return a;
}

struct TwoFields
{
    QString first;
    QString second;
};

// Gives nullopt on a cancel and also when a stop was asked for before the dialog could open.
std::optional<TwoFields> askTwoFields(const VM& vm, const TwoFieldArguments& a)
{
    TwoFields fields;
    const bool confirmed = runDialog(vm, [&](QWidget* parent, const DialogCancelCheck& cancelled) {
        return runTwoFieldDialog(parent, a.title, a.text, a.label1, a.label2, fields.first,
                                 fields.second, cancelled);
    });
    if (!confirmed)
        return std::nullopt;
    return fields;
}

// Text that is no decimal int counts as 0: "12" gives 12, while an empty field, "1F" and
// "3000000000" (too large for an int) give 0.
std::int32_t decimalOrZero(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// How one field of a two-field dialog reaches its out reference.
using FieldStore = void (*)(ExecutionContext& c, const StackEntry& out, const QString& field);

void storeFieldText(ExecutionContext& c, const StackEntry& out, const QString& field)
{
    builtins::storeString(c, out, field.toStdString());
}

void storeFieldNumber(ExecutionContext& c, const StackEntry& out, const QString& field)
{
    builtins::storeInt(c, out, decimalOrZero(field));
}

// The arguments are popped before the stop check inside runDialog(), so the stack is balanced even
// when no dialog appears. Without a confirmation both out references keep their old values; there
// is no half-stored answer.
void askAndStoreTwoFields(VM& vm, ExecutionContext& c, int ignoredRanges, FieldStore first,
                          FieldStore second)
{
    const TwoFieldArguments a = popTwoFields(c, ignoredRanges);
    const std::optional<TwoFields> fields = askTwoFields(vm, a);
    vm.inputState = fields ? 0 : 1;
    if (!fields)
        return;
    first(c, a.out1, fields->first);
    second(c, a.out2, fields->second);
}

struct ChoiceArguments
{
    StackEntry out;
    QString title;
    QString label;
    QString falseText;
    QString trueText;
};

// Pops from the last argument to the first: true text, false text, label, title, out reference.
ChoiceArguments popChoice(ExecutionContext& c)
{
    ChoiceArguments a;
    a.trueText = scriptText(c.popString());
    a.falseText = scriptText(c.popString());
    a.label = scriptText(c.popString());
    a.title = scriptText(c.popString());
    a.out = c.pop();
    return a;
}

// inputdigital and simdigital: the false text first and preselected.
std::optional<bool> askChoice(const VM& vm, const ChoiceArguments& a, const QString& title)
{
    // The answer is found by comparing texts, not positions: if both texts are equal, a confirmed
    // dialog yields true.
    bool value = false;
    const bool confirmed = runInput(
        vm, title, a.label,
        [&a](QInputDialog& d) {
            d.setComboBoxItems({ a.falseText, a.trueText });
            d.setComboBoxEditable(false);
            d.setTextValue(a.falseText);
        },
        [&a, &value](const QInputDialog& d) { value = d.textValue() == a.trueText; });
    if (!confirmed)
        return std::nullopt;
    return value;
}

struct NumberArguments
{
    StackEntry out;
    QString title;
    QString label;
    double min = 0;
    double max = 0;
};

// Pops the upper bound first, since it was pushed last; the out reference lies deepest.
NumberArguments popNumber(ExecutionContext& c)
{
    NumberArguments a;
    a.max = c.popReal();
    a.min = c.popReal();
    a.label = scriptText(c.popString());
    a.title = scriptText(c.popString());
    a.out = c.pop();
    return a;
}

// inputnum and simnum: 2 decimals and the range as given. inputnum sets 0 before the range,
// which moves it in; simnum starts at minval.
std::optional<double> askNumber(const VM& vm, const NumberArguments& a, const QString& title,
                                bool startAtMin)
{
    double value = 0;
    const bool confirmed = runInput(
        vm, title, a.label,
        [&a, startAtMin](QInputDialog& d) {
            d.setInputMode(QInputDialog::DoubleInput);
            d.setDoubleDecimals(2);
            d.setDoubleValue(0);
            // With bounds 5 and 10 the 0 set above becomes 5; with -5 and 5 it stays 0, and only
            // startAtMin then moves it to -5.
            d.setDoubleRange(a.min, a.max);
            if (startAtMin)
                d.setDoubleValue(a.min);
        },
        [&value](const QInputDialog& d) { value = d.doubleValue(); });
    if (!confirmed)
        return std::nullopt;
    return value;
}

QString simTitle(const QString& title)
{
    return QStringLiteral("SIM: ") + title;
}

} // namespace

// Stores the text as typed. A confirmed empty entry counts as an answer here and is stored as an
// empty string, unlike in showInputDialogHex().
void VM::showInputDialogText(ExecutionContext* c)
{
    const QString label = scriptText(c->popString());
    const QString title = scriptText(c->popString());
    const StackEntry out = c->pop();
    QString entered;
    const bool confirmed = runInput(
        *this, title, label,
        [](QInputDialog& d) {
            d.setInputMode(QInputDialog::TextInput);
            d.setTextEchoMode(QLineEdit::Normal);
            d.setTextValue(QString());
        },
        [&entered](const QInputDialog& d) { entered = d.textValue(); });
    inputState = confirmed ? 0 : 1;
    if (confirmed)
        builtins::storeString(*c, out, entered.toStdString());
}

// Starts at 0, or at the bound nearest to it when 0 lies outside the range.
void VM::showInputDialogNum(ExecutionContext* c)
{
    const NumberArguments a = popNumber(*c);
    const std::optional<double> value = askNumber(*this, a, a.title, false);
    inputState = value ? 0 : 1;
    if (value)
        builtins::storeReal(*c, a.out, *value);
}

// Same arguments and result as showInputDialogNum(), but it starts at the minimum and marks the
// title with "SIM: ".
void VM::showSimNum(ExecutionContext* c)
{
    const NumberArguments a = popNumber(*c);
    const std::optional<double> value = askNumber(*this, a, simTitle(a.title), true);
    inputState = value ? 0 : 1;
    if (value)
        builtins::storeReal(*c, a.out, *value);
}

void VM::showInputDialogInt(ExecutionContext* c)
{
    const int maximum = c->popInt();
    const int minimum = c->popInt();
    const QString label = scriptText(c->popString());
    const QString title = scriptText(c->popString());
    const StackEntry out = c->pop();
    // The script may pass the bounds in either order, and std::clamp needs low <= high. Bounds 10
    // and -5 become -5 and 10 with a start value of 0; bounds 3 and 9 start at 3.
    const int low = std::min(minimum, maximum);
    const int high = std::max(minimum, maximum);
    int value = 0;
    const bool confirmed = runInput(
        *this, title, label,
        [low, high](QInputDialog& d) {
            d.setInputMode(QInputDialog::IntInput);
            d.setIntRange(low, high);
            d.setIntValue(std::clamp(0, low, high));
        },
        [&value](const QInputDialog& d) { value = d.intValue(); });
    inputState = confirmed ? 0 : 1;
    if (confirmed)
        builtins::storeInt(*c, out, value);
}

// Works on text throughout: the bounds are strings, shown in the label but not checked against the
// entry, and the entry is stored unconverted. Text "Value" with bounds "00" and "FF" gives the
// label "Value (00 - FF)", and the field starts with "00".
void VM::showInputDialogHex(ExecutionContext* c)
{
    const QString maximum = scriptText(c->popString());
    const QString minimum = scriptText(c->popString());
    const QString text = scriptText(c->popString());
    const QString title = scriptText(c->popString());
    const StackEntry out = c->pop();
    QString entered;
    const bool confirmed = runInput(
        *this, title,
        text + QStringLiteral(" (") + minimum + QStringLiteral(" - ") + maximum + QLatin1Char(')'),
        [&minimum](QInputDialog& d) {
            d.setInputMode(QInputDialog::TextInput);
            d.setTextEchoMode(QLineEdit::Normal);
            d.setTextValue(minimum);
        },
        [&entered](const QInputDialog& d) { entered = d.textValue(); });
    // An empty entry is no value: the script learns it as a cancel.
    const bool accepted = confirmed && !entered.isEmpty();
    inputState = accepted ? 0 : 1;
    if (accepted)
        builtins::storeString(*c, out, entered.toStdString());
}

// Stores true when the true text was chosen and false when the preselected false text was kept.
void VM::showInputDialogDigital(ExecutionContext* c)
{
    const ChoiceArguments a = popChoice(*c);
    const std::optional<bool> value = askChoice(*this, a, a.title);
    inputState = value ? 0 : 1;
    if (value)
        builtins::storeBool(*c, a.out, *value);
}

// Differs from showInputDialogDigital() in the title prefix alone.
void VM::showSimDigital(ExecutionContext* c)
{
    const ChoiceArguments a = popChoice(*c);
    const std::optional<bool> value = askChoice(*this, a, simTitle(a.title));
    inputState = value ? 0 : 1;
    if (value)
        builtins::storeBool(*c, a.out, *value);
}

// This variant has no ranges on the stack, so nothing is dropped before the labels.
void VM::showInput2Text(ExecutionContext* c)
{
    askAndStoreTwoFields(*this, *c, 0, storeFieldText, storeFieldText);
}

// Four entries, two bounds for each field, lie above the labels and must be dropped first; a wrong
// count would make popTwoFields() read bounds as labels.
void VM::showInput2Hex(ExecutionContext* c)
{
    askAndStoreTwoFields(*this, *c, 4, storeFieldText, storeFieldText);
}

// The first field is stored as typed, the second as a decimal number, so the two out references
// receive different types.
void VM::showInput2HexNum(ExecutionContext* c)
{
    askAndStoreTwoFields(*this, *c, 4, storeFieldText, storeFieldNumber);
}

void VM::showInput2Int(ExecutionContext* c)
{
    askAndStoreTwoFields(*this, *c, 4, storeFieldNumber, storeFieldNumber);
}

// Returns false on a cancel or a stop. If the stop came before the dialog opened, chosen is left
// untouched.
bool VM::chooseLines(const QString& title, const QStringList& items, bool multi,
                     const std::vector<std::uint64_t>& preselected,
                     std::vector<std::uint64_t>& chosen)
{
    return runDialog(*this, [&](QWidget* parent, const DialogCancelCheck& cancelled) {
        return runLineSelectDialog(parent, title, items, multi, preselected, chosen, cancelled);
    });
}

// Replaces a handler already registered under the same name. The handler keeps this pointer, so it
// must not be called after the VM is gone.
void VM::registerGuiImports()
{
    // Argument 1 works both ways: it brings the suggested name in and takes the chosen path out.
    // On a cancel it is left alone and the import returns 0.
    calleRegistry.insert_or_assign(kSaveAsImport, [this](CalleArgs& args, INpaHostImports& host) {
        // Relative names start in the script's current directory; absolute ones stay as they are.
        const QString start = QDir(QString::fromStdString(host.currentDirectory()))
                                  .filePath(scriptText(args.argString(1)));
        QString chosen;
        // The result can be ignored: a cancel or an early stop leaves chosen empty, which is
        // tested below.
        runDialog(*this, [&](QWidget* parent, const DialogCancelCheck& cancelled) {
            chosen = runSaveAsDialog(parent, start, cancelled);
            return !chosen.isEmpty();
        });
        if (chosen.isEmpty()) {
            args.setReturnInt(0);
            return;
        }
        // The returned length counts UTF-8 bytes, not characters: a path of 8 characters with one
        // ä among them returns 9.
        const std::string path = QDir::toNativeSeparators(chosen).toStdString();
        args.setString(1, path);
        args.setReturnInt(static_cast<std::int32_t>(path.size()));
    });
}

} // namespace Inpa
