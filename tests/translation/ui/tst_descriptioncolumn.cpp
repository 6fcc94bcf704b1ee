/*
 * Tests the English column that DescriptionColumn adds to a table of German texts: filling it from
 * a DescriptionCache, queuing rows on a DescriptionTranslator, and the menu and dialog that act on
 * selected rows. For each test, init builds a new model, view, cache and queue, and makeColumn
 * joins them with German in column 2 and English in column 5. The backend only records calls, so a
 * test decides when each one is answered or fails, and can look at the cells in between. The two
 * tests on negative and filled columns use the process-wide cache instead, whose file initTestCase
 * writes before its first use.
 */
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"
#include "translation/ui/descriptioncolumn.h"

#include "support/heldtranslations.h"
#include "support/menuchooser.h"
#include "support/modalanswerer.h"
#include "support/recordingtranslationbackend.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QAction>
#include <QColor>
#include <QDateTime>
#include <QInputDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

using testsupport::RecordingTranslationBackend;

namespace {

// Content of the process-wide cache. It knows one text only, while m_cache also knows "Status
// lesen", so a test can tell which of the two filled a cell.
const QByteArray kDescriptions = R"json({"version": 1, "entries": {
  "Motordrehzahl aktuell": {"en": "Current engine speed", "backend": "manual"}
}})json";

// Milliseconds since the epoch, exactly 20454 whole days and thus midnight UTC. West of Greenwich
// the local date is therefore one day earlier, which is why expected dates go through localDate
// and are not written out.
constexpr qint64 kMachineTime = 1767225600000;
const QString kEllipsis = QStringLiteral("\u2026");

// The model's German texts in column 2; row 4 has no German item at all.
const QStringList kGermans{ "Motordrehzahl aktuell", "Status lesen", "Fehler lesen", "   ", "",
                            " Status   lesen",       "Neu",          "Alt" };
constexpr int kMissingRow = 4;

// Stamps manual and machine entries alike with the same fixed time, so tooltips that show a date
// can be predicted.
DescriptionCache::Entry entry(const QString& english, const QString& backend,
                              QList<DescriptionCache::Example> examples = {})
{
    return { english, backend, kMachineTime, examples };
}

QString localDate(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

class TestDescriptionColumn : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Over the process-wide cache and queue, as the forms build it.
    void fillsAnEnglishColumnFromTheCache_data();
    void fillsAnEnglishColumnFromTheCache();
    void negativeColumnsLeaveTheModelAlone_data();
    void negativeColumnsLeaveTheModelAlone();

    void tooltipsTellWhereATranslationCameFrom();
    void blankOrMissingGermanGivesAnEmptyLockedCell();
    void queuedRowsShowThePlaceholderThenTheOutcome();
    void rowsWithOneTextChangeTogether();
    void unsetColumnsIgnoreTheCache();
    void menuCountsTheSelectedRows();
    void editActsOnTheCurrentRowWithoutSelection();
    void selectionThroughAProxyMapsToModelRows();
    void rightClickOffersTheMenuOnlyWhenSet();
    void refusedEmailFailsEveryQueuedRowAndStopsOnce();
    void editDialogStoresRemovesOrLeavesAlone();
    void removeEnglishRemovesAndSavesOnce();

private:
    // Reads column 5, the target set by makeColumn, and so does not fit tests that choose other
    // columns.
    QString cellText(int row) const { return m_model->index(row, 5).data().toString(); }
    QString cellTip(int row) const
    {
        return m_model->index(row, 5).data(Qt::ToolTipRole).toString();
    }
    QVariant cellColour(int row) const { return m_model->index(row, 5).data(Qt::ForegroundRole); }
    std::unique_ptr<DescriptionColumn> makeColumn();
    void select(const QList<int>& rows);
    // The menu's action texts and whether each is enabled.
    QStringList menuFor(DescriptionColumn& column, QList<QAction*>* actions = nullptr);

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<QWidget> m_owner;
    QStandardItemModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    std::unique_ptr<DescriptionCache> m_cache;
    std::unique_ptr<RecordingTranslationBackend> m_backend;
    // Holds raw pointers to the cache and works through the backend's function, so it is declared
    // after both and is destroyed before them.
    std::unique_ptr<DescriptionTranslator> m_queue;
    QMenu* m_menu = nullptr;
};

