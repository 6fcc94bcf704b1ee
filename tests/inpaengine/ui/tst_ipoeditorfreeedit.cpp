/*
 * Tests the editor mode in which the whole source text can be typed over and then applied to the
 * file in one go. The path under test runs from the "Free edit" action through typed text and
 * "Apply changes..." to refusal messages, a "no changes" message or a confirmation dialog, and on
 * to a single undo step in the edit session. Two states are kept apart throughout: the modified
 * flag of the text document, which means unapplied typing, and the session's undo depth, which
 * counts changes made to the file. Dialogs and menus are answered by helper objects that must
 * exist before the action that opens them.
 */
#include "inpaengine/src/tools/ipo_edit_session.h"
#include "inpaengine/src/tools/source_patch_plan.h"
#include "inpaengine/src/ui/ipo_code_view.h"
#include "support/ipoeditorrig.h"
#include "support/menuchooser.h"
#include "support/modalanswerer.h"
#include "support/sourceplanfixture.h"
#include "support/windowactivation.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

using testsupport::IpoEditorRig;
using testsupport::MenuChooser;
using testsupport::ModalAnswerer;

namespace {

const QString& kFile = testsupport::kIpoEditorFile;

const QString kNoChanges = QStringLiteral(
    "\u2714 No changes found (layout and number formats that compile the same are ignored)");

// (trimmed line, replacement) pairs.
using LineEdits = QList<std::pair<QString, QString>>;

// The text with each edit applied in turn.
QString edited(const QString& text, const LineEdits& edits)
{
    // Each pair is looked up in the text left by the pairs before it, so their order can matter.
    std::string out = text.toStdString();
    for (const auto& [line, replacement] : edits)
        out = testsupport::replaceLine(out, line.toStdString(), replacement.toStdString());
    return QString::fromStdString(out);
}

// What the confirmation dialog showed.
struct ShownPlan
{
    QString title;
    QStringList labels;
    // Runs parallel to labels: the entry at the same index is that label's style sheet, empty when
    // it has none.
    QStringList labelStyles;
    QStringList header;
    QList<QStringList> rows;
    // One entry per row: the tooltips of the Before and After columns joined by a slash, so
    // "x\ny/z" means Before "x\ny" and After "z".
    QStringList tooltips;
    QString okText;
};

// Answers the confirmation dialog with Apply or Cancel and records it.
ModalAnswerer::Handler answerPlan(bool apply, ShownPlan* shown, int* dialogs)
{
    // The lambda copies the two pointers, not what they point to, so shown and dialogs have to
    // outlive the answerer. The tests declare them before it for that reason.
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog)
            return;
        // Counted before anything is read or clicked, so a test can tell that no dialog opened
        // from one that opened and was cancelled.
        ++*dialogs;
        shown->title = dialog->windowTitle();
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            shown->labels << label->text();
            shown->labelStyles << label->styleSheet();
        }
        if (const auto* tree = dialog->findChild<QTreeWidget*>()) {
            for (int c = 0; c < tree->columnCount(); ++c)
                shown->header << tree->headerItem()->text(c);
            for (int r = 0; r < tree->topLevelItemCount(); ++r) {
                const QTreeWidgetItem* item = tree->topLevelItem(r);
                shown->rows << QStringList{ item->text(0), item->text(1), item->text(2),
                                            item->text(3) };
                shown->tooltips << item->toolTip(2) + QLatin1Char('/') + item->toolTip(3);
            }
        }
        auto* box = dialog->findChild<QDialogButtonBox*>();
        QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
        shown->okText = ok ? ok->text() : QString();
        // If Apply is wanted but there is no Ok button, the Cancel branch runs instead, so the
        // modal loop can still end.
        if (apply && ok)
            ok->click();
        else if (box && box->button(QDialogButtonBox::Cancel))
            box->button(QDialogButtonBox::Cancel)->click();
    };
}

} // namespace

class TestIpoEditorFreeEdit : public QObject
{
    Q_OBJECT
private slots:
    void freeEditMakesTheSourceTheEditor();
    void sameCodeFindsNoChanges_data();
    void sameCodeFindsNoChanges();
    void refusalsApplyNothing();
    void confirmationShowsThePlan();
    void changesApplyAsOneUndoStep();
    void modifiedTextHoldsTheFileActions();
    void leavingFreeEditAsksForUnappliedText();
    void freeEditEndsAddBlocks();
    void discardAndCopyAll();
};

