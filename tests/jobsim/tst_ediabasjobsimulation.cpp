/*
 * Drives EdiabasJobSimulation through runJob, which fills one CJob, and runScriptJob, which fills
 * numbered result sets, and compares the names, formats, texts and numbers that come back. A test
 * typically puts its input into a shared work folder (settings, recorded JSON, .prg files) or adds
 * a plan directly, then builds a simulation and asks it. Where no plan applies, built-in rules
 * answer, down to a catch-all that shows itself as "Unknown". The folder's contents are reset
 * between tests, but the sine and pedal behind some built-in values outlive a simulation, so test
 * order matters. The last test sends plans through CRunner and EdiabasGateway.
 */
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/crunner.h"
#include "jobs/ediabasgateway.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"
#include "jobsim/ediabasjobsimulation.h"
#include "jobsim/simjobfamily.h"
#include "jobsim/simjobfamilyset.h"
#include "jobsim/simjobrequest.h"
#include "jobsim/simvaluemodel.h"
#include "prgwriter/prgfilewriter.h"
#include "support/logcollector.h"
#include "support/runnerthreadharness.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

using testsupport::TempWorkDir;

namespace {

// Answers every job it is asked with one plan.
class FixedFamily : public SimJobFamily
{
public:
    // Takes the plan by value and moves it in, so a test can go on using its own copy after the
    // family has been handed to the simulation.
    explicit FixedFamily(SimJobPlan plan)
        : plan(std::move(plan))
    {
    }
    QString name() const override { return QStringLiteral("fixed"); }
    // Claims any request, so the plan is used whatever ECU and job a test names, even a pair such
    // as NOWHERE IDENT for which nothing has been recorded.
    bool matches(const SimJobRequest&) const override { return true; }
    SimJobPlan answer(const SimJobRequest&) const override { return plan; }

private:
    SimJobPlan plan;
};

// Describes a real number that may range from 0 to 100. With a model, a fresh walk starts halfway,
// so the first number built from such a spec is 50.
SimResultSpec realSpec(const QString& name, const QString& valueKey = QString())
{
    SimResultSpec spec;
    spec.name = name;
    spec.format = QStringLiteral("real");
    spec.valueKey = valueKey;
    spec.hasRange = true;
    spec.min = 0;
    spec.max = 100;
    return spec;
}

// Builds one recorded sample value as a JSON triple in the order name, value, type. The value is
// text even for numbers: cell("STAT_A_WERT", "1.5", "real") is answered as realValue 1.5.
QJsonArray cell(const char* name, const char* value, const char* type)
{
    return QJsonArray{ name, value, type };
}

// Keeps order and duplicates, so comparing the list also checks how many results came and in which
// sequence.
QStringList names(const QList<CJobResult>& results)
{
    QStringList out;
    for (const CJobResult& r : results)
        out << QString::fromStdString(r.name);
    return out;
}

// Copies the job's results into a QList so that jobs and script sets are listed by the same
// overload.
QStringList names(const CJob& job)
{
    return names(QList<CJobResult>(job.results.cbegin(), job.results.cend()));
}

// "NAME format code" of every result, in order.
QStringList shapes(const CJob& job)
{
    // Both texts are filled in by one call and the numeric code then takes the remaining %3,
    // giving for example "STATUS_INT_WERT real 8". Name and code are both shown because they vary
    // separately: "string" and "text" share code 6, "real" and "integer" share 8.
    QStringList out;
    for (const CJobResult& r : job.results)
        out << QStringLiteral("%1 %2 %3")
                   .arg(QString::fromStdString(r.name), QString::fromStdString(r.formatName))
                   .arg(r.format);
    return out;
}

// Renders a number the way the built-in rules are expected to show it, with six decimals and an
// exponent: 3 becomes "3.000000E+00". The longest finite double needs 14 characters in this form,
// well within the buffer.
QString formatE(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%E", value);
    return QString::fromLatin1(buffer);
}

// Returns the first result of that name, or null if there is none. The pointer leads into the
// job's own results, so it must not be used after the job is gone; with a temporary job, copy the
// wanted field within the same expression.
const CJobResult* named(const CJob& job, const char* name)
{
    for (const CJobResult& r : job.results) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

// Runs one job on the given simulation and hands back the filled job. A new CJob is made for each
// call, so results of an earlier answer can't mix with the next, while state kept by the
// simulation, such as its answered() count, carries on.
CJob answer(EdiabasJobSimulation& sim, const char* ecu, const char* jobName,
            const char* virtualName = "", const char* argument = "")
{
    CJob job(ecu, jobName);
    job.virtualName = virtualName;
    job.argument = argument;
    sim.runJob(job);
    return job;
}

} // namespace

// QTest runs the private slots in the order they are declared here, with init() before and
// cleanup() after each test function and each of its data rows. Moving a slot therefore changes
// what has already happened in the process when it runs.
class TestEdiabasJobSimulation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data supplies the rows for the slot of the same name without the ending;
    // QTest pairs them by name, so both have to be renamed together.
    void testJobsNeverUsePlans_data();
    void testJobsNeverUsePlans();
    void runJobTakesSetOneAndScriptsGetEverySet();
    void emptyFirstSetAnswersWithNothingButCounts();
    void valueKeysShareANumberWithinASetOnly();
    void textsShowTheValueOfAnotherResult_data();
    void textsShowTheValueOfAnotherResult();
    void errorPlansAnswerWithTheirStatus();
    void recordedFailureDraws_data();
    void recordedFailureDraws();
    void aboutOneJobInTenFailsAsRecorded();
    void externalSourcesAreLeftAlone();
    void engineSettingDrivesEngineSpeed_data();
    void engineSettingDrivesEngineSpeed();
    // The sine and the pedal are process-wide: these two run before anything else moves them.
    void sineContinuesAcrossSimulations();
    void pedalFlipsEveryHundredAnswers();
    void builtInRules_data();
    void builtInRules();
    void builtInValues();
    void changingResultsFailEveryTenthAnswer();
    void runnerAnswersFromPlansEndToEnd();

private:
    // These helpers return void because QVERIFY leaves a function with a bare return. A failed
    // check ends the helper and marks the running test as failed.
    void writeIni(const QByteArray& content) const;
    void writeRecorded(const QString& ecu, const QJsonObject& jobs) const;
    void writePrg(const PrgFileWriter& writer, const QString& ecu) const;
    // MSD80 IDENT recorded with these sample result sets.
    void writeSampleSets(const QJsonArray& sets) const;

