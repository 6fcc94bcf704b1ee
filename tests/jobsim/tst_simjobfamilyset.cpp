/*
 * Checks how a job request for a simulated ECU becomes a plan of result sets. SimJobFamilySet
 * normalises the names, asks its families in the order they were added, where an empty plan lets
 * the next one try, and caches the outcome; a family that counts its calls makes the caching
 * visible. Other tests write a .prg description or recorded runs as JSON into a fresh work folder,
 * then check what the ordinary family takes from each, how recorded statistics are attached and
 * which jobs it leaves alone.
 */
#include "ediabas/prgutils.h"
#include "jobsim/ordinaryjobfamily.h"
#include "jobsim/prgutilssimsource.h"
#include "jobsim/recordedrunstore.h"
#include "jobsim/simjobfamily.h"
#include "jobsim/simjobfamilyset.h"
#include "jobsim/simjobrequest.h"
#include "prgwriter/prgfilewriter.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using testsupport::TempWorkDir;

namespace {

// Answers every job with a fixed plan and counts how often it is asked.
class CountingFamily : public SimJobFamily
{
public:
    // The counters belong to the test and have to outlive the set that owns this family. lastEcu
    // may be null, asked may not.
    explicit CountingFamily(SimJobPlan plan, int* asked, QString* lastEcu = nullptr)
        : plan(std::move(plan))
        , asked(asked)
        , lastEcu(lastEcu)
    {
    }
    QString name() const override { return QStringLiteral("counting"); }
    bool matches(const SimJobRequest&) const override { return true; }
    SimJobPlan answer(const SimJobRequest& request) const override
    {
        // answer is const, so the count is kept through the pointer, outside the object.
        ++*asked;
        if (lastEcu)
            *lastEcu = request.ecu;
        return plan;
    }

private:
    SimJobPlan plan;
    int* asked;
    QString* lastEcu;
};

// A plan with one set holding only the job status. Its family stays empty here, because
// SimJobFamilySet enters the name of the family that answered.
SimJobPlan onePlan()
{
    SimJobPlan plan;
    plan.resultSets = { { jobStatusSpec(QStringLiteral("JOB_STATUS")) } };
    return plan;
}

// Each item is name, type text and comment, in that order.
PrgJobInfo job(const QString& name, const QList<PrgJobInfo::Item>& results)
{
    PrgJobInfo info;
    info.name = name;
    info.results = results;
    return info;
}

// The inner ecu text is MSD80 whichever file it goes into. The sibling test writes it to
// MSD81.json too and still expects the name MSD81, so this field does not decide the sibling's
// name.
QByteArray recordedEcu(const QJsonObject& jobs)
{
    return QJsonDocument(QJsonObject{ { "ecu", "MSD80" }, { "jobs", jobs } }).toJson();
}

// The figures sit under the key running, which the tests later look up in ownStats and
// siblingStats.
QJsonObject result(const QString& name, const QString& type, double min, double max)
{
    return QJsonObject{
        { "name", name },
        { "type", type },
        { "stats",
          QJsonObject{ { "running", QJsonObject{ { "n", 5 }, { "min", min }, { "max", max } } } } }
    };
}

} // namespace

class TestSimJobFamilySet : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void namesShareOneCacheEntryButArgumentsDoNot();
    void emptyPlansAndFailuresAreCached();
    void addingAFamilyEmptiesTheCache();
    void ordinaryRecordingUse_data();
    void ordinaryRecordingUse();
    void ordinaryPlansFromTheDescription();
    void ordinaryIgnoresTheArgument();
    void attachesOwnAndSiblingStatistics();
    void tableJobsNeverReachTheOrdinaryFamily();

private:
    void writePrg(const PrgFileWriter& writer, const QString& fileName) const;
    void writeRecorded(const QString& ecu, const QByteArray& json) const;
    QString recordedFolder() const { return m_work->filePath(QStringLiteral("recorded")); }

    std::unique_ptr<TempWorkDir> m_work;
};

// QTest runs this before each test function and each data row, so no description or recording is
// left over from the one before. PrgUtilsSimSource is created without a folder, so the ECU path
// has to be resolved here first; the comparison confirms that the lookup ended at this sgbd
// folder.
void TestSimJobFamilySet::init()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(QDir().mkpath(m_work->filePath(QStringLiteral("sgbd"))));
    QVERIFY(QDir().mkpath(recordedFolder()));
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.applicationDir = m_work->path();
    inputs.lastResortFolder = m_work->filePath(QStringLiteral("sgbd"));
    QCOMPARE(PRGUtils::resolveEcuPath(inputs), inputs.lastResortFolder);
}

