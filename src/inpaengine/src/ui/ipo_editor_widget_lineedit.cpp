// The editor's line panel: the line editor that follows the cursor line, its modes, Apply,
// Cancel and Delete, adding blocks from templates, the context menus and block selection.
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/tools/ipo_edit_session.h"
#include "inpaengine/src/ui/ipo_code_view.h"
#include "inpaengine/src/ui/ipo_editor_roles.h"
#include "inpaengine/src/ui/ipo_editor_widget.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

using namespace IpoEditorRoles;

namespace {

using Entry = IpoEditSession::LineMapEntry;

// Highest key number offered for a new ITEM: ten plain and ten shifted function keys, as keyName
// spells them.
constexpr int kLastMenuKey = 20;

// The default also serves -1, the id the group returns when no button is checked.
QString applyText(int mode)
{
    switch (mode) {
    case InsertBefore:
    case InsertAfter:
        return IpoEditorWidget::tr("Insert");
    case Delete:
        return IpoEditorWidget::tr("Delete");
    default:
        return IpoEditorWidget::tr("Replace");
    }
}

QString kindName(std::uint32_t kind)
{
    switch (kind) {
    case Entry::kBlockStart:
        return QStringLiteral("block start");
    case Entry::kBlockEnd:
        return QStringLiteral("block end");
    default:
        return QStringLiteral("statement");
    }
}

// "#block", with the instruction range of a statement.
QString entryPlace(const Entry& entry)
{
    QString place = QStringLiteral("#%1").arg(entry.block);
    if (entry.kind != Entry::kStatement)
        return place;
    // end is exclusive: first 5 and end 8 in block 2 give "#2:5-7", while first 5 and end 6 cover
    // one instruction and give "#2:5".
    if (entry.first + 1 < entry.end)
        return place + QStringLiteral(":%1-%2").arg(entry.first).arg(entry.end - 1);
    return place + QStringLiteral(":%1").arg(entry.first);
}

QString whatOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

QString IpoEditorWidget::addBlocksTemplate()
{
    return QStringLiteral("// New blocks. Also possible: global <type> name;   name(in: int a, "
                          "out: string b) { ... }\n"
                          "SCREEN s_new()\n"
                          "{\n"
                          "    ftextout(\"New screen\", 1, 0, 1, 0);\n"
                          "    LINE(\"\", \"\")\n"
                          "    {\n"
                          "        text(3, 0, \"Hello\");\n"
                          "    }\n"
                          "}\n");
}

QString IpoEditorWidget::screenLineTemplate(const QString& screen)
{
    return QStringLiteral("SCREEN %1()\n"
                          "{\n"
                          "    LINE(\"\", \"\")\n"
                          "    {\n"
                          "        text(3, 0, \"Hello\");\n"
                          "    }\n"
                          "}\n")
        .arg(screen);
}

// Both values go into one arg call, so a '%2' inside the menu name would stay as it is. The MENU
// header is repeated around the ITEM because it names the menu that receives it.
QString IpoEditorWidget::menuItemTemplate(const QString& menu, int key)
{
    return QStringLiteral("MENU %1()\n"
                          "{\n"
                          "    ITEM(%2, \"\")\n"
                          "    {\n"
                          "        setscreen(s_main, TRUE);\n"
                          "    }\n"
                          "}\n")
        .arg(menu, QString::number(key));
}

void IpoEditorWidget::connectEditing()
{
    connect(deleteShortcut, &QShortcut::activated, this, [this] { deleteCurrentLine(); });
    connect(applyShortcut, &QShortcut::activated, this, [this] { applyLineEdit(); });
    connect(applyButton, &QPushButton::clicked, this, [this] { applyLineEdit(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelLineEdit(); });
    // idClicked comes from user clicks only. Modes that loadLineEditor or startLineEdit check by
    // code do not pass through onModeClicked and so do not count as the user's choice there.
    connect(modeGroup, &QButtonGroup::idClicked, this, [this] { onModeClicked(); });
    connect(addBlocksAction, &QAction::triggered, this,
            [this] { beginAddBlocks(addBlocksTemplate()); });
    connect(codeView, &QPlainTextEdit::cursorPositionChanged, this, [this] { onCursorMoved(); });
    connect(codeView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showSourceMenu(pos); });
    connect(blockTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showTreeMenu(pos); });
    // toggled also fires when code changes the check mark, which is why setFreeEdit blocks the
    // action's signals while it restores the mark.
    connect(freeEditAction, &QAction::toggled, this, [this](bool on) { setFreeEdit(on); });
    connect(applyChangesButton, &QPushButton::clicked, this, [this] { applyTextChanges(); });
    connect(discardButton, &QPushButton::clicked, this, [this] { discardTextChanges(); });
    connect(copyAllButton, &QPushButton::clicked, this, [this] { copyAllSource(); });
}

