/*
 * Tests the whole IPO editor widget: block tree, constants table, messages, status line, find,
 * line editing, opening, saving and running. Scripts are assembled to bytes, written to a folder
 * of the test's own and opened in the widget, whose parts are then found by object name or text
 * and compared with the edit session or the file on disk. The temporary folder is redirected once
 * at the start; init and cleanup give each test a fresh folder and editor. Where dialogs may open,
 * a ModalAnswerer must be in place before the call that opens them.
 */
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/tools/ipo_edit_session.h"
#include "inpaengine/src/ui/ipo_code_view.h"
#include "inpaengine/src/ui/ipo_editor_widget.h"
#include "support/filedialoganswer.h"
#include "support/modalanswerer.h"
#include "support/testfiles.h"
#include "support/windowactivation.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include <memory>

using testsupport::ModalAnswerer;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// Constants 0 to 7: 7, 17, "dll::function", 3, "a:b", 70, 5, "x". The LINE behind the first
// FUNCTION belongs to no group.
constexpr const char* kScript = R"(
.global int int
.const int 7
.const int 17
.const string "dll::function"
.const int 3
.const string "a:b"
.const int 70
.const int 5
.const string "x"
.function 0 "inpainit"
    pushimm int 1
    pushr global 0
    move 1
    ret
.line 30 "orphan"
    ret
.screen 1 "main"
    ret
.line 2 arg1="Title"
    ret
.line 3
    ret
.screen 4 "second"
    ret
.line 5 arg1="label"
    ret
.menu 6 "m"
    ret
.menuitem 7 "" key=11 arg1="Info"
    ret
.menuitem 8 "" key=10
    ret
.statemachine 9 "sm"
    ret
.state 10 "st"
    ret
.function 11 "calc"
    load const 3
    pushr global 1
    move 1
    ret
)";

// No GLOBALS block: a warning, no error.
constexpr const char* kWarningScript = R"(
.const int 1
.function 0 "inpainit"
    load const 0
    ret
)";

// Flattens the tree into one string, parents before children, with two spaces for each level and
// bars between the items, so a whole tree can be compared at once. The walk is a std::function
// held by reference because it has to call itself.
QString treeLines(const QTreeWidget& tree)
{
    QStringList lines;
    std::function<void(const QTreeWidgetItem*, int)> walk
        = [&](const QTreeWidgetItem* item, int depth) {
              lines << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
              for (int i = 0; i < item->childCount(); ++i)
                  walk(item->child(i), depth + 1);
          };
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        walk(tree.topLevelItem(i), 0);
    return lines.join(QLatin1Char('|'));
}

// Searches all levels for the exact text. The first match is returned, or null when there is none,
// because value(0) on an empty list gives a default pointer.
QTreeWidgetItem* findItem(const QTreeWidget& tree, const QString& text)
{
    const QList<QTreeWidgetItem*> found
        = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

QStringList messageTexts(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

// Answers the file dialog with the path, typed as a user would; null path cancels it.
ModalAnswerer::Handler fileAnswer(const QString& path, bool* confirmsOverwrite = nullptr)
{
    // The inner answer is made once and copied into the handler. The overwrite option is read
    // before that answer runs, as answering ends the dialog. The handler keeps the bare pointer,
    // so the caller's bool has to outlive it; a modal that is no file dialog leaves the bool as it
    // was.
    const ModalAnswerer::Handler answer = testsupport::fileDialogAnswer(path);
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog && confirmsOverwrite)
            *confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        answer(modal);
    };
}

} // namespace

// Qt Test calls initTestCase once, and init and cleanup around each test function and each data
// row, so rows do not see each other's editor or files. Only the temporary root is shared by the
// whole run.
class TestIpoEditorWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithNoFile();
    void treeListsTheBlocksByGroup_data();
    void treeListsTheBlocksByGroup();
    void keyNamesFollowTheFKeyNumbers_data();
    void keyNamesFollowTheFKeyNumbers();
    void treeAndMessageClicksGoToTheirLine();
    void constantsTableMarksDescriptorsAndFilters();
    void constantEditChangesTheSourceOrPutsTheValueBack();
    void statusFollowsEditsUndoRedoAndSave();
    void undoAndRedoKeysWorkFromTheSourceView();
    void showsWindows1252TextsDecoded();
    void findWrapsAndReportsAMissingText();
    void applyFollowsTheCursorLineAndTheMode();
    void openAsksBeforeDroppingEditsAndKeepsTheFileOnAFailure();
    void openDialogStartsInTheOpenFilesFolder();
    void saveAsAsksOnErrorsAndHonoursACancelledDialog();
    void runInEngineRefusesErrorsAndWritesACheckedCopy();
    void runCopiesGoToAPrivateFolderPerEditor();

