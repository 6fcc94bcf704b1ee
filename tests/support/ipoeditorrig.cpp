/*
 * Opens an assembled script in a real editor widget and gives tests access to its parts by object
 * name, visible text or button id. The constructor writes the file into the rig's temporary folder
 * and opens it from there. A part that is looked up by name or text and must exist ends the test
 * run when absent, so those accessors can return references. Line helpers count from 1, while the
 * text document behind them counts blocks from 0.
 */
#include "support/ipoeditorrig.h"

#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/ui/ipo_code_view.h"
#include "support/testfiles.h"

#include <QAction>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeWidget>

namespace testsupport {

// Global numbers start at 0, so "pushr global 2" is the assignment to g_02. The source lines
// listed in the header follow from this text: a statement added or removed here shifts them, and
// the tests that use them.
const QString kIpoEditorFile = QStringLiteral(
    ".global int bool int int int int int int|.const int 7|"
    ".function 0 \"main\"|ret|"
    ".function 1 \"run\"|load global 1|move 1|jmpnz after|pushimm int 1|pushr global 2|move 1|"
    "after:|pushimm int 2|pushr global 3|move 1|ret|"
    ".function 2 \"calc\"|pushimm int 3|pushr global 4|move 1|ret|"
    ".screen 1 \"s_main\"|.screenfunc 2|pushimm int 1|pushr global 5|move 1|"
    ".line 3 \"\" arg1=\"a\"|pushimm int 1|pushr global 6|move 1|"
    ".menu 10 \"m\"|.menuitem 11 \"\" key=1 arg1=\"F1\"|pushimm int 5|pushr global 3|move 1|"
    ".menuitem 12 \"\" key=2 arg1=\"F2\"|pushimm int 6|pushr global 3|move 1|");

namespace {

// Matches both the type and the object name, at any depth below parent. A missing part stops the
// process with its name instead of handing out a null reference.
template<typename T> T& named(const QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("the IPO editor has no %s", name);
    return *found;
}

} // namespace

// The folder is declared before the editor, so it exists when the file is written and is removed
// only after the editor is gone.
IpoEditorRig::IpoEditorRig(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1Char('|'), QLatin1Char('\n'));
    const std::vector<std::uint8_t> bytes = IpoTextAssembler::toBytes(lines.toStdString());
    path = dir.filePath(QStringLiteral("edited.ipo"));
    if (!writeBytes(path,
                    QByteArray(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()))))
        qFatal("cannot write %s", qPrintable(path));
    editor.resize(1000, 700);
    // Only a warning, unlike the failed write above: the rig stays usable, and a test can check
    // isOpen() itself.
    if (!editor.openFile(path))
        qWarning("could not open %s", qPrintable(path));
}

IpoCodeView& IpoEditorRig::view() const
{
    return named<IpoCodeView>(editor, "codeView");
}

QPlainTextEdit& IpoEditorRig::lineEditor() const
{
    return named<QPlainTextEdit>(editor, "lineEditor");
}

QString IpoEditorRig::lineInfo() const
{
    return named<QLabel>(editor, "lineInfo").text();
}

QPushButton& IpoEditorRig::applyButton() const
{
    return named<QPushButton>(editor, "applyButton");
}

QPushButton& IpoEditorRig::cancelButton() const
{
    return named<QPushButton>(editor, "cancelButton");
}

// The group is looked up without a name, which relies on the editor having just one. Its button
// ids are the LineEditMode values; a mode without a button would give a null pointer here.
QAbstractButton& IpoEditorRig::modeButton(LineEditMode mode) const
{
    return *editor.findChild<QButtonGroup*>()->button(mode);
}

int IpoEditorRig::checkedMode() const
{
    return editor.findChild<QButtonGroup*>()->checkedId();
}

// The letters come in the fixed order R, B, A, D, whatever the layout: with only Replace and
// Delete enabled the result is "RD". A button also counts as disabled when a parent widget is.
QString IpoEditorRig::enabledModes() const
{
    QString letters;
    const std::pair<LineEditMode, char> modes[]
        = { { Replace, 'R' }, { InsertBefore, 'B' }, { InsertAfter, 'A' }, { Delete, 'D' } };
    for (const auto& [mode, letter] : modes) {
        if (modeButton(mode).isEnabled())
            letters += QLatin1Char(letter);
    }
    return letters;
}

// The text must match exactly, including any '&' that marks a shortcut letter. The first match
// wins.
QAction& IpoEditorRig::action(const QString& text) const
{
    for (QAction* a : editor.findChildren<QAction*>()) {
        if (a->text() == text)
            return *a;
    }
    qFatal("the IPO editor has no action %s", qPrintable(text));
}

QPushButton& IpoEditorRig::button(const QString& text) const
{
    for (QPushButton* b : editor.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return *b;
    }
    qFatal("the IPO editor has no button %s", qPrintable(text));
}

QTreeWidget& IpoEditorRig::tree() const
{
    return named<QTreeWidget>(editor, "blockTree");
}

// Searches all levels of the tree for the exact text. Null when there is none, the first hit when
// there are several.
QTreeWidgetItem* IpoEditorRig::treeItem(const QString& text) const
{
    return tree().findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

QListWidget& IpoEditorRig::messageList() const
{
    return named<QListWidget>(editor, "messages");
}

QStringList IpoEditorRig::messages() const
{
    QStringList texts;
    const QListWidget& list = messageList();
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

int IpoEditorRig::lineOf(const QString& trimmed, int occurrence) const
{
    int seen = 0;
    for (QTextBlock block = view().document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().trimmed() == trimmed && ++seen == occurrence)
            return block.blockNumber() + 1;
    }
    return 0;
}

// A line outside the document gives an empty string, and so does the 0 that lineOf returns for no
// match.
QString IpoEditorRig::lineText(int line) const
{
    return view().document()->findBlockByNumber(line - 1).text();
}

// Setting a new cursor also drops a selection the view had.
void IpoEditorRig::goTo(int line) const
{
    view().setTextCursor(QTextCursor(view().document()->findBlockByNumber(line - 1)));
}

QStringList IpoEditorRig::trimmedSource() const
{
    QStringList lines;
    for (QTextBlock block = view().document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().trimmed().isEmpty())
            lines << block.text().trimmed();
    }
    return lines;
}

} // namespace testsupport