// Runs after a failed test as well, so the next init starts without the old work folder object.
void TestSimJobFamilySet::cleanup()
{
    m_work.reset();
}

// QVERIFY2 returns from this helper only: after a failed write the test is marked as failed, but
// its body carries on.
void TestSimJobFamilySet::writePrg(const PrgFileWriter& writer, const QString& fileName) const
{
    QString error;
    QVERIFY2(
        writer.write(QDir(m_work->filePath(QStringLiteral("sgbd"))).filePath(fileName), &error),
        qPrintable(error));
}

// The file is named after the ECU, so the recording of MSD80 is recorded/MSD80.json.
void TestSimJobFamilySet::writeRecorded(const QString& ecu, const QByteArray& json) const
{
    m_work->writeFile(QStringLiteral("recorded/") + ecu + QStringLiteral(".json"), json);
}

// The cache key ignores case and outer blanks in the ECU and job names, and a .prg suffix on the
// ECU, but takes the argument exactly as given.
void TestSimJobFamilySet::namesShareOneCacheEntryButArgumentsDoNot()
{
    int asked = 0;
    QString lastEcu;
    SimJobFamilySet set(nullptr, nullptr);
    set.addFamily(std::make_unique<CountingFamily>(onePlan(), &asked, &lastEcu));

    SimJobPlan expected = onePlan();
    expected.family = QStringLiteral("counting");
    // All three spellings lead to the entry for MSD80, so the family is asked on the first of them
    // and the other two are served from the cache.
    for (const char* ecu : { "msd80.prg", "MSD80.PRG", " MSD80 " })
        QCOMPARE(set.planFor(QString::fromLatin1(ecu), QStringLiteral("STATUS_LESEN"),
                             QStringLiteral("A")),
                 expected);
    QCOMPARE(asked, 1);
    // The only call came from msd80.prg, so the family was handed the normalised name and not the
    // caller's spelling.
    QCOMPARE(lastEcu, QStringLiteral("MSD80"));

    set.planFor(QStringLiteral("MSD80"), QStringLiteral(" status_lesen "), QStringLiteral("A"));
    QCOMPARE(asked, 1);
    // A leading blank makes this a different argument and thus a new entry.
    set.planFor(QStringLiteral("MSD80"), QStringLiteral("STATUS_LESEN"), QStringLiteral(" A"));
    QCOMPARE(asked, 2);
}

// Having no answer is an outcome worth storing too; otherwise each repeated request for an
// unanswered job would run through the families again.
void TestSimJobFamilySet::emptyPlansAndFailuresAreCached()
{
    int emptyAsked = 0;
    SimJobFamilySet empty(nullptr, nullptr);
    empty.addFamily(std::make_unique<CountingFamily>(SimJobPlan(), &emptyAsked));
    QVERIFY(empty.planFor(QStringLiteral("E"), QStringLiteral("J"), QString()).isEmpty());
    QVERIFY(empty.planFor(QStringLiteral("E"), QStringLiteral("J"), QString()).isEmpty());
    QCOMPARE(emptyAsked, 1);

    SimJobPlan failure;
    failure.failure = QStringLiteral("ERROR_ARGUMENT");
    failure.message = QStringLiteral("Argument missing.");
    int asked = 0;
    SimJobFamilySet failing(nullptr, nullptr);
    failing.addFamily(std::make_unique<CountingFamily>(failure, &asked));
    const SimJobPlan first = failing.planFor(QStringLiteral("E"), QStringLiteral("J"), QString());
    // A plan that carries only a failure counts as an answer: the family name is entered, and the
    // cached copy compares equal to the first one.
    QCOMPARE(first.failure, failure.failure);
    QCOMPARE(first.family, QStringLiteral("counting"));
    QCOMPARE(failing.planFor(QStringLiteral("E"), QStringLiteral("J"), QString()), first);
    QCOMPARE(asked, 1);
}

