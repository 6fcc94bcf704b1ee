/*
 * Runs a script while the run history has no store, and checks that the run still finishes,
 * reports its result and gets a result window. The blocking file is put in place first, because
 * the service is not asked for until the test itself; both signal spies are attached before the
 * script starts, so no signal of the run is missed.
 */
#include "jsscripting/ui/scriptresultwindow.h"
#include "jsscripting/ui/scriptservice.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::TempWorkDir;

// The run history cannot be opened: a regular file stands where its folder "data" belongs.
class TestScriptServiceWithoutStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void runsStillExecuteAndShowWithoutHistory();

private:
    std::unique_ptr<TempWorkDir> m_work;
};

void TestScriptServiceWithoutStore::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(!m_work->writeFile("data", "not a folder").isEmpty());
}

void TestScriptServiceWithoutStore::runsStillExecuteAndShowWithoutHistory()
{
    ScriptService* service = ScriptService::instance();
    QVERIFY(!service->store());
    QSignalSpy history(service, &ScriptService::historyChanged);
    QSignalSpy finished(service, &ScriptService::runFinished);

    const qint64 runId
        = service->runScript("Console script", "console.log('hi'); 7", "", "", "", {});
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(finished.at(0).at(0).toLongLong(), runId);
    const ScriptRun run = finished.at(0).at(1).value<ScriptRun>();
    // A run that was not stored has no history id, so 0 stands here, while runFinished still
    // carries the id that runScript returned.
    QCOMPARE(run.id, 0);
    QCOMPARE(run.resultJson, QStringLiteral("7"));
    ScriptResultWindow* window = service->resultWindowFor("unsaved:Console script");
    QCOMPARE(window->findChild<QLabel*>("lblStatus")->text(), QStringLiteral("OK"));

    // Opening a stored run without a store must do nothing, so the number of top-level windows is
    // taken before the call and compared after it.
    const int windows = QApplication::topLevelWidgets().size();
    service->openStoredRun(1);
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    QCOMPARE(history.count(), 0);
}

QTEST_MAIN(TestScriptServiceWithoutStore)
#include "tst_scriptservicewithoutstore.moc"
