/*
 * Sends one script through the script window while the service has no run store, and checks that
 * the run still finishes and reports its result. The blocking file is written in initTestCase,
 * ahead of the first ScriptService::instance() call. The test then pokes the history table through
 * its signals and expects no rows and no menu.
 */
#include "jsscripting/ui/scriptrunnerwindow.h"
#include "jsscripting/ui/scriptservice.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using testsupport::TempWorkDir;

// The run history cannot be opened: a regular file stands where its folder "data" belongs.
class TestScriptRunnerWindowWithoutStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void runsWithAnEmptyHistoryAndNoHistoryMenu();

private:
    std::unique_ptr<TempWorkDir> m_work;
};

void TestScriptRunnerWindowWithoutStore::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(!m_work->writeFile("data", "not a folder").isEmpty());
}

void TestScriptRunnerWindowWithoutStore::runsWithAnEmptyHistoryAndNoHistoryMenu()
{
    ScriptService* service = ScriptService::instance();
    QVERIFY(!service->store());
    ScriptRunnerWindow window;
    auto* table = window.findChild<QTableWidget*>("tableHistory");
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 5);

    QSignalSpy finished(service, &ScriptService::runFinished);
    // The JavaScript string 'fine' comes back in resultJson as bare text, without quotes.
    window.findChild<QPlainTextEdit*>("plainTextEdit")->setPlainText("'fine'");
    QTest::mouseClick(window.findChild<QPushButton*>("pushButton"), Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(1).value<ScriptRun>().resultJson, QStringLiteral("fine"));
    service->notifyHistoryChanged();
    QCOMPARE(table->rowCount(), 0);

    // A menu that opened would be closed here and counted.
    int menus = 0;
    QTimer poll;
    // QMenu::exec() runs its own event loop and would hold the test there; a timer still fires
    // inside that loop and can close the menu.
    connect(&poll, &QTimer::timeout, this, [&menus] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            ++menus;
            menu->close();
        }
    });
    poll.start(10);
    emit table->customContextMenuRequested(QPoint(5, 5));
    // With zero rows, cell (0, 0) does not exist, so the handler gets an index without an item.
    emit table->cellDoubleClicked(0, 0);
    QCOMPARE(menus, 0);
}

QTEST_MAIN(TestScriptRunnerWindowWithoutStore)
#include "tst_scriptrunnerwindowwithoutstore.moc"