// An empty outcome cached earlier would hide the new family, so adding one has to clear the cache.
// The first family is then asked again and still has nothing, which makes its count 2, and the
// second one answers.
void TestSimJobFamilySet::addingAFamilyEmptiesTheCache()
{
    int emptyAsked = 0;
    int answering = 0;
    SimJobFamilySet set(nullptr, nullptr);
    set.addFamily(std::make_unique<CountingFamily>(SimJobPlan(), &emptyAsked));
    QVERIFY(set.planFor(QStringLiteral("E"), QStringLiteral("J"), QString()).isEmpty());
    set.addFamily(std::make_unique<CountingFamily>(onePlan(), &answering));
    QCOMPARE(set.planFor(QStringLiteral("E"), QStringLiteral("J"), QString()).resultSets,
             onePlan().resultSets);
    QCOMPARE(emptyAsked, 2);
    QCOMPARE(answering, 1);
}

// Each row is the recording of one job; source tells whether the plan is built from it or from the
// .prg description. The recording is passed over when its family is given but not exactly
// ORDINARY, when status counts exist without OKAY, when it has no results, or when its sample sets
// are all empty. A missing family, status count or sample does not rule it out.
void TestSimJobFamilySet::ordinaryRecordingUse_data()
{
    QTest::addColumn<QJsonObject>("recorded");
    QTest::addColumn<QString>("source");
    QTest::addColumn<double>("recordedMax"); // 0: nothing recorded reaches the value

    const QJsonArray results{ result("STAT_DREHZAHL_WERT", "real", 600, 900) };
    QTest::newRow("no job status counts")
        << QJsonObject{ { "results", results } } << QStringLiteral("recorded") << 900.0;
    QTest::newRow("family ORDINARY") << QJsonObject{ { "family", "ORDINARY" },
                                                     { "jobStatus", QJsonObject{ { "OKAY", 2 } } },
                                                     { "results", results } }
                                     << QStringLiteral("recorded") << 900.0;
    // The family name is compared with its case, so ordinary does not count as ORDINARY.
    QTest::newRow("family in lower case")
        << QJsonObject{ { "family", "ordinary" }, { "results", results } }
        << QStringLiteral("description") << 900.0;
    QTest::newRow("no OKAY run") << QJsonObject{ { "jobStatus",
                                                   QJsonObject{ { "ERROR_ARGUMENT", 3 } } },
                                                 { "results", results } }
                                 << QStringLiteral("description") << 900.0;
    // With no recorded figures the lookup of running in ownStats finds no key and yields default
    // statistics, whose maximum is expected to be 0.
    QTest::newRow("no result") << QJsonObject{ { "runs", 4 } } << QStringLiteral("description")
                               << 0.0;
    // Sets without entries offer nothing to replay, so the description is used although results
    // are present.
    QTest::newRow("empty sample sets") << QJsonObject{
        { "results", results },
        { "sample", QJsonObject{ { "sets", QJsonArray{ QJsonArray{}, QJsonArray{} } } } }
    } << QStringLiteral("description") << 900.0;
}

// The .prg describes the same single real result as the recordings, so both routes give one set
// starting with the same value, and source tells them apart. The lower-case request also shows
// that the spelling of the names does not matter to either lookup.
void TestSimJobFamilySet::ordinaryRecordingUse()
{
    QFETCH(QJsonObject, recorded);
    QFETCH(QString, source);
    QFETCH(double, recordedMax);
    PrgFileWriter writer;
    writer.addJob(job(QStringLiteral("IDENT"), { { "STAT_DREHZAHL_WERT", "real", "" } }));
    writePrg(writer, QStringLiteral("MSD80.prg"));
    writeRecorded(QStringLiteral("MSD80"), recordedEcu(QJsonObject{ { "IDENT", recorded } }));

    PrgUtilsSimSource prg;
    RecordedRunStore store(recordedFolder());
    // The set is given plain pointers to both sources, so they are declared before it and outlive
    // it.
    SimJobFamilySet set(&prg, &store);
    set.registerFamilies();
    const SimJobPlan plan = set.planFor(QStringLiteral("msd80"), QStringLiteral("ident"), {});
    QCOMPARE(plan.family, QStringLiteral("ordinary"));
    QCOMPARE(plan.source, source);
    QCOMPARE(plan.resultSets.size(), 1);
    const SimResultSpec& value = plan.resultSets.first().first();
    QCOMPARE(value.name, QStringLiteral("STAT_DREHZAHL_WERT"));
    QCOMPARE(value.format, QStringLiteral("real"));
    // Either way the recorded figures reach the value.
    QCOMPARE(value.ownStats.value(QStringLiteral("running")).max, recordedMax);
}

