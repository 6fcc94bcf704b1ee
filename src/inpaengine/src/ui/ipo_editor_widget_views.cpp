// The editor's views: source, block tree, constants table, messages and find.
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/tools/ipo_edit_session.h"
#include "inpaengine/src/ui/ipo_code_view.h"
#include "inpaengine/src/ui/ipo_editor_roles.h"
#include "inpaengine/src/ui/ipo_editor_widget.h"

#include <QBrush>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTreeWidget>

namespace {

using namespace IpoEditorRoles;

// Block names, arguments and string constants arrive as CP1252 bytes. They pass through here
// before reaching a widget, because QString::fromStdString expects UTF-8 and would garble bytes
// such as 0xE4.
QString decoded(const std::string& cp1252)
{
    return QString::fromStdString(cp1252ToUtf8(cp1252));
}

QString withLabel(const QString& head, const std::string& arg1)
{
    return arg1.empty() ? head : head + QStringLiteral(": ") + decoded(arg1);
}

// Types above Object show as "?" and are never handed to valueTypeName.
QString constantTypeName(std::uint8_t type)
{
    return type > Inpa::ValueType::Object ? QStringLiteral("?")
                                          : QString::fromStdString(valueTypeName(type));
}

} // namespace

// A line of 0 or less means the message belongs to no source line: it gets no "line N:" prefix.
void IpoEditorWidget::addMessage(const QString& text, int line, bool isError)
{
    QString shown = isError ? QStringLiteral("\u2716 ") : QStringLiteral("\u2714 ");
    if (line > 0)
        shown += QStringLiteral("line %1: ").arg(line);
    auto* item = new QListWidgetItem(shown + text, messages);
    // The number is stored even when it is 0. onMessageClicked reads it back from here rather than
    // parsing the shown text.
    item->setData(kLine, line);
    if (isError)
        item->setForeground(QColor(200, 40, 40));
}

// Replaces the whole list, so messages added earlier, such as those from onConstantEdited,
// disappear as well.
void IpoEditorWidget::showFindings(const std::vector<IpoEditFinding>& findings)
{
    messages->clear();
    for (const IpoEditFinding& finding : findings) {
        addMessage(QString::fromStdString(finding.text), finding.line,
                   finding.kind == IpoEditFinding::kError);
    }
}

void IpoEditorWidget::onMessageClicked(QListWidgetItem* item)
{
    const int line = item ? item->data(kLine).toInt() : 0;
    if (line <= 0)
        return;
    tabs->setCurrentIndex(kSourceTab);
    goToLine(line);
}

void IpoEditorWidget::goToLine(int line)
{
    if (line <= 0)
        return;
    QTextCursor cursor(codeView->document()->findBlockByNumber(line - 1));
    codeView->setTextCursor(cursor);
    codeView->centerCursor();
}

// Reloads the editor text from the session. A positive line moves the cursor there; 0 keeps the
// user's cursor line and scroll position.
void IpoEditorWidget::refreshSource(int line)
{
    // Both positions must be read before setPlainText, which replaces the document and resets the
    // cursor and the view.
    const int scroll = codeView->verticalScrollBar()->value();
    const int noted = currentLine();
    codeView->setPlainText(QString::fromStdString(session->sourceText()));
    codeView->changedLines
        = QList<int>(session->changedLines().begin(), session->changedLines().end());
    // Runs after changedLines has been assigned, so that the highlights are built from the new
    // list and the new text.
    codeView->refreshHighlights();
    if (line > 0) {
        goToLine(line);
        return;
    }
    // The order matters: goToLine centres the view on the cursor, so the saved scroll value has to
    // be set after it to win.
    goToLine(noted);
    codeView->verticalScrollBar()->setValue(scroll);
}

void IpoEditorWidget::refreshAll(int line)
{
    refreshSource(line);
    refreshConstants();
    updateStatus();
    refreshTree();
}