// Null has two meanings, no open file or a line without code, so callers need a single test before
// they offer an edit.
const IpoEditSession::LineMapEntry* IpoEditorWidget::cursorEntry() const
{
    return session->isOpen() ? session->lineEntry(currentLine()) : nullptr;
}

// Keeps the line panel in step with the cursor. It stops early while blocks are being added or
// free edit is on, since the panel then does not belong to the cursor line. Other methods call it
// directly to bring the line info and the buttons up to date when the cursor has not moved.
void IpoEditorWidget::onCursorMoved()
{
    // The current-line mark follows the cursor in every mode.
    codeView->refreshHighlights();
    if (addingBlocks || freeEdit || !session->isOpen())
        return;
    const int line = currentLine();
    // Moving within one line does not load it again. Lines start at 1, so loadedLine 0 matches
    // none and forces a load at the next call.
    if (loadedLine != line) {
        loadedLine = line;
        loadLineEditor();
    }
    if (const Entry* entry = session->lineEntry(line)) {
        lineInfo->setText(QStringLiteral("Line %1 (%2, %3 @0x%4)")
                              .arg(QString::number(line), kindName(entry->kind), entryPlace(*entry),
                                   QString::number(entry->offset, 16)));
    } else {
        lineInfo->setText(
            tr("Line %1: no code here (pick a statement or a block header)").arg(line));
    }
    updateStatus();
}

// Enables the modes the cursor line allows: all four on a statement, both inserts on a block
// start, only Insert before on a block end, none on a line without code. While blocks are being
// added entry is taken as null, which disables all of them.
void IpoEditorWidget::updateModeButtons()
{
    const Entry* entry = addingBlocks ? nullptr : cursorEntry();
    const bool statement = entry && entry->kind == Entry::kStatement;
    modeGroup->button(Replace)->setEnabled(statement);
    modeGroup->button(Delete)->setEnabled(statement);
    modeGroup->button(InsertBefore)->setEnabled(entry != nullptr);
    modeGroup->button(InsertAfter)->setEnabled(entry && entry->kind != Entry::kBlockEnd);
}

// Chooses the mode for the cursor line and fills the line editor to suit it, as long as the user
// has typed nothing there. The mode comes first, because only Replace loads the line's text.
void IpoEditorWidget::loadLineEditor()
{
    if (addingBlocks || !session->isOpen())
        return;
    const Entry* entry = cursorEntry();
    // Compared with loadedText, the text last put there by code. If "a();" was loaded and the user
    // made it "a(1);", it survives a move to another line; an editor holding only blanks counts as
    // untouched.
    const QString typed = lineEditor->toPlainText();
    // What the user typed is never replaced by a cursor move.
    const bool untouched = typed == loadedText || typed.trimmed().isEmpty();
    // Must run before the test below, which asks whether the checked button is still enabled on
    // this line.
    updateModeButtons();
    const QAbstractButton* checked = modeGroup->checkedButton();
    // A mode picked by the user stays while the line allows it. With typed text the mode is not
    // changed at all, so that Apply keeps the meaning it had when the text was written.
    if (entry && untouched && (!userPickedMode || !checked || !checked->isEnabled())) {
        // The choice keeps new code inside the block: after its start line, before its end line,
        // and in place of a statement.
        const int suited = entry->kind == Entry::kStatement ? Replace
            : entry->kind == Entry::kBlockStart             ? InsertAfter
                                                            : InsertBefore;
        modeGroup->button(suited)->setChecked(true);
    }
    const int mode = modeGroup->checkedId();
    if (untouched) {
        QString text;
        // Block numbers start at 0, hence the minus one. The indentation is trimmed off, and the
        // inserts start with an empty editor.
        if (entry && (mode < 0 || mode == Replace))
            text = codeView->document()->findBlockByNumber(currentLine() - 1).text().trimmed();
        loadedText = text;
        lineEditor->setPlainText(text);
    }
    // A deletion takes no text, so the editor is locked while that mode is checked.
    lineEditor->setEnabled(mode != Delete);
    applyButton->setText(applyText(mode));
}

