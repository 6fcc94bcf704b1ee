/*
 * Opens the script selection dialog over a small installation in a temporary directory and checks
 * its two lists: the groups of a series file on the left of the flow, and the scripts of the
 * current group that follow from it. open() writes the list, parses it into m_file and shows a
 * dialog on it, while the installation made in initTestCase() serves all tests. The tests then
 * move through the lists by key, mouse or row number and read the outcome from selectedPath and
 * the dialog result. Expected paths come from the same installation lookup through script().
 */
#include "inpa/ui/scriptselectdialog.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "inpaengine/src/runtime/script_select_file.h"
#include "support/tempworkdir.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// No ROOT group, so the parser makes one; E46_MOTOR_DME hangs two levels below E46.
constexpr char kSeriesList[] = "[E46]\n"
                               "DESCRIPTION=E46 3 series\n"
                               "ENTRY=,\n"
                               "ENTRY=ghost,Gone script\n"
                               "ENTRY=abs,ABS brakes\n"
                               "ENTRY=dme\n"
                               "[E46_MOTOR]\n"
                               "ENTRY=dme,Engine\n"
                               "[E46_MOTOR_DME]\n"
                               "DESCRIPTION=DME variants\n"
                               "[E39]\n"
                               "ENTRY=ews,Immobiliser\n";

// The dialog's parts as a user meets them.
struct SelectParts
{
    // Finds the lists by object name and the button box by type; a widget that is not found
    // becomes null. The dialog keeps ownership, so the parts must not be used after it.
    explicit SelectParts(ScriptSelectDialog& dialog)
        : groups(dialog.findChild<QListWidget*>(QStringLiteral("lstGroups")))
        , scripts(dialog.findChild<QListWidget*>(QStringLiteral("lstScripts")))
        , buttons(dialog.findChild<QDialogButtonBox*>())
    {
    }

    QListWidget* groups;
    QListWidget* scripts;
    QDialogButtonBox* buttons;
};

// Keeps the indentation of the group rows and the empty text of separators, as the tests compare
// both.
QStringList texts(const QListWidget& list)
{
    QStringList result;
    for (int row = 0; row < list.count(); ++row)
        result << list.item(row)->text();
    return result;
}

} // namespace

class TestScriptSelectDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void groupsAreListedDepthFirst_data();
    void groupsAreListedDepthFirst();
    void groupShowsItsScriptsSeparatorsAndMissingOnes();
    void firstStartEntersTheScriptListSecondStartsTheScript_data();
    void firstStartEntersTheScriptListSecondStartsTheScript();
    void activatingARowStartsItButNotAMissingOne();
    void abortingLeavesNoPath_data();
    void abortingLeavesNoPath();

private:
    // The dialog over the list, shown; null when the list could not be read back.
    std::unique_ptr<ScriptSelectDialog> open(const QByteArray& list,
                                             const QString& caption = QStringLiteral("E46"));
    // Takes the name as a list entry writes it, without extension: "abs" stands for the file
    // ABS.IPO.
    QString script(const char* name) const { return m_installation->findScript(name); }

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<Inpa::InpaInstance> m_installation;
    std::optional<Inpa::ScriptSelectFile> m_file; // outlives each test's dialog
};

void TestScriptSelectDialog::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // One letter is enough content, since the scripts are looked up but not run. "ghost" from the
    // series list is not written here, which is what makes it a missing script. The file names
    // differ in case from some list entries.
    for (const char* name :
         { "CFGDAT/INPA.INI", "SGDAT/ABS.IPO", "SGDAT/dme.ipo", "SGDAT/Ews.Ipo" })
        QVERIFY(!m_work->writeFile(QStringLiteral("inpa/") + name, "x").isEmpty());
    m_installation = Inpa::InpaInstance::load(m_work->filePath(QStringLiteral("inpa")));
    QVERIFY(m_installation);
}