private:
    QString writeScript(const QString& name, const QString& text);
    // Returns the editor even when opening fails, so that a call can be chained; a test that
    // depends on success checks hasOpenFile or what the editor shows.
    IpoEditorWidget& open(const QString& path);

    template<typename T> T* child(const char* name) const
    {
        // Gives null for an unknown name or a wrong type, and most callers use the result
        // unchecked, so the names here must match the widget's object names.
        return m_editor->findChild<T*>(QString::fromLatin1(name));
    }
    QAction* action(const QString& text) const;
    QString status() const { return child<QLabel>("statusLabel")->text(); }
    QStringList messages() const { return messageTexts(*child<QListWidget>("messages")); }

    QTemporaryDir m_tempRoot;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IpoEditorWidget> m_editor;
};

// Must run before an editor writes a run copy, since QDir::tempPath reads TMPDIR on Unix systems.
// The comparison proves that the redirection took hold; canonical paths are used because a
// temporary folder is often reached through a link.
void TestIpoEditorWidget::initTestCase()
{
    QVERIFY(m_tempRoot.isValid());
    // The run copies go below the system temporary folder; keep them in the test's own.
    qputenv("TMPDIR", m_tempRoot.path().toLocal8Bit());
    QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(m_tempRoot.path()).canonicalPath());
}

void TestIpoEditorWidget::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_editor = std::make_unique<IpoEditorWidget>();
    m_editor->resize(1000, 700);
}

// Takes down in the reverse order of init: the editor goes before the folder that holds its files.
void TestIpoEditorWidget::cleanup()
{
    m_editor.reset();
    m_dir.reset();
}

// Turns script text into IPO file bytes and writes them below the test's folder. The name may
// include a subfolder, which must exist by then. A failed write gives a null path, so the open
// that follows fails too.
QString TestIpoEditorWidget::writeScript(const QString& name, const QString& text)
{
    const std::vector<std::uint8_t> bytes = IpoTextAssembler::toBytes(text.toStdString());
    const QString path = m_dir->filePath(name);
    if (!writeBytes(path,
                    QByteArray(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()))))
        return QString();
    return path;
}

IpoEditorWidget& TestIpoEditorWidget::open(const QString& path)
{
    if (!m_editor->openFile(path))
        qWarning("could not open %s", qPrintable(path));
    return *m_editor;
}

// Finds an action by its exact text, dots included, and gives null when no action has it.
QAction* TestIpoEditorWidget::action(const QString& text) const
{
    for (QAction* a : m_editor->findChildren<QAction*>()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Without a file, opening is the one toolbar action checked to be enabled. The slots are also
// called directly, since a disabled action does not keep other code from calling them.
void TestIpoEditorWidget::startsWithNoFile()
{
    QCOMPARE(status(), QStringLiteral("No file open"));
    QVERIFY(!m_editor->hasOpenFile());
    QCOMPARE(child<QTreeWidget>("blockTree")->topLevelItemCount(), 0);
    QCOMPARE(child<QTableWidget>("constantsTable")->rowCount(), 0);
    QVERIFY(action(QStringLiteral("Open..."))->isEnabled());
    for (const char* name :
         { "Save as...", "Undo", "Redo", "Check", "Run in engine", "Add blocks...", "Free edit" })
        QVERIFY2(!action(QString::fromLatin1(name))->isEnabled(), name);
    // Nothing to act on: these return without a box or a message.
    ModalAnswerer answerer;
    m_editor->saveAs();
    m_editor->runInEngine();
    m_editor->checkFile();
    m_editor->undo();
    QVERIFY(answerer.boxes().isEmpty());
    QVERIFY(messages().isEmpty());
}

// A group gathers its blocks from the whole file, so calc joins inpainit although screens and
// menus lie between them. A LINE, ITEM or STATE goes under the block it follows, and LINE numbers
// start at 1 again for each screen. Menu items keep file order, so key 11 comes before key 10. The
// orphan line behind the first function does not appear.
void TestIpoEditorWidget::treeListsTheBlocksByGroup_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("tree");
    QTest::newRow("every group") << QString::fromLatin1(kScript)
                                 << QStringLiteral(
                                        "Functions (2)|  inpainit|  calc|"
                                        "Screens (2)|  main|    LINE 1: Title|    LINE 2|"
                                        "  second|    LINE 1: label|"
                                        "Menus (1)|  m|    Shift+F1: Info|    F10|"
                                        "State machines (1)|  sm|    STATE st|"
                                        "Globals (2)|Constants (8)");
    // An empty constants block still gets its entry, with a count of 0, while a kind of block that
    // the file does not have gets none.
    QTest::newRow("empty constants, no functions")
        << QStringLiteral(".global int\n.constants\n.screen 0 \"s\"\n    ret\n")
        << QStringLiteral("Screens (1)|  s|Globals (1)|Constants (0)");
    QTest::newRow("no globals block") << QString::fromLatin1(kWarningScript)
                                      << QStringLiteral("Functions (1)|  inpainit|Constants (1)");
    // Children that come before a block they could belong to are left out, so the function is the
    // one thing to show.
    QTest::newRow("children before any group")
        << QStringLiteral(".line 1 \"a\"\n    ret\n.menuitem 2 \"\" key=1\n    ret\n"
                          ".state 3 \"z\"\n    ret\n.function 0 \"f\"\n    ret\n")
        << QStringLiteral("Functions (1)|  f");
}

void TestIpoEditorWidget::treeListsTheBlocksByGroup()
{
    QFETCH(QString, script);
    QFETCH(QString, tree);
    QVERIFY(open(writeScript(QStringLiteral("tree.ipo"), script)).hasOpenFile());
    QCOMPARE(treeLines(*child<QTreeWidget>("blockTree")), tree);
}

// The rows sit on the edges of both ranges: 1 to 10 are the plain keys, and 11 to 20 are the
// shifted ones, with 10 taken off, so 11 is Shift+F1 and 20 is Shift+F10.
void TestIpoEditorWidget::keyNamesFollowTheFKeyNumbers_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    QTest::newRow("F1") << 1 << "F1";
    QTest::newRow("F10") << 10 << "F10";
    QTest::newRow("Shift+F1") << 11 << "Shift+F1";
    QTest::newRow("Shift+F10") << 20 << "Shift+F10";
}

