/*
 * Checks how the table job families turn an ECU's tables into a SimJobPlan: which rows an argument
 * selects, and where the names, texts, formats and values of the results come from. Most tests
 * fill an in-memory table source, build a SimJobFamilySet over it, register the families and
 * compare the plan for one job. Recorded runs come in through a temporary folder read by a
 * RecordedRunStore; without one, the families' defaults apply. The tests share one source, so
 * init() refills it before each of them. Some checks call a family or a helper directly.
 */
#include "jobsim/messwertblocklesenfamily.h"
#include "jobsim/mwselectlesenfamily.h"
#include "jobsim/recordedrunstore.h"
#include "jobsim/simjobfamilyset.h"
#include "jobsim/simjobrequest.h"
#include "jobsim/simprgsource.h"
#include "jobsim/simtableentry.h"
#include "jobsim/statuslesenfamily.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Tables by "ECU|TABLE", job descriptions by "ECU|JOB".
class MemorySource : public SimPrgSource
{
public:
    // Gives nullopt for a job without a description. The lookup converts both names to upper case
    // while entries are stored as written, so test data has to use upper-case names.
    std::optional<PrgJobInfo> jobInfo(const QString& ecu, const QString& job) override
    {
        const auto found = jobs.constFind(ecu.toUpper() + QLatin1Char('|') + job.toUpper());
        return found == jobs.constEnd() ? std::nullopt : std::optional<PrgJobInfo>(*found);
    }
    // A table that was not added comes back default-constructed, not as an error. Unlike the job
    // name above, the table name is also trimmed.
    SimPrgTable table(const QString& ecu, const QString& tableName) override
    {
        return tables.value(ecu.toUpper() + QLatin1Char('|') + tableName.trimmed().toUpper());
    }
    // Adding a name again replaces the whole table; tests use this to swap in other columns.
    void add(const QString& ecu, const QString& name, const QStringList& columns,
             const QList<QStringList>& rows)
    {
        tables.insert(ecu + QLatin1Char('|') + name, SimPrgTable{ name, columns, rows });
    }

    QHash<QString, SimPrgTable> tables;
    QHash<QString, PrgJobInfo> jobs;
};

// A recorded-run folder: "index.json" with the given families and one recorded ECU file.
class RecordedFolder
{
public:
    // The index lists MSD80 in any case, but the ECU file is written only when job data is given,
    // so a test can have index statistics without a recording. Both arguments are JSON objects as
    // text and go unchanged into the surrounding object.
    RecordedFolder(const QByteArray& families, const QByteArray& ecuJobs)
    {
        write(QStringLiteral("index.json"),
              "{\"ecus\": {\"MSD80\": {}}, \"families\": " + families + "}");
        if (!ecuJobs.isEmpty())
            write(QStringLiteral("MSD80.json"), "{\"ecu\": \"MSD80\", \"jobs\": " + ecuJobs + "}");
    }
    bool isValid() const { return ok; }
    QString path() const { return dir.path(); }

private:
    // Parses the text before writing it, so a slip in a test's JSON makes isValid() false and does
    // not pass for a missing recording. After one failure ok stays false and the short-circuit
    // skips later files. The file closes at the end of this function, so a store created
    // afterwards finds the complete data.
    void write(const QString& name, const QByteArray& json)
    {
        QFile file(dir.filePath(name));
        ok = ok && QJsonDocument::fromJson(json).isObject() && file.open(QIODevice::WriteOnly)
            && file.write(json) == json.size();
    }

    // dir must stay declared before ok, whose initial value is taken from it. The folder is
    // deleted together with this object.
    QTemporaryDir dir;
    bool ok = dir.isValid();
};