void IpoEditorWidget::onModeClicked()
{
    userPickedMode = true;
    if (addingBlocks)
        return;
    // Called directly because the cursor is usually still on the loaded line, where onCursorMoved
    // would skip the load. That call follows for the line info and the state of Apply.
    loadLineEditor();
    onCursorMoved();
}

// Begins a fresh edit from the context menu and drops what was typed. With both the editor and
// loadedText empty the text counts as untouched, so Replace loads the cursor line. userPickedMode
// is set first, or loadLineEditor could swap the requested mode for the one it finds suited.
void IpoEditorWidget::startLineEdit(LineEditMode mode)
{
    addingBlocks = false;
    userPickedMode = true;
    lineEditor->clear();
    loadedText.clear();
    modeGroup->button(mode)->setChecked(true);
    loadLineEditor();
    // Leaving Add blocks: the line info and the Apply button follow the cursor line again.
    onCursorMoved();
    lineEditor->setFocus();
}

void IpoEditorWidget::addCheckFindings()
{
    for (const IpoEditFinding& finding : session->check()) {
        if (finding.kind == IpoEditFinding::kValiditySummary)
            continue;
        addMessage(QString::fromStdString(finding.text), finding.line,
                   finding.kind == IpoEditFinding::kError);
    }
}

// Sends the typed text to the session, either as new blocks or as an edit of the cursor line in
// the checked mode. On failure it returns before anything is cleared, so text, mode and messages
// remain for another try. On success the panel goes idle, the views are refreshed at the line the
// session returned, and the check runs on the changed file.
void IpoEditorWidget::applyLineEdit()
{
    if (!session->isOpen())
        return;
    const std::string text = lineEditor->toPlainText().toStdString();
    const bool adding = addingBlocks;
    int shown = 0;
    try {
        if (adding) {
            shown = session->addBlocks(text);
        } else {
            const int mode = modeGroup->checkedId() < 0 ? Replace : modeGroup->checkedId();
            shown = session->applyLineEdit(currentLine(), mode, text);
        }
    } catch (const Inpa::IpoCompileError& error) {
        // This handler has to stand before the one for std::exception, which would also catch a
        // compile error and lose its line and column.
        addMessage(tr("Not applied: %1").arg(whatOf(error)), 0, true);
        // The cursor goes to the reported place of the typed code; the text stays to be fixed.
        QTextBlock block = lineEditor->document()->findBlockByNumber(std::max(error.line() - 1, 0));
        if (!block.isValid())
            block = lineEditor->document()->lastBlock();
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                            std::max(error.column() - 1, 0));
        lineEditor->setTextCursor(cursor);
        lineEditor->setFocus();
        return;
    } catch (const std::exception& error) {
        addMessage(tr("Not applied: %1").arg(whatOf(error)), 0, true);
        return;
    }
    // The old messages go only after a successful edit, so the fresh findings are not mixed with
    // those from before it.
    messages->clear();
    addMessage(adding ? tr("Blocks added") : tr("Edit applied"), shown, false);
    // Back to idle with the editor cleared, as after Cancel.
    cancelLineEdit();
    refreshAll(shown);
    addCheckFindings();
}