    // Created in initTestCase() and kept until the test object is destroyed, so that paths handed
    // out once stay valid for all tests.
    std::unique_ptr<TempWorkDir> m_work;
    // Collects log messages so that tests can check which route an answer took. It is cleared
    // before each test, so a message found there belongs to the current one.
    testsupport::LogCollector m_log;
};

void TestEdiabasJobSimulation::initTestCase()
{
    // One folder for the whole run: the settings file's path is fixed at its first use.
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.applicationDir = m_work->path();
    inputs.lastResortFolder = m_work->filePath(QStringLiteral("sgbd"));
    // The folder has to exist before the path is resolved. The comparison below then proves that
    // ECU files will be looked up inside the work folder and not somewhere on the machine.
    QVERIFY(QDir().mkpath(inputs.lastResortFolder));
    QCOMPARE(PRGUtils::resolveEcuPath(inputs), inputs.lastResortFolder);
}

// Removes recordings and ECU files left by the previous test or data row, so that a plan can only
// come from what the test itself writes. Before the first test there is no config folder yet;
// removeRecursively() also reports success for a folder that doesn't exist.
void TestEdiabasJobSimulation::init()
{
    m_log.clear();
    QVERIFY(QDir(m_work->filePath(QStringLiteral("config"))).removeRecursively());
    QVERIFY(QDir(m_work->filePath(QStringLiteral("sgbd"))).removeRecursively());
    // Recreated under the same path, since the ECU path was resolved to it once in initTestCase()
    // and isn't resolved again.
    QVERIFY(QDir().mkpath(m_work->filePath(QStringLiteral("sgbd"))));
    // The settings file is emptied instead of deleted, which puts each test back on default
    // settings until it writes its own.
    writeIni(QByteArray());
}

// Detaches the gateway from its runner before the scheduler and the queue are destroyed. It runs
// after a failed test too, so these process-wide objects don't reach the next one.
void TestEdiabasJobSimulation::cleanup()
{
    EdiabasGateway::setRunner(nullptr);
    JobScheduler::destroyInstance();
    JobQueue::destroy();
}

void TestEdiabasJobSimulation::writeIni(const QByteArray& content) const
{
    QVERIFY(!m_work->writeFile(QStringLiteral("kovra.ini"), content).isEmpty());
}

// Writes the recording of one ECU as {"ecu": name, "jobs": {...}} into a file named after the ECU.
// Jobs that belong to the same ECU have to be passed together in one object.
void TestEdiabasJobSimulation::writeRecorded(const QString& ecu, const QJsonObject& jobs) const
{
    const QJsonObject root{ { "ecu", ecu }, { "jobs", jobs } };
    QVERIFY(!m_work
                 ->writeFile(QStringLiteral("config/sim/recorded/%1.json").arg(ecu),
                             QJsonDocument(root).toJson())
                 .isEmpty());
}

void TestEdiabasJobSimulation::writeSampleSets(const QJsonArray& sets) const
{
    // The results list declares STAT_A_WERT alone, while the sample sets may hold other names. An
    // answer with STAT_A_EINH or STAT_B_WERT therefore shows that the sets were used and not this
    // list.
    const QJsonArray results{ QJsonObject{ { "name", "STAT_A_WERT" } } };
    writeRecorded("MSD80",
                  QJsonObject{ { "IDENT",
                                 QJsonObject{ { "results", results },
                                              { "sample", QJsonObject{ { "sets", sets } } } } } });
}

void TestEdiabasJobSimulation::writePrg(const PrgFileWriter& writer, const QString& ecu) const
{
    // The writer fills in the reason when it can't write, and that text becomes the failure
    // message.
    QString error;
    QVERIFY2(writer.write(m_work->filePath(QStringLiteral("sgbd/%1.prg").arg(ecu)), &error),
             qPrintable(error));
}

void TestEdiabasJobSimulation::testJobsNeverUsePlans_data()
{
    QTest::addColumn<QString>("job");
    QTest::newRow("mixed case") << "Test_Foo";
    QTest::newRow("lower case") << "test_foo";
    QTest::newRow("upper case") << "TEST_FOO";
}