// The rows differ in what the tests probe. K1 has a text table, K2 lists 22 among its services,
// and K3 has service 19 alone. The keys of BETRIEBSWTAB come with and without "0x" and in
// different case. In TAB_ONOFF "0x1A" is 26 and "1,5" is 1.5, while "abc" is no number and its row
// is dropped.
void addTables(MemorySource& source, const QString& ecu)
{
    const QStringList functions{ "ARG", "ID", "RESULTNAME", "EINHEIT", "NAME", "SERVICE" };
    const QList<QStringList> rows{ { "K1", "0x10", "STAT_K1_WERT", "0/1", "TAB_ONOFF", "22" },
                                   { "K2", "0x11", "STAT_K2", "0-n", "-", "19;22" },
                                   { "K3", "0x12", "STAT_K3_WERT", "rpm", "", "19" } };
    source.add(ecu, "SG_FUNKTIONEN", functions, rows);
    source.add(ecu, "MESSWERTETAB", { "ARG", "LABEL", "RESULTNAME", "MUL" },
               { { "M1", "L1", "STAT_M1_WERT", "2" } });
    source.add(ecu, "BETRIEBSWTAB", { "ADR_ALT", "RESULTNAME" },
               { { "0x0a1b", "STAT_A_WERT" }, { "0C2D", "STAT_B_WERT" } });
    source.add(ecu, "TAB_ONOFF", { "WERT", "UWTEXT", "TEXT" },
               { { "0x1A", "u", "hex" }, { "1,5", "u", "comma" }, { "abc", "u", "skipped" } });
}

// The names of the simulated values of a plan's set, in order.
QStringList valueNames(const SimJobPlan& plan)
{
    QStringList names;
    // value(0) gives an empty set for a failed plan, so the list of names is then simply empty.
    for (const SimResultSpec& spec : plan.resultSets.value(0)) {
        if (!spec.fixed)
            names.append(spec.name);
    }
    return names;
}

// Includes the fixed results, such as units and texts, and keeps the plan's order, which the
// comparisons depend on.
QStringList allNames(const SimJobPlan& plan)
{
    QStringList names;
    for (const SimResultSpec& spec : plan.resultSets.value(0))
        names.append(spec.name);
    return names;
}

// Into the plan itself: value(0) would hand out a copy that dies with the loop.
const SimResultSpec* named(const SimJobPlan& plan, const QString& name)
{
    // first() needs a non-empty list, and a failed plan has no result sets.
    if (plan.resultSets.isEmpty())
        return nullptr;
    for (const SimResultSpec& spec : plan.resultSets.first()) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

} // namespace

class TestTableJobFamily : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void argumentCases_data();
    void argumentCases();
    void messwertblockNumbersValuesAndCountsThem();
    void rowResultsTakeTheirFormatAndTexts();
    void mwSelectReadsTheJobNameColumn();
    void recordedRunsChooseTheResults_data();
    void recordedRunsChooseTheResults();
    void recordedTextsFillTheTextResults();
    void rangesByDataType_data();
    void rangesByDataType();

private:
    MemorySource m_source;
};

void TestTableJobFamily::init()
{
    // Tests replace tables and add job descriptions, and Qt Test runs them on one object, so
    // leftovers would reach the next test.
    m_source.tables.clear();
    m_source.jobs.clear();
    addTables(m_source, "MSD80");
    addTables(m_source, "N63");
    m_source.add("PLAIN", "SG_FUNKTIONEN", { "ARG", "RESULTNAME" }, { { "K3", "STAT_K3_WERT" } });
    // A row without a result name reads every row of its result table.
    m_source.add("RES", "SG_FUNKTIONEN", { "ARG", "RESULTNAME", "RES_TABELLE" },
                 { { "K1", "-", "RES_0X1" }, { "K2", "", "-" } });
    // The "-" row is dropped, so K1 gives two results. K2 has neither a result name nor a result
    // table and adds nothing.
    m_source.add("RES", "RES_0X1", { "RESULTNAME" }, { { "STAT_A_WERT" }, { "-" }, { "STAT_B" } });
}