void TestIpoEditorFreeEdit::freeEditMakesTheSourceTheEditor()
{
    IpoEditorRig rig(kFile);
    QWidget& linePanel = *rig.editor.findChild<QWidget*>(QStringLiteral("linePanel"));
    QWidget& bar = *rig.editor.findChild<QWidget*>(QStringLiteral("freeEditBar"));
    rig.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.editor));
    QVERIFY(rig.view().isReadOnly());
    // Triggering the action swaps the panels: the line panel goes, the free-edit bar comes, and
    // adding blocks is disabled.
    QAction& freeEdit = rig.action(QStringLiteral("Free edit"));
    freeEdit.trigger();
    QVERIFY(!rig.view().isReadOnly());
    QVERIFY(rig.view().textInteractionFlags() & Qt::TextEditable);
    QVERIFY(!linePanel.isVisible());
    QVERIFY(bar.isVisible());
    QVERIFY(!rig.action(QStringLiteral("Add blocks...")).isEnabled());

    // The Delete key edits the text, not the file.
    QVERIFY(testsupport::showActive(rig.editor));
    rig.view().setFocus();
    QTRY_VERIFY(rig.view().hasFocus());
    rig.goTo(30);
    QTest::keyClick(&rig.view(), Qt::Key_Delete);
    // One leading space is gone. The session's undo depth stays 0, so the key changed the text and
    // not the file.
    QCOMPARE(rig.lineText(30), QStringLiteral("   g_04 = 3;"));
    QCOMPARE(rig.session().undoDepth(), std::size_t(0));
    QVERIFY(rig.view().document()->isModified());
    // The standard menu of a text editor, and a tree menu without new blocks.
    {
        // No entry is called "none", so this chooser serves to record what the menu offers. The
        // braces end its life before the next chooser takes over.
        MenuChooser chooser(QStringLiteral("none"));
        rig.editor.showSourceMenu(QPoint(20, 20));
        QVERIFY(!chooser.offered.isEmpty());
        QVERIFY(!chooser.offered.contains(QStringLiteral("Edit this line (replace)")));
    }
    {
        MenuChooser chooser(QStringLiteral("Add LINE to s_main..."));
        rig.tree().expandAll();
        rig.editor.showTreeMenu(
            rig.tree().visualItemRect(rig.treeItem(QStringLiteral("s_main"))).center());
        // Adding a LINE is still listed, but asking for it chooses nothing while free edit is on.
        // The double ampersand is Qt's way of showing a single one in a menu.
        QCOMPARE(chooser.offered,
                 QStringList({ "Add LINE to s_main...", "Select && copy block source" }));
        QVERIFY(!chooser.chose());
    }
    rig.editor.selectBlockSource(28);
    QCOMPARE(rig.messages().last(),
             QStringLiteral("\u2714 line 28: Block source selected and copied (lines 28-32); "
                            "paste an edited copy over the selection"));
}

void TestIpoEditorFreeEdit::sameCodeFindsNoChanges_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<LineEdits>("edits");
    QTest::newRow("unchanged") << kFile << LineEdits();
    // The first half of a pair is the line without its indentation; the second carries its own.
    // Replacing "return;" by "return;" therefore removes the indentation.
    QTest::newRow("indentation") << kFile
                                 << LineEdits({ { "g_03 = 2;", "  g_03 = 2;" },
                                                { "return;", "return;" },
                                                { "{", "       {" } });
    // A constant load written in decimal instead of the hexadecimal the source shows.
    QTest::newRow("number notation")
        << QStringLiteral(".global int int|.const int 7|.function 0 \"f\"|load const 0|"
                          "pushr global 1|move 1|ret")
        << LineEdits({ { "g_01 = 0x0007;", "    g_01 = 7;" } });
}

void TestIpoEditorFreeEdit::sameCodeFindsNoChanges()
{
    QFETCH(QString, file);
    QFETCH(LineEdits, edits);
    IpoEditorRig rig(file);
    const QString before = rig.view().toPlainText();
    // Makes sure that the edits of a row really altered the text. Otherwise a row whose lines were
    // not found would pass just like "unchanged".
    QVERIFY(edits.isEmpty() || edited(before, edits) != before);
    rig.action(QStringLiteral("Free edit")).trigger();
    rig.view().setPlainText(edited(rig.view().toPlainText(), edits));
    int dialogs = 0;
    ShownPlan shown;
    // The answerer would press Apply if it got the chance, so a dialog opened by mistake would
    // show up in the count below.
    ModalAnswerer answerer(answerPlan(true, &shown, &dialogs));
    rig.button(QStringLiteral("Apply changes...")).click();
    QCOMPARE(rig.messages(), QStringList(kNoChanges));
    QCOMPARE(dialogs, 0);
    QCOMPARE(rig.session().undoDepth(), std::size_t(0));
}

