// The editor's free edit: the whole source as text, its differences applied after a preview.
#include "inpaengine/src/tools/ipo_edit_session.h"
#include "inpaengine/src/tools/source_patch_plan.h"
#include "inpaengine/src/ui/ipo_code_view.h"
#include "inpaengine/src/ui/ipo_editor_widget.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace {

QString whatOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Puts text of several lines into one table row: "a\nb" becomes "a | b". The row's tooltip keeps
// the line breaks.
QString oneLine(const std::string& text)
{
    return QString::fromStdString(text).replace(QLatin1Char('\n'), QStringLiteral(" | "));
}

} // namespace

// Runs from the action's toggled signal. Entering or leaving swaps the line panel and the free
// edit bar, changes the view between selectable and editable, and reloads the source from the
// session. On Cancel it returns before any state has changed, so only the button has to be set
// back.
void IpoEditorWidget::setFreeEdit(bool on)
{
    if (!on && freeEdit && codeView->document()->isModified()) {
        const auto answer = QMessageBox::question(
            this, tr("IPO Editor"), tr("Discard the text changes that were not applied?"),
            QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Discard) {
            // Checked again without running this handler a second time.
            const QSignalBlocker blocker(freeEditAction);
            freeEditAction->setChecked(true);
            return;
        }
    }
    // Has to come before freeEdit is set: cancelLineEdit ends in onCursorMoved, which returns
    // early in free edit and would leave the line info and the Apply button in their Add blocks
    // state.
    if (on && addingBlocks)
        cancelLineEdit();
    freeEdit = on;
    codeView->setReadOnly(!on);
    const Qt::TextInteractionFlags selectable
        = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    // Must follow setReadOnly, which sets interaction flags of its own. Keyboard selection stays
    // on in read-only mode so that the arrow keys still move the cursor the line panel follows.
    codeView->setTextInteractionFlags(on ? selectable | Qt::TextEditable : selectable);
    // An enabled shortcut would take the Delete key before the text view could use it to delete
    // characters.
    deleteShortcut->setEnabled(!on);
    linePanel->setVisible(!on);
    freeEditBar->setVisible(on);
    // Reloaded both ways: leaving free edit drops the text that was not applied.
    if (session->isOpen())
        refreshSource(currentLine());
    codeView->document()->setModified(false);
    if (on)
        codeView->setFocus();
    // Called directly because modificationChanged stays silent when the flag did not flip, yet the
    // new mode changes which actions are enabled.
    updateStatus();
}

// Works in two steps: the session turns the whole text into a plan, and only a plan without errors
// that the user confirmed is applied. On each earlier return the typed text stays in the view,
// ready to be corrected.
void IpoEditorWidget::applyTextChanges()
{
    if (!session->isOpen())
        return;
    SourcePatchPlan plan;
    try {
        plan = session->previewSourceEdit(codeView->toPlainText().toStdString());
    } catch (const std::exception& error) {
        addMessage(tr("Not applied: %1").arg(whatOf(error)), 0, true);
        return;
    }
    // Cleared only once a plan exists, so a preview that throws adds its message below the earlier
    // ones.
    messages->clear();
    // One error is enough to stop the whole plan; the changes that would fit are not applied
    // alone.
    if (!plan.errors.empty()) {
        for (const IpoEditFinding& error : plan.errors)
            addMessage(QString::fromStdString(error.text), error.line, true);
        addMessage(tr("Nothing was applied: fix the lines above (click to go there) and apply "
                      "again."),
                   0, true);
        return;
    }
    if (plan.changes.empty()) {
        addMessage(tr("No changes found (layout and number formats that compile the same are "
                      "ignored)"),
                   0, false);
        return;
    }
    if (!confirmChanges(plan))
        return;
    int shown = 0;
    try {
        shown = session->applyPlan(plan);
    } catch (const std::exception& error) {
        addMessage(tr("Not applied: %1").arg(whatOf(error)), 0, true);
        return;
    }
    try {
        refreshAll(shown);
        // The refresh has put the session's source in place of the typed text, so nothing is
        // unapplied any more and the file actions become usable again.
        codeView->document()->setModified(false);
        addMessage(tr("%1 changes applied (one Undo reverts them)")
                       .arg(QString::number(plan.changes.size())),
                   shown, false);
        addCheckFindings();
    } catch (const std::exception& error) {
        addMessage(tr("Not applied: %1").arg(whatOf(error)), 0, true);
    }
}

bool IpoEditorWidget::confirmChanges(const SourcePatchPlan& plan)
{
    // The dialog lives on the stack for the length of exec(). The widgets below are its children
    // and go with it, so none is deleted by hand.
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Apply changes"));
    dialog.resize(1000, 520);
    auto* layout = new QVBoxLayout(&dialog);

    // Ordered by the kind's bytes, as the planner names them.
    std::map<std::string, int> counts;
    // The map starts a new kind at 0: the kinds b, a, b give "1 x a, 2 x b".
    for (const SourceChange& change : plan.changes)
        ++counts[change.kind];
    QStringList parts;
    // Both values go through one arg call, so a '%' in a kind is not taken for a place holder.
    for (const auto& [kind, count] : counts)
        parts << QStringLiteral("%1 x %2").arg(QString::number(count),
                                               QString::fromStdString(kind));
    layout->addWidget(
        new QLabel(QStringLiteral("%1 changes: %2")
                       .arg(QString::number(plan.changes.size()), parts.join(QStringLiteral(", "))),
                   &dialog));
    for (const std::string& note : plan.notes) {
        auto* label = new QLabel(QString::fromStdString(note), &dialog);
        label->setWordWrap(true);
        // The flag belongs to the plan and not to a single note, so with many deletions all notes
        // turn red.
        if (plan.manyDeletions)
            label->setStyleSheet(QStringLiteral("color: #c02020; font-weight: bold;"));
        layout->addWidget(label);
    }

    auto* tree = new QTreeWidget(&dialog);
    tree->setHeaderLabels({ tr("Line"), tr("Change"), tr("Before"), tr("After") });
    tree->setRootIsDecorated(false);
    QFont font = ipoEditorFont();
    font.setPointSize(9);
    tree->setFont(font);
    for (const SourceChange& change : plan.changes) {
        auto* row = new QTreeWidgetItem(tree);
        // A change without a source line leaves the first cell empty.
        if (change.line >= 1)
            row->setText(0, QString::number(change.line));
        row->setText(1, QString::fromStdString(change.kind));
        row->setText(2, oneLine(change.before));
        row->setText(3, oneLine(change.after));
        row->setToolTip(2, QString::fromStdString(change.before));
        row->setToolTip(3, QString::fromStdString(change.after));
    }
    tree->resizeColumnToContents(0);
    tree->resizeColumnToContents(1);
    tree->setColumnWidth(2, 380);
    layout->addWidget(tree, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // Only the label changes; the button keeps its accept role and still ends the dialog with
    // Accepted. Closing the window or pressing Escape gives Rejected, which counts as Cancel.
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Apply"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
}

void IpoEditorWidget::discardTextChanges()
{
    if (!session->isOpen())
        return;
    // The typed text was never applied to the session, so reloading the session's source is all
    // that is needed, and no undo step is involved.
    refreshSource(currentLine());
    codeView->document()->setModified(false);
    addMessage(tr("Text changes discarded"), 0, false);
}

void IpoEditorWidget::copyAllSource()
{
    // Takes the text as the view shows it, so unapplied free edits are copied too.
    QGuiApplication::clipboard()->setText(codeView->toPlainText());
    addMessage(tr("Source copied (%1 lines)").arg(codeView->blockCount()), 0, false);
}