// failure and message stay empty for a plan that succeeds, and values then lists the results that
// are not fixed, in the order of the keys. The messages count the argument's parts from 0; in
// STATUS_LESEN part 0 names the key column, so the first key is number 1.
void TestTableJobFamily::argumentCases_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("values");

    const QString noFailure;
    const QString argError = QStringLiteral("ERROR_ARGUMENT");
    // The job name is in lower case with blanks around it and must still be recognised.
    QTest::newRow("status ARG column")
        << "MSD80"
        << " status_lesen "
        << "ARG;K1;K2" << noFailure << QString() << QStringList{ "STAT_K1_WERT", "STAT_K2" };
    QTest::newRow("status ID column")
        << "MSD80"
        << "STATUS_LESEN"
        << "ID;0x10" << noFailure << QString() << QStringList{ "STAT_K1_WERT" };
    // K3 exists, but its SERVICE cell is "19", so it is reported like a missing row. K2 with
    // "19;22" passes in the first case.
    QTest::newRow("service without 22")
        << "MSD80"
        << "STATUS_LESEN"
        << "ARG;K3" << argError << "Argument[1]='K3' not found." << QStringList();
    // With no SERVICE column there is nothing to check, and the same key K3 is accepted.
    QTest::newRow("no SERVICE column")
        << "PLAIN"
        << "STATUS_LESEN"
        << "ARG;K3" << noFailure << QString() << QStringList{ "STAT_K3_WERT" };
    // One key gives two names and the other none, which is still a success.
    QTest::newRow("status result table")
        << "RES"
        << "STATUS_LESEN"
        << "ARG;K1;K2" << noFailure << QString() << QStringList{ "STAT_A_WERT", "STAT_B" };
    // The parts "3" and "JA" are not keys; the third part names the column, and the keys start at
    // the fourth.
    QTest::newRow("block skips three")
        << "MSD80"
        << "STATUS_BLOCK_LESEN"
        << "3;JA;ID;0x11" << noFailure << QString() << QStringList{ "STAT_K2" };
    QTest::newRow("block n63") << "N63"
                               << "STATUS_BLOCK_LESEN"
                               << "0;JA;ID;0x10" << noFailure << QString()
                               << QStringList{ "STAT_K1_WERT" };
    // The argument is cut into keys of four characters: "0a1b" matches the cell "0x0a1b", and
    // "0C2D" matches the cell without a prefix.
    QTest::newRow("norm two keys, hex cell")
        << "MSD80"
        << "MW_SELECT_LESEN_NORM"
        << "0a1b0C2D" << noFailure << QString() << QStringList{ "STAT_A_WERT", "STAT_B_WERT" };
    // Six characters leave two over after the first key, so the whole argument is refused although
    // "0a1b" exists.
    QTest::newRow("norm six characters")
        << "MSD80"
        << "MW_SELECT_LESEN_NORM"
        << "0a1b0C" << argError << "Argument length not valid." << QStringList();
    // Parts that hold nothing but blanks do not count, so no key column and no key are left.
    QTest::newRow("only separators") << "MSD80"
                                     << "STATUS_LESEN"
                                     << " ; ;" << argError << "Argument missing." << QStringList();
    // K1 is found, but one missing key fails the whole plan, and K1 gives no results either.
    QTest::newRow("second key missing")
        << "MSD80"
        << "STATUS_LESEN"
        << "ARG;K1;K9" << argError << "Argument[2]='K9' not found." << QStringList();
    // The number in front picks the key column. With 1, as in the next case, M1 is found in ARG;
    // the column for 2 is not in MESSWERTETAB, so the error concerns the table and not the key X.
    QTest::newRow("key column missing") << "MSD80"
                                        << "STATUS_MESSWERTBLOCK_LESEN"
                                        << "2;X"
                                        << "ERROR_TABLE"
                                        << "Table MESSWERTETAB column not found" << QStringList();
    QTest::newRow("messwertblock ARG")
        << "MSD80"
        << "STATUS_MESSWERTBLOCK_LESEN"
        << "1;M1" << noFailure << QString() << QStringList{ "STAT_M1_WERT" };
    // This job looks its key up in LABEL, where L1 leads to the same row as M1 above.
    QTest::newRow("norm2 LABEL") << "MSD80"
                                 << "MW_SELECT_LESEN_NORM2"
                                 << "L1" << noFailure << QString() << QStringList{ "STAT_M1_WERT" };
}

void TestTableJobFamily::argumentCases()
{
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, argument);
    QFETCH(QString, failure);
    QFETCH(QString, message);
    QFETCH(QStringList, values);

    // The null pointer means no recorded runs, so the plan rests on the tables alone.
    // registerFamilies() goes before planFor() so that there are families to answer the job.
    SimJobFamilySet set(&m_source, nullptr);
    set.registerFamilies();
    const SimJobPlan plan = set.planFor(ecu, job, argument);
    QCOMPARE(plan.failure, failure);
    QCOMPARE(plan.message, message);
    // A refused argument still counts as answered from the tables: the source is set on failure
    // too.
    QCOMPARE(plan.source, QStringLiteral("table"));
    // A plan has either a failure or result sets, not both and not neither.
    QCOMPARE(plan.resultSets.isEmpty(), !failure.isEmpty());
    QCOMPARE(valueNames(plan), values);
    if (failure.isEmpty())
        QCOMPARE(plan.resultSets.first().first().name, QStringLiteral("JOB_STATUS"));
}

