/*
 * Opens the script search dialog over three fixed entries and checks how typed words narrow the
 * list, which entry is current, and what starting or aborting leaves behind. Each test drives the
 * widgets with key and mouse events through FindParts and then reads the visible rows, the count
 * label, selectedPath and the stored filter. The filter text in the settings is the one state that
 * passes from one dialog to the next. init() deletes the settings file between tests, so a test
 * that needs a stored filter has to store it itself.
 */
#include "inpa/inpasettings.h"
#include "inpa/ui/scriptfinddialog.h"
#include "shell/appsettings.h"
#include "support/tempworkdir.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// The checks depend on these texts. "abs" is in the name of the first entry and the description of
// the third, "hc2" is in the first alone, and "dme" has neither description nor series.
const QList<ScriptFindEntry> kEntries{
    { "ABS_E8", "/inpa/SGDAT/ABS_E8.IPO", "Brake unit HC2", { "E87", "E90" } },
    { "dme", "/inpa/SGDAT/dme.ipo", "", {} },
    { "EWS", "/inpa/SGDAT/EWS.IPO", "Immobiliser abs", { "E46" } },
};

// The filter hides rows and leaves them in the tree, so the hidden ones have to be skipped to see
// what the user sees.
QStringList shownNames(const QTreeWidget& tree)
{
    QStringList names;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        if (!tree.topLevelItem(i)->isHidden())
            names << tree.topLevelItem(i)->text(0);
    }
    return names;
}

// An invalid variant means that nothing has been stored, which differs from a stored empty text.
QVariant storedFilter()
{
    return AppSettings::instance()->value(QLatin1String(InpaSettings::kGroup),
                                          QLatin1String(InpaSettings::kFindScriptKey));
}

// The dialog's parts as a user meets them.
struct FindParts
{
    // Looks the widgets up by object name, and the button box by type. A part that is not found
    // becomes null, which complete() reports.
    explicit FindParts(ScriptFindDialog& dialog)
        : filter(dialog.findChild<QLineEdit*>(QStringLiteral("edtFilter")))
        , tree(dialog.findChild<QTreeWidget*>(QStringLiteral("treeScripts")))
        , count(dialog.findChild<QLabel*>(QStringLiteral("lblCount")))
        , buttons(dialog.findChild<QDialogButtonBox*>())
    {
    }

    bool complete() const { return filter && tree && count && buttons; }
    // Gives an empty string when no item is current, the state expected when the filter matches
    // nothing.
    QString current() const
    {
        return tree->currentItem() ? tree->currentItem()->text(0) : QString();
    }

    // These widgets belong to the dialog, so a FindParts may be dropped at once but must not be
    // used after its dialog is gone.
    QLineEdit* filter;
    QTreeWidget* tree;
    QLabel* count;
    QDialogButtonBox* buttons;
};

} // namespace

class TestScriptFindDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void listsEveryEntry();
    void typingKeepsEntriesHoldingEveryWord_data();
    void typingKeepsEntriesHoldingEveryWord();
    void hiddenCurrentGivesWayToTheFirstMatch();
    void startWithEverythingHiddenDoesNothing();
    void acceptingStartsTheCurrentScriptAndStoresTheFilter_data();
    void acceptingStartsTheCurrentScriptAndStoresTheFilter();
    void abortingStoresNothing_data();
    void abortingStoresNothing();
    void nextOpeningShowsTheStoredFilterSelectedAndApplied();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

// The settings file must lie in the temporary directory before any test runs, because init()
// deletes it.
void TestScriptFindDialog::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(AppSettings::instance()->filePath().startsWith(m_work->path()));
}

// Runs before each data row too, so a filter stored by one way of accepting cannot reach the next.
void TestScriptFindDialog::init()
{
    QFile::remove(AppSettings::instance()->filePath());
}