// Job names beginning with "test", in any case, skip the plans. The test records a plan for
// TEST_FOO, then checks that runJob falls through to the catch-all and that runScriptJob declines.
void TestEdiabasJobSimulation::testJobsNeverUsePlans()
{
    QFETCH(QString, job);
    const QJsonObject recorded{
        { "results", QJsonArray{ QJsonObject{ { "name", "STAT_A" }, { "type", "real" } } } }
    };
    writeRecorded("MSD80", QJsonObject{ { "TEST_FOO", recorded } });
    EdiabasJobSimulation sim;
    // The plan is there; only the name keeps it out.
    QVERIFY(!sim.jobFamilies().planFor("MSD80", job, {}).isEmpty());

    const CJob answered = answer(sim, "MSD80", job.toUtf8().constData());
    QCOMPARE(answered.displayName, std::string("Unknown"));
    QCOMPARE(names(answered),
             QStringList({ "STATUS_UNKNOWN_WERT", "JOB_STATUS", "STATUS_UNKNOWN_EINH" }));

    // A declined script job must leave the caller's sets alone, so the entry under key 7 has to
    // survive. It isn't counted either: answered() stays at the 1 from runJob.
    ResultList sets{ { 7, {} } };
    QVERIFY(!sim.runScriptJob("MSD80", job, {}, sets));
    QCOMPARE(sets.keys(), QList<int>{ 7 });
    QCOMPARE(sim.answered(), 1);
}

void TestEdiabasJobSimulation::runJobTakesSetOneAndScriptsGetEverySet()
{
    const QJsonArray sets{ QJsonArray{ cell("STAT_A_WERT", "1.5", "real"),
                                       cell("STAT_A_EINH", "V", "string") },
                           QJsonArray{ cell("STAT_B_WERT", "7", "int") },
                           QJsonArray{ cell("STAT_C_TEXT", "c", "string") } };
    writeSampleSets(sets);
    EdiabasJobSimulation sim;

    // runJob can carry one set only and takes the first, so STAT_B_WERT and STAT_C_TEXT must not
    // show up here.
    const CJob job = answer(sim, "MSD80", "IDENT");
    QCOMPARE(names(job), QStringList({ "STAT_A_WERT", "STAT_A_EINH" }));
    QCOMPARE(job.results[0].realValue, 1.5);
    QCOMPARE(job.results[0].text, QStringLiteral("1.500"));
    QCOMPARE(job.results[1].text, QStringLiteral("V"));
    // An empty display name tells an answer made from a plan apart from the catch-all, which sets
    // "Unknown".
    QVERIFY(job.displayName.empty());
    QVERIFY2(m_log.hasMessage("MSD80 IDENT: ordinary/recorded, 2 results"),
             qPrintable(m_log.messages().join('\n')));

    // Starts with stale entries under 0 and 9. Three keys afterwards, with 1, 2 and 3 all filled,
    // prove that the old entries were dropped and that sets are numbered from 1. The lower-case
    // names also show that plans are found regardless of case.
    ResultList scriptSets{ { 0, {} }, { 9, {} } };
    QVERIFY(sim.runScriptJob("msd80", "ident", {}, scriptSets));
    QCOMPARE(scriptSets.keys().size(), 3);
    QCOMPARE(names(scriptSets.value(1)), QStringList({ "STAT_A_WERT", "STAT_A_EINH" }));
    QCOMPARE(names(scriptSets.value(2)), QStringList{ "STAT_B_WERT" });
    QCOMPARE(scriptSets.value(2).first().intValue, 7);
    QCOMPARE(names(scriptSets.value(3)), QStringList{ "STAT_C_TEXT" });
    QCOMPARE(sim.answered(), 2);
}

void TestEdiabasJobSimulation::emptyFirstSetAnswersWithNothingButCounts()
{
    SimJobPlan plan;
    // The first set is empty and the second is not. The answer must stay empty: runJob neither
    // moves on to a later set nor treats the plan as missing, and the job still gets its end time
    // and is counted.
    plan.resultSets = { {}, { realSpec("STAT_LATER") } };
    EdiabasJobSimulation sim;
    sim.jobFamilies().addFamily(std::make_unique<FixedFamily>(plan));

    const CJob job = answer(sim, "NOWHERE", "IDENT");
    QCOMPARE(job.resultCount(), 0);
    QVERIFY(job.displayName.empty()); // not the catch-all
    QVERIFY(job.endTime > 0);
    QCOMPARE(sim.answered(), 1);
}

void TestEdiabasJobSimulation::valueKeysShareANumberWithinASetOnly()
{
    // STAT_A and STAT_B share a key and so must show the same number within a set, while STAT_C
    // walks on its own. Using the same list for both sets then shows whether sharing stops at the
    // set's border.
    const QList<SimResultSpec> set{ realSpec("STAT_A", "SHARED"), realSpec("STAT_B", "SHARED"),
                                    realSpec("STAT_C") };
    SimJobPlan plan;
    plan.resultSets = { set, set };
    // A fixed seed makes the walks repeatable, which the exact "not equal" checks below depend on.
    SimValueModel model(11);
    const QString key = simJobKey("DME", "IDENT", {});

    // A fresh walk starts in the middle of its range: set 2 starts its own.
    const QList<QList<CJobResult>> first = EdiabasJobSimulation::buildResultSets(&model, key, plan);
    QCOMPARE(first.size(), 2);
    for (const QList<CJobResult>& results : first)
        for (const CJobResult& r : results)
            QCOMPARE(r.realValue, 50.0);

    // Two separate walks may happen to meet in a single round, so it is enough that the sets
    // differ once in 20 rounds. The pair within a set must match in each round.
    bool setsDiffer = false;
    for (int i = 0; i < 20; ++i) {
        const auto sets = EdiabasJobSimulation::buildResultSets(&model, key, plan);
        for (const QList<CJobResult>& results : sets)
            QCOMPARE(results[0].realValue, results[1].realValue);
        setsDiffer = setsDiffer || sets[0][0].realValue != sets[1][0].realValue;
        QVERIFY(sets[0][0].realValue != sets[0][2].realValue);
    }
    QVERIFY(setsDiffer);

    // Without a model every number is 0.
    for (const QList<CJobResult>& results :
         EdiabasJobSimulation::buildResultSets(nullptr, key, plan))
        for (const CJobResult& r : results)
            QCOMPARE(r.realValue, 0.0);
}