void TestIpoEditorFreeEdit::refusalsApplyNothing()
{
    IpoEditorRig rig(kFile);
    rig.action(QStringLiteral("Free edit")).trigger();
    // Two forbidden type changes together with one valid value change, to show that the valid one
    // is held back as well.
    const QString text = edited(rig.view().toPlainText(),
                                { { "bool g_01;", "int g_01;" },
                                  { "int g_03;", "string g_03;" },
                                  { "g_04 = 3;", "    g_04 = 4;" } });
    // Typed over the selection instead of using setPlainText(), which would clear the document's
    // modified flag. The check after the refusal relies on that flag.
    rig.view().selectAll();
    rig.view().insertPlainText(text);
    int dialogs = 0;
    ShownPlan shown;
    ModalAnswerer answerer(answerPlan(true, &shown, &dialogs));
    rig.button(QStringLiteral("Apply changes...")).click();
    QCOMPARE(dialogs, 0);
    const QStringList messages = rig.messages();
    // One message for each refused line plus the closing summary. The valid change of g_04 gets no
    // message of its own.
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(0),
             QStringLiteral("\u2716 line 5: the type of an existing global cannot change"));
    QCOMPARE(messages.at(1),
             QStringLiteral("\u2716 line 7: the type of an existing global cannot change"));
    QCOMPARE(messages.at(2),
             QStringLiteral("\u2716 Nothing was applied: fix the lines above "
                            "(click to go there) and apply again."));
    QCOMPARE(rig.session().undoDepth(), std::size_t(0));
    QCOMPARE(rig.view().toPlainText(), text);
    QVERIFY(rig.view().document()->isModified());
    rig.messageList().itemClicked(rig.messageList().item(1));
    QCOMPARE(rig.editor.currentLine(), 7);
}

void TestIpoEditorFreeEdit::confirmationShowsThePlan()
{
    IpoEditorRig rig(kFile);
    // A hand-made plan goes straight to confirmChanges(), so the dialog is tested apart from the
    // comparison that normally produces plans.
    SourcePatchPlan plan;
    plan.changes = { { 12, "b", "x\ny", "z" }, { 0, "a", "", "new()" }, { 3, "b", "q", "" } };
    plan.notes = { "first note", "second note" };
    for (const bool many : { false, true }) {
        plan.manyDeletions = many;
        for (const bool apply : { false, true }) {
            int dialogs = 0;
            ShownPlan shown;
            ModalAnswerer answerer(answerPlan(apply, &shown, &dialogs));
            QCOMPARE(rig.editor.confirmChanges(plan), apply);
            QCOMPARE(dialogs, 1);
            QCOMPARE(shown.title, QStringLiteral("Apply changes"));
            QCOMPARE(shown.labels,
                     QStringList({ "3 changes: 1 x a, 2 x b", "first note", "second note" }));
            // Many deletions turn the notes red and bold; the summary label, first in the list,
            // keeps its plain style.
            const QString noteStyle
                = many ? QStringLiteral("color: #c02020; font-weight: bold;") : QString();
            QCOMPARE(shown.labelStyles, QStringList({ QString(), noteStyle, noteStyle }));
            QCOMPARE(shown.header, QStringList({ "Line", "Change", "Before", "After" }));
            QCOMPARE(shown.rows,
                     QList<QStringList>({ { "12", "b", "x | y", "z" },
                                          { "", "a", "", "new()" },
                                          { "3", "b", "q", "" } }));
            QCOMPARE(shown.tooltips, QStringList({ "x\ny/z", "/new()", "q/" }));
            QCOMPARE(shown.okText, QStringLiteral("Apply"));
        }
    }
    // Confirming a plan changes nothing by itself, even when the answer was Apply four lines of
    // loops long.
    QCOMPARE(rig.session().undoDepth(), std::size_t(0));
}