void IpoEditorWidget::refreshTree()
{
    blockTree->clear();
    if (!session->isOpen())
        return;
    const QString groupNames[]
        = { tr("Functions"), tr("Screens"), tr("Menus"), tr("State machines") };
    QTreeWidgetItem* groups[4];
    // All four groups are created up front, which fixes their order in the tree whatever order the
    // blocks come in. Those left empty are removed after the loop.
    for (int g = 0; g < 4; ++g)
        groups[g] = new QTreeWidgetItem(blockTree, { groupNames[g] });
    QTreeWidgetItem*& functions = groups[0];
    QTreeWidgetItem*& screens = groups[1];
    QTreeWidgetItem*& menus = groups[2];
    QTreeWidgetItem*& machines = groups[3];

    const IpoFileModel& model = session->model();
    // The container that following child blocks attach to. While it is null, child blocks get no
    // tree item.
    QTreeWidgetItem* parent = nullptr;
    int lineCount = 0;
    for (std::size_t b = 0; b < model.blocks.size(); ++b) {
        const IpoFileBlock& block = model.blocks[b];
        const QString name = decoded(block.name);
        QTreeWidgetItem* item = nullptr;
        switch (block.type) {
        case Inpa::BlockType::Screen:
            item = parent = new QTreeWidgetItem(screens, { name });
            item->setData(0, kKind, kKindScreen);
            // LINE numbers are positions counted here, not stored in the block, so they start
            // again at 1 for each screen.
            lineCount = 0;
            break;
        case Inpa::BlockType::Menu:
            item = parent = new QTreeWidgetItem(menus, { name });
            item->setData(0, kKind, kKindMenu);
            break;
        case Inpa::BlockType::StateMachine:
            item = parent = new QTreeWidgetItem(machines, { name });
            break;
        case Inpa::BlockType::Function:
            item = new QTreeWidgetItem(functions, { name });
            // A function takes no children, so the previous container is closed here; otherwise a
            // later child block would be attached to it.
            parent = nullptr;
            break;
        case Inpa::BlockType::Line:
            if (parent) {
                ++lineCount;
                item = new QTreeWidgetItem(
                    parent, { withLabel(QStringLiteral("LINE %1").arg(lineCount), block.arg1) });
            }
            break;
        case Inpa::BlockType::MenuItem:
            if (parent) {
                item = new QTreeWidgetItem(parent, { withLabel(keyName(block.flags), block.arg1) });
                // Keeps the raw key number beside the label, which shows only its name.
                item->setData(0, kKey, int(block.flags));
            }
            break;
        case Inpa::BlockType::State:
            if (parent)
                item = new QTreeWidgetItem(parent, { QStringLiteral("STATE ") + name });
            break;
        default:
            break;
        }
        // Only blocks that got a tree item reach this. blockLine takes the index in the full block
        // list, so b must keep counting skipped blocks too.
        if (item) {
            item->setData(0, kLine, session->blockLine(static_cast<int>(b)));
            // The plain name is kept apart because the visible text may carry a "STATE " prefix,
            // or be a LINE or key label.
            item->setData(0, kName, name);
        }
    }
    for (int g = 0; g < 4; ++g) {
        if (groups[g]->childCount() == 0) {
            // Deleting a QTreeWidgetItem also takes it out of its tree, so the groups entry must
            // not be used afterwards.
            delete groups[g];
            continue;
        }
        groups[g]->setText(
            0, QStringLiteral("%1 (%2)").arg(groupNames[g]).arg(groups[g]->childCount()));
    }
    if (const int g = model.globalsBlockIndex(); g >= 0) {
        // This entry gets no kind and no line, so clicking it does nothing in onTreeItemClicked.
        new QTreeWidgetItem(
            blockTree, { tr("Globals (%1)").arg(model.blocks[std::size_t(g)].globals.size()) });
    }
    if (const int c = model.constantsBlockIndex(); c >= 0) {
        auto* item = new QTreeWidgetItem(
            blockTree, { tr("Constants (%1)").arg(model.blocks[std::size_t(c)].constants.size()) });
        item->setData(0, kKind, kKindConstants);
    }
}

void IpoEditorWidget::onTreeItemClicked(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Tested before the line because the Constants entry carries a kind but no line and would
    // otherwise be dropped by the check below. An item without a kind reads as 0 here.
    if (item->data(0, kKind).toInt() == kKindConstants) {
        tabs->setCurrentIndex(kConstantsTab);
        return;
    }
    const int line = item->data(0, kLine).toInt();
    if (line <= 0)
        return;
    tabs->setCurrentIndex(kSourceTab);
    goToLine(line);
}