// Each row fixes the number behind the text at 2 and lists texts for some numbers. With 1 and 3
// listed there is no match and "a", the first entry, is expected; without any texts the number
// itself is shown. Without a model the number is 0, so "zero" must win although the entry for 2
// stands first.
void TestEdiabasJobSimulation::textsShowTheValueOfAnotherResult_data()
{
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<QList<SimValueText>>("texts");
    QTest::addColumn<QString>("expected");
    const QList<SimValueText> ab{ { 1, "a" }, { 2, "b" } };
    QTest::newRow("match") << true << ab << "b";
    QTest::newRow("no match") << true << QList<SimValueText>{ { 1, "a" }, { 3, "c" } } << "a";
    QTest::newRow("no texts") << true << QList<SimValueText>() << "2.0000";
    QTest::newRow("no model: 0") << false << QList<SimValueText>{ { 2, "b" }, { 0, "zero" } }
                                 << "zero";
}

void TestEdiabasJobSimulation::textsShowTheValueOfAnotherResult()
{
    QFETCH(bool, withModel);
    QFETCH(QList<SimValueText>, texts);
    QFETCH(QString, expected);
    SimResultSpec value;
    value.name = QStringLiteral("STAT_X_WERT");
    value.format = QStringLiteral("real");
    value.text = QStringLiteral("2");
    // A fixed value is taken from its text, "2", and doesn't walk, so the expected texts can be
    // exact.
    value.fixed = true;
    SimResultSpec shown;
    shown.name = QStringLiteral("STAT_X_TEXT");
    shown.format = QStringLiteral("text");
    // Ties the text to the other result by name, so both have to stand under these names in the
    // same set.
    shown.valueFrom = value.name;
    shown.texts = texts;
    SimJobPlan plan;
    // The text comes first: the numbers are made before any result.
    plan.resultSets = { { shown, value } };

    SimValueModel model(3);
    const auto sets = EdiabasJobSimulation::buildResultSets(withModel ? &model : nullptr,
                                                            QStringLiteral("K"), plan);
    QCOMPARE(sets.first().first().text, expected);
    QCOMPARE(sets.first().last().realValue, withModel ? 2.0 : 0.0);
}

void TestEdiabasJobSimulation::errorPlansAnswerWithTheirStatus()
{
    PrgFileWriter writer;
    // The table is the only source of a plan here, as init() has removed all recordings. It knows
    // one argument, K1, which leads to STAT_K1_WERT.
    writer.addTable(QStringLiteral("SG_FUNKTIONEN"), { "ARG", "ID", "RESULTNAME" },
                    { { "K1", "0x10", "STAT_K1_WERT" } });
    writePrg(writer, "MSD80");
    EdiabasJobSimulation sim;

    // The argument holds separators and blanks but no key, which counts as a missing argument.
    // runJob then answers with the status alone, while the script call below also gets a
    // JOB_MESSAGE with the reason.
    const CJob job = answer(sim, "MSD80", "STATUS_LESEN", "", " ; ;");
    QCOMPARE(names(job), QStringList{ "JOB_STATUS" });
    QCOMPARE(job.results[0].text, QStringLiteral("ERROR_ARGUMENT"));
    QCOMPARE(job.results[0].format, int(CJobResult::FormatText));
    QVERIFY(m_log.hasMessage("MSD80 STATUS_LESEN: recorded failure ERROR_ARGUMENT"));

    ResultList sets;
    QVERIFY(sim.runScriptJob("MSD80", "STATUS_LESEN", " ; ;", sets));
    QCOMPARE(sets.keys(), QList<int>{ 1 });
    QCOMPARE(names(sets.value(1)), QStringList({ "JOB_STATUS", "JOB_MESSAGE" }));
    QCOMPARE(sets.value(1).at(0).text, QStringLiteral("ERROR_ARGUMENT"));
    QCOMPARE(sets.value(1).at(1).text, QStringLiteral("Argument missing."));
    // Error answers count as answers: one from runJob and one from runScriptJob.
    QCOMPARE(sim.answered(), 2);

    // A good argument still answers from the table.
    QVERIFY(names(answer(sim, "MSD80", "STATUS_LESEN", "", "ARG;K1")).contains("STAT_K1_WERT"));
}