// Each call overwrites the same E46.ENG and replaces m_file, so a dialog from an earlier call must
// be gone by then. The tests keep theirs in a local variable, which ends with the test.
std::unique_ptr<ScriptSelectDialog> TestScriptSelectDialog::open(const QByteArray& list,
                                                                 const QString& caption)
{
    bool ok = false;
    m_file.emplace(Inpa::ScriptSelectFile::readFile(
        m_work->writeFile(QStringLiteral("inpa/CFGDAT/E46.ENG"), list), &ok));
    // A null result makes the caller's first check fail before it touches any widget.
    if (!ok)
        return nullptr;
    auto dialog = std::make_unique<ScriptSelectDialog>(*m_installation, *m_file, caption);
    dialog->show();
    return dialog;
}

void TestScriptSelectDialog::groupsAreListedDepthFirst_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("rows");
    // Two blanks of indentation per level: E46 has 2, E46_MOTOR 4 and its DME group 6. A group
    // shows its description, or its name if it has none. E39 follows after the whole E46 branch.
    QTest::newRow("made root") << QByteArray(kSeriesList)
                               << QStringList{ "ROOT", "  E46 3 series", "    E46_MOTOR",
                                               "      DME variants", "  E39" };
    // ROOT comes second in this file but is still listed first, under its description.
    QTest::newRow("own root described")
        << QByteArray("[E39]\n[ROOT]\nDESCRIPTION=All series\n[E39_KOMBI]\n")
        << QStringList{ "All series", "  E39", "    E39_KOMBI" };
    // Even an empty file gives one row, the root that the parser adds.
    QTest::newRow("empty file") << QByteArray() << QStringList{ "ROOT" };
}

void TestScriptSelectDialog::groupsAreListedDepthFirst()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, rows);
    const auto dialog = open(list, QStringLiteral("E46.ENG"));
    QVERIFY(dialog);
    const SelectParts parts(*dialog);
    QCOMPARE(
        dialog->windowTitle(),
        QStringLiteral("Script selection (<TAB> to change listbox, <ESC> to abort) - E46.ENG"));
    QVERIFY(parts.groups && parts.scripts && parts.buttons);
    QCOMPARE(texts(*parts.groups), rows);
    QCOMPARE(parts.groups->currentRow(), 0);
    // Asks the dialog and not the application, so the check does not depend on the window being
    // active on the desktop.
    QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(parts.groups));
    // The indentation is made of blanks, so a fixed-width font keeps the levels in line. The
    // family is taken from the system, as it differs between platforms.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const QListWidget* view : { parts.groups, parts.scripts }) {
        QCOMPARE(view->font().family(), fixed.family());
        QCOMPARE(view->font().pointSize(), 10);
    }
}

void TestScriptSelectDialog::groupShowsItsScriptsSeparatorsAndMissingOnes()
{
    const auto dialog = open(kSeriesList);
    QVERIFY(dialog);
    const SelectParts parts(*dialog);
    // The root is current at the start and has no entries of its own.
    QCOMPARE(parts.scripts->count(), 0);

    // Row 1 is E46. Its four entries become a separator from the lone comma, a script without a
    // file, a described script, and "dme", which shows its name because it has no description.
    parts.groups->setCurrentRow(1);
    QCOMPARE(texts(*parts.scripts),
             QStringList({ "", "Gone script  (ghost.IPO missing)", "ABS brakes", "dme" }));
    const QListWidgetItem* separator = parts.scripts->item(0);
    // Without flags the item can be neither selected nor activated. The missing script is treated
    // alike, but keeps its text to tell which file is absent.
    QCOMPARE(separator->flags(), Qt::NoItemFlags);
    QCOMPARE(separator->sizeHint().height(), 6);
    const QListWidgetItem* missing = parts.scripts->item(1);
    QCOMPARE(missing->flags(), Qt::NoItemFlags);
    // The tooltip holds the path of the script, and here there is none.
    QCOMPARE(missing->toolTip(), QString());
    QCOMPARE(parts.scripts->item(2)->toolTip(), script("abs"));
    QVERIFY(parts.scripts->item(2)->flags().testFlag(Qt::ItemIsEnabled));
    QCOMPARE(parts.scripts->item(3)->toolTip(), script("dme"));

    // A new group replaces the scripts; a group without entries leaves none.
    parts.groups->setCurrentRow(4);
    QCOMPARE(texts(*parts.scripts), QStringList{ "Immobiliser" });
    parts.groups->setCurrentRow(3);
    QCOMPARE(parts.scripts->count(), 0);
}