// No recordings are given, so names, formats and comments can come from the description alone.
void TestSimJobFamilySet::ordinaryPlansFromTheDescription()
{
    PrgFileWriter writer;
    writer.addJob(job(QStringLiteral("INFO"), {}));
    writer.addJob(job(QStringLiteral("STATUS"),
                      { { "job_status", "string", "" },
                        { "STAT_TEXT", "string", "a text" },
                        { "STAT_WERT", "int", "a number" } }));
    writePrg(writer, QStringLiteral("MSD80.prg"));
    PrgUtilsSimSource prg;
    SimJobFamilySet set(&prg, nullptr);
    set.registerFamilies();

    // INFO describes no results at all; its plan is still not empty, because a JOB_STATUS entry is
    // supplied.
    const SimJobPlan bare = set.planFor(QStringLiteral("MSD80"), QStringLiteral("INFO"), {});
    QCOMPARE(bare.source, QStringLiteral("description"));
    QCOMPARE(bare.resultSets, QList<QList<SimResultSpec>>({ { jobStatusSpec("JOB_STATUS") } }));

    const QList<QList<SimResultSpec>> sets
        = set.planFor(QStringLiteral("MSD80"), QStringLiteral("STATUS"), {}).resultSets;
    // The described job_status is recognised in lower case and keeps its spelling. A second status
    // added beside it would make 4 entries instead of 3.
    QCOMPARE(sets.size(), 1);
    QCOMPARE(sets.first().size(), 3);
    QCOMPARE(sets.first().at(0), jobStatusSpec(QStringLiteral("job_status")));
    const SimResultSpec& text = sets.first().at(1);
    QCOMPARE(text.format, QStringLiteral("text"));
    QCOMPARE(text.comment, QStringLiteral("a text"));
    // A text is marked as fixed and stays empty when nothing was recorded for it, while a number
    // is not fixed.
    QVERIFY(text.fixed);
    QVERIFY(text.text.isEmpty());
    const SimResultSpec& number = sets.first().at(2);
    QCOMPARE(number.format, QStringLiteral("integer"));
    QVERIFY(!number.fixed);

    // A job the description does not list gets no answer, not even a bare status.
    QVERIFY(set.planFor(QStringLiteral("MSD80"), QStringLiteral("NOSUCH"), {}).isEmpty());
}

// The argument splits the cache but not the plan: 1 and 2 make two entries, so the counting family
// is asked twice, while the two ordinary plans compare equal.
void TestSimJobFamilySet::ordinaryIgnoresTheArgument()
{
    PrgFileWriter writer;
    writer.addJob(job(QStringLiteral("IDENT"), { { "STAT_A", "real", "" } }));
    writePrg(writer, QStringLiteral("MSD80.prg"));
    PrgUtilsSimSource prg;
    int asked = 0;
    SimJobFamilySet set(&prg, nullptr);
    // Asked first and never answering: it sees every new cache key.
    set.addFamily(std::make_unique<CountingFamily>(SimJobPlan(), &asked));
    set.registerFamilies();
    const SimJobPlan one = set.planFor(QStringLiteral("MSD80"), QStringLiteral("IDENT"), "1");
    const SimJobPlan two = set.planFor(QStringLiteral("MSD80"), QStringLiteral("IDENT"), "2");
    QVERIFY(!one.isEmpty());
    QCOMPARE(one, two);
    QCOMPARE(asked, 2);
}