void TestIpoEditorWidget::keyNamesFollowTheFKeyNumbers()
{
    QFETCH(int, key);
    QFETCH(QString, name);
    QCOMPARE(IpoEditorWidget::keyName(key), name);
}

// Entries that belong to a source line bring the first tab forward and move the cursor; the
// Constants entry opens the second tab; group headings and messages without a line change nothing.
// The test puts the tab in the opposite position first wherever a switch is expected.
void TestIpoEditorWidget::treeAndMessageClicksGoToTheirLine()
{
    open(writeScript(QStringLiteral("s.ipo"), QString::fromLatin1(kScript)));
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    auto* tree = child<QTreeWidget>("blockTree");
    auto* tabs = m_editor->findChild<QTabWidget*>();
    tree->expandAll();
    const IpoEditSession& session = m_editor->editSession();

    // Clicks go to the viewport, whose coordinates visualItemRect uses. Scrolling first brings the
    // row into the visible part, where the click can hit it.
    const auto click = [tree](QTreeWidgetItem* item) {
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(item).center());
    };
    tabs->setCurrentIndex(1);
    QTreeWidgetItem* label = findItem(*tree, QStringLiteral("LINE 1: label"));
    QVERIFY(label);
    click(label);
    QCOMPARE(tabs->currentIndex(), 0);
    // Looks the block up in the session's model by its argument, so the expected line comes from
    // the session and not from a fixed number. One block of the script carries this argument; -1
    // would mean that it was not found.
    int labelBlock = -1;
    for (std::size_t b = 0; b < session.model().blocks.size(); ++b) {
        if (session.model().blocks[b].arg1 == "label")
            labelBlock = static_cast<int>(b);
    }
    QCOMPARE(m_editor->currentLine(), session.blockLine(labelBlock));
    QVERIFY(m_editor->currentLine() > 1);

    click(findItem(*tree, QStringLiteral("Constants (8)")));
    QCOMPARE(tabs->currentIndex(), 1);
    const int before = m_editor->currentLine();
    // A group heading has no line of its own, so both the cursor and the tab must stay where the
    // click before left them.
    click(findItem(*tree, QStringLiteral("Screens (2)")));
    QCOMPARE(m_editor->currentLine(), before);
    QCOMPARE(tabs->currentIndex(), 1);

    auto* list = child<QListWidget>("messages");
    list->clear();
    m_editor->showFindings(
        { { IpoEditFinding::kError, 5, "bad jump" }, { IpoEditFinding::kWarning, 0, "odd" } });
    m_editor->addMessage(QStringLiteral("note"), 3, false);
    QCOMPARE(messages(),
             QStringList({ QStringLiteral("\u2716 line 5: bad jump"), QStringLiteral("\u2714 odd"),
                           QStringLiteral("\u2714 line 3: note") }));
    QCOMPARE(list->item(0)->foreground().color(), QColor(200, 40, 40));
    QCOMPARE(list->item(2)->foreground().style(), Qt::NoBrush);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(m_editor->currentLine(), 5);
    // Back to the second tab, so that a wrong jump by the message without a line would show.
    tabs->setCurrentIndex(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(m_editor->currentLine(), 5);
}