// Returns the panel to following the cursor. The reset of loadedLine comes before onCursorMoved,
// which would otherwise take the line as loaded and leave the editor empty.
void IpoEditorWidget::cancelLineEdit()
{
    addingBlocks = false;
    userPickedMode = false;
    lineEditor->clear();
    loadedText.clear();
    loadedLine = 0;
    onCursorMoved();
}

// Serves the Delete key and the context menu. It passes Delete to the session itself, so neither
// the checked mode nor the text in the line editor plays a part, and that text is not cleared.
void IpoEditorWidget::deleteCurrentLine()
{
    // Free edit changes the text itself; a deletion here would reload it and drop the edits.
    const Entry* entry = freeEdit ? nullptr : cursorEntry();
    if (!entry || entry->kind != Entry::kStatement)
        return;
    const int line = currentLine();
    int shown = 0;
    try {
        shown = session->applyLineEdit(line, Delete, std::string());
    } catch (const std::exception& error) {
        addMessage(tr("Not deleted: %1").arg(whatOf(error)), line, true);
        return;
    }
    messages->clear();
    addMessage(tr("Line deleted (Undo brings it back)"), shown, false);
    refreshAll(shown);
}

void IpoEditorWidget::beginAddBlocks(const QString& text)
{
    // In free edit the line panel is hidden and the text itself takes new blocks.
    if (!session->isOpen() || freeEdit)
        return;
    // From here until Apply, Cancel or startLineEdit the panel ignores the cursor, so clicking
    // around in the source does not disturb the template.
    addingBlocks = true;
    lineInfo->setText(tr("New blocks: SCREEN, MENU, function or global. An existing SCREEN / "
                         "MENU name adds LINEs / ITEMs."));
    // Needs addingBlocks already set; it then disables all four modes.
    updateModeButtons();
    applyButton->setText(tr("Add"));
    lineEditor->setEnabled(true);
    lineEditor->setPlainText(text);
    lineEditor->setFocus();
    updateStatus();
}

void IpoEditorWidget::showSourceMenu(const QPoint& pos)
{
    if (!session->isOpen())
        return;
    const QPoint global = codeView->viewport()->mapToGlobal(pos);
    if (freeEdit) {
        // createStandardContextMenu hands its menu to the caller, hence the unique_ptr.
        const std::unique_ptr<QMenu> standard(codeView->createStandardContextMenu());
        standard->exec(global);
        return;
    }
    // The menu's edits work on the cursor line, so the cursor first moves to the line under the
    // mouse. That also brings the line panel there through cursorPositionChanged.
    codeView->setTextCursor(codeView->cursorForPosition(pos));
    const Entry* entry = cursorEntry();
    const bool statement = entry && entry->kind == Entry::kStatement;
    QMenu menu(this);
    // The enable rules repeat those of updateModeButtons but ask the entry directly, so the edits
    // are offered even while blocks are being added; startLineEdit ends that state.
    menu.addAction(tr("Edit this line (replace)"), this, [this] { startLineEdit(Replace); })
        ->setEnabled(statement);
    menu.addAction(tr("Insert before..."), this, [this] { startLineEdit(InsertBefore); })
        ->setEnabled(entry != nullptr);
    menu.addAction(tr("Insert after..."), this, [this] { startLineEdit(InsertAfter); })
        ->setEnabled(entry && entry->kind != Entry::kBlockEnd);
    // Text after the tab is only shown in the shortcut column; the key itself belongs to
    // deleteShortcut.
    menu.addAction(tr("Delete line\tDel"), this, [this] { deleteCurrentLine(); })
        ->setEnabled(statement);
    menu.addSeparator();
    menu.addAction(tr("Copy"), codeView, &QPlainTextEdit::copy);
    menu.exec(global);
}

