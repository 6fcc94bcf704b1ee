#include "datalog/jobresultlistprocessor.h"
#include "jobs/cjob.h"
#include "support/tempworkdir.h"

#include <QTest>

#include <memory>

namespace {

CJobResult result(const std::string& name, const QString& text = {}, const std::string& unit = {})
{
    CJobResult r;
    r.name = name;
    r.text = text;
    r.unit = unit;
    return r;
}

CJob sampleJob()
{
    CJob job("MOTOR", "STATUS");
    job.addResult(result("A_WERT", "800"));
    job.addResult(result("A_EINH", "rpm"));
    job.addResult(result("A_INFO", "speed"));
    job.addResult(result("_TEL_ANTWORT", "12 05"));
    job.addResult(result("B_WERT", "1"));
    job.addResult(result("B_EINH", "-"));
    job.addResult(result("C", "plain", "own"));
    job.addResult(result("D_WERT", "2", "mine"));
    job.addResult(result("E_WERT", "3", "kept"));
    job.addResult(result("E_EINH", "bar"));
    return job;
}

} // namespace

class TestJobResultListProcessor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void numbersVisibleResultsWithPartnerUnits_data();
    void numbersVisibleResultsWithPartnerUnits();
    void hiddenResultsAreLeftOut();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work; // settings without hidden patterns
};

void TestJobResultListProcessor::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestJobResultListProcessor::numbersVisibleResultsWithPartnerUnits_data()
{
    QTest::addColumn<bool>("keepExistingUnit");
    QTest::addColumn<QStringList>("units"); // of A_WERT, B_WERT, C, D_WERT, E_WERT
    QTest::newRow("partner units") << false << QStringList{ "rpm", "", "own", "mine", "bar" };
    QTest::newRow("keep own units") << true << QStringList{ "rpm", "", "own", "mine", "kept" };
}

void TestJobResultListProcessor::numbersVisibleResultsWithPartnerUnits()
{
    QFETCH(bool, keepExistingUnit);
    QFETCH(QStringList, units);

    CJob job = sampleJob();
    JobResultListProcessor processor;
    processor.keepExistingUnit = keepExistingUnit;
    processor.processJob(job);

    QCOMPARE(processor.count(), 5);
    const QMap<int, CJobResult> results = processor.results();
    QCOMPARE(results.keys(), (QList<int>{ 0, 1, 2, 3, 4 }));
    QStringList names;
    QStringList gotUnits;
    for (const CJobResult& r : results) {
        names << QString::fromStdString(r.name);
        gotUnits << QString::fromStdString(r.unit);
    }
    QCOMPARE(names, (QStringList{ "A_WERT", "B_WERT", "C", "D_WERT", "E_WERT" }));
    QCOMPARE(gotUnits, units);
    // The job's own value results carry the units too; the rest stay as they were.
    QCOMPARE(job.results[0].unit, std::string("rpm"));
    QCOMPARE(job.results[1].unit, std::string());
    QCOMPARE(job.resultCount(), 10);
    QCOMPARE(processor.resultAt(5).name, std::string());
}

void TestJobResultListProcessor::hiddenResultsAreLeftOut()
{
    CJob job("MOTOR", "STATUS");
    job.addResult(result("_TEL_X_WERT", "1"));
    job.addResult(result("_TEL_X_EINH", "V"));
    job.addResult(result("Y_WERT", "1"));
    job.addResult(result("Y_EINH", "A"));
    JobResultListProcessor processor;
    processor.processJob(job);
    QCOMPARE(processor.count(), 1);
    QCOMPARE(processor.resultAt(0).name, std::string("Y_WERT"));
    QCOMPARE(processor.resultAt(0).unit, std::string("A"));
    QVERIFY(isHiddenResult(QStringLiteral("_tel_lower")));
    QVERIFY(!isHiddenResult(QStringLiteral("X_TEL_")));
}

QTEST_GUILESS_MAIN(TestJobResultListProcessor)
#include "tst_jobresultlistprocessor.moc"