// A string with a double colon names a DLL import and is locked, while a:b with its single colon
// can be edited. The first two columns, checked on an ordinary integer row, are read-only as well.
void TestIpoEditorWidget::constantsTableMarksDescriptorsAndFilters()
{
    open(writeScript(QStringLiteral("s.ipo"), QString::fromLatin1(kScript)));
    auto* table = child<QTableWidget>("constantsTable");
    QCOMPARE(table->rowCount(), 8);
    QCOMPARE(table->item(2, 1)->text(), QStringLiteral("string"));
    QCOMPARE(table->item(3, 1)->text(), QStringLiteral("int"));
    QCOMPARE(table->item(2, 2)->text(), QStringLiteral("dll::function"));
    QVERIFY(!(table->item(2, 2)->flags() & Qt::ItemIsEditable));
    QCOMPARE(table->item(2, 2)->toolTip(),
             QStringLiteral("DLL import descriptor: not editable here"));
    QVERIFY(table->item(4, 2)->flags() & Qt::ItemIsEditable);
    QVERIFY(table->item(4, 2)->toolTip().isEmpty());
    for (int column : { 0, 1 })
        QVERIFY(!(table->item(3, column)->flags() & Qt::ItemIsEditable));

    const auto shownRows = [table] {
        QList<int> rows;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (!table->isRowHidden(row))
                rows << row;
        }
        return rows;
    };
    // The filter looks at the row number as well as the value: 7 keeps row 0 with 7, row 1 with
    // 17, row 5 with 70 and row 7, whose value is x. A:B finds a:b, so case does not matter, and
    // an empty filter shows the 8 rows again.
    auto* filter = child<QLineEdit>("constantsFilter");
    QTest::keyClicks(filter, QStringLiteral("7"));
    QCOMPARE(shownRows(), QList<int>({ 0, 1, 5, 7 }));
    filter->setText(QStringLiteral("A:B"));
    QCOMPARE(shownRows(), QList<int>({ 4 }));
    filter->clear();
    QCOMPARE(shownRows().size(), 8);
}

// Changing the item's text has the same effect as typing into the cell. The table keeps the
// decimal form while the source shows 4660 as 0x1234, and constant 3 is used by calc, so the
// change can be seen in the source.
void TestIpoEditorWidget::constantEditChangesTheSourceOrPutsTheValueBack()
{
    open(writeScript(QStringLiteral("s.ipo"), QString::fromLatin1(kScript)));
    auto* table = child<QTableWidget>("constantsTable");
    auto* view = child<IpoCodeView>("codeView");
    auto* list = child<QListWidget>("messages");
    list->clear();
    // Integer literals read as hexadecimal in the source.
    QVERIFY(!view->toPlainText().contains(QStringLiteral("0x1234")));

    table->item(3, 2)->setText(QStringLiteral("4660"));
    QCOMPARE(messages(), QStringList(QStringLiteral("\u2714 Constant 3 changed")));
    QVERIFY(view->toPlainText().contains(QStringLiteral("0x1234")));
    QCOMPARE(table->item(3, 2)->text(), QStringLiteral("4660"));
    QVERIFY(!view->changedLines.isEmpty());
    QVERIFY(status().contains(QStringLiteral("  (modified)")));

    const QString source = view->toPlainText();
    // A refused value puts back the last good one, 4660, and not the 3 the file came with. The
    // source and the undo depth stay as they were, and the message must carry a reason behind its
    // fixed beginning.
    table->item(3, 2)->setText(QStringLiteral("not a number"));
    QCOMPARE(list->count(), 2);
    QVERIFY2(messages().at(1).startsWith(QStringLiteral("\u2716 Constant 3 not changed: ")),
             qPrintable(messages().at(1)));
    QVERIFY(messages().at(1).size() > QStringLiteral("\u2716 Constant 3 not changed: ").size());
    QCOMPARE(table->item(3, 2)->text(), QStringLiteral("4660"));
    QCOMPARE(view->toPlainText(), source);
    QCOMPARE(m_editor->editSession().undoDepth(), std::size_t(1));
}