void TestTableJobFamily::messwertblockNumbersValuesAndCountsThem()
{
    // Replaces the table from init(), which has no ID column; the numbers in the argument are
    // looked up there.
    m_source.add("MSD80", "MESSWERTETAB", { "ID", "RESULTNAME" },
                 { { "1", "STAT_X_WERT" }, { "2", "STAT_Y_WERT" }, { "3", "STAT_Z" } });
    SimJobRequest request;
    request.ecu = QStringLiteral("MSD80");
    request.job = QStringLiteral("MESSWERTBLOCK_LESEN");
    // The blank after the first comma must not become part of the key "2".
    request.argument = QStringLiteral("1, 2,3");
    request.prgSource = &m_source;
    const MesswertblockLesenFamily family;
    QVERIFY(family.matches(request));
    const SimJobPlan plan = family.answer(request);

    // Each value gives five results, four numbered from 0 and one under the row's own name. With
    // JOB_STATUS in front and the count at the end, that makes 1 + 3 * 5 + 1 = 17 names, in
    // exactly this order.
    QStringList expected{ "JOB_STATUS" };
    const QStringList aliases{ "STAT_X_WERT", "STAT_Y_WERT", "STAT_Z" };
    for (int i = 0; i < 3; ++i) {
        const QString base = QStringLiteral("STAT_MESSWERT%1").arg(i);
        expected << base + "_TEXT" << base + "_EINH" << base + "_STRING" << base + "_WERT"
                 << aliases.at(i);
    }
    expected << "STAT_ANZAHL_WERTE";
    QCOMPARE(allNames(plan), expected);
    // The row's own name uses the value key of the numbered result, so both report the same
    // simulated number; the string takes its value from there as well.
    QCOMPARE(named(plan, "STAT_Z")->valueKey, QStringLiteral("STAT_MESSWERT2_WERT"));
    QCOMPARE(named(plan, "STAT_MESSWERT2_STRING")->valueFrom,
             QStringLiteral("STAT_MESSWERT2_WERT"));
    // The last result holds the number of values, 3, and not the last index, 2.
    QCOMPARE(plan.resultSets.first().last().text, QStringLiteral("3"));
    QCOMPARE(plan.resultSets.first().last().format, QStringLiteral("integer"));
}

void TestTableJobFamily::rowResultsTakeTheirFormatAndTexts()
{
    SimJobFamilySet set(&m_source, nullptr);
    set.registerFamilies();
    const SimJobPlan plan = set.planFor("MSD80", "STATUS_LESEN", "ARG;K1;K2");
    // A WERT name gets its unit text and, with a text table, its value text; K2 has no "_WERT".
    QCOMPARE(
        allNames(plan),
        QStringList({ "JOB_STATUS", "STAT_K1_EINH", "STAT_K1_TEXT", "STAT_K1_WERT", "STAT_K2" }));
    QCOMPARE(named(plan, "STAT_K1_EINH")->text, QStringLiteral("0/1"));

    // The text table: hex and decimal-comma values, the TEXT column over UWTEXT.
    const SimResultSpec* text = named(plan, "STAT_K1_TEXT");
    // The row with "abc" is gone and the others keep the table's order. The first text, "hex",
    // also serves as the sample text of the result.
    QCOMPARE(text->texts, QList<SimValueText>({ { 26, "hex" }, { 1.5, "comma" } }));
    QCOMPARE(text->text, QStringLiteral("hex"));
    QCOMPARE(text->valueFrom, QStringLiteral("STAT_K1_WERT"));

    // The unit "0/1" makes the format integer, but the allowed values are those of the text table,
    // so 1.5 stays in the list.
    const SimResultSpec* onOff = named(plan, "STAT_K1_WERT");
    QCOMPARE(onOff->format, QStringLiteral("integer"));
    QCOMPARE(onOff->values, QList<double>({ 26, 1.5 }));
    // The unit "0-n" also makes an integer, but it gives no list of values.
    const SimResultSpec* count = named(plan, "STAT_K2");
    QCOMPARE(count->format, QStringLiteral("integer"));
    QVERIFY(count->values.isEmpty());

    // "0/1" without a text table takes 0 and 1; any scaling makes it real.
    m_source.add("MSD80", "SG_FUNKTIONEN", { "ARG", "RESULTNAME", "EINHEIT", "MUL" },
                 { { "A", "STAT_A", "0/1", "" }, { "B", "STAT_B", "0/1", "2" } });
    // A second set, made after the table was replaced, cannot answer from anything the first one
    // may have kept.
    SimJobFamilySet fresh(&m_source, nullptr);
    fresh.registerFamilies();
    const SimJobPlan bits = fresh.planFor("MSD80", "STATUS_LESEN", "ARG;A;B");
    QCOMPARE(named(bits, "STAT_A")->values, QList<double>({ 0, 1 }));
    // The MUL of 2 makes the result real, and the list of 0 and 1 no longer applies.
    QCOMPARE(named(bits, "STAT_B")->format, QStringLiteral("real"));
    QVERIFY(named(bits, "STAT_B")->values.isEmpty());

    // Without TEXT or UWTEXT the second column holds the texts.
    m_source.add("MSD80", "TAB_PAIR", { "WERT", "WORDS" }, { { "1", "one" } });
    // textTable() needs just the ECU and the source here; job and argument can stay empty.
    SimJobRequest request;
    request.ecu = QStringLiteral("MSD80");
    request.prgSource = &m_source;
    QCOMPARE(TableJobFamily::textTable(request, "TAB_PAIR"), QList<SimValueText>({ { 1, "one" } }));
}