// The draw u is scaled to the recorded total, r = u * total / 2^32 rounded down, and the failures
// take the lowest values of r. With 90 OKAY and 10 E_X, u = 429496729 gives 9.99, so r = 9 and
// E_X; one more gives r = 10, past the ten failures.
void TestEdiabasJobSimulation::recordedFailureDraws_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<quint32>("u");
    QTest::addColumn<QString>("expected");
    const QJsonObject tenth{ { "OKAY", 90 }, { "E_X", 10 } };
    // 2^32 / 10 = 429496729.6
    QTest::newRow("failures off") << false << QJsonObject{ { "E_X", 10 } } << 0u << "";
    QTest::newRow("only argument errors")
        << true << QJsonObject{ { "ERROR_ARGUMENT", 5 } } << 0u << "";
    QTest::newRow("OKAY only") << true << QJsonObject{ { "OKAY", 10 } } << 0u << "";
    QTest::newRow("u 0") << true << tenth << 0u << "E_X";
    QTest::newRow("u just below a tenth") << true << tenth << 429496729u << "E_X";
    QTest::newRow("u just above a tenth") << true << tenth << 429496730u << "";
    QTest::newRow("u highest") << true << tenth << 0xFFFFFFFFu << "";
    // Counted, ERROR_TABLE would take r = 14 of a total of 150.
    QTest::newRow("table errors count for nothing")
        << true << QJsonObject{ { "OKAY", 90 }, { "E_X", 10 }, { "ERROR_TABLE", 50 } } << 429496729u
        << "E_X";
    // r = 7: past the five of E_A.
    QTest::newRow("candidates in key order")
        << true << QJsonObject{ { "E_B", 5 }, { "E_A", 5 }, { "OKAY", 90 } } << 300647711u << "E_B";
}

void TestEdiabasJobSimulation::recordedFailureDraws()
{
    QFETCH(bool, enabled);
    QFETCH(QJsonObject, status);
    QFETCH(quint32, u);
    QFETCH(QString, expected);
    // The switch is written before the simulation is built. In the "failures off" row E_X is the
    // only recorded status and u is 0, so nothing but the missing switch can hold the failure
    // back.
    writeIni(enabled ? "[simulation]\nfailures=true\n" : "");
    writeRecorded("MSD80", QJsonObject{ { "IDENT", QJsonObject{ { "jobStatus", status } } } });
    EdiabasJobSimulation sim;
    // Replaces the random source with a constant, which makes each row a single, exactly known
    // draw.
    sim.setUniformSource([u] { return u; });
    QCOMPARE(sim.recordedFailure("MSD80", "IDENT"), expected);
    // A job without a recorded status has nothing to draw from, whatever u is.
    QCOMPARE(sim.recordedFailure("MSD80", "OTHER"), QString());
}

void TestEdiabasJobSimulation::aboutOneJobInTenFailsAsRecorded()
{
    writeIni("[simulation]\nfailures=true\n");
    const QJsonArray results{ QJsonObject{ { "name", "STAT_A_WERT" }, { "type", "real" } },
                              QJsonObject{ { "name", "JOB_STATUS" }, { "type", "string" } } };
    writeRecorded(
        "MSD80",
        QJsonObject{ { "IDENT",
                       QJsonObject{ { "jobStatus", QJsonObject{ { "OKAY", 90 }, { "E_X", 10 } } },
                                    { "results", results } } } });
    EdiabasJobSimulation sim;
    // The fixed seed gives the same 10000 draws on each run, so the count can't vary between runs.
    // The generator's full 32-bit range is what the draw expects.
    std::mt19937 generator(42);
    // Captured by reference so that each draw moves the one generator on; it has to live as long
    // as the simulation is being asked.
    sim.setUniformSource([&generator] { return static_cast<quint32>(generator()); });

    int failed = 0;
    for (int i = 0; i < 10000; ++i) {
        const CJob job = answer(sim, "MSD80", "IDENT");
        // A drawn failure replaces the whole answer with a lone JOB_STATUS, whereas a normal
        // answer has both recorded results. The count is thus enough to tell them apart.
        if (job.resultCount() == 1) {
            QCOMPARE(job.results[0].name, std::string("JOB_STATUS"));
            QCOMPARE(job.results[0].text, QStringLiteral("E_X"));
            ++failed;
        } else {
            QCOMPARE(names(job), QStringList({ "STAT_A_WERT", "JOB_STATUS" }));
            QCOMPARE(job.results[1].text, QStringLiteral("OKAY"));
        }
    }
    // Binomial, sd 30: five of them either way.
    QVERIFY2(failed > 850 && failed < 1150, qPrintable(QString::number(failed)));
    QCOMPARE(sim.answered(), 10000);
}

void TestEdiabasJobSimulation::externalSourcesAreLeftAlone()
{
    // STATUS_INT would otherwise be answered by a built-in rule for any ECU. No results and an
    // answered() of 0 therefore show that registering the name is what keeps the simulation out;
    // the job still gets an end time.
    ExternalSourceRegistry::instance()->registerName(QStringLiteral("PLX"),
                                                     ExternalSourceRegistry::FreeRunning);
    EdiabasJobSimulation sim;
    const CJob job = answer(sim, "PLX", "STATUS_INT");
    // Unregistered before the checks: a failing QCOMPARE returns at once and would leave the name
    // in the process-wide registry for later tests.
    ExternalSourceRegistry::instance()->unregisterName(QStringLiteral("PLX"));
    QCOMPARE(job.resultCount(), 0);
    QVERIFY(job.endTime > 0);
    QVERIFY(job.displayName.empty());
    QCOMPARE(sim.answered(), 0);
}

void TestEdiabasJobSimulation::engineSettingDrivesEngineSpeed_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("highest");
    QTest::newRow("off") << QByteArray("[simulation]\nengine=off\n") << 0.0 << 0.0;
    QTest::newRow("default cycle") << QByteArray() << 730.0 << 4000.0;
    QTest::newRow("idle") << QByteArray("[simulation]\nengine=idle\n") << 730.0 << 900.0;
}

