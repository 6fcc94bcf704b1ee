/*
 * Drives DescriptionEditorDialog through its table, search field and delete button, over a small
 * cache of German texts and their English translations. Before each test, init() builds a new
 * cache file with three known entries and a dialog on top of it, so the expected rows can be
 * worked out by hand. The tests act on the widgets or on the cache and then compare what the table
 * shows with the cache in memory or with the file, which a second DescriptionCache reads back.
 * Rows are looked up by German text, since sorting and filtering decide their numbers. The last
 * test goes through showDescriptionEditorDialog and the process-wide cache instead.
 */
#include "translation/descriptioncache.h"
#include "translation/ui/descriptioneditordialog.h"

#include "support/modalanswerer.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

using testsupport::ModalAnswerer;

namespace {

constexpr qint64 kTime = 1767225600000; // 2026-01-01 UTC

// Without examples the entry has an empty list, as for a translation typed in by hand.
DescriptionCache::Entry entry(const QString& english, const QString& backend, qint64 time,
                              QList<DescriptionCache::Example> examples = {})
{
    return { english, backend, time, examples };
}

// The day as the dialog shows it, in local time. West of Greenwich kTime falls on 2025-12-31, so a
// date written out in a test would hold in some time zones only.
QString localDate(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// QTest runs the private slots that take no arguments and return nothing as tests, in the order
// declared, with init() and cleanup() around each of them.
class TestDescriptionEditorDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyCacheShowsNoTranslations();
    void listsEveryTranslationSortedByGerman();
    void searchFiltersEveryColumn();
    void clearedOrUnchangedEnglishStoresNothing();
    void editedMachineTranslationBecomesManual();
    void deletingManualTranslationsAsksFirst();
    void deleteKeyWorksOnlyInTheTable();
    void translationsStoredMeanwhileAppear();
    void secondOpenRaisesTheOpenDialog();

private:
    // Reads the model the view shows, so row counts after sorting and filtering. An index out of
    // range gives an empty string.
    QString rowText(int row, int column) const
    {
        return m_table->model()->index(row, column).data().toString();
    }
    QString status() const;
    int rowOf(const QString& german) const;
    void selectRows(const QList<int>& rows);

    // Members are destroyed in reverse order, so the dialog goes before the cache it was given,
    // and the work folder goes last.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<DescriptionCache> m_cache;
    std::unique_ptr<DescriptionEditorDialog> m_dialog;
    // Owned by m_dialog and found anew in init(); it dangles between cleanup() and the next
    // init().
    QTableView* m_table = nullptr;
};

void TestDescriptionEditorDialog::initTestCase()
{
    // showDescriptionEditorDialog opens the process-wide cache from the current directory.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestDescriptionEditorDialog::init()
{
    // The work folder is shared by the whole run, so the file of the test before must go first, or
    // its entries would be loaded along with the three below.
    const QString file = m_work->filePath(QStringLiteral("own/descriptions.json"));
    QFile::remove(file);
    m_cache = std::make_unique<DescriptionCache>(file);
    // The three entries go in out of alphabetical order and differ in kind: a machine translation
    // with two examples, one typed in by hand, and one without examples.
    QVERIFY(m_cache->setEntry(
        "Status lesen",
        entry("Read status", "mymemory-tm", kTime,
              { { "Status lesen", "Read status", 100 }, { "lesen", "read", 74 } })));
    // 86400000 ms is one day, so this entry shows the day after "Status lesen" and a search for a
    // date can tell the two apart.
    QVERIFY(m_cache->setEntry("Fehler lesen", entry("Read faults", "manual", kTime + 86400000)));
    // Time 1 is one millisecond after the epoch: very old, yet not the 0 that shows no date.
    QVERIFY(m_cache->setEntry("Alt", entry("Old", "bing-mt-fallback", 1)));
    // Saved before any test starts, so that a test can compare the file's bytes before and after.
    QVERIFY(m_cache->save());
    m_dialog = std::make_unique<DescriptionEditorDialog>(m_cache.get());
    m_table = m_dialog->findChild<QTableView*>("table");
    QVERIFY(m_table);
}

void TestDescriptionEditorDialog::cleanup()
{
    // The dialog goes while its cache still exists; init() replaces the cache afterwards.
    m_dialog.reset();
}

// Finds the count label by the end of its text, which fits both "3 translations" and "1 of 3
// translations". Gives an empty string when no label matches, so a comparison fails with a
// readable message.
QString TestDescriptionEditorDialog::status() const
{
    for (QLabel* label : m_dialog->findChildren<QLabel*>()) {
        if (label->text().endsWith(QLatin1String("translations")))
            return label->text();
    }
    return {};
}

// Gives the row currently shown for a German text, or -1 when it is deleted or filtered out. The
// number holds only until the model changes, so tests ask again after an edit.
int TestDescriptionEditorDialog::rowOf(const QString& german) const
{
    for (int row = 0; row < m_table->model()->rowCount(); ++row) {
        if (rowText(row, 0) == german)
            return row;
    }
    return -1;
}

void TestDescriptionEditorDialog::selectRows(const QList<int>& rows)
{
    // The loop adds to the selection, so rows left from an earlier call have to be cleared first.
    m_table->clearSelection();
    for (int row : rows)
        m_table->selectionModel()->select(m_table->model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TestDescriptionEditorDialog::emptyCacheShowsNoTranslations()
{
    // This file is never written, so the cache starts out empty rather than failing.
    DescriptionCache empty(m_work->filePath(QStringLiteral("none.json")));
    DescriptionEditorDialog dialog(&empty);
    QCOMPARE(dialog.findChild<QTableView*>("table")->model()->rowCount(), 0);
    bool found = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        found = found || label->text() == QLatin1String("0 translations");
    QVERIFY(found);
    // With no rows there is nothing to select, and the button must start disabled.
    QVERIFY(!dialog.findChild<QPushButton*>("deleteButton")->isEnabled());
}

void TestDescriptionEditorDialog::listsEveryTranslationSortedByGerman()
{
    QAbstractItemModel* model = m_table->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(status(), QStringLiteral("3 translations"));
    QStringList rows;
    for (int row = 0; row < 3; ++row)
        rows << QStringList{ rowText(row, 0), rowText(row, 1), rowText(row, 2), rowText(row, 3) }
                    .join('|');
    // The entries were stored as Status, Fehler, Alt; the table gives Alt, Fehler, Status.
    QCOMPARE(rows,
             (QStringList{ "Alt|Old|bing-mt-fallback|" + localDate(1),
                           "Fehler lesen|Read faults|manual|" + localDate(kTime + 86400000),
                           "Status lesen|Read status|mymemory-tm|" + localDate(kTime) }));
    // Row 2 is "Status lesen", the one entry with examples. The tooltip holds the English text,
    // then one block per example: source, translation and match, so { "lesen", "read", 74 }
    // becomes "lesen", "= read (74%)".
    const QModelIndex english = model->index(2, 1);
    QCOMPARE(
        english.data(Qt::ToolTipRole).toString(),
        QStringLiteral("Read status\n\nStatus lesen\n= Read status (100%)\n\nlesen\n= read (74%)"));
    QCOMPARE(model->index(2, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Status lesen"));
    // The cell text stops at the day; the user role keeps the full milliseconds.
    QCOMPARE(model->index(2, 3).data(Qt::UserRole).toLongLong(), kTime);
    // Column 1, the English text, is the one that can be edited; German, backend and date are
    // read-only.
    for (int column = 0; column < 4; ++column)
        QCOMPARE(bool(model->flags(model->index(0, column)) & Qt::ItemIsEditable), column == 1);

    // Time 0, as a file may hold it, shows no date.
    const QString file
        = m_work->writeFile("undated.json", R"({"entries":{"Ohne":{"en":"none","time":0}}})");
    DescriptionCache fromFile(file);
    DescriptionEditorDialog dialog(&fromFile);
    auto* table = dialog.findChild<QTableView*>("table");
    // Formatting 0 like any other time would give a day around 1970-01-01 instead of an empty
    // cell.
    QCOMPARE(table->model()->index(0, 3).data().toString(), QString());
}

void TestDescriptionEditorDialog::searchFiltersEveryColumn()
{
    auto* search = m_dialog->findChild<QLineEdit*>("search");
    QVERIFY(search);
    // "manual" stands in the backend column of one row, so this shows that the search ignores case
    // and looks beyond the two text columns. No Return is sent: the filter follows the typing.
    QTest::keyClicks(search, QStringLiteral("MANUAL"));
    QCOMPARE(m_table->model()->rowCount(), 1);
    QCOMPARE(rowText(0, 0), QStringLiteral("Fehler lesen"));
    QCOMPARE(status(), QStringLiteral("1 of 3 translations"));

    // The search field keeps the text exactly as passed, blanks included, while the match ignores
    // the blanks around it. The date fits one row, as "Fehler lesen" is a day later and "Alt"
    // dates from about 1970.
    m_dialog->applyFilter(QStringLiteral(" %1 ").arg(localDate(kTime)));
    QCOMPARE(search->text(), QStringLiteral(" %1 ").arg(localDate(kTime)));
    QCOMPARE(m_table->model()->rowCount(), 1);
    QCOMPARE(rowText(0, 0), QStringLiteral("Status lesen"));

    search->clear();
    QCOMPARE(status(), QStringLiteral("3 translations"));
}

// An edit left blank or equal to the old text, once trimmed, must not turn a machine translation
// into a manual one. Four signs would give that away: the cell, the backend, the entryChanged
// signal and the bytes of the file.
void TestDescriptionEditorDialog::clearedOrUnchangedEnglishStoresNothing()
{
    const QByteArray before = testsupport::readBytes(m_cache->filePath());
    QSignalSpy changed(m_cache.get(), &DescriptionCache::entryChanged);
    const int row = rowOf("Status lesen");
    QAbstractItemModel* model = m_table->model();
    // setData() reports success although nothing is stored, so the return value does not tell
    // whether the cache changed.
    QVERIFY(model->setData(model->index(row, 1), QStringLiteral("   ")));
    QCOMPARE(rowText(row, 1), QStringLiteral("Read status"));
    QVERIFY(model->setData(model->index(row, 1), QStringLiteral(" Read status ")));
    QCOMPARE(rowText(row, 1), QStringLiteral("Read status"));
    QCOMPARE(rowText(row, 2), QStringLiteral("mymemory-tm"));
    QCOMPARE(changed.size(), 0);
    QCOMPARE(testsupport::readBytes(m_cache->filePath()), before);
}

void TestDescriptionEditorDialog::editedMachineTranslationBecomesManual()
{
    // QApplication::focusWidget() is null while no window of the program is active, so the cell
    // editor could not be found without this.
    m_dialog->show();
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    const int row = rowOf("Status lesen");
    const QRect cell = m_table->visualRect(m_table->model()->index(row, 1));
    // Through the window, as the platform delivers a double-click.
    const QPoint at = m_table->viewport()->mapTo(m_dialog.get(), cell.center());
    // The click goes to the top-level window, hence the point mapped from the viewport to dialog
    // coordinates. Qt then passes it on to the widget under it.
    QTest::mouseDClick(m_dialog->windowHandle(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The typed text must replace "Read status", not add to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Show status"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits from the event loop.
    QTRY_VERIFY(m_cache->entry(QStringLiteral("Status lesen")).isManual());

    // The edit changed the model, so the row from before may no longer be right.
    const int edited = rowOf("Status lesen");
    QCOMPARE(rowText(edited, 1), QStringLiteral("Show status"));
    QCOMPARE(rowText(edited, 2), QStringLiteral("manual"));
    // The entry takes the time of the edit in place of kTime.
    QCOMPARE(rowText(edited, 3), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(
        m_table->model()->index(edited, 1).data(Qt::ToolTipRole).toString(),
        QStringLiteral("Show status\n\nStatus lesen\n= Read status (100%)\n\nlesen\n= read (74%)"));
    // A second cache on the same file shows that the edit was written without any call to save()
    // here, and that the two examples stayed with the entry.
    const DescriptionCache::Entry saved
        = DescriptionCache(m_cache->filePath()).entry(QStringLiteral("Status lesen"));
    QVERIFY(saved.isManual());
    QCOMPARE(saved.english, QStringLiteral("Show status"));
    QCOMPARE(saved.examples.size(), 2);
}

void TestDescriptionEditorDialog::deletingManualTranslationsAsksFirst()
{
    auto* remove = m_dialog->findChild<QPushButton*>("deleteButton");
    QVERIFY(!remove->isEnabled());
    // All three rows, of which "Fehler lesen" alone is manual: hence "3 translation(s)" and "1 of
    // them" in the question.
    selectRows({ 0, 1, 2 });
    QVERIFY(remove->isEnabled());
    {
        // The block ends this answerer before the next one is made, so the second count starts at
        // zero.
        ModalAnswerer answerer;
        answerer.setAnswer(QMessageBox::No);
        remove->click();
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first().text,
                 QStringLiteral("Delete 3 translation(s)? 1 of them typed in by hand."));
        QCOMPARE(answerer.boxes().first().title, m_dialog->windowTitle());
    }
    QCOMPARE(m_table->model()->rowCount(), 3);

    // Both row numbers are taken before anything is deleted.
    selectRows({ rowOf("Alt"), rowOf("Status lesen") });
    ModalAnswerer answerer;
    remove->click();
    QCOMPARE(answerer.boxes().size(), 0); // none of them manual: nothing asked
    QCOMPARE(m_table->model()->rowCount(), 1);
    QCOMPARE(status(), QStringLiteral("1 translations"));
    // Read back from the file, so the deletion has been saved and not just taken out of the table.
    QCOMPARE(DescriptionCache(m_cache->filePath()).keys(), QStringList{ "Fehler lesen" });
}

void TestDescriptionEditorDialog::deleteKeyWorksOnlyInTheTable()
{
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    // "Alt" is a machine translation, so deleting it asks nothing. A manual row would open a
    // question that no answerer in this test could close.
    selectRows({ rowOf("Alt") });
    auto* search = m_dialog->findChild<QLineEdit*>("search");
    search->setFocus();
    QTRY_VERIFY(search->hasFocus());
    // A row is selected all the while; the key must still belong to the search field as long as
    // that has the focus.
    QTest::keyClick(search, Qt::Key_Delete);
    QCOMPARE(m_table->model()->rowCount(), 3);

    m_table->setFocus();
    QTRY_VERIFY(m_table->hasFocus());
    QTest::keyClick(m_table, Qt::Key_Delete);
    QCOMPARE(m_table->model()->rowCount(), 2);
    QCOMPARE(rowOf("Alt"), -1);
}

void TestDescriptionEditorDialog::translationsStoredMeanwhileAppear()
{
    // A new key, a changed entry and a removed one each have to reach the open dialog. The checks
    // follow without running the event loop, so the table must be up to date when the cache call
    // returns.
    QVERIFY(m_cache->setEntry("Neu", entry("New", "mymemory-tm", kTime)));
    QCOMPARE(status(), QStringLiteral("4 translations"));
    QVERIFY(rowOf("Neu") >= 0);
    QCOMPARE(rowText(rowOf("Neu"), 1), QStringLiteral("New"));
    QVERIFY(m_cache->setEntry("Neu", entry("Newer", "manual", kTime)));
    QCOMPARE(rowText(rowOf("Neu"), 2), QStringLiteral("manual"));
    QVERIFY(m_cache->remove("Neu"));
    QCOMPARE(rowOf("Neu"), -1);
    QCOMPARE(status(), QStringLiteral("3 translations"));
}

void TestDescriptionEditorDialog::secondOpenRaisesTheOpenDialog()
{
    QWidget parent;
    // The dialog made in init() was built directly and does not count as the open one, so this
    // call creates its own under the parent given.
    showDescriptionEditorDialog(&parent);
    auto* first = parent.findChild<DescriptionEditorDialog*>();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QCOMPARE(first->windowTitle(), QString::fromUtf8("Description Translations (DE \u2192 EN)"));
    QWidget otherParent;
    // While a dialog is open, another parent gets none: the first stays the single one, under its
    // first parent.
    showDescriptionEditorDialog(&otherParent);
    QCOMPARE(parent.findChildren<DescriptionEditorDialog*>().size(), 1);
    QVERIFY(!otherParent.findChild<DescriptionEditorDialog*>());

    // The guarded pointer turns null when the dialog is deleted. That happens from the event loop
    // after close(), hence the wait; only then does the next call build a new dialog.
    QPointer<DescriptionEditorDialog> closed = first;
    first->close();
    QTRY_VERIFY(closed.isNull());
    showDescriptionEditorDialog(&otherParent);
    auto* second = otherParent.findChild<DescriptionEditorDialog*>();
    QVERIFY(second);
    // Waiting for this one too leaves no dialog open when otherParent goes out of scope.
    second->close();
    QTRY_VERIFY(!otherParent.findChild<DescriptionEditorDialog*>());
}

QTEST_MAIN(TestDescriptionEditorDialog)
#include "tst_descriptioneditordialog.moc"