void IpoEditorWidget::refreshConstants()
{
    // Filling the table can emit item change signals. The flag makes onConstantEdited ignore them,
    // so it must stay set until the last setItem.
    fillingConstants = true;
    constantsTable->setRowCount(0);
    const IpoFileModel& model = session->model();
    if (const int c = model.constantsBlockIndex(); c >= 0 && session->isOpen()) {
        const std::vector<IpoFileConstant>& constants = model.blocks[std::size_t(c)].constants;
        constantsTable->setRowCount(static_cast<int>(constants.size()));
        for (std::size_t i = 0; i < constants.size(); ++i) {
            const IpoFileConstant& constant = constants[i];
            const std::uint8_t type = model.valueType(constant);
            // String payloads are decoded straight from their bytes; other types go through the
            // model's own text form.
            const QString value = type == Inpa::ValueType::String
                ? decoded(std::string(constant.payload.begin(), constant.payload.end()))
                : QString::fromStdString(model.constantText(constant));
            const int row = static_cast<int>(i);
            // The index is shown in column 0 and is also what onConstantEdited reads to find the
            // constant, so it has to stay read-only.
            auto* number = new QTableWidgetItem(QString::number(i));
            auto* typeName = new QTableWidgetItem(constantTypeName(type));
            auto* valueItem = new QTableWidgetItem(value);
            for (QTableWidgetItem* fixed : { number, typeName })
                fixed->setFlags(fixed->flags() & ~Qt::ItemIsEditable);
            // The string a CALLE names its DLL function by: changing it breaks the call.
            if (type == Inpa::ValueType::String && value.contains(QStringLiteral("::"))) {
                valueItem->setFlags(valueItem->flags() & ~Qt::ItemIsEditable);
                valueItem->setToolTip(tr("DLL import descriptor: not editable here"));
            }
            constantsTable->setItem(row, 0, number);
            constantsTable->setItem(row, 1, typeName);
            constantsTable->setItem(row, 2, valueItem);
        }
    }
    fillingConstants = false;
    // The rows are new and start out visible, so the current filter has to be applied again.
    applyConstantsFilter();
}

// A row stays visible when the filter is empty, when its value contains the filter in any letter
// case, or when its number equals it exactly. Filter "1" keeps constant 1, but constant 10 only if
// its value contains a "1".
void IpoEditorWidget::applyConstantsFilter()
{
    const QString filter = constantsFilter->text();
    for (int row = 0; row < constantsTable->rowCount(); ++row) {
        const QTableWidgetItem* number = constantsTable->item(row, 0);
        const QTableWidgetItem* value = constantsTable->item(row, 2);
        const bool hidden = !filter.isEmpty()
            && !(value && value->text().contains(filter, Qt::CaseInsensitive))
            && !(number && number->text() == filter);
        constantsTable->setRowHidden(row, hidden);
    }
}

void IpoEditorWidget::onConstantEdited(QTableWidgetItem* item)
{
    if (fillingConstants || !item || item->column() != 2)
        return;
    const QTableWidgetItem* number = constantsTable->item(item->row(), 0);
    if (!number)
        return;
    // Copied out before any refresh: refreshConstants empties the table, which deletes item and
    // number.
    const uint index = number->text().toUInt();
    try {
        session->setConstant(index, item->text());
    } catch (const std::exception& error) {
        addMessage(tr("Constant %1 not changed: %2")
                       .arg(QString::number(index), QString::fromUtf8(error.what())),
                   0, true);
        // The cell still holds the rejected text, so the table is refilled from the session to
        // show the stored value again.
        refreshConstants();
        return;
    }
    addMessage(tr("Constant %1 changed").arg(index), 0, false);
    // Passing 0 keeps the user's place in the source while the text is reloaded with the new
    // constant.
    refreshSource(0);
    refreshConstants();
    updateStatus();
}

void IpoEditorWidget::findNext()
{
    const QString text = findEdit->text();
    if (text.isEmpty())
        return;
    // find starts at the cursor and selects the match, so repeated calls step from one hit to the
    // next.
    if (codeView->find(text))
        return;
    // Nothing was found below the cursor, so the search wraps round once from the top before
    // reporting a miss.
    codeView->moveCursor(QTextCursor::Start);
    if (!codeView->find(text))
        statusLabel->setText(tr("Not found: ") + text);
}