void TestDescriptionColumn::initTestCase()
{
    // The process-wide cache reads its file from the current directory at first use.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // This must be written before any test builds a column on the process-wide cache, since the
    // file is read at first use and a later one would go unnoticed.
    QVERIFY(!m_work->writeFile("translations/descriptions_de_en.json", kDescriptions).isEmpty());
    testsupport::holdDescriptionTranslations();
}

void TestDescriptionColumn::init()
{
    m_owner = std::make_unique<QWidget>();
    // Starts with five columns, so a target of 5 is the first free index and makes the model grow
    // to six.
    m_model = new QStandardItemModel(0, 5, m_owner.get());
    m_model->setHorizontalHeaderLabels({ "ARG", "NAME", "INFO", "Long", "Unit" });
    for (int i = 0; i < kGermans.size(); ++i) {
        QList<QStandardItem*> row;
        // Columns 2 and 3 get the same German text, as some tests translate from one and some from
        // the other.
        for (const QString& text : { QStringLiteral("a"), QStringLiteral("n"), kGermans.at(i),
                                     kGermans.at(i), QStringLiteral("u") })
            row << new QStandardItem(text);
        if (i == kMissingRow) {
            // The item is not in the model yet, so it has to be deleted by hand. The null pointer
            // then leaves a cell without any item, which is a different case from an item with
            // empty text.
            delete row[2];
            row[2] = nullptr;
        }
        m_model->appendRow(row);
    }
    m_view = new QTableView(m_owner.get());
    m_view->setModel(m_model);

    const QString file = m_work->filePath(QStringLiteral("own/descriptions.json"));
    // The path is the same for each test, so the file saved by the previous one is removed;
    // otherwise the new cache would begin with its entries.
    QFile::remove(file);
    m_cache = std::make_unique<DescriptionCache>(file);
    QVERIFY(m_cache->setEntry("Motordrehzahl aktuell",
                              entry(QStringLiteral("Current engine speed"), "manual")));
    // The key also serves row 5, whose text differs from it only in blanks. The two examples
    // appear in the tooltip of row 1.
    QVERIFY(m_cache->setEntry(
        "Status lesen",
        entry(QStringLiteral("Read status"), "mymemory-tm",
              { { "Status lesen", "Read status", 100 }, { "lesen", "read", 74 } })));
    QVERIFY(m_cache->setEntry("Alt", entry(QStringLiteral("Old"), "bing-mt-fallback")));
    // Saving puts the file level with the cache, so tests can later compare the file and see just
    // what their own action wrote.
    QVERIFY(m_cache->save());
    m_backend = std::make_unique<RecordingTranslationBackend>();
    m_queue = std::make_unique<DescriptionTranslator>(m_cache.get(), m_backend->function());
}

void TestDescriptionColumn::cleanup()
{
    // Cleared because deleting the owner deletes the menu, and menuFor in the next test would
    // otherwise delete it a second time.
    m_menu = nullptr; // the owner's child
    m_owner.reset();
    // The queue goes now because the next init replaces the cache and backend it was built on.
    m_queue.reset();
}

// Must be called after init. The column works on raw pointers to the fixture's objects, so a test
// keeps it as a local, which ends before cleanup takes them down.
std::unique_ptr<DescriptionColumn> TestDescriptionColumn::makeColumn()
{
    auto column = std::make_unique<DescriptionColumn>(m_view, m_model, m_queue.get(), m_cache.get(),
                                                      m_owner.get());
    column->setColumns(2, 5);
    return column;
}