// With a JOBNAME column the result name is built from that cell: OEL becomes STAT_OEL_WERT. A "-"
// counts as an empty cell, so the second row gives no value although its key is found, and the
// unit of the first row stays empty.
void TestTableJobFamily::mwSelectReadsTheJobNameColumn()
{
    m_source.add("MSD80", "BETRIEBSWTAB",
                 { "ADR_ALT", "JOBNAME", "MEAS", "LNAME", "FACT_A", "FACT_B" },
                 { { "0001", "OEL", "-", "oil", "0,5", "-40" }, { "0002", "-", "", "", "", "" } });
    SimJobFamilySet set(&m_source, nullptr);
    set.registerFamilies();
    const SimJobPlan plan = set.planFor("MSD80", "MW_SELECT_LESEN_NORM", "00010002");
    QVERIFY(plan.failure.isEmpty());
    QCOMPARE(valueNames(plan), QStringList({ "STAT_OEL_WERT" }));
    const SimResultSpec* oil = named(plan, "STAT_OEL_WERT");
    QVERIFY(oil->unit.isEmpty());
    QCOMPARE(oil->comment, QStringLiteral("oil"));
    QCOMPARE(oil->format, QStringLiteral("real"));

    // The scaling is checked on the table entry itself. FACT_A gives mul, with the decimal comma
    // read as 0.5, and FACT_B gives add. The entry is a copy, so it outlives the temporary list it
    // comes from.
    const SimTableEntry entry
        = MwSelectLesenFamily()
              .rowEntries(SimJobRequest(), m_source.tables.value("MSD80|BETRIEBSWTAB"), 0)
              .first();
    QCOMPARE(entry.mul, 0.5);
    QCOMPARE(entry.add, -40.0);
}

namespace {

const QByteArray kNoFamilies = "{}";
// Of 10 values, 6 came with INFO, 5 with EINH and 4 with STRING. Half is enough, so EINH just
// passes and STRING is left out.
const QByteArray kHalfSeen = R"({"STATUS_LESEN": {"runs": 4, "values": 10, "valueWert": 10,
                               "suffixes": {"einh": 5, "info": 6, "string": 4}}})";
// INFO passes with exactly half. TEXT was seen once in 10, and that is already enough to keep K1's
// text result.
const QByteArray kTextSeen = R"({"STATUS_LESEN": {"runs": 4, "values": 10, "valueWert": 10,
                               "suffixes": {"info": 5, "TEXT": 1}}})";
// With values at 0 this entry is ignored in spite of its 9 INFO counts, and the default suffixes
// apply.
const QByteArray kNoValues = R"({"STATUS_LESEN": {"runs": 4, "values": 0, "valueWert": 10,
                               "suffixes": {"info": 9}}})";