void TestEdiabasJobSimulation::engineSettingDrivesEngineSpeed()
{
    QFETCH(QByteArray, ini);
    QFETCH(double, lowest);
    QFETCH(double, highest);
    writeIni(ini);
    // Maps the recorded unit 1/min to rpm and any name containing DREHZAHL to the engine speed,
    // which links the recorded result below to the simulated engine.
    QVERIFY(!m_work
                 ->writeFile(QStringLiteral("config/sim/quantities.json"),
                             R"({"unitAliases": {"1/min": "rpm"},
                                 "rules": [{"quantity": "engine_speed", "name": "DREHZAHL"}]})")
                 .isEmpty());
    // The recorded range of 5000 to 6000 lies above the limits of all three rows. A speed within a
    // row's limits can therefore only come from the engine setting and not from the recording.
    const QJsonObject speed{
        { "name", "STAT_MOTORDREHZAHL_WERT" },
        { "type", "real" },
        { "unit", "1/min" },
        { "stats",
          QJsonObject{
              { "running", QJsonObject{ { "n", 5 }, { "min", 5000 }, { "max", 6000 } } } } }
    };
    writeRecorded("DDE",
                  QJsonObject{ { "STATUS_MOTORDREHZAHL",
                                 QJsonObject{ { "results", QJsonArray{ speed } } } } });
    EdiabasJobSimulation sim;
    const CJob job = answer(sim, "DDE", "STATUS_MOTORDREHZAHL");
    QCOMPARE(job.resultCount(), 1);
    const double rpm = job.results[0].realValue;
    QVERIFY2(rpm >= lowest && rpm <= highest, qPrintable(QString::number(rpm)));
}

// Needs the sine at its starting point, so no earlier test may ask for BMS46DS1. The first answer
// starts at sin(0) = 0.
void TestEdiabasJobSimulation::sineContinuesAcrossSimulations()
{
    EdiabasJobSimulation first;
    const CJob one = answer(first, "BMS46DS1", "OTHER");
    QCOMPARE(one.resultCount(), 33);
    QCOMPARE(one.results[0].realValue, 0.0);
    // The expected value is computed in float and then widened, because QCOMPARE on doubles is far
    // stricter than float precision: sin(0.15) in double would not match.
    QCOMPARE(one.results[3].realValue, double(std::sin(0.14f + 0.01f)));
    QCOMPARE(one.results[3].text, formatE(one.results[3].realValue));
    QCOMPARE(one.results[4].text, QStringLiteral("V"));
    QCOMPARE(one.results[5].text, QStringLiteral("simulated sine 1"));

    // A second runner's simulation carries on where the first left off.
    EdiabasJobSimulation second;
    const CJob two = answer(second, "BMS46DS1", "OTHER");
    // One answer moves the starting point by 0.1. It gets there in float arithmetic, so this check
    // allows a small error where QCOMPARE would be too strict.
    QVERIFY(std::abs(two.results[0].realValue - std::sin(0.1)) < 1e-5);
}

void TestEdiabasJobSimulation::pedalFlipsEveryHundredAnswers()
{
    EdiabasJobSimulation sim;
    for (int i = 0; i < 250; ++i) {
        const CJob job = answer(sim, "D73N57C0", "OTHER");
        const CJobResult* pedal = named(job, "STAT_FAHRERWUNSCH_PEDAL_WERT");
        QVERIFY(pedal);
        // Answers 0 to 99 show 0, 100 to 199 show 1 and 200 to 249 show 0 again. This holds only
        // if nothing in the process has asked D73N57C0 before.
        const double expected = (i / 100) % 2 == 1 ? 1 : 0;
        QCOMPARE(pedal->realValue, expected);
        QCOMPARE(pedal->text, formatE(expected));
    }
}

