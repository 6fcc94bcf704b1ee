/*
 * Drives the line editing side of the IPO editor widget and checks which edit mode a source line
 * gets, what text the line editor holds, and what applying, deleting, cancelling or undoing does
 * to the source, the messages and the undo depth. Each test builds its own IpoEditorRig from a
 * script, so no editor state passes from one test to the next, and then acts by button, key,
 * toolbar action or context menu. The data slots feed rows to the test of the same name.
 */
#include "inpaengine/src/tools/ipo_edit_session.h"
#include "inpaengine/src/ui/ipo_code_view.h"
#include "support/ipoeditorrig.h"
#include "support/menuchooser.h"
#include "support/windowactivation.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

using testsupport::IpoEditorRig;
using testsupport::MenuChooser;

namespace {

// The line numbers, block numbers and addresses written out in the tests belong to this text. A
// line added to it or taken out shifts them, so the expected values have to move with it.
const QString& kFile = testsupport::kIpoEditorFile;

// Shown for a line that is neither a statement nor a block start or end, such as a brace inside a
// block. The tests put the line number in with arg().
const QString kNoCode
    = QStringLiteral("Line %1: no code here (pick a statement or a block header)");

QString menuWithKeys(const QList<int>& keys)
{
    QString text
        = QStringLiteral(".global int|.const int 7|.screen 1 \"s_main\"|ret|.menu 2 \"m\"|");
    for (int i = 0; i < keys.size(); ++i)
        text += QStringLiteral(".menuitem %1 \"\" key=%2|ret|").arg(10 + i).arg(keys[i]);
    return text;
}

// The result is the middle of the item's row in viewport coordinates. Expanding comes first
// because an item under a collapsed parent has no visible rectangle, and scrolling comes before
// measuring because it moves the rows.
QPoint itemPoint(QTreeWidget& tree, QTreeWidgetItem* item)
{
    tree.expandAll();
    tree.scrollToItem(item);
    return tree.visualItemRect(item).center();
}

// The point is in viewport coordinates and nothing scrolls here, so the line must already be in
// view. The 2 pixels to the right move the point off the thin caret rectangle and onto the line.
QPoint linePoint(IpoCodeView& view, int line)
{
    const QTextCursor cursor(view.document()->findBlockByNumber(line - 1));
    return view.cursorRect(cursor).center() + QPoint(2, 0);
}

} // namespace

class TestIpoEditorLines : public QObject
{
    Q_OBJECT
private slots:
    void cursorPicksTheModeAndLoadsTheLine_data();
    void cursorPicksTheModeAndLoadsTheLine();
    void typedTextAndAPickedModeSurviveCursorMoves();
    void deleteModeDeletesTheStatement();
    void deleteKeyDeletesOnlyStatements_data();
    void deleteKeyDeletesOnlyStatements();
    void compileErrorKeepsTheTextAtTheErrorPlace();
    void appliedEditReloadsAndChecks();
    void insertAfterTheLastIfStatementStaysInTheBody();
    void addBlocksFromTheToolbar();
    void openingAFileEndsAddBlocks();
    void sourceMenuOffersWhatTheLineTakes();
    void treeMenuAddsChildBlocks();
    void newMenuItemTakesTheFirstFreeKey_data();
    void newMenuItemTakesTheFirstFreeKey();
    void blockSelectionFollowsTheCodeBraces_data();
    void blockSelectionFollowsTheCodeBraces();
};