void TestScriptFindDialog::listsEveryEntry()
{
    ScriptFindDialog dialog(kEntries, QStringLiteral("INPA E90"));
    const FindParts parts(dialog);
    // Checked before the first use of a part, as the lines below dereference them all.
    QVERIFY(parts.complete());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Find script - INPA E90"));
    QCOMPARE(parts.filter->text(), QString());
    QCOMPARE(parts.filter->placeholderText(),
             QStringLiteral("Script name, description or series, e.g. HC2 or heading"));
    const QTreeWidgetItem* header = parts.tree->headerItem();
    QCOMPARE(QStringList({ header->text(0), header->text(1), header->text(2) }),
             QStringList({ "Script", "Description", "Series lists" }));
    QCOMPARE(parts.tree->topLevelItemCount(), 3);
    const QTreeWidgetItem* abs = parts.tree->topLevelItem(0);
    QCOMPARE(QStringList({ abs->text(0), abs->text(1), abs->text(2) }),
             QStringList({ "ABS_E8", "Brake unit HC2", "E87, E90" }));
    QCOMPARE(abs->toolTip(0), kEntries.first().path);
    // An entry without series leaves the column empty.
    QCOMPARE(parts.tree->topLevelItem(1)->text(2), QString());
    QCOMPARE(parts.count->text(), QStringLiteral("3 of 3 scripts"));
    // The first entry is current without any input, so Start has something to act on from the
    // beginning.
    QCOMPARE(parts.current(), QStringLiteral("ABS_E8"));
    QCOMPARE(parts.buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Start"));
}

void TestScriptFindDialog::typingKeepsEntriesHoldingEveryWord_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("current");
    // Both words are found in ABS_E8 whatever their order and case. EWS holds "abs" but not "hc2"
    // and drops out.
    QTest::newRow("two words in any order and case")
        << "hc2 ABS" << QStringList{ "ABS_E8" } << "1 of 3 scripts"
        << "ABS_E8";
    // One word may match in different columns: the name of ABS_E8 and the description of EWS.
    QTest::newRow("description and name")
        << "abs" << QStringList{ "ABS_E8", "EWS" } << "2 of 3 scripts"
        << "ABS_E8";
    // "e46" appears in the series list of EWS and nowhere else.
    QTest::newRow("series") << "e46" << QStringList{ "EWS" } << "1 of 3 scripts"
                            << "EWS";
    // Blanks alone hold no word, so nothing is filtered out.
    QTest::newRow("blanks") << "   " << QStringList{ "ABS_E8", "dme", "EWS" } << "3 of 3 scripts"
                            << "ABS_E8";
    // "abs" would keep two entries, but every word has to match and "zzz" matches none. With all
    // rows hidden there is no current entry.
    QTest::newRow("nothing") << "abs zzz" << QStringList{} << "0 of 3 scripts"
                             << "";
}

void TestScriptFindDialog::typingKeepsEntriesHoldingEveryWord()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    QFETCH(QString, count);
    QFETCH(QString, current);
    ScriptFindDialog dialog(kEntries, QStringLiteral("INPA"));
    const FindParts parts(dialog);
    // The keys arrive one by one, so the filter passes through each shorter text first. For "e46"
    // the current entry is still ABS_E8 after "e" and moves to EWS at "e4", which ABS_E8 lacks.
    QTest::keyClicks(parts.filter, typed);
    QCOMPARE(shownNames(*parts.tree), shown);
    QCOMPARE(parts.count->text(), count);
    QCOMPARE(parts.current(), current);
}

void TestScriptFindDialog::hiddenCurrentGivesWayToTheFirstMatch()
{
    ScriptFindDialog dialog(kEntries, QStringLiteral("INPA"));
    const FindParts parts(dialog);
    // Starts on the last entry, so that keeping the current item differs from falling back to the
    // first match.
    parts.tree->setCurrentItem(parts.tree->topLevelItem(2));

    // A current item that still matches stays current.
    QTest::keyClicks(parts.filter, QStringLiteral("ab"));
    QCOMPARE(parts.current(), QStringLiteral("EWS"));
    // The filter now reads "abs hc". EWS has no "hc" and is hidden, and the current item moves to
    // ABS_E8.
    QTest::keyClicks(parts.filter, QStringLiteral("s hc"));
    QCOMPARE(parts.current(), QStringLiteral("ABS_E8"));
    // Showing everything again does not bring EWS back as the current item.
    parts.filter->clear();
    QCOMPARE(parts.current(), QStringLiteral("ABS_E8"));
    QCOMPARE(parts.count->text(), QStringLiteral("3 of 3 scripts"));
}

void TestScriptFindDialog::startWithEverythingHiddenDoesNothing()
{
    ScriptFindDialog dialog(kEntries, QStringLiteral("INPA"));
    // Shown first, because the test ends by checking that the dialog is still visible.
    dialog.show();
    const FindParts parts(dialog);
    QTest::keyClicks(parts.filter, QStringLiteral("zzz"));
    QCOMPARE(parts.count->text(), QStringLiteral("0 of 3 scripts"));

    // Return and the Start button are both tried; with no visible entry neither may close the
    // dialog, set a path or store "zzz".
    QTest::keyClick(parts.filter, Qt::Key_Return);
    QTest::mouseClick(parts.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.selectedPath.isEmpty());
    QVERIFY(!storedFilter().isValid());
}