void TestIpoEditorWidget::statusFollowsEditsUndoRedoAndSave()
{
    const QString path = writeScript(QStringLiteral("s.ipo"), QString::fromLatin1(kScript));
    open(path);
    const IpoEditSession& session = m_editor->editSession();
    // Builds the expected status from the session and the view at the moment of the call, so the
    // same helper serves before and after an edit. Passing the strings to one arg() call fills the
    // places in one go, so a percent sign in the path cannot be taken for a place.
    const auto expected = [&](bool modified) {
        return QStringLiteral("%1%2  -  %3 lines, %4 changed  -  %5 bytes")
            .arg(QDir::toNativeSeparators(path), modified ? QStringLiteral("  (modified)") : "",
                 QString::number(child<IpoCodeView>("codeView")->blockCount()),
                 QString::number(session.changedLines().size()),
                 QString::number(session.model().toBytes().size()));
    };
    QCOMPARE(status(), expected(false));
    QVERIFY(!action(QStringLiteral("Undo"))->isEnabled());
    QVERIFY(action(QStringLiteral("Save as..."))->isEnabled());
    QVERIFY(action(QStringLiteral("Free edit"))->isEnabled());

    // 4661 is 0x1235 in the source. The constant is used in one place, so one line counts as
    // changed.
    child<QTableWidget>("constantsTable")->item(3, 2)->setText(QStringLiteral("4661"));
    QCOMPARE(session.changedLines().size(), std::size_t(1));
    QCOMPARE(status(), expected(true));
    QVERIFY(action(QStringLiteral("Undo"))->isEnabled());
    QVERIFY(!action(QStringLiteral("Redo"))->isEnabled());

    // Undoing the one edit brings the file back to its saved state, so the modified mark has to go
    // as well.
    action(QStringLiteral("Undo"))->trigger();
    QCOMPARE(status(), expected(false));
    QVERIFY(action(QStringLiteral("Redo"))->isEnabled());
    QCOMPARE(child<QTableWidget>("constantsTable")->item(3, 2)->text(), QStringLiteral("3"));
    // Undo with nothing left keeps everything, the messages too.
    const QStringList before = messages();
    // With no step left, undo must not use up the redo step either, which the redo below still
    // needs.
    m_editor->undo();
    QCOMPARE(messages(), before);
    QCOMPARE(session.redoDepth(), std::size_t(1));

    action(QStringLiteral("Redo"))->trigger();
    QCOMPARE(status(), expected(true));
    QVERIFY(child<IpoCodeView>("codeView")->toPlainText().contains(QStringLiteral("0x1235")));

    const QString saved = m_dir->filePath(QStringLiteral("saved.ipo"));
    bool confirmsOverwrite = false;
    ModalAnswerer answerer(fileAnswer(saved, &confirmsOverwrite));
    m_editor->saveAs();
    QVERIFY(confirmsOverwrite);
    QCOMPARE(messages().last(), QStringLiteral("\u2714 Saved ") + saved);
    // The status continues with two spaces, a dash and a space right after the path, 4 characters
    // in all. The modified mark would stand in that place, so this also shows that saving cleared
    // it and that the new path was taken over.
    QCOMPARE(status().left(saved.size() + 4), QDir::toNativeSeparators(saved) + "  - ");
    const std::vector<std::uint8_t> written = session.model().toBytes();
    QCOMPARE(readBytes(saved),
             QByteArray(reinterpret_cast<const char*>(written.data()),
                        static_cast<qsizetype>(written.size())));
    QCOMPARE(readBytes(path), readBytes(m_dir->filePath(QStringLiteral("s.ipo"))));
}

// A text view has undo and redo keys of its own. The undo depth is what counts here: it shows that
// the keys pressed in the source view reach the edit session and not just the view's text history.
void TestIpoEditorWidget::undoAndRedoKeysWorkFromTheSourceView()
{
    open(writeScript(QStringLiteral("s.ipo"), QString::fromLatin1(kScript)));
    child<QTableWidget>("constantsTable")->item(3, 2)->setText(QStringLiteral("4660"));
    const IpoEditSession& session = m_editor->editSession();
    QCOMPARE(session.undoDepth(), std::size_t(1));
    QVERIFY(testsupport::showActive(*m_editor));
    auto* view = child<IpoCodeView>("codeView");
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());

    QTest::keySequence(view, QKeySequence::Undo);
    QCOMPARE(session.undoDepth(), std::size_t(0));
    QVERIFY(!view->toPlainText().contains(QStringLiteral("0x1234")));
    QTest::keySequence(view, QKeySequence::Redo);
    QCOMPARE(session.undoDepth(), std::size_t(1));
    QVERIFY(view->toPlainText().contains(QStringLiteral("0x1234")));
}

// The euro sign is what tells Windows-1252 from Latin-1, which does not have it; the umlauts alone
// would read the same in both. The block name, the argument and the constant are checked
// separately, as they are shown in different places.
void TestIpoEditorWidget::showsWindows1252TextsDecoded()
{
    open(writeScript(QStringLiteral("t.ipo"),
                     QStringLiteral(".global int\n.const string \"5 \u20ac\"\n"
                                    ".screen 0 \"Men\u00fc\"\n    ret\n"
                                    ".line 1 arg1=\"Gr\u00f6\u00dfe\"\n    ret\n")));
    QCOMPARE(treeLines(*child<QTreeWidget>("blockTree")),
             QStringLiteral("Screens (1)|  Men\u00fc|    LINE 1: Gr\u00f6\u00dfe|Globals (1)|"
                            "Constants (1)"));
    QCOMPARE(child<QTableWidget>("constantsTable")->item(0, 2)->text(), QStringLiteral("5 \u20ac"));
}