void TestDescriptionColumn::select(const QList<int>& rows)
{
    // Drops the selection but leaves the current index alone. The loop then adds whole rows one at
    // a time, so separate rows can be selected together.
    m_view->clearSelection();
    for (int row : rows)
        m_view->selectionModel()->select(m_model->index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Builds a new menu on each call and deletes the last one, so actions handed out earlier should
// not be used after the next call. An entry reads "+ Edit English..." when enabled and "- Edit
// English..." when not.
QStringList TestDescriptionColumn::menuFor(DescriptionColumn& column, QList<QAction*>* actions)
{
    delete m_menu;
    m_menu = new QMenu(m_owner.get());
    column.fillMenu(m_menu);
    QStringList texts;
    for (QAction* action : m_menu->actions())
        texts << (action->isEnabled() ? "+ " : "- ") + action->text();
    if (actions)
        *actions = m_menu->actions();
    return texts;
}

void TestDescriptionColumn::fillsAnEnglishColumnFromTheCache_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("columns");
    QTest::newRow("appended") << 3 << 5 << 6;
    // A target past the end widens the model as far as needed: 10 gives 11 columns.
    QTest::newRow("far beyond") << 3 << 10 << 11;
    // Column 1 already exists, so it is taken over, heading and texts included, and the count
    // stays at five.
    QTest::newRow("over an existing column") << 3 << 1 << 5;
}

void TestDescriptionColumn::fillsAnEnglishColumnFromTheCache()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(int, columns);
    DescriptionColumn english(m_view, m_model, m_owner.get());
    english.setColumns(source, target);
    QCOMPARE(english.sourceColumn(), source);
    QCOMPARE(english.targetColumn(), target);
    QCOMPARE(m_model->columnCount(), columns);
    QCOMPARE(m_model->headerData(target, Qt::Horizontal).toString(), QStringLiteral("English"));
    QCOMPARE(m_model->index(0, target).data().toString(), QStringLiteral("Current engine speed"));
    // "Status lesen" is known to m_cache only, so the empty cell shows that a column built without
    // a cache of its own reads the process-wide one.
    QCOMPARE(m_model->index(1, target).data().toString(), QString());
    QCOMPARE(m_model->index(0, source).data().toString(), QStringLiteral("Motordrehzahl aktuell"));
}

void TestDescriptionColumn::negativeColumnsLeaveTheModelAlone_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::newRow("both off") << -1 << -1;
    QTest::newRow("target off") << 3 << -1;
    // Target 4 is the existing Unit column. With no source there is nothing to translate, so its
    // heading and texts must stay as they are.
    QTest::newRow("source off") << -1 << 4;
}