// The enabled column spells the modes a line takes: R for Replace, B for InsertBefore, A for
// InsertAfter, D for Delete. The mode column holds the one that is checked when the cursor arrives
// with nothing typed.
void TestIpoEditorLines::cursorPicksTheModeAndLoadsTheLine_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("statement of several instructions") << 22 << int(Replace) << "g_02 = 1;"
                                                       << "Line 22 (statement, #3:3-5 @0x5e)"
                                                       << "RBAD";
    QTest::newRow("statement of one instruction") << 25 << int(Replace) << "return;"
                                                  << "Line 25 (statement, #3:9 @0x76)"
                                                  << "RBAD";
    // A block start takes code on both sides and InsertAfter is checked; a block end takes
    // InsertBefore alone. Neither can be replaced or deleted as a line. Both rows give the address
    // 0x44, because the info names the block and not the place of its last line.
    QTest::newRow("block start") << 18 << int(InsertAfter) << ""
                                 << "Line 18 (block start, #3 @0x44)"
                                 << "BA";
    QTest::newRow("block end") << 26 << int(InsertBefore) << ""
                               << "Line 26 (block end, #3 @0x44)"
                               << "B";
    QTest::newRow("child block start") << 47 << int(InsertAfter) << ""
                                       << "Line 47 (block start, #9 @0xe5)"
                                       << "BA";
    QTest::newRow("brace") << 21 << int(Replace) << "" << kNoCode.arg(21) << "";
}

void TestIpoEditorLines::cursorPicksTheModeAndLoadsTheLine()
{
    QFETCH(int, line);
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, info);
    QFETCH(QString, enabled);
    IpoEditorRig rig(kFile);
    // From a statement with its text loaded, so the move must empty or replace it.
    rig.goTo(30);
    QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("g_04 = 3;"));
    rig.goTo(line);
    QCOMPARE(rig.checkedMode(), mode);
    QCOMPARE(rig.lineEditor().toPlainText(), text);
    QCOMPARE(rig.lineInfo(), info);
    QCOMPARE(rig.enabledModes(), enabled);
    // The line editor stays open for typing even on a line without code; there it is the modes
    // that are switched off.
    QVERIFY(rig.lineEditor().isEnabled());
    QCOMPARE(rig.applyButton().text(),
             mode == Replace ? QStringLiteral("Replace") : QStringLiteral("Insert"));
}

// Loaded text follows the cursor, typed text does not. Once the user has typed, moves change the
// info, the enabled modes and the Apply button but leave the text alone, until Cancel hands the
// editor back to the cursor line. A mode picked by hand holds in the same way for as long as the
// new line accepts it.
void TestIpoEditorLines::typedTextAndAPickedModeSurviveCursorMoves()
{
    IpoEditorRig rig(kFile);
    QVERIFY(testsupport::showActive(rig.editor));
    rig.goTo(22);
    // Selecting the loaded statement first makes the typed keys replace it rather than add to it.
    rig.lineEditor().selectAll();
    QTest::keyClicks(&rig.lineEditor(), QStringLiteral("g_02 = 7;"));
    // Down by key: onto the brace, then the next statement.
    rig.view().setFocus();
    // Focus may arrive through the event loop, so the check is retried instead of made once.
    QTRY_VERIFY(rig.view().hasFocus());
    QTest::keyClick(&rig.view(), Qt::Key_Down);
    QCOMPARE(rig.lineInfo(), kNoCode.arg(23));
    QCOMPARE(rig.enabledModes(), QString());
    QVERIFY(!rig.applyButton().isEnabled());
    QTest::keyClick(&rig.view(), Qt::Key_Down);
    QCOMPARE(rig.lineInfo(), QStringLiteral("Line 24 (statement, #3:6-8 @0x6a)"));
    QCOMPARE(rig.enabledModes(), QStringLiteral("RBAD"));
    QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("g_02 = 7;"));
    // Cancel drops the typed text and loads the cursor line again.
    rig.cancelButton().click();
    QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("g_03 = 2;"));

    // A picked mode stays while the line takes it, and gives way where it cannot.
    rig.modeButton(InsertBefore).click();
    // An insert mode starts from an empty editor, since there is no old code to change.
    QCOMPARE(rig.lineEditor().toPlainText(), QString());
    QCOMPARE(rig.applyButton().text(), QStringLiteral("Insert"));
    rig.goTo(30);
    QCOMPARE(rig.checkedMode(), int(InsertBefore));
    QCOMPARE(rig.lineEditor().toPlainText(), QString());
    rig.goTo(26);
    QCOMPARE(rig.checkedMode(), int(InsertBefore));
    rig.goTo(30);
    rig.modeButton(InsertAfter).click();
    rig.goTo(26);
    QCOMPARE(rig.checkedMode(), int(InsertBefore));
    // Picking Replace again loads the line's code.
    rig.goTo(30);
    rig.modeButton(Replace).click();
    QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("g_04 = 3;"));
    QCOMPARE(rig.applyButton().text(), QStringLiteral("Replace"));
}