void TestIpoEditorWidget::findWrapsAndReportsAMissingText()
{
    open(writeScript(QStringLiteral("s.ipo"), QString::fromLatin1(kScript)));
    auto* view = child<IpoCodeView>("codeView");
    auto* find = child<QLineEdit>("findEdit");
    const QString source = view->toPlainText();
    const QString needle = QStringLiteral("SCREEN");
    // The test needs exactly two places where the word stands, so that the third search has to
    // wrap to the first. These offsets can be compared with cursor positions because both count a
    // line break as one character.
    const qsizetype first = source.indexOf(needle, 0, Qt::CaseInsensitive);
    const qsizetype second = source.indexOf(needle, first + 1, Qt::CaseInsensitive);
    QVERIFY2(first >= 0 && second > first, qPrintable(source));
    QVERIFY(source.indexOf(needle, second + 1, Qt::CaseInsensitive) < 0);

    // Return in the find field searches onward from the cursor, so pressing it again with the same
    // text moves to the next place. The lower case text has to find the upper case word.
    const auto searchFor = [&](const QString& text) {
        find->setText(text);
        QTest::keyClick(find, Qt::Key_Return);
    };
    searchFor(QStringLiteral("screen"));
    QCOMPARE(view->textCursor().selectionStart(), first);
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(view->textCursor().selectionStart(), second);
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(view->textCursor().selectionStart(), first);

    // A search without a match leaves the cursor at the start with nothing selected. The notice
    // takes the place of the status text until the next updateStatus.
    searchFor(QStringLiteral("zzq"));
    QCOMPARE(view->textCursor().position(), 0);
    QVERIFY(!view->textCursor().hasSelection());
    QCOMPARE(status(), QStringLiteral("Not found: zzq"));
    m_editor->updateStatus();
    QVERIFY(status().startsWith(QDir::toNativeSeparators(m_dir->filePath("s.ipo"))));
}

void TestIpoEditorWidget::applyFollowsTheCursorLineAndTheMode()
{
    auto* apply = m_editor->findChild<QPushButton*>();
    QPushButton* insertBefore = nullptr;
    // The button is looked up before a file is open, while it still reads Apply; on a line with
    // code its text changes with the mode. The pointer stays good after that.
    for (QPushButton* button : m_editor->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Apply"))
            apply = button;
        if (button->text() == QStringLiteral("Insert before"))
            insertBefore = button;
    }
    QVERIFY(apply && insertBefore);
    QVERIFY(!apply->isEnabled());
    open(writeScript(QStringLiteral("s.ipo"), QString::fromLatin1(kScript)));
    const QStringList lines = child<IpoCodeView>("codeView")->toPlainText().split('\n');
    // indexOf counts from 0 and gives -1 when the line is missing, so adding 1 gives the source
    // line number, or 0 for not found, which the check below catches.
    const int statement = int(lines.indexOf(QStringLiteral("    g_00 = 1;"))) + 1;
    const int blockStart = int(lines.indexOf(QStringLiteral("inpainit()"))) + 1;
    QVERIFY(statement > 0 && blockStart > 0);

    m_editor->goToLine(statement);
    QVERIFY(apply->isEnabled());
    // The mode follows the line: a block start takes code behind it.
    m_editor->goToLine(blockStart);
    QVERIFY(apply->isEnabled());
    // Typed code keeps Replace, which a block start cannot take.
    m_editor->goToLine(statement);
    child<QPlainTextEdit>("lineEditor")->setPlainText(QStringLiteral("g_00 = 2;"));
    m_editor->goToLine(blockStart);
    QVERIFY(!apply->isEnabled());
    insertBefore->click();
    QVERIFY(apply->isEnabled());
    m_editor->goToLine(1);
    QVERIFY(!apply->isEnabled());
}

void TestIpoEditorWidget::openAsksBeforeDroppingEditsAndKeepsTheFileOnAFailure()
{
    const QString first = writeScript(QStringLiteral("first.ipo"), QString::fromLatin1(kScript));
    const QString second
        = writeScript(QStringLiteral("second.ipo"), QString::fromLatin1(kWarningScript));
    const QString broken = m_dir->filePath(QStringLiteral("broken.ipo"));
    QVERIFY(writeBytes(broken, QByteArray("not an ipo file")));
    open(first);
    // This reference is read again after each openFile below, so the test counts on the session
    // object staying in place while its content changes.
    const IpoEditSession& session = m_editor->editSession();

    ModalAnswerer answerer;
    // Nothing has been edited yet, so the single box is the one about the failure and not the
    // question about unsaved changes. The first file has to stay open.
    QVERIFY(!m_editor->openFile(broken));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("IPO Editor"));
    QVERIFY(answerer.boxes().at(0).warning);
    QVERIFY2(
        answerer.boxes().at(0).text.startsWith(QStringLiteral("Cannot open %1:\n").arg(broken)),
        qPrintable(answerer.summary()));
    QCOMPARE(QString::fromStdString(session.path()), QDir::toNativeSeparators(first));

    child<QTableWidget>("constantsTable")->item(3, 2)->setText(QStringLiteral("9"));
    const QString edited = child<IpoCodeView>("codeView")->toPlainText();
    answerer.clear();
    // Cancel must leave everything as it was: the path, the undo step and the edited text.
    // Discard, further down, lets the same call go through after the same question.
    answerer.setAnswer(QMessageBox::Cancel);
    QVERIFY(!m_editor->openFile(second));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().at(0).text, QStringLiteral("Discard the unsaved changes?"));
    QCOMPARE(QString::fromStdString(session.path()), QDir::toNativeSeparators(first));
    QCOMPARE(session.undoDepth(), std::size_t(1));
    QCOMPARE(child<IpoCodeView>("codeView")->toPlainText(), edited);

    answerer.clear();
    answerer.setAnswer(QMessageBox::Discard);
    QVERIFY(m_editor->openFile(second));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(QString::fromStdString(session.path()), QDir::toNativeSeparators(second));
    QCOMPARE(treeLines(*child<QTreeWidget>("blockTree")),
             QStringLiteral("Functions (1)|  inpainit|Constants (1)"));
    // The cursor starts at the top of the new file, whatever place it had in the old one.
    QCOMPARE(child<IpoCodeView>("codeView")->textCursor().blockNumber(), 0);
    // The check of the opened file replaces the old messages.
    QVERIFY(messages().join('\n').contains(QStringLiteral("Global Data blocks")));
    QVERIFY(!messages().join('\n').contains(QStringLiteral("Constant 3")));
}

