/*
 * Runs one job twice through CRunner, in a session described by the JSON below, hands each run to
 * a DatabaseWorker and reads back the units stored with the result definitions. The text of
 * STAT_RAD_VL_EINH is expected as the unit of STAT_RAD_VL_WERT, while the other two results have
 * none.
 */
#include "jobdb/databaseworker.h"
#include "jobs/crunner.h"
#include "jobs/ediabasapi.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "support/sqlitefile.h"
#include "support/standinsession.h"

#include <QTest>

#include <memory>

namespace {

const QByteArray kDescription = R"json({
  "ecus": {
    "DSC": { "jobs": {
      "STATUS_RADGESCHWINDIGKEIT": { "sets": [[
        { "name": "STAT_RAD_VL_WERT", "format": "real", "value": 42.5 },
        { "name": "STAT_RAD_VL_EINH", "format": "text", "value": "km/h" },
        { "name": "STAT_ZUSTAND", "format": "text", "value": "OK" }
      ]] }
    } }
  }
})json";

} // namespace

// The runner's units as the day database keeps them.
class TestStoredResultUnits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void definitionsKeepTheUnitsOfTheRuns();

private:
    std::unique_ptr<testsupport::StandinSession> m_lib;
};

void TestStoredResultUnits::initTestCase()
{
    registerJobMetaTypes();
    m_lib = std::make_unique<testsupport::StandinSession>(kDescription);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestStoredResultUnits::cleanupTestCase()
{
    // Called while m_lib still exists, as that member goes with the test object after this method.
    apiEnd();
    JobQueue::destroy();
}

void TestStoredResultUnits::definitionsKeepTheUnitsOfTheRuns()
{
    DatabaseWorker worker;
    CJob job("DSC", "STATUS_RADGESCHWINDIGKEIT");
    QVERIFY(JobQueue::instance()->addJob(job));
    const QFuture<void> loop = worker.runOnPool();
    CRunner runner;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(runner.runJob(job), 0);
        // Copies the job after runJob has filled it, so the worker gets a run of its own that the
        // next pass does not change.
        worker.onJobFinished(JobPtr::create(job), 0);
    }
    testsupport::SqliteFile file(worker.databasePath());
    // Storing happens on the pool thread, so wait for both runs before reading the definitions.
    QTRY_COMPARE(file.scalar("SELECT COUNT(*) FROM job_executions").toInt(), 2);
    // Every definition used to keep the empty unit of the job's first run.
    QCOMPARE(file.rows("SELECT name, unit FROM result_definitions ORDER BY idx"),
             (QStringList{ "STAT_RAD_VL_WERT|km/h", "STAT_RAD_VL_EINH|", "STAT_ZUSTAND|" }));
    worker.stop();
}

QTEST_GUILESS_MAIN(TestStoredResultUnits)
#include "tst_storedresultunits.moc"