// Unlike the entry above, this one is used. Because it counts no values with _WERT, the 9 EINH
// counts add nothing and the value stands alone.
const QByteArray kNoWert = R"({"STATUS_LESEN": {"runs": 4, "values": 10, "valueWert": 0,
                             "suffixes": {"einh": 9}}})";
// Of 4 runs, 2 had _A, which is half and passes; 1 had _B, which is too few. C was in all 4 but
// has no leading underscore, so it is left out too.
const QByteArray kExtras = R"({"STATUS_LESEN": {"runs": 4, "extras": {"_A": 2, "_B": 1, "C": 4}}})";

// The two names with a leading underscore go into the plan in this order; STAT_X has none and is
// not carried over.
const QByteArray kOkayRun = R"({"STATUS_LESEN": {"jobStatus": {"OKAY": 2}, "results": [
    {"name": "_TEL_ANTWORT", "type": "binary", "texts": {"01": 1, "02": 3}},
    {"name": "STAT_X"}, {"name": "_RESPONSE"}]}})";

// STATUS_LESEN described with a request, JOB_STATUS and the value.
PrgJobInfo statusLesenDescription()
{
    // No recording in these tests contains _REQUEST, so finding it in a plan shows that the
    // description was used.
    PrgJobInfo info;
    info.name = QStringLiteral("STATUS_LESEN");
    info.results = { { "JOB_STATUS", "string", "" },
                     { "_REQUEST", "binary", "" },
                     { "STAT_K1_WERT", "real", "" } };
    return info;
}

} // namespace

// Suffixes come from a recording that covers the row, else from the index, else from the family's
// defaults. Underscore results come from a run that ended OKAY, else from the description or the
// index. The names also fix the order: JOB_STATUS, underscore results, suffixes and then the
// value.
void TestTableJobFamily::recordedRunsChooseTheResults_data()
{
    QTest::addColumn<QByteArray>("families");
    QTest::addColumn<QByteArray>("recordedJobs");
    QTest::addColumn<bool>("described");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("names");

    const QString k1 = QStringLiteral("ARG;K1");
    const QStringList k1Default{ "STAT_K1_EINH", "STAT_K1_TEXT", "STAT_K1_WERT" };
    QTest::newRow("no statistics: the family's suffixes")
        << kNoFamilies << QByteArray() << false << k1 << QStringList{ "JOB_STATUS" } + k1Default;
    QTest::newRow("index: suffixes seen in half the values")
        << kHalfSeen << QByteArray() << false << k1
        << QStringList{ "JOB_STATUS", "STAT_K1_EINH", "STAT_K1_INFO", "STAT_K1_WERT" };
    QTest::newRow("index saw TEXT: it goes last")
        << kTextSeen << QByteArray() << false << k1
        << QStringList{ "JOB_STATUS", "STAT_K1_INFO", "STAT_K1_TEXT", "STAT_K1_WERT" };
    QTest::newRow("index without values is not used")
        << kNoValues << QByteArray() << false << k1 << QStringList{ "JOB_STATUS" } + k1Default;
    QTest::newRow("index without WERT count: no suffix")
        << kNoWert << QByteArray() << false << k1 << QStringList{ "JOB_STATUS", "STAT_K1_WERT" };
    // The recording has K1 with INFO alone, so the EINH that the index would add is left out.
    QTest::newRow("recorded suffixes over the index")
        << kHalfSeen << QByteArray(R"({"STATUS_LESEN": {"results": [{"name": "STAT_K1_INFO"},
                                                        {"name": "STAT_K1_WERT"}]}})")
        << false << k1 << QStringList{ "JOB_STATUS", "STAT_K1_INFO", "STAT_K1_WERT" };
    // The recorded name matches in spite of its lower case. A value recorded without suffixes is
    // an answer too, so the index does not add its own.
    QTest::newRow("recorded value without suffixes")
        << kHalfSeen << QByteArray(R"({"STATUS_LESEN": {"results": [{"name": "stat_k1_wert"}]}})")
        << false << k1 << QStringList{ "JOB_STATUS", "STAT_K1_WERT" };
    // The run does not cover K1, so EINH and INFO come from the index. The index has no TEXT;
    // OTHER_TEXT in the run is enough to add K1's text result.
    QTest::newRow("recording without the row: index, and TEXT seen in the run")
        << kHalfSeen << QByteArray(R"({"STATUS_LESEN": {"results": [{"name": "OTHER_TEXT"}]}})")
        << false << k1
        << QStringList{ "JOB_STATUS", "STAT_K1_EINH", "STAT_K1_INFO", "STAT_K1_TEXT",
                        "STAT_K1_WERT" };
    // K2 has no suffix results by default, as its name lacks _WERT. The recorded STAT_K2_EINH adds
    // one, even though STAT_K2 itself is not in the recording.
    QTest::newRow("name without WERT takes the recorded suffixes")
        << kNoFamilies << QByteArray(R"({"STATUS_LESEN": {"results": [{"name": "STAT_K2_EINH"}]}})")
        << false << "ARG;K2" << QStringList{ "JOB_STATUS", "STAT_K2_EINH", "STAT_K2" };
    // A description is present here as well, but its _REQUEST is missing from the plan: the run
    // that ended OKAY goes first.
    QTest::newRow("run that ended OKAY: its underscore results")
        << kNoFamilies << kOkayRun << true << k1
        << QStringList{ "JOB_STATUS", "_TEL_ANTWORT", "_RESPONSE" } + k1Default;
    // The recorded _TEL_ANTWORT is passed over because no run ended OKAY, and _REQUEST from the
    // description takes its place.
    QTest::newRow("runs that all failed: the description's underscore results")
        << kNoFamilies << QByteArray(R"({"STATUS_LESEN": {"jobStatus": {"ERROR_ARGUMENT": 2},
                                            "results": [{"name": "_TEL_ANTWORT"}]}})")
        << true << k1 << QStringList{ "JOB_STATUS", "_REQUEST" } + k1Default;
    QTest::newRow("index extras seen in half the runs")
        << kExtras << QByteArray() << false << k1 << QStringList{ "JOB_STATUS", "_A" } + k1Default;
}