void TestIpoEditorFreeEdit::changesApplyAsOneUndoStep()
{
    IpoEditorRig rig(kFile);
    const QString original = rig.view().toPlainText();
    rig.action(QStringLiteral("Free edit")).trigger();
    const QString text = edited(
        original, { { "g_02 = 1;", "        g_02 = 5;" }, { "g_04 = 3;", "    g_04 = 6;" } });
    rig.view().selectAll();
    rig.view().insertPlainText(text);
    {
        // First round: Cancel. The inner scope removes this answerer before the second round
        // installs one that applies.
        int dialogs = 0;
        ShownPlan shown;
        ModalAnswerer answerer(answerPlan(false, &shown, &dialogs));
        rig.button(QStringLiteral("Apply changes...")).click();
        QCOMPARE(dialogs, 1);
        QCOMPARE(shown.rows.size(), 2);
        QCOMPARE(shown.rows.at(0).mid(0, 1), QStringList(QStringLiteral("22")));
    }
    // Cancelling leaves no trace: no message, the typed text intact and still marked as unapplied,
    // and nothing to undo.
    QCOMPARE(rig.messages(), QStringList());
    QCOMPARE(rig.view().toPlainText(), text);
    QVERIFY(rig.view().document()->isModified());
    QCOMPARE(rig.session().undoDepth(), std::size_t(0));

    int dialogs = 0;
    ShownPlan shown;
    ModalAnswerer answerer(answerPlan(true, &shown, &dialogs));
    rig.button(QStringLiteral("Apply changes...")).click();
    QCOMPARE(dialogs, 1);
    QVERIFY2(!rig.messages().isEmpty(), "no message");
    QCOMPARE(rig.messages().at(0),
             QStringLiteral("\u2714 line 22: 2 changes applied (one Undo reverts them)"));
    // Two changed lines, one step on the undo stack.
    QCOMPARE(rig.session().undoDepth(), std::size_t(1));
    QVERIFY(!rig.view().document()->isModified());
    // The comparison stops at the equals sign, so the test does not depend on how the applied
    // number is written.
    QVERIFY(rig.lineText(22).contains(QStringLiteral("g_02 = ")));
    QVERIFY(rig.lineText(30).contains(QStringLiteral("g_04 = ")));
    QVERIFY(rig.view().toPlainText() != original);
    QCOMPARE(rig.view().changedLines, QList<int>({ 22, 30 }));
    // Still in free edit, now over the applied text.
    QVERIFY(!rig.view().isReadOnly());

    // The same action is held back while text is unapplied; it works here because applying cleared
    // the modified flag. One step brings back both lines.
    rig.action(QStringLiteral("Undo")).trigger();
    QCOMPARE(rig.session().undoDepth(), std::size_t(0));
    QCOMPARE(rig.view().toPlainText(), original);
}

void TestIpoEditorFreeEdit::modifiedTextHoldsTheFileActions()
{
    IpoEditorRig rig(kFile);
    auto* constants = rig.editor.findChild<QTableWidget*>(QStringLiteral("constantsTable"));
    // Two file edits and one Undo leave one step to undo and one to redo, so that both actions
    // start out enabled. Without this the loop below could not see them being disabled.
    constants->item(0, 2)->setText(QStringLiteral("8"));
    constants->item(0, 2)->setText(QStringLiteral("9"));
    rig.action(QStringLiteral("Undo")).trigger();
    const QStringList held = { "Save as...", "Undo", "Redo", "Check", "Run in engine" };
    rig.action(QStringLiteral("Free edit")).trigger();
    for (const QString& name : held)
        QVERIFY2(rig.action(name).isEnabled(), qPrintable(name));

    // A single typed character is enough to make the text differ from the file and hold back the
    // listed actions.
    QTest::keyClicks(&rig.view(), QStringLiteral("x"));
    for (const QString& name : held)
        QVERIFY2(!rig.action(name).isEnabled(), qPrintable(name));
    // Must stay enabled, as it is the way out of the mode.
    QVERIFY(rig.action(QStringLiteral("Free edit")).isEnabled());

    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Cancel);
    // The file edits were saved nowhere either; the unapplied text alone asks too.
    QVERIFY(!rig.editor.openFile(rig.path));
    // Two kinds of unsaved work exist at this point, file edits and typed text, but there is one
    // question for both, and Cancel makes openFile() return false.
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().at(0).text, QStringLiteral("Discard the unsaved changes?"));

    // Dropping the typed text releases the held actions again; the file edits made through the
    // table keep Undo and Redo enabled.
    rig.button(QStringLiteral("Discard")).click();
    for (const QString& name : held)
        QVERIFY2(rig.action(name).isEnabled(), qPrintable(name));
}