// Lists the complete, ordered results of the built-in rules. ECU rules and job rules add up:
// BMS43DS0 with STATUS_INT gives its 80 values followed by the three of the job, and an ECU rule
// without a matching job rule is followed by the three of the catch-all.
void TestEdiabasJobSimulation::builtInRules_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("virtualName");
    QTest::addColumn<QStringList>("expected");

    const QStringList statusInt{ "STATUS_INT_WERT real 8", "STATUS_INT_EINH string 6",
                                 "JOB_STATUS string 6" };
    const QStringList unknown{ "STATUS_UNKNOWN_WERT real 8", "JOB_STATUS string 6",
                               "STATUS_UNKNOWN_EINH string 6" };
    QStringList bms43;
    for (int i = 0; i < 80; ++i)
        bms43 << QStringLiteral("STAT_VALUE1_%1_WERT real 8").arg(i);
    QStringList bms46;
    for (int i = 0; i < 10; ++i)
        bms46 << QStringLiteral("STAT_VALUE2_%1_WERT real 8").arg(i);
    // Three results for each of 200 rounds make 600, with JOB_STATUS repeated in each round, so
    // names in an answer needn't be unique.
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("STAT_InjCtl_qSetUnBal_EINH_%1 string 6").arg(i)
             << QStringLiteral("STAT_InjCtl_qSetUnBal_WERT_%1 real 8").arg(i)
             << "JOB_STATUS string 6";

    QTest::newRow("BMS43DS0 STATUS_INT") << "BMS43DS0"
                                         << "STATUS_INT"
                                         << "" << bms43 + statusInt;
    QTest::newRow("BMS46DS0 STATUS_LMM") << "BMS46DS0"
                                         << "STATUS_LMM"
                                         << ""
                                         << bms46
            + QStringList{ "STATUS_LMM_WERT real 8", "STATUS_LMM_EINH string 6",
                           "JOB_STATUS string 6" };
    QTest::newRow("ECU names are case-sensitive") << "bms43ds0"
                                                  << "STATUS_INT"
                                                  << "" << statusInt;
    QTest::newRow("job names are case-sensitive") << "X"
                                                  << "status_int"
                                                  << "" << unknown;
    QTest::newRow("MSV70") << "MSV70"
                           << "OTHER"
                           << ""
                           << QStringList{ "STAT_MoFVSS_a_WERT real 8", "STAT_MoFVSS_a_EINH text 6",
                                           "DATEN binary 7" }
            + unknown;
    QTest::newRow("D73N57C0") << "D73N57C0"
                              << "OTHER"
                              << ""
                              << QStringList{ "STAT_LADELUFTTEMPERATUR_WERT real 8",
                                              "STAT_LADELUFTTEMPERATUR_EINH text 6",
                                              "STAT_FAHRZEUGBESCHLEUNIGUNG_WERT real 8",
                                              "STAT_FAHRZEUGBESCHLEUNIGUNG_EINH text 6",
                                              "STAT_GESCHWINDIGKEIT_WERT real 8",
                                              "STAT_LAMBDA_WERT real 8",
                                              "STAT_FAHRERWUNSCH_PEDAL_WERT real 8" }
            + unknown;
    QTest::newRow("GS19D") << "GS19D"
                           << "OTHER"
                           << ""
                           << QStringList{ "DATEN data 7", "ANZAHL int 2",
                                           "STAT_GESCHWINDIGKEIT_WERT real 8",
                                           "STAT_MoFVSS_vAccMon_WERT real 8" }
            + unknown;
    QStringList norm{ "BINARY_DATA binary 7" };
    for (const char* name :
         { "STAT_ENG_NAVRG_WERT", "STAT_CTSCD_TCLNT_WERT", "STAT_AFSCD_MAIRPERCYL_WERT",
           "STAT_BPACD_ROUT_WERT", "STAT_BPSCD_pOutVal_WERT", "STAT_IATSCD_TAIRCATS_WERT",
           "STAT_LSU_RLMBD[0]_WERT", "STAT_RAILCD_PPEAK_WERT", "STAT_INJCRV_QMI1DES_WERT",
           "STAT_INJCRV_TIMI1ET_WERT", "STAT_INJCRV_PHIMI1DES_WERT" })
        norm << QStringLiteral("%1 real 8").arg(QLatin1String(name));
    QTest::newRow("MW_SELECT_LESEN_NORM") << "X"
                                          << "MW_SELECT_LESEN_NORM"
                                          << "" << norm;
    QTest::newRow("TEST_TWO_INTEGER")
        << "X"
        << "TEST_TWO_INTEGER"
        << "" << QStringList{ "INT1 integer 8", "INT2 integer 8", "JOB_STATUS string 6" };
    QTest::newRow("TEST_MANY_RESULTS") << "X"
                                       << "TEST_MANY_RESULTS"
                                       << "" << many;
    // Without a virtual name this job has a rule of its own that gives no results. The list stays
    // empty instead of falling through to the catch-all, and the answer is still counted.
    QTest::newRow("MW_SELECT_LESEN without virtual name") << "X"
                                                          << "MW_SELECT_LESEN"
                                                          << "" << QStringList();
    QTest::newRow("MW_SELECT_LESEN virtual")
        << "X"
        << "MW_SELECT_LESEN"
        << "MY_VIEW"
        << QStringList{ "STAT_InjCtl_qSetUnBal_EINH string 6", "STAT_BPSCD_POUTVAL_WERT real 8",
                        "STAT_INJCTL_QSETUNBAL_WERT real 8", "STAT_INJVLV_QFBCCYL[5]_WERT real 8",
                        "JOB_STATUS string 6" };
    QTest::newRow("catch-all") << "NOBODY"
                               << "NOTHING"
                               << "" << unknown;
}

void TestEdiabasJobSimulation::builtInRules()
{
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, virtualName);
    QFETCH(QStringList, expected);
    EdiabasJobSimulation sim;
    const CJob answered = answer(sim, ecu.toUtf8().constData(), job.toUtf8().constData(),
                                 virtualName.toUtf8().constData());
    QCOMPARE(shapes(answered), expected);
    QCOMPARE(sim.answered(), 1);
    // The catch-all's three results end with STATUS_UNKNOWN_EINH, so that last entry predicts the
    // display name. For an empty list endsWith() is false, which fits the row without results.
    QCOMPARE(answered.displayName == "Unknown", expected.endsWith("STATUS_UNKNOWN_EINH string 6"));
    for (const CJobResult& r : answered.results) {
        if (r.format == CJobResult::FormatReal)
            QCOMPARE(r.text, formatE(r.realValue));
        if (r.name == "JOB_STATUS")
            QCOMPARE(r.text, QStringLiteral("OKAY"));
    }
}