void TestScriptSelectDialog::firstStartEntersTheScriptListSecondStartsTheScript_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Return") << false;
    QTest::newRow("Start button") << true;
}

// Start has two meanings. While the groups have the focus it moves on to the scripts, and from
// there it accepts the dialog. Return and the button must behave the same.
void TestScriptSelectDialog::firstStartEntersTheScriptListSecondStartsTheScript()
{
    QFETCH(bool, byButton);
    const auto dialog = open(kSeriesList);
    QVERIFY(dialog);
    const SelectParts parts(*dialog);
    QPushButton* start = parts.buttons->button(QDialogButtonBox::Ok);
    QCOMPARE(start->text(), QStringLiteral("Start"));
    // Return goes to whichever widget has the focus at that moment, so the second press reaches
    // the script list without being told to.
    const auto pressStart = [&] {
        if (byButton)
            QTest::mouseClick(start, Qt::LeftButton);
        else
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    };

    QTest::keyClick(parts.groups, Qt::Key_Down);
    QCOMPARE(parts.groups->currentRow(), 1);
    pressStart();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(parts.scripts));
    // The separator and the missing script above it cannot be chosen.
    QCOMPARE(parts.scripts->currentRow(), 2);
    // The first press must only move the focus; a path set here would mean that the script had
    // been chosen already.
    QVERIFY(dialog->selectedPath.isEmpty());

    // Moves off the preselected row, so the path at the end has to be that of the current row,
    // "dme".
    QTest::keyClick(parts.scripts, Qt::Key_Down);
    QCOMPARE(parts.scripts->currentRow(), 3);
    pressStart();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->selectedPath, script("dme"));
}

void TestScriptSelectDialog::activatingARowStartsItButNotAMissingOne()
{
    const auto dialog = open(kSeriesList);
    QVERIFY(dialog);
    const SelectParts parts(*dialog);
    parts.groups->setCurrentRow(1);
    // A widget's double click arrives after the press and release of its first click.
    const auto doubleClick = [&parts](int row) {
        // The position is in viewport coordinates, so the events go to the viewport and not to the
        // list itself.
        const QPoint at = parts.scripts->visualItemRect(parts.scripts->item(row)).center();
        QTest::mouseClick(parts.scripts->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(parts.scripts->viewport(), Qt::LeftButton, {}, at);
    };

    // Row 1 is the missing "ghost" script, which must leave the dialog open and the path empty.
    doubleClick(1);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->selectedPath.isEmpty());

    // The same dialog then takes a double-click on row 2, so the refused one has not blocked it.
    doubleClick(2);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->selectedPath, script("abs"));
}

void TestScriptSelectDialog::abortingLeavesNoPath_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Escape") << false;
    QTest::newRow("Cancel") << true;
}

void TestScriptSelectDialog::abortingLeavesNoPath()
{
    QFETCH(bool, byButton);
    const auto dialog = open(kSeriesList);
    QVERIFY(dialog);
    const SelectParts parts(*dialog);
    parts.groups->setCurrentRow(1);
    // A startable script is current before the abort, so an empty path shows that it was not taken
    // over.
    parts.scripts->setCurrentRow(2);
    if (byButton)
        QTest::mouseClick(parts.buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    else
        QTest::keyClick(parts.scripts, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(dialog->selectedPath.isEmpty());
}

QTEST_MAIN(TestScriptSelectDialog)
#include "tst_scriptselectdialog.moc"