void TestIpoEditorLines::deleteModeDeletesTheStatement()
{
    IpoEditorRig rig(kFile);
    rig.goTo(30);
    rig.modeButton(Delete).click();
    QVERIFY(!rig.lineEditor().isEnabled());
    QCOMPARE(rig.applyButton().text(), QStringLiteral("Delete"));
    rig.applyButton().click();
    QCOMPARE(rig.messages().value(0), QStringLiteral("\u2714 line 30: Edit applied"));
    // On a string list, contains compares whole entries, so this looks for a trimmed line that is
    // exactly this statement.
    QVERIFY(!rig.trimmedSource().contains(QStringLiteral("g_04 = 3;")));
    QCOMPARE(rig.session().undoDepth(), std::size_t(1));
    // Back to idle: the mode follows the line again and the editor is usable.
    QCOMPARE(rig.lineOf(QStringLiteral("return;"), 3), 30);
    QCOMPARE(rig.checkedMode(), int(Replace));
    QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("return;"));
    QVERIFY(rig.lineEditor().isEnabled());
}

void TestIpoEditorLines::deleteKeyDeletesOnlyStatements_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("deletes");
    QTest::newRow("statement") << 22 << true;
    QTest::newRow("block header") << 18 << false;
    QTest::newRow("block end") << 26 << false;
    QTest::newRow("empty line") << 17 << false;
}

// The Delete key in the source view acts at once, without Apply. On a line that is no statement,
// the source, the messages and the undo depth must stay as they were; the snapshots are taken
// after goTo so that they show the state right before the key press.
void TestIpoEditorLines::deleteKeyDeletesOnlyStatements()
{
    QFETCH(int, line);
    QFETCH(bool, deletes);
    IpoEditorRig rig(kFile);
    QVERIFY(testsupport::showActive(rig.editor));
    rig.view().setFocus();
    QTRY_VERIFY(rig.view().hasFocus());
    rig.goTo(line);
    const QStringList before = rig.trimmedSource();
    const QStringList messages = rig.messages();
    QTest::keyClick(&rig.view(), Qt::Key_Delete);
    if (!deletes) {
        QCOMPARE(rig.trimmedSource(), before);
        QCOMPARE(rig.messages(), messages);
        QCOMPARE(rig.session().undoDepth(), std::size_t(0));
        return;
    }
    QCOMPARE(rig.messages(),
             QStringList(QStringLiteral("\u2714 line %1: Line deleted (Undo brings it back)")
                             .arg(rig.editor.currentLine())));
    QVERIFY(!rig.trimmedSource().contains(QStringLiteral("g_02 = 1;")));
    rig.action(QStringLiteral("Undo")).trigger();
    QCOMPARE(rig.trimmedSource(), before);
}