// Works on the request directly, without a SimJobFamilySet. Own figures come from the recording of
// the same ECU, sibling figures from another ECU in the index, even though STAT_A belongs to the
// job OTHER there and not to IDENT.
void TestSimJobFamilySet::attachesOwnAndSiblingStatistics()
{
    writeRecorded(
        QStringLiteral("MSD80"),
        recordedEcu(QJsonObject{
            { "IDENT",
              QJsonObject{ { "results", QJsonArray{ result("STAT_A", "real", 1, 2) } } } } }));
    writeRecorded(QStringLiteral("MSD81"),
                  recordedEcu(QJsonObject{
                      { "OTHER",
                        QJsonObject{ { "results",
                                       QJsonArray{ result("STAT_A", "real", 5, 6),
                                                   result("STAT_B", "real", 7, 8) } } } } }));
    m_work->writeFile(QStringLiteral("recorded/index.json"),
                      QJsonDocument(QJsonObject{ { "ecus",
                                                   QJsonObject{ { "MSD80", QJsonObject{} },
                                                                { "MSD81", QJsonObject{} } } } })
                          .toJson());
    RecordedRunStore store(recordedFolder());
    SimJobRequest request;
    request.ecu = QStringLiteral("MSD80");
    request.job = QStringLiteral("IDENT");
    request.recordings = &store;

    SimResultSpec own;
    own.name = QStringLiteral("STAT_A");
    own.format = QStringLiteral("real");
    SimResultSpec preset = own;
    // Own statistics that are already present must survive: off stays the only key, and the
    // recorded running figures are not merged in.
    preset.ownStats.insert(QStringLiteral("off"), SimValueStats());
    SimResultSpec sibling = own;
    sibling.name = QStringLiteral("STAT_B");
    SimResultSpec text = own;
    // It keeps the name STAT_A, for which figures exist, so only the text format can be the reason
    // why it stays unchanged.
    text.format = QStringLiteral("text");
    SimJobPlan plan;
    plan.resultSets = { { own, preset }, { sibling, text } };

    request.attachRecordedStats(plan);
    QCOMPARE(plan.resultSets[0][0].ownStats.value(QStringLiteral("running")).max, 2.0);
    QCOMPARE(plan.resultSets[0][0].siblingName, QStringLiteral("MSD81"));
    QCOMPARE(plan.resultSets[0][0].siblingStats.value(QStringLiteral("running")).max, 6.0);
    QCOMPARE(plan.resultSets[0][1].ownStats.keys(), QList<QString>({ "off" }));
    // MSD80 has no STAT_B, so the own side stays empty while the maximum 8 comes from MSD81.
    QVERIFY(plan.resultSets[1][0].ownStats.isEmpty());
    QCOMPARE(plan.resultSets[1][0].siblingStats.value(QStringLiteral("running")).max, 8.0);
    QCOMPARE(plan.resultSets[1][1], text);
}

// The ordinary family leaves a table job alone when the job's table exists or when there is no
// description to look it up in. If the description is there but lacks the table, the job is
// treated as ordinary. MW_SELECT_LESEN is the contrast: close in name, but answered even without a
// description.
void TestSimJobFamilySet::tableJobsNeverReachTheOrdinaryFamily()
{
    const QStringList tableJobs{ "STATUS_MESSWERTBLOCK_LESEN", "MESSWERTBLOCK_LESEN",
                                 "STATUS_BLOCK_LESEN",         "STATUS_LESEN",
                                 "MW_SELECT_LESEN_NORM",       "MW_SELECT_LESEN_NORM2" };
    PrgFileWriter writer;
    QJsonObject recorded;
    // Each job gets a description entry and a recording with results, so an empty plan further
    // down cannot come from missing data.
    for (const QString& name : tableJobs + QStringList{ "MW_SELECT_LESEN" }) {
        writer.addJob(job(name, { { "STAT_A", "real", "" } }));
        recorded.insert(name,
                        QJsonObject{ { "results", QJsonArray{ result("STAT_A", "real", 1, 2) } } });
    }
    writer.addTable(QStringLiteral("SG_FUNKTIONEN"), { "ARG", "RESULTNAME" }, { { "X", "A" } });
    writePrg(writer, QStringLiteral("MSD80.prg"));
    writeRecorded(QStringLiteral("MSD80"), recordedEcu(recorded));
    PrgUtilsSimSource prg;
    RecordedRunStore store(recordedFolder());

    // Without a description source the table jobs are taken on trust, so nothing answers them.
    SimJobFamilySet blind(nullptr, &store);
    blind.registerFamilies();
    for (const QString& name : tableJobs)
        QVERIFY2(blind.planFor("MSD80", name, "ARG;X").isEmpty(), qPrintable(name));
    QCOMPARE(blind.planFor("MSD80", "MW_SELECT_LESEN", {}).family, QStringLiteral("ordinary"));

    // Only the ordinary family: a job whose table exists gets no answer; the rest do.
    SimJobFamilySet ordinary(&prg, &store);
    ordinary.addFamily(std::make_unique<OrdinaryJobFamily>());
    // SG_FUNKTIONEN is the only table in this .prg, so it is the one that keeps STATUS_LESEN away,
    // in lower case too.
    QVERIFY(ordinary.planFor("MSD80", "status_lesen", "ARG;X").isEmpty());
    // The table for this job was not written, so the ordinary family answers and can use the
    // recording.
    QCOMPARE(ordinary.planFor("MSD80", "STATUS_MESSWERTBLOCK_LESEN", "1;X").source,
             QStringLiteral("recorded"));
}

QTEST_GUILESS_MAIN(TestSimJobFamilySet)
#include "tst_simjobfamilyset.moc"