void IpoEditorWidget::showTreeMenu(const QPoint& pos)
{
    const QTreeWidgetItem* item = blockTree->itemAt(pos);
    if (!item || !session->isOpen())
        return;
    const int kind = item->data(0, kKind).toInt();
    const QString name = item->data(0, kName).toString();
    QMenu menu(this);
    if (kind == kKindScreen) {
        menu.addAction(tr("Add LINE to ") + name + QStringLiteral("..."), this,
                       [this, name] { beginAddBlocks(screenLineTemplate(name)); })
            ->setEnabled(!freeEdit);
    } else if (kind == kKindMenu) {
        // The first key no ITEM of this menu uses, fixed when the menu opens.
        bool used[kLastMenuKey + 1] = {};
        // Children without a key number give 0 and are skipped, as are numbers above the last key,
        // which would fall outside the array.
        for (int i = 0; i < item->childCount(); ++i) {
            const int key = item->child(i)->data(0, kKey).toInt();
            if (key >= 1 && key <= kLastMenuKey)
                used[key] = true;
        }
        // With keys 1, 2 and 4 in use the search stops at 3. The test against kLastMenuKey comes
        // first, so used is not read past its end.
        int key = 1;
        while (key <= kLastMenuKey && used[key])
            ++key;
        // When all 20 keys are taken the template starts with 1, a number already in use.
        if (key > kLastMenuKey)
            key = 1;
        menu.addAction(tr("Add ITEM to ") + name + QStringLiteral("..."), this,
                       [this, name, key] { beginAddBlocks(menuItemTemplate(name, key)); })
            ->setEnabled(!freeEdit);
    }
    // An item without a line yields 0 and gets no such entry. The doubled ampersand in the label
    // shows as a single one.
    if (const int line = item->data(0, kLine).toInt(); line > 0) {
        menu.addAction(tr("Select && copy block source"), this, [this, line] {
            tabs->setCurrentIndex(kSourceTab);
            selectBlockSource(line);
        });
    }
    if (!freeEdit) {
        menu.addAction(tr("Add blocks..."), this, [this] { beginAddBlocks(addBlocksTemplate()); });
    }
    // In free edit an item that is neither screen nor menu and has no line leaves the menu empty,
    // and then nothing pops up.
    if (!menu.isEmpty())
        menu.exec(blockTree->viewport()->mapToGlobal(pos));
}

void IpoEditorWidget::selectBlockSource(int line)
{
    if (line <= 0)
        return;
    const QTextBlock first = codeView->document()->findBlockByNumber(line - 1);
    if (!first.isValid())
        return;
    // Brace depth of the code only: braces in strings and after a line comment do not count.
    int depth = 0;
    // The header line usually has no brace, so the depth is still 0 after it; without this flag
    // the loop would stop there.
    bool opened = false;
    QTextBlock last = first;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QString text = block.text();
        // Starts anew on each line, so a string left open affects the rest of its own line only.
        bool inString = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (inString) {
                // Skips the character after a backslash, so an escaped quote does not end the
                // string.
                if (c == QLatin1Char('\\'))
                    ++i;
                else if (c == QLatin1Char('"'))
                    inString = false;
            } else if (c == QLatin1Char('"')) {
                inString = true;
            } else if (c == QLatin1Char('/') && i + 1 < text.size()
                       && text.at(i + 1) == QLatin1Char('/')) {
                // Leaves only the loop over the characters; the next line is still read.
                break;
            } else if (c == QLatin1Char('{')) {
                ++depth;
                opened = true;
            } else if (c == QLatin1Char('}')) {
                --depth;
            }
        }
        // Set before the test, so the line with the closing brace is included. If the braces never
        // balance, the selection runs to the end of the document.
        last = block;
        if (opened && depth < 1)
            break;
    }
    QTextCursor selection(codeView->document());
    selection.setPosition(first.position());
    // length() includes the block's separator, which the minus one leaves out: "abc" at position
    // 10 has length 4 and ends at 13.
    selection.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    codeView->setTextCursor(selection);
    // selectedText separates lines with U+2029 instead of a line feed, which other programs would
    // not read as a line end.
    QGuiApplication::clipboard()->setText(
        selection.selectedText().replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n')));
    addMessage(tr("Block source selected and copied (lines %1-%2)%3")
                   .arg(QString::number(line), QString::number(last.blockNumber() + 1),
                        freeEdit ? tr("; paste an edited copy over the selection") : QString()),
               line, false);
}