void TestIpoEditorLines::compileErrorKeepsTheTextAtTheErrorPlace()
{
    IpoEditorRig rig(kFile);
    rig.goTo(24);
    rig.modeButton(InsertAfter).click();
    rig.lineEditor().setPlainText(QStringLiteral("g_04 = 1;\ng_0 = 2;"));
    rig.applyButton().click();
    const QString message = rig.messages().value(rig.messages().size() - 1);
    QVERIFY2(message.startsWith(QStringLiteral("\u2716 Not applied: line 2:1: ")),
             qPrintable(message));
    QCOMPARE(rig.lineEditor().textCursor().blockNumber(), 1);
    QCOMPARE(rig.lineEditor().textCursor().positionInBlock(), 0);

    rig.lineEditor().setPlainText(QStringLiteral("g_04 = 1;\ng_04 = ;"));
    rig.applyButton().click();
    const QString second = rig.messages().value(rig.messages().size() - 1);
    QVERIFY2(second.startsWith(QStringLiteral("\u2716 Not applied: line 2:8: ")),
             qPrintable(second));
    QCOMPARE(rig.lineEditor().textCursor().blockNumber(), 1);
    QCOMPARE(rig.lineEditor().textCursor().positionInBlock(), 7);
    QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("g_04 = 1;\ng_04 = ;"));
    QCOMPARE(rig.checkedMode(), int(InsertAfter));
    // The first of the two typed lines has no error of its own, so a depth of 0 also shows that no
    // part of the text was applied.
    QCOMPARE(rig.session().undoDepth(), std::size_t(0));

    // A refusal that is not a compile error names the reason and keeps the text too.
    QVERIFY(testsupport::showActive(rig.editor));
    rig.lineEditor().setFocus();
    QTRY_VERIFY(rig.lineEditor().hasFocus());
    rig.goTo(21);
    rig.messageList().clear();
    QTest::keyClick(&rig.lineEditor(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(rig.messages().size(), 1);
    QVERIFY2(rig.messages().last().startsWith(QStringLiteral("\u2716 Not applied: ")),
             qPrintable(rig.messages().last()));
    QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("g_04 = 1;\ng_04 = ;"));
}

void TestIpoEditorLines::appliedEditReloadsAndChecks()
{
    IpoEditorRig rig(kFile);
    QVERIFY(testsupport::showActive(rig.editor));
    rig.lineEditor().setFocus();
    QTRY_VERIFY(rig.lineEditor().hasFocus());
    rig.goTo(30);
    rig.lineEditor().setPlainText(QStringLiteral("g_04 = 9;"));
    QTest::keyClick(&rig.lineEditor(), Qt::Key_Return, Qt::ControlModifier);
    // A typed number becomes a constant, which the source writes in hexadecimal.
    QCOMPARE(rig.lineText(30).trimmed(), QStringLiteral("g_04 = 0x0009;"));
    QCOMPARE(rig.editor.currentLine(), 30);
    QCOMPARE(rig.view().changedLines, QList<int>({ 30 }));
    QCOMPARE(rig.messages().value(0), QStringLiteral("\u2714 line 30: Edit applied"));
    // The check's findings follow, without its validity summary.
    QStringList findings;
    // Runs the check on the session again and counts its findings, leaving out the validity
    // summary. The editor must have listed one message for the edit and one for each counted
    // finding: two findings would make three messages.
    for (const IpoEditFinding& finding : rig.session().check()) {
        QVERIFY2(!rig.messages().join('\n').contains(QString::fromStdString(finding.text))
                     || finding.kind != IpoEditFinding::kValiditySummary,
                 finding.text.c_str());
        if (finding.kind != IpoEditFinding::kValiditySummary)
            findings << QString::fromStdString(finding.text);
    }
    QCOMPARE(rig.messages().size(), 1 + findings.size());
    // The editor reloads the line it lands on; Undo brings the old code back.
    QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("g_04 = 0x0009;"));
    rig.action(QStringLiteral("Undo")).trigger();
    QCOMPARE(rig.lineText(30).trimmed(), QStringLiteral("g_04 = 3;"));
}

void TestIpoEditorLines::insertAfterTheLastIfStatementStaysInTheBody()
{
    IpoEditorRig rig(kFile);
    rig.goTo(22);
    rig.modeButton(InsertAfter).click();
    rig.lineEditor().setPlainText(QStringLiteral("g_04 = 4;"));
    rig.applyButton().click();
    const QStringList source = rig.trimmedSource();
    const qsizetype at = source.indexOf(QStringLiteral("if (g_01)"));
    QVERIFY(at >= 0);
    QCOMPARE(source.mid(at, 5),
             QStringList({ "if (g_01)", "{", "g_02 = 1;", "g_04 = 0x0004;", "}" }));
    QCOMPARE(rig.messages().value(0), QStringLiteral("\u2714 line 23: Edit applied"));
}

