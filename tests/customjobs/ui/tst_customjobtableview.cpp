/*
 * Sends real key events to the table view over a 3 by 2 model and records what its onKeyPressed
 * signal reports. One test checks the clipboard text and that the copy key stays unannounced, the
 * other compares the current row during the signal with the row after the key has been handled.
 */
#include "customjobs/ui/customjobtableview.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTest>

// The custom job editor's argument table: Copy stays with the view, every other key is
// announced with the current index before the view's own handling runs.
class TestCustomJobTableView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void copyCopiesTheSelectionAndIsNotAnnounced();
    void otherKeysAreAnnouncedBeforeTheDefaultHandling_data();
    void otherKeysAreAnnouncedBeforeTheDefaultHandling();

private:
    std::unique_ptr<QStandardItemModel> m_model;
    std::unique_ptr<CustomJobTableVIew> m_view;
};

void TestCustomJobTableView::init()
{
    // setModel() takes no ownership, so the test object keeps both. A fresh pair per test also
    // ends the connections made to the previous view, whose lambdas refer to locals of a finished
    // test.
    m_model = std::make_unique<QStandardItemModel>(3, 2);
    const char* const cells[3][2] = { { "a", "b" }, { "c", "d" }, { "e", "f" } };
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c)
            m_model->setItem(r, c, new QStandardItem(QString::fromLatin1(cells[r][c])));
    }
    m_view = std::make_unique<CustomJobTableVIew>(nullptr);
    m_view->setModel(m_model.get());
}

void TestCustomJobTableView::copyCopiesTheSelectionAndIsNotAnnounced()
{
    QList<int> announced;
    connect(m_view.get(), &CustomJobTableVIew::onKeyPressed, this,
            [&announced](QKeyEvent* e, const QModelIndex&) { announced << e->key(); });
    QItemSelectionModel* selection = m_view->selectionModel();
    // The cells are selected out of order on purpose: c, b, a. The expected text still runs by row
    // and column, with a tab between cells and a newline after each row, so selection order must
    // not leak into the clipboard.
    for (auto [row, column] : { std::pair{ 1, 0 }, std::pair{ 0, 1 }, std::pair{ 0, 0 } })
        selection->select(m_model->index(row, column), QItemSelectionModel::Select);
    QTest::keySequence(m_view.get(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\tb\nc\n"));
    // Qt Test presses Ctrl on its own first, which is any other key.
    QCOMPARE(announced, QList<int>({ Qt::Key_Control }));
}

void TestCustomJobTableView::otherKeysAreAnnouncedBeforeTheDefaultHandling_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("rowAfter");
    // All cases start at row 1, and only Down moves, to row 2.
    QTest::newRow("delete") << int(Qt::Key_Delete) << 1;
    QTest::newRow("down") << int(Qt::Key_Down) << 2;
    QTest::newRow("letter") << int(Qt::Key_X) << 1;
}

void TestCustomJobTableView::otherKeysAreAnnouncedBeforeTheDefaultHandling()
{
    QFETCH(int, key);
    QFETCH(int, rowAfter);
    m_view->setCurrentIndex(m_model->index(1, 0));
    QList<int> seenRows;
    QList<int> seenKeys;
    connect(m_view.get(), &CustomJobTableVIew::onKeyPressed, this,
            [&](QKeyEvent* e, const QModelIndex& index) {
                seenKeys << e->key();
                // Still the index from before the view moved it.
                seenRows << m_view->currentIndex().row() << index.row();
            });
    QTest::keyClick(m_view.get(), Qt::Key(key));
    QCOMPARE(seenKeys, QList<int>({ key }));
    // Two entries per signal, the view's own row and the row passed along, so exactly { 1, 1 }
    // also proves a single announcement.
    QCOMPARE(seenRows, QList<int>({ 1, 1 }));
    QCOMPARE(m_view->currentIndex().row(), rowAfter);
}

QTEST_MAIN(TestCustomJobTableView)
#include "tst_customjobtableview.moc"