void TestDescriptionColumn::negativeColumnsLeaveTheModelAlone()
{
    QFETCH(int, source);
    QFETCH(int, target);
    DescriptionColumn english(m_view, m_model, m_owner.get());
    english.setColumns(source, target);
    QCOMPARE(english.targetColumn(), target);
    QCOMPARE(m_model->columnCount(), 5);
    QCOMPARE(m_model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Unit"));
    QCOMPARE(m_model->index(0, 4).data().toString(), QStringLiteral("u"));
}

// A translation typed by the user is labelled as such without a date, while a machine one names
// its service and the local date. Examples are listed with their score in brackets, and row 7,
// which has none, gets no context part.
void TestDescriptionColumn::tooltipsTellWhereATranslationCameFrom()
{
    auto column = makeColumn();
    QCOMPARE(cellText(0), QStringLiteral("Current engine speed"));
    QCOMPARE(cellTip(0), QStringLiteral("Your translation"));
    QVERIFY(!cellColour(0).isValid());

    QCOMPARE(cellText(1), QStringLiteral("Read status"));
    QCOMPARE(cellTip(1),
             QStringLiteral("Machine translation (MyMemory translation memory), %1"
                            "\n\nIn context:"
                            "\n[100] Status lesen\n      => Read status"
                            "\n[74] lesen\n      => read")
                 .arg(localDate(kMachineTime)));
    QCOMPARE(cellTip(7),
             QStringLiteral("Machine translation (Bing), %1").arg(localDate(kMachineTime)));
    QVERIFY(!(m_model->item(1, 5)->flags() & Qt::ItemIsEditable));
}

void TestDescriptionColumn::blankOrMissingGermanGivesAnEmptyLockedCell()
{
    auto column = makeColumn();
    // Row 3 holds only blanks and row 4 has no German item, yet both need a real item in the
    // English column so that it can be locked against editing.
    for (int row : { 3, kMissingRow }) {
        QStandardItem* item = m_model->item(row, 5);
        QVERIFY(item);
        QVERIFY(item->text().isEmpty() && item->toolTip().isEmpty());
        QVERIFY(!(item->flags() & Qt::ItemIsEditable));
    }
    select({ 3, kMissingRow });
    QCOMPARE(menuFor(*column),
             (QStringList{ "- Translate selected rows to English (0)", "- Edit English...",
                           "- Remove English (0)" }));
    // The return value counts the rows that were queued. Zero here, together with no backend call,
    // means that blank text is not sent out.
    QCOMPARE(column->translateRows({ 3, kMissingRow }), 0);
    QVERIFY(m_backend->calls.isEmpty());
}

void TestDescriptionColumn::queuedRowsShowThePlaceholderThenTheOutcome()
{
    auto column = makeColumn();
    QCOMPARE(column->translateRows({ 2, 6 }), 2);
    for (int row : { 2, 6 }) {
        QCOMPARE(cellText(row), kEllipsis);
        QCOMPARE(cellTip(row), QStringLiteral("Being translated"));
        QCOMPARE(cellColour(row).value<QColor>(), QColor(Qt::gray));
    }
    // Call 0 belongs to row 2, the first one queued. Row 6 keeps waiting, because the queue sends
    // one text at a time.
    m_backend->fail(0, QStringLiteral("status 500 busy"));
    QCOMPARE(cellText(2), QStringLiteral("(failed)"));
    QCOMPARE(cellTip(2), QStringLiteral("status 500 busy"));
    QCOMPARE(cellColour(2).value<QColor>(), QColor(Qt::gray));

    // The second request follows through the event loop, not inside fail(), so the test has to
    // wait for it before answering call 1.
    QTRY_COMPARE(m_backend->calls.size(), 2);
    m_backend->answer(1, QStringLiteral("New"));
    QCOMPARE(cellText(6), QStringLiteral("New"));
    QVERIFY(!cellColour(6).isValid());

    // Queuing a failed row again clears its mark at once.
    QCOMPARE(column->translateRows({ 2 }), 1);
    QCOMPARE(cellText(2), kEllipsis);
}

// Row 5 holds " Status   lesen" and row 1 "Status lesen". Blanks are evened out before the lookup,
// so both share one cache entry and a change to it must reach both cells.
void TestDescriptionColumn::rowsWithOneTextChangeTogether()
{
    auto column = makeColumn();
    QCOMPARE(cellText(5), QStringLiteral("Read status"));
    QVERIFY(m_cache->setEntry("Status lesen", entry(QStringLiteral("Status read"), "manual")));
    QCOMPARE(cellText(1), QStringLiteral("Status read"));
    QCOMPARE(cellText(5), QStringLiteral("Status read"));
    QCOMPARE(cellTip(5), QStringLiteral("Your translation"));
}

void TestDescriptionColumn::unsetColumnsIgnoreTheCache()
{
    auto column = makeColumn();
    // Turning the columns off keeps the English column and its texts but ends the link to the
    // cache, so neither the change nor the removal below may touch a cell.
    column->setColumns(-1, -1);
    QVERIFY(m_cache->setEntry("Status lesen", entry(QStringLiteral("Changed"), "manual")));
    QCOMPARE(cellText(1), QStringLiteral("Read status"));
    QVERIFY(m_cache->remove("Motordrehzahl aktuell"));
    QCOMPARE(cellText(0), QStringLiteral("Current engine speed"));
}

void TestDescriptionColumn::menuCountsTheSelectedRows()
{
    auto column = makeColumn();
    // Sends "Neu" to the backend and leaves it unanswered, which makes row 6 a pending row for the
    // counts below.
    column->translateRows({ 6 });
    select({ 0, 2, 6 }); // translated, untranslated, pending
    QCOMPARE(column->selectedRows(), (QList<int>{ 0, 2, 6 }));
    // Of the three rows only row 2 can be queued, as row 0 is translated and row 6 is already on
    // its way. Only row 0 has English to remove, and editing is off because it needs a single row.
    QCOMPARE(menuFor(*column),
             (QStringList{ "+ Translate selected rows to English (1)", "- Edit English...",
                           "+ Remove English (1)" }));
    select({ 0, 2 });
    QCOMPARE(menuFor(*column).at(1), QStringLiteral("- Edit English..."));
    select({ 2 });
    QCOMPARE(menuFor(*column),
             (QStringList{ "+ Translate selected rows to English (1)", "+ Edit English...",
                           "- Remove English (0)" }));

    QList<QAction*> actions;
    select({ 0, 2, 6 });
    menuFor(*column, &actions);
    actions.at(0)->trigger();
    // "Neu" was sent before the menu was used. The new text is queued but not sent until that call
    // is answered, so the list of calls does not grow.
    QCOMPARE(m_backend->calls, (QStringList{ "Neu" })); // Fehler lesen waits behind it
    QVERIFY(m_queue->isPending(QStringLiteral("Fehler lesen")));
}

void TestDescriptionColumn::editActsOnTheCurrentRowWithoutSelection()
{
    auto column = makeColumn();
    // Making a cell current also selects it, so the selection is cleared afterwards. That leaves a
    // current row with nothing selected, and selectedRows must fall back to it.
    m_view->setCurrentIndex(m_model->index(2, 0));
    m_view->clearSelection();
    QCOMPARE(column->selectedRows(), QList<int>{ 2 });
    QList<QAction*> actions;
    QCOMPARE(menuFor(*column, &actions).at(1), QStringLiteral("+ Edit English..."));

    QString label;
    // Set up before the action is triggered, because the dialog is answered while trigger() is
    // still running; the checks after it rely on that. A QVERIFY in here leaves only the lambda,
    // not the test.
    testsupport::ModalAnswerer answerer([&label](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog);
        label = dialog->labelText();
        dialog->setTextValue(QStringLiteral("Read faults"));
        dialog->accept();
    });
    actions.at(1)->trigger();
    QCOMPARE(label, QStringLiteral("Fehler lesen"));
    QCOMPARE(cellText(2), QStringLiteral("Read faults"));
}