void TestIpoEditorLines::addBlocksFromTheToolbar()
{
    IpoEditorRig rig(kFile);
    rig.goTo(30);
    // Delete mode locks the line editor, so starting from it shows that Add blocks unlocks it
    // again.
    rig.modeButton(Delete).click();
    QVERIFY(!rig.lineEditor().isEnabled());
    rig.action(QStringLiteral("Add blocks...")).trigger();
    QCOMPARE(rig.lineEditor().toPlainText(), IpoEditorWidget::addBlocksTemplate());
    QCOMPARE(IpoEditorWidget::addBlocksTemplate().count(QLatin1Char('\n')), 9);
    QVERIFY(rig.lineEditor().isEnabled());
    QCOMPARE(rig.enabledModes(), QString());
    QCOMPARE(rig.applyButton().text(), QStringLiteral("Add"));
    QVERIFY(rig.applyButton().isEnabled());
    QVERIFY(rig.lineInfo().startsWith(QStringLiteral("New blocks: SCREEN, MENU")));
    // Cursor moves leave the new blocks alone.
    rig.goTo(22);
    QCOMPARE(rig.lineEditor().toPlainText(), IpoEditorWidget::addBlocksTemplate());
    QCOMPARE(rig.enabledModes(), QString());

    rig.applyButton().click();
    // A line above 0 means the new screen has appeared in the source; if it has not, the messages
    // are printed to tell why.
    const int added = rig.lineOf(QStringLiteral("SCREEN s_new()"));
    QVERIFY2(added > 0, qPrintable(rig.messages().join('\n')));
    QCOMPARE(rig.messages().value(0), QStringLiteral("\u2714 line %1: Blocks added").arg(added));
    QVERIFY(rig.treeItem(QStringLiteral("s_new")));
    QCOMPARE(rig.editor.currentLine(), added);
    // The cursor ends on the header of the new block, so the modes are those of any block start
    // again.
    QCOMPARE(rig.enabledModes(), QStringLiteral("BA"));
    QCOMPARE(rig.checkedMode(), int(InsertAfter));

    // Cancel leaves the mode and gives the cursor line back.
    rig.editor.beginAddBlocks(QStringLiteral("int bad"));
    rig.goTo(30);
    rig.cancelButton().click();
    QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("g_04 = 3;"));
    QCOMPARE(rig.enabledModes(), QStringLiteral("RBAD"));
    QCOMPARE(rig.lineInfo(), QStringLiteral("Line 30 (statement, #4:0-2 @0xae)"));
    // The applied blocks make one undo step; the cancelled ones leave none.
    QCOMPARE(rig.session().undoDepth(), std::size_t(1));
}

void TestIpoEditorLines::openingAFileEndsAddBlocks()
{
    IpoEditorRig rig(kFile);
    rig.goTo(1);
    rig.editor.beginAddBlocks(IpoEditorWidget::addBlocksTemplate());
    QVERIFY(rig.editor.openFile(rig.path));
    QCOMPARE(rig.editor.currentLine(), 1);
    QCOMPARE(rig.lineEditor().toPlainText(), QString());
    QCOMPARE(rig.applyButton().text(), QStringLiteral("Replace"));
    QCOMPARE(rig.lineInfo(), kNoCode.arg(1));
    rig.goTo(18);
    QCOMPARE(rig.enabledModes(), QStringLiteral("BA"));
}