// started is an index into kEntries: 2 is EWS, 0 is ABS_E8.
void TestScriptFindDialog::acceptingStartsTheCurrentScriptAndStoresTheFilter_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("started");
    QTest::newRow("Return in the filter") << "return" << 2;
    QTest::newRow("Start") << "start" << 2;
    QTest::newRow("activating a row") << "activate" << 0;
}

void TestScriptFindDialog::acceptingStartsTheCurrentScriptAndStoresTheFilter()
{
    QFETCH(QString, how);
    QFETCH(int, started);
    ScriptFindDialog dialog(kEntries, QStringLiteral("INPA"));
    dialog.show();
    const FindParts parts(dialog);
    QTest::keyClicks(parts.filter, QStringLiteral("ABS"));
    // "ABS" leaves the first and third entries visible, so one step down skips the hidden "dme"
    // and lands on EWS.
    QTest::keyClick(parts.tree, Qt::Key_Down);
    QCOMPARE(parts.current(), QStringLiteral("EWS"));

    if (how == QLatin1String("return")) {
        QTest::keyClick(parts.filter, Qt::Key_Return);
    } else if (how == QLatin1String("start")) {
        QTest::mouseClick(parts.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    } else {
        // A widget's double click arrives after the press and release of its first click.
        const QPoint row = parts.tree->visualItemRect(parts.tree->topLevelItem(0)).center();
        QTest::mouseClick(parts.tree->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseDClick(parts.tree->viewport(), Qt::LeftButton, {}, row);
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.selectedPath, kEntries.at(started).path);
    QCOMPARE(storedFilter().toString(), QStringLiteral("ABS"));
}

void TestScriptFindDialog::abortingStoresNothing_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Escape") << false;
    QTest::newRow("Cancel") << true;
}

// A different filter is stored beforehand, so both overwriting and removing it would show up at
// the end.
void TestScriptFindDialog::abortingStoresNothing()
{
    QFETCH(bool, byButton);
    AppSettings::instance()->setValue(QLatin1String(InpaSettings::kGroup),
                                      QLatin1String(InpaSettings::kFindScriptKey),
                                      QStringLiteral("ews"));
    ScriptFindDialog dialog(kEntries, QStringLiteral("INPA"));
    dialog.show();
    const FindParts parts(dialog);
    // The stored "ews" is selected when the dialog opens, so these keys replace it.
    QTest::keyClicks(parts.filter, QStringLiteral("dme"));
    if (byButton)
        QTest::mouseClick(parts.buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    else
        QTest::keyClick(parts.filter, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.selectedPath.isEmpty());
    QCOMPARE(storedFilter().toString(), QStringLiteral("ews"));
}

// The first dialog is closed and destroyed before the second is built, so the text can come back
// through the settings alone.
void TestScriptFindDialog::nextOpeningShowsTheStoredFilterSelectedAndApplied()
{
    {
        ScriptFindDialog first(kEntries, QStringLiteral("INPA"));
        first.show();
        // The two blanks must come back unchanged in the next dialog, and must not count as an
        // empty word that spoils the match.
        QTest::keyClicks(FindParts(first).filter, QStringLiteral("abs  hc2"));
        QTest::keyClick(FindParts(first).filter, Qt::Key_Return);
        QCOMPARE(first.result(), int(QDialog::Accepted));
    }
    ScriptFindDialog next(kEntries, QStringLiteral("INPA"));
    const FindParts parts(next);
    QCOMPARE(parts.filter->text(), QStringLiteral("abs  hc2"));
    QCOMPARE(parts.filter->selectedText(), QStringLiteral("abs  hc2"));
    QCOMPARE(shownNames(*parts.tree), QStringList{ "ABS_E8" });
    QCOMPARE(parts.count->text(), QStringLiteral("1 of 3 scripts"));
    QCOMPARE(parts.current(), QStringLiteral("ABS_E8"));

    // Typing replaces the selected text.
    QTest::keyClicks(parts.filter, QStringLiteral("ews"));
    // Had the keys been added to the old text, its words would still apply and EWS would be
    // hidden.
    QCOMPARE(shownNames(*parts.tree), QStringList{ "EWS" });
}

QTEST_MAIN(TestScriptFindDialog)
#include "tst_scriptfinddialog.moc"