// The open file lies in a subfolder and the file to pick in its parent, so a dialog that started
// anywhere else would show up in the recorded folder.
void TestIpoEditorWidget::openDialogStartsInTheOpenFilesFolder()
{
    const QString first = writeScript(QStringLiteral("first.ipo"), QString::fromLatin1(kScript));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    const QString second
        = writeScript(QStringLiteral("sub/second.ipo"), QString::fromLatin1(kWarningScript));
    open(second);
    const IpoEditSession& session = m_editor->editSession();
    QString caption;
    QString folder;
    const ModalAnswerer::Handler pick = fileAnswer(first);
    // The caption and the folder are recorded before the pick, which ends the dialog.
    ModalAnswerer picker([&](QWidget* modal) {
        caption = modal->windowTitle();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            folder = dialog->directory().absolutePath();
        pick(modal);
    });
    action(QStringLiteral("Open..."))->trigger();
    QCOMPARE(caption, QStringLiteral("Open IPO file"));
    QCOMPARE(QDir(folder).canonicalPath(), QDir(m_dir->filePath("sub")).canonicalPath());
    QCOMPARE(QString::fromStdString(session.path()), QDir::toNativeSeparators(first));
}

void TestIpoEditorWidget::saveAsAsksOnErrorsAndHonoursACancelledDialog()
{
    // The added line falls into calc, the last block of the script, and gives the check an error
    // to report. The file still opens; errors matter only when it is saved or run.
    const QString path = writeScript(QStringLiteral("bad.ipo"),
                                     QString::fromLatin1(kScript) + "    call local 99\n");
    open(path);
    QVERIFY(messages().join('\n').contains(QStringLiteral("\u2716 ")));
    const QString target = m_dir->filePath(QStringLiteral("out.ipo"));

    {
        // Two kinds of dialog can open here: the handler answers the file dialog, and setAnswer
        // the message box that asks about the errors. Cancel in the box must end the save before a
        // file is written.
        ModalAnswerer answerer(fileAnswer(target));
        answerer.setAnswer(QMessageBox::Cancel);
        m_editor->saveAs();
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().at(0).text,
                 QStringLiteral("The file has errors and may not load in INPA. Save anyway?"));
        QVERIFY(!QFile::exists(target));
    }
    {
        ModalAnswerer answerer(fileAnswer(QString()));
        answerer.setAnswer(QMessageBox::Save);
        const QString statusBefore = status();
        // Cleared first, so that the messages found afterwards come from this saveAs: the check
        // has run, although the cancelled file dialog stops the save.
        child<QListWidget>("messages")->clear();
        m_editor->saveAs();
        QVERIFY(!QFile::exists(target));
        QCOMPARE(status(), statusBefore);
        QVERIFY(!messages().isEmpty());
        QVERIFY(!messages().join('\n').contains(QStringLiteral("Saved")));
    }
    {
        ModalAnswerer answerer(fileAnswer(target));
        answerer.setAnswer(QMessageBox::Save);
        // With both dialogs answered, the file is written in spite of its errors, and the session
        // takes the target as its path.
        m_editor->saveAs();
        QVERIFY(QFile::exists(target));
        QCOMPARE(messages().last(), QStringLiteral("\u2714 Saved ") + target);
        QCOMPARE(QString::fromStdString(m_editor->editSession().path()),
                 QDir::toNativeSeparators(target));
    }
}