void TestIpoEditorLines::sourceMenuOffersWhatTheLineTakes()
{
    IpoEditorRig rig(kFile);
    rig.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.editor));
    const QStringList entries = { "Edit this line (replace)", "Insert before...", "Insert after...",
                                  "Delete line\tDel", "Copy" };
    {
        // The chooser has to exist before the call that opens the menu, and its record is read
        // once that call is back. The inner scopes end one chooser before the next one starts.
        MenuChooser chooser(QStringLiteral("Insert after..."));
        rig.editor.showSourceMenu(linePoint(rig.view(), 26));
        QVERIFY(!chooser.chose());
        QCOMPARE(chooser.offered, entries);
        QCOMPARE(
            chooser.disabled,
            QStringList({ "Edit this line (replace)", "Insert after...", "Delete line\tDel" }));
        QCOMPARE(rig.editor.currentLine(), 26);
    }
    {
        // Typed text goes: the menu starts a fresh edit.
        rig.lineEditor().setPlainText(QStringLiteral("typed"));
        MenuChooser chooser(QStringLiteral("Insert after..."));
        rig.editor.showSourceMenu(linePoint(rig.view(), 22));
        QVERIFY(chooser.chose());
        QCOMPARE(rig.editor.currentLine(), 22);
        QCOMPARE(rig.checkedMode(), int(InsertAfter));
        QCOMPARE(rig.lineEditor().toPlainText(), QString());
    }
    {
        MenuChooser chooser(QStringLiteral("Delete line\tDel"));
        rig.editor.showSourceMenu(linePoint(rig.view(), 30));
        QVERIFY(chooser.chose());
        QVERIFY(chooser.disabled.isEmpty());
        QVERIFY(!rig.trimmedSource().contains(QStringLiteral("g_04 = 3;")));
    }
    {
        MenuChooser chooser(QStringLiteral("Edit this line (replace)"));
        rig.editor.showSourceMenu(linePoint(rig.view(), 24));
        QVERIFY(chooser.chose());
        QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("g_03 = 2;"));
        QCOMPARE(rig.checkedMode(), int(Replace));
    }
}

void TestIpoEditorLines::treeMenuAddsChildBlocks()
{
    IpoEditorRig rig(kFile);
    QTreeWidget& tree = rig.tree();
    auto* tabs = rig.editor.findChild<QTabWidget*>();
    // Starts on the second tab so that the jump to the source has a tab to switch.
    tabs->setCurrentIndex(1);
    {
        // The doubled ampersand shows a plain one in a Qt menu, where a single one marks a
        // shortcut letter.
        MenuChooser chooser(QStringLiteral("Select && copy block source"));
        rig.editor.showTreeMenu(itemPoint(tree, rig.treeItem(QStringLiteral("LINE 1: a"))));
        QVERIFY(chooser.chose());
        QCOMPARE(chooser.offered, QStringList({ "Select && copy block source", "Add blocks..." }));
    }
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("    LINE(\"a\", \"\")\n    {\n        g_06 = 1;\n    }"));
    QCOMPARE(rig.messages().last(),
             QStringLiteral("\u2714 line 38: Block source selected and copied (lines 38-41)"));
    {
        MenuChooser chooser(QStringLiteral("Add LINE to s_main..."));
        rig.editor.showTreeMenu(itemPoint(tree, rig.treeItem(QStringLiteral("s_main"))));
        QVERIFY(chooser.chose());
        QCOMPARE(chooser.offered,
                 QStringList(
                     { "Add LINE to s_main...", "Select && copy block source", "Add blocks..." }));
    }
    QCOMPARE(rig.lineEditor().toPlainText(), IpoEditorWidget::screenLineTemplate("s_main"));
    // The literal pins the template down; the comparison above would hold whatever
    // screenLineTemplate returned.
    QCOMPARE(rig.lineEditor().toPlainText(),
             QStringLiteral("SCREEN s_main()\n{\n    LINE(\"\", \"\")\n    {\n        "
                            "text(3, 0, \"Hello\");\n    }\n}\n"));
    rig.applyButton().click();
    QVERIFY2(rig.treeItem(QStringLiteral("LINE 2")), qPrintable(rig.messages().join('\n')));

    {
        MenuChooser chooser(QStringLiteral("Add ITEM to m..."));
        rig.editor.showTreeMenu(itemPoint(tree, rig.treeItem(QStringLiteral("m"))));
        QVERIFY(chooser.chose());
    }
    QCOMPARE(rig.lineEditor().toPlainText(), IpoEditorWidget::menuItemTemplate("m", 3));
    QVERIFY(rig.lineEditor().toPlainText().contains(QStringLiteral("    ITEM(3, \"\")\n    {\n"
                                                                   "        setscreen(s_main, "
                                                                   "TRUE);\n")));
    rig.applyButton().click();
    QVERIFY2(rig.treeItem(QStringLiteral("F3")), qPrintable(rig.messages().join('\n')));
    QCOMPARE(rig.session().undoDepth(), std::size_t(2));

    // A child without a source line, and a group, offer only new blocks.
    {
        MenuChooser chooser(QStringLiteral("Add blocks..."));
        QTreeWidgetItem* globals = rig.treeItem(QStringLiteral("Globals (8)"));
        QVERIFY(globals);
        rig.editor.showTreeMenu(itemPoint(tree, globals));
        QVERIFY(chooser.chose());
        QCOMPARE(chooser.offered, QStringList({ "Add blocks..." }));
    }
    QCOMPARE(rig.lineEditor().toPlainText(), IpoEditorWidget::addBlocksTemplate());
}