void TestEdiabasJobSimulation::builtInValues()
{
    EdiabasJobSimulation sim;
    const CJob gs19d = answer(sim, "GS19D", "OTHER");
    const CJobResult* count = named(gs19d, "ANZAHL");
    // An integer result fills both number fields, and its text still takes the exponent form.
    QCOMPARE(count->intValue, 3);
    QCOMPARE(count->realValue, 3.0);
    QCOMPARE(count->text, QStringLiteral("3.000000E+00"));
    QCOMPARE(named(gs19d, "DATEN")->text, QStringLiteral("00102233ABCD"));
    // The log tells when an answer came from the built-in rules for want of a plan.
    QVERIFY(m_log.hasMessage("no simulation plan for GS19D OTHER"));

    // The temporary job lives to the end of this statement, long enough for the text to be copied
    // out of it.
    const QString daten = named(answer(sim, "MSV70", "OTHER"), "DATEN")->text;
    QCOMPARE(daten.size(), 128);
    QVERIFY2(!daten.contains(QRegularExpression("[^0-9A-F]")), qPrintable(daten));

    // The divisions by 32767 are real ones: the values spread over [0, 1].
    bool fraction = false;
    // The values are random, so a single answer proves little. Whole-number division would give an
    // INT2 of just 0 or 1, and 50 rounds give a real fraction ample chance to appear.
    for (int i = 0; i < 50; ++i) {
        const CJob two = answer(sim, "X", "TEST_TWO_INTEGER");
        const double int1 = named(two, "INT1")->realValue;
        const double int2 = named(two, "INT2")->realValue;
        QVERIFY(int1 >= 0 && int1 < 90 && int1 == std::floor(int1));
        QVERIFY(int2 >= 0 && int2 <= 1);
        fraction = fraction || (int2 > 0 && int2 < 1);
        const CJob lmm = answer(sim, "X", "STATUS_LMM");
        const double flow = named(lmm, "STATUS_LMM_WERT")->realValue;
        // The flow is a whole multiple of the constant, stored as float. Rounding the quotient
        // recovers the multiplier, and repeating the multiplication and the narrowing to float
        // must give the identical number: a multiplier of 2 gives 6.2831926912 before narrowing.
        QCOMPARE(flow, double(float(std::round(flow / 3.1415963456) * 3.1415963456)));
    }
    QVERIFY(fraction);

    const CJob many = answer(sim, "X", "TEST_MANY_RESULTS");
    QCOMPARE(many.results[1].comment, std::string("qsetunlab_comment"));
}

void TestEdiabasJobSimulation::changingResultsFailEveryTenthAnswer()
{
    EdiabasJobSimulation sim;
    for (int answerNumber = 1; answerNumber <= 11; ++answerNumber) {
        const CJob job = answer(sim, "X", "TEST_MW_SELECT_CHANGING_RESULTS");
        // The failures start with the very first answer, then come ten apart: number 1 fails, 2 to
        // 10 carry the results, and 11 fails again.
        if (answerNumber == 1 || answerNumber == 11) {
            QCOMPARE(names(job), QStringList{ "JOB_STATUS" });
            QCOMPARE(job.results[0].text, QStringLiteral("ERROR_ARGUMENT"));
        } else {
            QCOMPARE(names(job),
                     QStringList({ "STAT_InjCtl_qSetUnBal_EINH", "STAT_InjCtl_qSetUnBal_WERT",
                                   "JOB_STATUS" }));
        }
    }
}

void TestEdiabasJobSimulation::runnerAnswersFromPlansEndToEnd()
{
    const QJsonArray sets{ QJsonArray{ cell("STAT_A_WERT", "4", "real") },
                           QJsonArray{ cell("STAT_B_WERT", "5", "real") } };
    writeSampleSets(sets);
    {
        // The runner lives in its own block, so it is gone before the harness brings up another
        // one.
        CRunner runner;
        runner.setSimulationMode(true);
        CJob job("MSD80", "IDENT");
        QCOMPARE(runner.runJob(job), 0);
        QCOMPARE(names(job), QStringList{ "STAT_A_WERT" });
        QCOMPARE(job.results[0].realValue, 4.0);

        ResultList scriptSets;
        // Starts at -1 so that the 0 checked below proves the call has written it.
        int code = -1;
        QCOMPARE(runner.runScriptJob("MSD80", "IDENT", {}, scriptSets, &code, nullptr, 30000), 1);
        QCOMPARE(code, 0);
        QCOMPARE(scriptSets.keys().size(), 2);
        QCOMPARE(names(scriptSets.value(2)), QStringList{ "STAT_B_WERT" });
    }

    testsupport::RunnerThreadHarness harness(true);
    harness.start();
    // The harness is started before its runner is given to the gateway, which then passes runJob
    // on to it. Both sample sets have to arrive in the reply, numbered 1 and 2.
    QVERIFY(EdiabasGateway::setRunner(harness.runner()));
    const EdiabasGateway::JobReply reply = EdiabasGateway::runJob("MSD80", "IDENT", {});
    QVERIFY2(reply.answered, qPrintable(reply.errorText));
    QCOMPARE(reply.state, 1);
    QCOMPARE(names(reply.results.value(1)), QStringList{ "STAT_A_WERT" });
    QCOMPARE(names(reply.results.value(2)), QStringList{ "STAT_B_WERT" });
    QCOMPARE(reply.results.value(2).first().realValue, 5.0);
    // Detached while the harness still exists, as its destructor runs at the end of this function
    // and the runner belongs to it.
    QVERIFY(EdiabasGateway::setRunner(nullptr));
}

// Needs no display, since it sets up a QCoreApplication only. The .moc include below is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEdiabasJobSimulation)
#include "tst_ediabasjobsimulation.moc"