void TestTableJobFamily::recordedRunsChooseTheResults()
{
    QFETCH(QByteArray, families);
    QFETCH(QByteArray, recordedJobs);
    QFETCH(bool, described);
    QFETCH(QString, argument);
    QFETCH(QStringList, names);

    // Declared before the store, so the temporary folder is deleted after it.
    RecordedFolder folder(families, recordedJobs);
    QVERIFY(folder.isValid());
    RecordedRunStore store(folder.path());
    if (described)
        m_source.jobs.insert("MSD80|STATUS_LESEN", statusLesenDescription());
    SimJobFamilySet set(&m_source, &store);
    set.registerFamilies();
    const SimJobPlan plan = set.planFor("MSD80", "STATUS_LESEN", argument);
    // Prints the plan's message, since an empty list of names would not tell why the job was
    // refused.
    QVERIFY2(plan.failure.isEmpty(), qPrintable(plan.message));
    QCOMPARE(allNames(plan), names);
}

void TestTableJobFamily::recordedTextsFillTheTextResults()
{
    // The index extras are present too, so this folder can also show that the results of an OKAY
    // run take precedence over them.
    RecordedFolder folder(kExtras, R"({
        "STATUS_LESEN": {"jobStatus": {"OKAY": 1}, "results": [
            {"name": "_TEL_ANTWORT", "type": "binary", "texts": {"01": 1, "02": 3}},
            {"name": "_RESPONSE"},
            {"name": "STAT_K1_EINH", "texts": {"Volt": 3}},
            {"name": "STAT_K1_INFO", "texts": {"recorded info": 1}},
            {"name": "STAT_K1_TEXT", "texts": {"recorded text": 1}}]},
        "MESSWERTBLOCK_LESEN": {"results": [{"name": "STAT_MESSWERT0_EINH",
                                             "texts": {"Volt": 3}}]}})");
    QVERIFY(folder.isValid());
    RecordedRunStore store(folder.path());
    SimJobFamilySet set(&m_source, &store);
    set.registerFamilies();

    // The recorded run's texts stand in for the row's unit and description; the text table
    // still names the value texts.
    const SimJobPlan plan = set.planFor("MSD80", "STATUS_LESEN", "ARG;K1");
    QCOMPARE(allNames(plan),
             QStringList({ "JOB_STATUS", "_TEL_ANTWORT", "_RESPONSE", "STAT_K1_EINH",
                           "STAT_K1_INFO", "STAT_K1_TEXT", "STAT_K1_WERT" }));
    // The text recorded most often is used: "02" with a count of 3 wins over "01" with 1.
    // _RESPONSE has no recorded texts and stays empty.
    QCOMPARE(named(plan, "_TEL_ANTWORT")->text, QStringLiteral("02"));
    QVERIFY(named(plan, "_TEL_ANTWORT")->fixed);
    QCOMPARE(named(plan, "_RESPONSE")->text, QString());
    QCOMPARE(named(plan, "STAT_K1_EINH")->text, QStringLiteral("Volt"));
    QCOMPARE(named(plan, "STAT_K1_INFO")->text, QStringLiteral("recorded info"));
    QCOMPARE(named(plan, "STAT_K1_TEXT")->text, QStringLiteral("hex"));

    // Index extras are binary and fixed.
    const SimJobPlan extras = set.planFor("MSD80", "STATUS_LESEN", "ARG;K2");
    QVERIFY(named(extras, "_A") == nullptr); // the OKAY run's results come first
    // Empty job data leaves the ECU file out, so no recorded run stands in front of the index
    // extras.
    RecordedFolder indexOnly(kExtras, QByteArray());
    QVERIFY(indexOnly.isValid());
    RecordedRunStore indexStore(indexOnly.path());
    SimJobFamilySet indexSet(&m_source, &indexStore);
    indexSet.registerFamilies();
    const SimResultSpec* extra = named(indexSet.planFor("MSD80", "STATUS_LESEN", "ARG;K2"), "_A");
    QVERIFY(extra);
    QCOMPARE(extra->format, QStringLiteral("binary"));
    QVERIFY(extra->fixed);

    // The block family leaves recorded texts out: the row's unit stays.
    m_source.add("MSD80", "MESSWERTETAB", { "ID", "RESULTNAME", "EINHEIT" },
                 { { "1", "STAT_X_WERT", "rpm" } });
    // The recording has "Volt" for this very result, and the plan still says "rpm".
    const SimJobPlan block = set.planFor("MSD80", "MESSWERTBLOCK_LESEN", "1");
    QCOMPARE(named(block, "STAT_MESSWERT0_EINH")->text, QStringLiteral("rpm"));
}