// Keys run from 1 to 20 and a new item takes the lowest free one. Keys 1, 2 and 4 leave 3; 0 and
// 21 lie outside the range and do not count, so 0, 21 and 1 leave 2. With 1 to 20 taken it falls
// back to 1.
void TestIpoEditorLines::newMenuItemTakesTheFirstFreeKey_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("key");
    QTest::newRow("no items") << QList<int>() << 1;
    QTest::newRow("gap at 3") << QList<int>({ 1, 2, 4 }) << 3;
    QTest::newRow("out of range ignored") << QList<int>({ 0, 21, 1 }) << 2;
    // Filled from 20 down to 1, so the search cannot lean on the items being in key order.
    QList<int> all;
    for (int k = 20; k >= 1; --k)
        all << k;
    QTest::newRow("all twenty used") << all << 1;
}

void TestIpoEditorLines::newMenuItemTakesTheFirstFreeKey()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, key);
    IpoEditorRig rig(menuWithKeys(keys));
    QVERIFY(rig.isOpen());
    MenuChooser chooser(QStringLiteral("Add ITEM to m..."));
    rig.editor.showTreeMenu(itemPoint(rig.tree(), rig.treeItem(QStringLiteral("m"))));
    QVERIFY(chooser.chose());
    QCOMPARE(rig.lineEditor().toPlainText(), IpoEditorWidget::menuItemTemplate("m", key));
}

// The last column counts the lines of the block with its header. Braces in strings and comments
// must not count, even behind an escaped quote, while two slashes in a string start no comment, so
// the brace after them still closes the block. Without a closing brace the selection runs to the
// end of the text, where the final line break leaves an empty fourth line.
void TestIpoEditorLines::blockSelectionFollowsTheCodeBraces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("last");
    QTest::newRow("nested blocks")
        << "f()\n{\n    if (a)\n    {\n        b();\n    }\n}\nnext()" << 7;
    QTest::newRow("braces in strings")
        << "f()\n{\n    s = \"}\";\n    t = \"a\\\"}\";\n}\nnext()\n{\n}" << 5;
    QTest::newRow("braces after a comment") << "f() // {\n{\n    a(); // }\n}\nnext()" << 4;
    QTest::newRow("slash in a string") << "f()\n{\n    s = \"//\"; }\nnext()" << 3;
    QTest::newRow("no closing brace") << "f()\n{\n    a();\n" << 4;
}

void TestIpoEditorLines::blockSelectionFollowsTheCodeBraces()
{
    QFETCH(QString, text);
    QFETCH(int, last);
    IpoEditorRig rig(kFile);
    // Free edit lets the text be any text; the selection reads only the view.
    rig.action(QStringLiteral("Free edit")).trigger();
    rig.view().setPlainText(QStringLiteral("// head\n") + text);
    rig.editor.selectBlockSource(2);
    const QStringList lines = (QStringLiteral("// head\n") + text).split(QLatin1Char('\n'));
    const QString expected = lines.mid(1, last).join(QLatin1Char('\n'));
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    // selectedText marks line breaks with the paragraph separator character, so they are turned
    // into newlines before the comparison.
    QCOMPARE(rig.view().textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'),
             expected);
    QCOMPARE(rig.messages().last(),
             QStringLiteral("\u2714 line 2: Block source selected and copied (lines 2-%1); paste "
                            "an edited copy over the selection")
                 .arg(last + 1));
}

// The test class is declared in a .cpp file, so its generated moc code has to be included behind
// it.
QTEST_MAIN(TestIpoEditorLines)
#include "tst_ipoeditorlines.moc"