void TestIpoEditorFreeEdit::leavingFreeEditAsksForUnappliedText()
{
    IpoEditorRig rig(kFile);
    const QString original = rig.view().toPlainText();
    QAction& freeEdit = rig.action(QStringLiteral("Free edit"));
    QWidget& bar = *rig.editor.findChild<QWidget*>(QStringLiteral("freeEditBar"));
    rig.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.editor));

    // Without unapplied text nothing is asked.
    ModalAnswerer answerer;
    // Once in and once out again, with nothing typed in between.
    freeEdit.trigger();
    freeEdit.trigger();
    QVERIFY(answerer.boxes().isEmpty());
    QVERIFY(rig.view().isReadOnly());

    freeEdit.trigger();
    rig.goTo(30);
    QTest::keyClicks(&rig.view(), QStringLiteral("// typed "));
    const QString typed = rig.view().toPlainText();
    answerer.setAnswer(QMessageBox::Cancel);
    // Triggering a checkable action flips its state before the slot runs. After Cancel the editor
    // therefore has to set the check mark again, along with keeping the bar and the text.
    freeEdit.trigger();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("IPO Editor"));
    QCOMPARE(answerer.boxes().at(0).text,
             QStringLiteral("Discard the text changes that were not applied?"));
    QVERIFY(freeEdit.isChecked());
    QVERIFY(bar.isVisible());
    QVERIFY(!rig.view().isReadOnly());
    QCOMPARE(rig.view().toPlainText(), typed);
    QVERIFY(rig.view().document()->isModified());

    answerer.setAnswer(QMessageBox::Discard);
    freeEdit.trigger();
    // The list of boxes accumulates: one from the cancelled attempt and one from this.
    QCOMPARE(answerer.boxes().size(), 2);
    QVERIFY(!freeEdit.isChecked());
    QVERIFY(!bar.isVisible());
    QVERIFY(rig.view().isReadOnly());
    // Discarding restores the source as it was, and since the typing had not been applied there is
    // nothing to undo in the session.
    QCOMPARE(rig.view().toPlainText(), original);
    QCOMPARE(rig.session().undoDepth(), std::size_t(0));
    // The line panel is back and follows the cursor.
    rig.goTo(24);
    QCOMPARE(rig.lineEditor().toPlainText(), QStringLiteral("g_03 = 2;"));
}

void TestIpoEditorFreeEdit::freeEditEndsAddBlocks()
{
    IpoEditorRig rig(kFile);
    // A block start, where the line panel offers insertion. The last checks expect the same panel
    // state for this line once free edit is left.
    rig.goTo(18);
    rig.action(QStringLiteral("Add blocks...")).trigger();
    QCOMPARE(rig.lineEditor().toPlainText(), IpoEditorWidget::addBlocksTemplate());
    rig.action(QStringLiteral("Free edit")).trigger();
    // Entering free edit drops the add-blocks template from the line editor, so it cannot come
    // back on leaving.
    QCOMPARE(rig.lineEditor().toPlainText(), QString());
    rig.action(QStringLiteral("Free edit")).trigger();
    QCOMPARE(rig.enabledModes(), QStringLiteral("BA"));
    QCOMPARE(rig.applyButton().text(), QStringLiteral("Insert"));
    QCOMPARE(rig.lineInfo(), QStringLiteral("Line 18 (block start, #3 @0x44)"));
}

void TestIpoEditorFreeEdit::discardAndCopyAll()
{
    IpoEditorRig rig(kFile);
    const QString original = rig.view().toPlainText();
    rig.action(QStringLiteral("Free edit")).trigger();
    rig.goTo(24);
    QTest::keyClicks(&rig.view(), QStringLiteral("x"));
    rig.button(QStringLiteral("Copy all")).click();
    // The copy holds the text as typed, with the unapplied "x", not the source as last applied.
    QCOMPARE(QGuiApplication::clipboard()->text(), rig.view().toPlainText());
    QCOMPARE(rig.messages().last(),
             QStringLiteral("\u2714 Source copied (%1 lines)").arg(rig.view().blockCount()));

    rig.button(QStringLiteral("Discard")).click();
    QCOMPARE(rig.messages().last(), QStringLiteral("\u2714 Text changes discarded"));
    QCOMPARE(rig.view().toPlainText(), original);
    QVERIFY(!rig.view().document()->isModified());
    QVERIFY(rig.action(QStringLiteral("Free edit")).isChecked());
    QVERIFY(!rig.view().isReadOnly());
    QCOMPARE(rig.editor.currentLine(), 24);
}

QTEST_MAIN(TestIpoEditorFreeEdit)
#include "tst_ipoeditorfreeedit.moc"