// The limits of the raw type are scaled by mul, and then the -10 passed by the test is added. An
// unsigned char runs from 0 to 255, so a mul of 0.5 gives 0 - 10 = -10 and 127.5 - 10 = 117.5.
void TestTableJobFamily::rangesByDataType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("mul");
    QTest::addColumn<double>("div");
    QTest::addColumn<bool>("known");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::newRow("div 0 counts as 1")
        << "motorola unsigned char" << 0.5 << 0.0 << true << -10.0 << 117.5;
    // The byte order may stand before or after the type and does not change the range.
    QTest::newRow("intel after") << "unsigned char intel" << 0.5 << 0.0 << true << -10.0 << 117.5;
    // The scale of -1 turns the limits round: -32768 becomes 32768 - 10 = 32758 and 32767 becomes
    // -32767 - 10 = -32777, so they are exchanged to keep min below max. Blanks and capitals in
    // the type do not matter.
    QTest::newRow("negative scale swaps")
        << " Signed Int " << -1.0 << 1.0 << true << -32777.0 << 32758.0;
    // An unlisted type gives no range at all; the two zeros at the end are not compared.
    QTest::newRow("unlisted") << "float" << 1.0 << 1.0 << false << 0.0 << 0.0;
}

void TestTableJobFamily::rangesByDataType()
{
    QFETCH(QString, type);
    QFETCH(double, mul);
    QFETCH(double, div);
    QFETCH(bool, known);
    QFETCH(double, min);
    QFETCH(double, max);
    const std::optional<SimValueRange> range = rangeForDataType(type, mul, div, -10);
    QCOMPARE(range.has_value(), known);
    // An empty optional must not be dereferenced, so the limits are compared just for the known
    // types.
    if (range) {
        QCOMPARE(range->min, min);
        QCOMPARE(range->max, max);
    }
}

QTEST_GUILESS_MAIN(TestTableJobFamily)
#include "tst_tablejobfamily.moc"
