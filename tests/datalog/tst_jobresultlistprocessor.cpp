/*
 * Checks how JobResultListProcessor turns the results of a job into a numbered list of visible
 * ones and gives each value its unit. A value named X_WERT takes the text of its partner X_EINH as
 * unit; the partner itself, X_INFO and hidden results get no number. A table of jobs drives the
 * main test, which looks at the processor's list and at the job, because processJob() writes the
 * units into the job as well.
 */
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

// One result for each rule: A has a full set of partners, B has "-" as its unit text, C has no
// ending, D has a unit of its own but no partner, and E has both. Of the ten results five stay
// visible.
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
    // Has to be in place before a test asks for hidden results, so that the default pattern
    // "^_TEL_" applies.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestJobResultListProcessor::numbersVisibleResultsWithPartnerUnits_data()
{
    QTest::addColumn<CJob>("job");
    QTest::addColumn<bool>("keepExistingUnit");
    QTest::addColumn<QStringList>("names"); // of the visible results, by index
    QTest::addColumn<QStringList>("units"); // of the visible results, by index
    QTest::addColumn<QStringList>("jobUnits"); // of every result of the job afterwards

    const QStringList sampleNames{ "A_WERT", "B_WERT", "C", "D_WERT", "E_WERT" };
    // "-" counts as no unit, so B_WERT ends up empty. D_WERT keeps "mine" for want of a partner,
    // and E_WERT loses "kept" to its partner's "bar".
    QTest::newRow("partner units")
        << sampleJob() << false << sampleNames << QStringList{ "rpm", "", "own", "mine", "bar" }
        << QStringList{ "rpm", "", "", "", "", "", "own", "mine", "bar", "" };
    // Only E_WERT differs from the row above, being the one value with both a unit of its own and
    // a partner.
    QTest::newRow("keep own units")
        << sampleJob() << true << sampleNames << QStringList{ "rpm", "", "own", "mine", "kept" }
        << QStringList{ "rpm", "", "", "", "", "", "own", "mine", "kept", "" };

    // The part before the ending may be empty: "_WERT" still finds "_EINH".
    CJob bare("MOTOR", "STATUS");
    bare.addResult(result("_WERT", "5"));
    bare.addResult(result("_EINH", "km"));
    QTest::newRow("named exactly _WERT") << bare << false << QStringList{ "_WERT" }
                                         << QStringList{ "km" } << QStringList{ "km", "" };

    // Lower-case endings make no pair, so both results stay visible and neither gets a unit.
    CJob lower("MOTOR", "STATUS");
    lower.addResult(result("a_wert", "5"));
    lower.addResult(result("a_einh", "km"));
    QTest::newRow("endings are case-sensitive")
        << lower << false << QStringList{ "a_wert", "a_einh" } << QStringList{ "", "" }
        << QStringList{ "", "" };

    // The one partner serves both values, and each keeps its own number.
    CJob twice("MOTOR", "STATUS");
    twice.addResult(result("N_WERT", "1"));
    twice.addResult(result("N_WERT", "2"));
    twice.addResult(result("N_EINH", "V"));
    QTest::newRow("two results of one name")
        << twice << false << QStringList{ "N_WERT", "N_WERT" } << QStringList{ "V", "V" }
        << QStringList{ "V", "V", "" };

    QTest::newRow("no results") << CJob("MOTOR", "STATUS") << false << QStringList{}
                                << QStringList{} << QStringList{};
}

void TestJobResultListProcessor::numbersVisibleResultsWithPartnerUnits()
{
    QFETCH(CJob, job);
    QFETCH(bool, keepExistingUnit);
    QFETCH(QStringList, names);
    QFETCH(QStringList, units);
    QFETCH(QStringList, jobUnits);

    JobResultListProcessor processor;
    processor.keepExistingUnit = keepExistingUnit;
    // Works on the fetched copy of the job and changes it, which is why job.results is read again
    // further down.
    processor.processJob(job);

    QCOMPARE(processor.count(), names.size());
    const QMap<int, CJobResult> results = processor.results();
    QList<int> indexes;
    for (int i = 0; i < names.size(); ++i)
        indexes << i;
    // Numbers run from 0 without gaps: C is the seventh result of the sample job but has index 2.
    QCOMPARE(results.keys(), indexes);
    QStringList gotNames;
    QStringList gotUnits;
    for (const CJobResult& r : results) {
        gotNames << QString::fromStdString(r.name);
        gotUnits << QString::fromStdString(r.unit);
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotUnits, units);
    // The job's own value results carry the units too; the rest stay as they were.
    QStringList gotJobUnits;
    for (const CJobResult& r : job.results)
        gotJobUnits << QString::fromStdString(r.unit);
    QCOMPARE(gotJobUnits, jobUnits);
    // One past the last index gives a result with an empty name; for the job without results that
    // is index 0.
    QCOMPARE(processor.resultAt(int(names.size())).name, std::string());
}

void TestJobResultListProcessor::hiddenResultsAreLeftOut()
{
    CJob job("MOTOR", "STATUS");
    // The default pattern hides the value and its partner, so Y_WERT moves up to index 0.
    job.addResult(result("_TEL_X_WERT", "1"));
    job.addResult(result("_TEL_X_EINH", "V"));
    job.addResult(result("Y_WERT", "1"));
    job.addResult(result("Y_EINH", "A"));
    JobResultListProcessor processor;
    processor.processJob(job);
    QCOMPARE(processor.count(), 1);
    QCOMPARE(processor.resultAt(0).name, std::string("Y_WERT"));
    QCOMPARE(processor.resultAt(0).unit, std::string("A"));
    // Matching ignores case but is bound to the start of the name.
    QVERIFY(isHiddenResult(QStringLiteral("_tel_lower")));
    QVERIFY(!isHiddenResult(QStringLiteral("X_TEL_")));
}

QTEST_GUILESS_MAIN(TestJobResultListProcessor)
#include "tst_jobresultlistprocessor.moc"