void TestIpoEditorWidget::runInEngineRefusesErrorsAndWritesACheckedCopy()
{
    const QString bad = writeScript(QStringLiteral("bad.ipo"),
                                    QString::fromLatin1(kScript) + "    call local 99\n");
    open(bad);
    QSignalSpy requested(m_editor.get(), &IpoEditorWidget::runRequested);
    {
        ModalAnswerer answerer;
        m_editor->runInEngine();
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().at(0).text,
                 QStringLiteral("Fix the errors first (see the messages)."));
    }
    // A refused run sends no signal and does not even create its folder for the copy.
    QCOMPARE(requested.count(), 0);
    QCOMPARE(QDir(m_tempRoot.path()).entryList({ QStringLiteral("kovra_ipo_editor*") }),
             QStringList());

    const QString warned
        = writeScript(QStringLiteral("warned.ipo"), QString::fromLatin1(kWarningScript));
    QVERIFY(m_editor->openFile(warned));
    // The edit is left unsaved on purpose: the copy has to hold the session's current bytes and
    // not those of the file on disk. Warnings alone do not stop a run, so no box may open.
    child<QTableWidget>("constantsTable")->item(0, 2)->setText(QStringLiteral("321"));
    {
        ModalAnswerer answerer;
        m_editor->runInEngine();
        QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    }
    QCOMPARE(requested.count(), 1);
    const QString copy = requested.at(0).at(0).toString();
    // The path is handed on with forward slashes and keeps the file's own name, but lies in
    // another folder, so the opened file is not touched. The session keeps its path and its
    // modified mark, because a run is no save.
    QVERIFY(!copy.contains(QLatin1Char('\\')));
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("warned.ipo"));
    QVERIFY(QFileInfo(copy).absolutePath() != QFileInfo(warned).absolutePath());
    QVERIFY(messages().join('\n').contains(QStringLiteral("Global Data blocks")));
    QVERIFY(status().contains(QStringLiteral("  (modified)")));
    QCOMPARE(QString::fromStdString(m_editor->editSession().path()),
             QDir::toNativeSeparators(warned));

    // Reads the copy back with the engine's own loader. Its bytes must match the session's, and
    // the engine must be able to load it; the payload compared last is that of constant 0, the one
    // changed to 321.
    const std::vector<std::uint8_t> bytes = Inpa::readIpoFileBytes(copy.toStdString());
    QCOMPARE(bytes, m_editor->editSession().model().toBytes());
    const Inpa::IpoProgram program = Inpa::loadIpoFile(copy.toStdString());
    QCOMPARE(IpoFileModel::fromBytes(bytes).blocks.at(0).constants.at(0).payload,
             m_editor->editSession().model().blocks.at(0).constants.at(0).payload);
    Q_UNUSED(program);
}

// Two editors open the same file, so their copies have the same name and can be told apart by
// folder alone. A second run from one editor must reuse its folder, which is why the first editor
// runs twice.
void TestIpoEditorWidget::runCopiesGoToAPrivateFolderPerEditor()
{
    const QString path
        = writeScript(QStringLiteral("warned.ipo"), QString::fromLatin1(kWarningScript));
    // A link planted where a shared fixed folder would put the copy.
    const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
    QVERIFY(writeBytes(victim, QByteArray("keep me")));
    const QString shared = m_tempRoot.filePath(QStringLiteral("kovra_ipo_editor"));
    QVERIFY(QDir().mkpath(shared));
    const QString planted = shared + QStringLiteral("/warned.ipo");
    QVERIFY(QFile::link(victim, planted));

    IpoEditorWidget other;
    QVERIFY(other.openFile(path));
    open(path);
    QSignalSpy first(m_editor.get(), &IpoEditorWidget::runRequested);
    QSignalSpy second(&other, &IpoEditorWidget::runRequested);
    ModalAnswerer answerer;
    m_editor->runInEngine();
    other.runInEngine();
    m_editor->runInEngine();
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    QCOMPARE(first.count(), 2);
    QCOMPARE(second.count(), 1);

    const QString mine = first.at(0).at(0).toString();
    QCOMPARE(first.at(1).at(0).toString(), mine);
    QVERIFY(mine != second.at(0).at(0).toString());
    // Writing through the link would have changed the file it points to, and writing over it would
    // have turned the link into a plain file. Both must be as they were set up.
    QCOMPARE(readBytes(victim), QByteArray("keep me"));
    QVERIFY(QFileInfo(planted).isSymLink());

    const QFileInfo folder(QFileInfo(mine).absolutePath());
    // The dash and what follows it set this folder apart from the planted one, whose name ends
    // before the dash. It has to lie directly in the temporary root.
    QVERIFY(folder.fileName().startsWith(QStringLiteral("kovra_ipo_editor-")));
    QCOMPARE(QFileInfo(folder.absolutePath()).canonicalFilePath(),
             QDir(m_tempRoot.path()).canonicalPath());
    // Group and others must have no rights at all on the folder, while the owner can still write
    // to it.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(folder.permissions() & others, QFile::Permissions());
    QVERIFY(folder.permissions() & QFile::WriteOwner);
}

QTEST_MAIN(TestIpoEditorWidget)
#include "tst_ipoeditorwidget.moc"
