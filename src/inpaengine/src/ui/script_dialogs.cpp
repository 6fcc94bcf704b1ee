/*
 * Builds and runs the modal dialogs a script can open: a line choice, two text fields, a
 * configurable input and a save path. Each run function creates its dialog on the stack under the
 * window picked by scriptDialogParent, fills it, and hands it to execCancellable, which blocks
 * until the user closes it or the caller's cancel check ends it. Results are copied out of the
 * widgets before the function returns, because the dialog and its children are destroyed then.
 * Nothing is shared between calls.
 */
#include "inpaengine/src/ui/script_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Inpa {

namespace {

constexpr int kLineSelectWidth = 420;
constexpr int kLineSelectHeight = 360;

// The dialog becomes the parent of the box and so owns it. OK and Cancel are wired to accept and
// reject, which supply the result that execCancellable returns.
QDialogButtonBox* okCancelButtons(QDialog& dialog)
{
    auto* const buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                               Qt::Horizontal, &dialog);
    buttons->setObjectName(QStringLiteral("btnBox"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

} // namespace

QWidget* scriptDialogParent(QWidget* dialogParent)
{
    // The given widget may be a child deep inside a window, so its top-level window is used.
    if (dialogParent)
        return dialogParent->window();
    QWidget* const active = QApplication::activeWindow();
    if (!active)
        return nullptr;
    // A dialog over a modal window would sit beside it, not above it, once that one closes.
    if (active->windowModality() != Qt::NonModal && active->parentWidget())
        return active->parentWidget()->window();
    return active;
}

int execCancellable(QDialog& dialog, const DialogCancelCheck& cancelled)
{
    if (!cancelled)
        return dialog.exec();
    // The timer first fires one interval after the start, so without this check a script already
    // stopped would still flash a dialog.
    if (cancelled())
        return QDialog::Rejected;
    QTimer watch;
    watch.setInterval(kDialogCancelPollMs);
    // Capturing by reference is sound because exec blocks here, so dialog and cancelled outlive
    // the timer. The timer fires inside the event loop that exec runs, and reject makes that loop
    // end with Rejected.
    QObject::connect(&watch, &QTimer::timeout, &dialog, [&dialog, &cancelled] {
        if (cancelled())
            dialog.reject();
    });
    watch.start();
    return dialog.exec();
}

bool runLineSelectDialog(QWidget* parent, const QString& title, const QList<QString>& items,
                         bool multi, const std::vector<std::uint64_t>& preselected,
                         std::vector<std::uint64_t>& chosen, const DialogCancelCheck& cancelled)
{
    QDialog dialog(scriptDialogParent(parent));
    dialog.setWindowTitle(title);
    auto* const layout = new QVBoxLayout(&dialog);

    auto* const label = new QLabel(
        multi ? QCoreApplication::translate("Inpa::ScriptDialogs", "Select one or more lines:")
              : QCoreApplication::translate("Inpa::ScriptDialogs", "Select a line:"),
        &dialog);
    label->setObjectName(QStringLiteral("lblPrompt"));
    layout->addWidget(label);

    auto* const list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("lstLines"));
    list->addItems(items);
    // Set before the preselection below, since the mode decides how many rows can be selected at
    // once.
    list->setSelectionMode(multi ? QAbstractItemView::MultiSelection
                                 : QAbstractItemView::SingleSelection);
    for (const std::uint64_t index : preselected) {
        // Compared in 64 bits before the cast to int: an index of 4294967296 would otherwise be
        // cut to 0 and select the first row. Indexes past the end are skipped.
        if (index < static_cast<std::uint64_t>(list->count()))
            list->item(static_cast<int>(index))->setSelected(true);
    }
    // A single choice starts on the first row, so OK works at once. A multiple choice may start
    // with nothing selected.
    if (!multi && list->count() > 0 && list->selectedItems().isEmpty())
        list->setCurrentRow(0);
    layout->addWidget(list);

    layout->addWidget(okCancelButtons(dialog));
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);

    dialog.resize(kLineSelectWidth, kLineSelectHeight);
    const bool accepted = execCancellable(dialog, cancelled) == QDialog::Accepted;

    // Cleared only after preselected has been read, so a caller may pass the same vector for both.
    // It is refilled after a cancel too, so the return value decides whether it counts.
    chosen.clear();
    // Walking the rows gives ascending order, which selectedItems does not promise.
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected())
            chosen.push_back(static_cast<std::uint64_t>(row));
    }
    // OK with no row selected returns false, just as a cancel does.
    return accepted && !chosen.empty();
}

bool runTwoFieldDialog(QWidget* parent, const QString& title, const QString& text,
                       const QString& label1, const QString& label2, QString& out1, QString& out2,
                       const DialogCancelCheck& cancelled)
{
    QDialog dialog(scriptDialogParent(parent));
    dialog.setWindowTitle(title);
    auto* const form = new QFormLayout(&dialog);
    auto* const prompt = new QLabel(text, &dialog);
    prompt->setObjectName(QStringLiteral("lblPrompt"));
    form->addRow(prompt);
    auto* const first = new QLineEdit(&dialog);
    first->setObjectName(QStringLiteral("edtField1"));
    form->addRow(label1, first);
    auto* const second = new QLineEdit(&dialog);
    second->setObjectName(QStringLiteral("edtField2"));
    form->addRow(label2, second);
    form->addRow(okCancelButtons(dialog));

    // The result is kept aside so that both fields can be copied out whichever way the dialog was
    // closed.
    const bool accepted = execCancellable(dialog, cancelled) == QDialog::Accepted;
    out1 = first->text();
    out2 = second->text();
    return accepted;
}

bool runInputDialog(QWidget* parent, const QString& title, const QString& label,
                    const std::function<void(QInputDialog&)>& configure,
                    const std::function<void(const QInputDialog&)>& read,
                    const DialogCancelCheck& cancelled)
{
    QWidget* const owner = scriptDialogParent(parent);
    QInputDialog dialog(owner);
    // With an owner only that window is blocked; without one there is no window to be modal to, so
    // the whole application is. It must be set before the dialog is shown.
    dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    configure(dialog);
    // read is skipped on a cancel, so whatever it would write keeps its earlier value.
    if (execCancellable(dialog, cancelled) != QDialog::Accepted)
        return false;
    read(dialog);
    return true;
}

QString runSaveAsDialog(QWidget* parent, const QString& startPath,
                        const DialogCancelCheck& cancelled)
{
    // An object rather than the static call, so that a stop request can close it.
    QFileDialog dialog(scriptDialogParent(parent),
                       QCoreApplication::translate("Inpa::ScriptDialogs", "Save as"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QFileInfo start(startPath);
    // A folder only sets where the dialog opens. Any other path is split, whether the file exists
    // or not: "/data/log.txt" opens "/data" with "log.txt" as the proposed name.
    if (start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
    } else {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (execCancellable(dialog, cancelled) != QDialog::Accepted)
        return QString();
    // value(0) yields an empty string for an empty list, where indexing would be out of range.
    return dialog.selectedFiles().value(0);
}

} // namespace Inpa