// Sorting puts "Neu" near the top of the view although it is row 6 of the model, so a view row
// passed on unmapped would name the wrong text.
void TestDescriptionColumn::selectionThroughAProxyMapsToModelRows()
{
    auto column = makeColumn();
    auto* proxy = new QSortFilterProxyModel(m_owner.get());
    proxy->setSourceModel(m_model);
    proxy->sort(2, Qt::DescendingOrder);
    // Setting a model gives the view a new selection model, so the column has to ask the view for
    // the current one and cannot keep the one it saw when it was built.
    m_view->setModel(proxy);
    const QModelIndex neu = proxy->mapFromSource(m_model->index(6, 2));
    m_view->selectionModel()->select(neu, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(column->selectedRows(), QList<int>{ 6 });
}

void TestDescriptionColumn::rightClickOffersTheMenuOnlyWhenSet()
{
    auto column = makeColumn();
    m_owner->resize(600, 400);
    m_view->resize(600, 400);
    m_owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_owner.get()));
    select({ 2 });
    // Through the window, so the platform's press makes the context-menu event.
    QWindow* window = m_owner->windowHandle();
    // The click is sent to the window, so the middle of the cell is converted from viewport to
    // window coordinates. It lies in row 2, the selected row, so the count in the menu stays at 1.
    const QPoint cell = m_view->viewport()->mapTo(
        m_owner.get(), m_view->visualRect(m_model->index(2, 1)).center());
    {
        testsupport::MenuChooser chooser(QStringLiteral("Translate selected rows to English (1)"));
        QTest::mouseClick(window, Qt::RightButton, {}, cell);
        QTRY_VERIFY(chooser.chose());
        QCOMPARE(chooser.offered.size(), 3);
    }
    QTRY_COMPARE(m_backend->calls, QStringList{ "Fehler lesen" });

    column->setColumns(-1, -1);
    // Stands ready only to catch a menu that should not appear; an empty list of offers is the
    // expected result.
    testsupport::MenuChooser chooser(QStringLiteral("Translate selected rows to English (1)"));
    QTest::mouseClick(window, Qt::RightButton, {}, cell);
    // Gives a context-menu event that is still waiting the chance to be handled, so the checks
    // below do not pass merely because they came too early.
    QCoreApplication::processEvents();
    QVERIFY(chooser.offered.isEmpty());
    QVERIFY(!QApplication::activePopupWidget());
}

void TestDescriptionColumn::refusedEmailFailsEveryQueuedRowAndStopsOnce()
{
    auto column = makeColumn();
    // A second table on the same queue; it started nothing, so it reports nothing.
    QStandardItemModel otherModel(0, 1);
    QTableView otherView;
    otherView.setModel(&otherModel);
    DescriptionColumn other(&otherView, &otherModel, m_queue.get(), m_cache.get(), nullptr);
    // Watches the same queue and cache from another table with no rows. It must stay silent when
    // the queue stops, as none of its rows were queued.
    other.setColumns(0, 1);
    QSignalSpy stopped(column.get(), &DescriptionColumn::translationStopped);
    QSignalSpy otherStopped(&other, &DescriptionColumn::translationStopped);

    // "Alt" already has a translation in the cache, so row 7 gets a new text in order to have
    // something left to queue.
    m_model->item(7, 2)->setText(QStringLiteral("Drei"));
    QCOMPARE(column->translateRows({ 2, 6, 7 }), 3);
    const QString reason = QStringLiteral("MyMemory rejected the email address 'x'.");
    // The last argument makes this failure stop the whole queue. Only call 0 is answered, yet rows
    // 6 and 7 must fail with the same reason, and the stop is reported once, not three times.
    m_backend->fail(0, reason, true);

    for (int row : { 2, 6, 7 }) {
        // The rows behind the failed one showed the placeholder while their failure came.
        QCOMPARE(cellText(row), QStringLiteral("(failed)"));
        QCOMPARE(cellTip(row), reason);
    }
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.first().value(0).toString(), reason);
    QCOMPARE(otherStopped.size(), 0);
}

// Takes one dialog through three outcomes in turn: a text is stored, a cancelled change is
// dropped, and a blank text removes the entry. Each step builds on the one before it.
void TestDescriptionColumn::editDialogStoresRemovesOrLeavesAlone()
{
    auto column = makeColumn();
    const QString file = m_cache->filePath();
    QString answer;
    bool accept = true;
    QString initial;
    // Captures by reference, so setting answer and accept before each editEnglish call decides
    // what the dialog does, and initial holds the text it opened with.
    testsupport::ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("English translation"));
        initial = dialog->textValue();
        dialog->setTextValue(answer);
        accept ? dialog->accept() : dialog->reject();
    });

    answer = QStringLiteral(" Read faults ");
    column->editEnglish(2);
    QCOMPARE(initial, QString());
    // Opens a second cache on the same file, which shows that the edit was saved to disk and not
    // just kept in memory. The blanks around the typed text are gone.
    const DescriptionCache::Entry typed
        = DescriptionCache(file).entry(QStringLiteral("Fehler lesen"));
    QCOMPARE(typed.english, QStringLiteral("Read faults"));
    QVERIFY(typed.isManual());
    QVERIFY(typed.examples.isEmpty());

    const QByteArray before = testsupport::readBytes(file);
    answer = QStringLiteral("Something else");
    accept = false;
    column->editEnglish(2);
    QCOMPARE(initial, QStringLiteral("Read faults"));
    QCOMPARE(m_cache->english(QStringLiteral("Fehler lesen")), QStringLiteral("Read faults"));
    // Comparing the bytes shows that cancelling left the file untouched, not merely that the entry
    // reads the same.
    QCOMPARE(testsupport::readBytes(file), before);

    answer = QStringLiteral("   ");
    accept = true;
    column->editEnglish(2);
    QVERIFY(!m_cache->hasTranslation(QStringLiteral("Fehler lesen")));
    QVERIFY(!DescriptionCache(file).hasTranslation(QStringLiteral("Fehler lesen")));
    QCOMPARE(cellText(2), QString());
}

void TestDescriptionColumn::removeEnglishRemovesAndSavesOnce()
{
    auto column = makeColumn();
    // Row 2 has no English, so the menu counts two of the three rows. Row 5 shares its entry with
    // row 1, which is not selected but loses its text all the same.
    select({ 0, 2, 5 });
    QList<QAction*> actions;
    QCOMPARE(menuFor(*column, &actions).at(2), QStringLiteral("+ Remove English (2)"));
    QSignalSpy changed(m_cache.get(), &DescriptionCache::entryChanged);
    actions.at(2)->trigger();
    QCOMPARE(changed.size(), 2); // rows 0 and 5; row 2 has nothing to remove
    QCOMPARE(cellText(1), QString());
    // Read back from disk: of the three entries saved by init, only the one for row 7 remains, so
    // the removal was saved as well.
    QCOMPARE(DescriptionCache(m_cache->filePath()).keys(), QStringList{ "Alt" });
}

// Tables, menus and dialogs need a QApplication, which this macro creates; the variant without a
// GUI would not do here.
QTEST_MAIN(TestDescriptionColumn)
#include "tst_descriptioncolumn.moc"
