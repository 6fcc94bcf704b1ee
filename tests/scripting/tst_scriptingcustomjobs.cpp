/*
 * Checks what ScriptingService answers when custom jobs are listed, added and deleted and when
 * settings are applied, together with what ends up on disk. One service object and one work folder
 * serve the whole run. Before each test and each data row, init writes the job store afresh and
 * empties the settings file, so a row may change both without disturbing the next. Job changes are
 * read back through the service or as raw bytes, settings through the shared AppSettings instance.
 */
#include "scripting/scriptingservice.h"
#include "shell/appsettings.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"
#include "support/testjson.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <memory>

using testsupport::parseJsonObject;
using testsupport::readBytes;
using testsupport::TempWorkDir;

// The custom-job and settings operations of the scripting service over a real
// "config/customjobs.xml" and kovra.ini in a temporary current folder.
namespace {

// A member of a member of an answer.
QJsonValue at(const QJsonObject& answer, const char* outer, const char* inner)
{
    // A missing outer member reads as an empty object and a missing inner one as an undefined
    // value, so an answer of the wrong shape shows up as a failed comparison.
    return answer.value(QLatin1String(outer)).toObject().value(QLatin1String(inner));
}

// The path is relative, so the tests find the file the service uses only while the work folder is
// the current one.
const QString kStore = QStringLiteral("config/customjobs.xml");

// The two MOTOR jobs stand around the EGS job, so listing one ECU has to skip an entry in between.
// They also share a job name and differ in the virtual name, which forces a delete to compare all
// three names.
const QByteArray kThreeJobs = R"(<?xml version="1.0"?>
<customjobs>
 <customjob ecu="MOTOR"><jobname>STATUS_LESEN</jobname><virtualname>Drehzahl</virtualname><comment>rpm</comment><argument>ARG1</argument></customjob>
 <customjob ecu="EGS"><jobname>IDENT</jobname><virtualname>Getriebe</virtualname><comment/><argument/></customjob>
 <customjob ecu="MOTOR"><jobname>STATUS_LESEN</jobname><virtualname>Last</virtualname><comment/><argument>ARG2</argument></customjob>
</customjobs>
)";

// Builds a job as the service lists it: the ecu attribute and the child elements of the XML become
// members of one flat object.
QJsonObject customJob(const char* ecu, const char* job, const char* vname, const char* comment,
                      const char* argument)
{
    return QJsonObject{ { "ecu", ecu },
                        { "jobname", job },
                        { "virtualname", vname },
                        { "comment", comment },
                        { "argument", argument } };
}

} // namespace

class TestScriptingCustomJobs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void getCustomJobsListsEveryJobOrOneEcuExactly_data();
    void getCustomJobsListsEveryJobOrOneEcuExactly();
    void addCustomJobNeedsThreeNamesBlankCounting_data();
    void addCustomJobNeedsThreeNamesBlankCounting();
    void deleteCustomJobRemovesExactlyTheNamedJob();
    void changesWithoutAStoreFileAnswerThatNothingWasSaved();

    void applyConfigRecordsTheKnownKeysConverted_data();
    void applyConfigRecordsTheKnownKeysConverted();

private:
    std::unique_ptr<TempWorkDir> m_work;
    // Constructed with the test object, before initTestCase creates the work folder, and kept
    // across the tests. They hold only if the service picks up the store that init has just
    // rewritten.
    ScriptingService m_service;
};

void TestScriptingCustomJobs::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestScriptingCustomJobs::init()
{
    // writeFile returns an empty value on failure, so checking it stops a test from running on the
    // store left by the previous one.
    QVERIFY(!m_work->writeFile(kStore, kThreeJobs).isEmpty());
    // A key left over from an earlier row would make the "is not written" checks in
    // applyConfigRecordsTheKnownKeysConverted fail.
    QVERIFY(!m_work->writeFile(QStringLiteral("kovra.ini"), QByteArray()).isEmpty());
}

void TestScriptingCustomJobs::getCustomJobsListsEveryJobOrOneEcuExactly_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QStringList>("virtualNames");
    // An empty ECU name means no filter, and the jobs come in file order.
    QTest::newRow("every job") << "" << QStringList{ "Drehzahl", "Getriebe", "Last" };
    QTest::newRow("one ECU") << "MOTOR" << QStringList{ "Drehzahl", "Last" };
    // ECU names are compared exactly, and a name without a match is a success with no jobs, not an
    // error.
    QTest::newRow("other letter case") << "motor" << QStringList{};
}

void TestScriptingCustomJobs::getCustomJobsListsEveryJobOrOneEcuExactly()
{
    QFETCH(QString, ecu);
    QFETCH(QStringList, virtualNames);
    const QJsonObject answer = m_service.getCustomJobs(ecu);
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("ecu").toString(), ecu);
    QCOMPARE(result.value("count"), QJsonValue(virtualNames.size()));
    QStringList names;
    for (const QJsonValue& job : result.value("jobs").toArray())
        names << job["virtualname"].toString();
    QCOMPARE(names, virtualNames);
    // Both rows that list something start with the Drehzahl job, so one expected object serves for
    // both. The empty row has no first element to look at.
    if (!virtualNames.isEmpty()) {
        QCOMPARE(result.value("jobs").toArray().first().toObject(),
                 customJob("MOTOR", "STATUS_LESEN", "Drehzahl", "rpm", "ARG1"));
    }
}

void TestScriptingCustomJobs::addCustomJobNeedsThreeNamesBlankCounting_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("vname");
    QTest::addColumn<bool>("stored");
    // Blanks alone used to be written as plain text, which reads back empty.
    QTest::newRow("blank virtual name") << "EGS"
                                        << "IDENT"
                                        << " " << true;
    // An empty text is refused, while the single blank in the row above counts as a name.
    QTest::newRow("no virtual name") << "EGS"
                                     << "IDENT"
                                     << "" << false;
    QTest::newRow("no job name") << "EGS"
                                 << ""
                                 << "V" << false;
    QTest::newRow("no ECU") << ""
                            << "IDENT"
                            << "V" << false;
}

void TestScriptingCustomJobs::addCustomJobNeedsThreeNamesBlankCounting()
{
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, vname);
    QFETCH(bool, stored);
    // Kept as raw bytes so that a refused call is shown to leave the file untouched, rather than
    // rewritten with the same jobs.
    const QByteArray before = readBytes(kStore);

    // The argument holds two values separated by a semicolon and must come back as this one text.
    const QJsonObject answer = m_service.addCustomJob(ecu, job, vname, "c", "3;0x10");
    if (!stored) {
        // The same message is expected whichever of the three names is missing.
        QCOMPARE(answer, parseJsonObject(R"({"ok":false,"error":{"code":"INVALID_ARGS",
                                  "message":"ecu, jobname and virtualname are required"}})"));
        QCOMPARE(readBytes(kStore), before);
        return;
    }
    const QJsonObject added{ { "ecu", ecu },
                             { "jobname", job },
                             { "virtualname", vname },
                             { "comment", "c" },
                             { "argument", "3;0x10" } };
    QCOMPARE(answer, (QJsonObject{ { "ok", true }, { "result", added } }));
    // Put before the first job of its ECU, read back as it was given.
    const QJsonArray egs = at(m_service.getCustomJobs("EGS"), "result", "jobs").toArray();
    // The stored EGS job plus the new one. The store is read back through a second call, so this
    // tests what was saved and not what the first answer claimed.
    QCOMPARE(egs.size(), 2);
    QCOMPARE(egs.first().toObject(), added);
    // Deleting by the blank name shows that it was stored as a blank: had it been read back as
    // empty, nothing would match and the count below would stay at 2.
    QCOMPARE(at(m_service.deleteCustomJob(ecu, job, vname), "result", "virtualname").toString(),
             vname);
    QCOMPARE(at(m_service.getCustomJobs("EGS"), "result", "count"), QJsonValue(1));
}

void TestScriptingCustomJobs::deleteCustomJobRemovesExactlyTheNamedJob()
{
    QCOMPARE(m_service.deleteCustomJob("MOTOR", "STATUS_LESEN", "Drehzahl"),
             parseJsonObject(R"({"ok":true,"result":{"ecu":"MOTOR","jobname":"STATUS_LESEN",
                                 "virtualname":"Drehzahl"}})"));
    // Calling getCustomJobs without an ECU lists the whole store, so the check also notices a job
    // lost from another ECU.
    QStringList left;
    for (const QJsonValue& job : at(m_service.getCustomJobs(), "result", "jobs").toArray())
        left << job["virtualname"].toString();
    QCOMPARE(left, (QStringList{ "Getriebe", "Last" }));

    // Nothing matches: still a success with the names, and the jobs stay.
    QCOMPARE(m_service.deleteCustomJob("MOTOR", "STATUS_LESEN", "drehzahl"),
             parseJsonObject(R"({"ok":true,"result":{"ecu":"MOTOR","jobname":"STATUS_LESEN",
                                 "virtualname":"drehzahl"}})"));
    QCOMPARE(at(m_service.getCustomJobs(), "result", "count"), QJsonValue(2));
    // An empty job name is refused up front and does not act as a wildcard that would remove
    // "Last".
    QCOMPARE(at(m_service.deleteCustomJob("MOTOR", "", "Last"), "error", "code").toString(),
             QStringLiteral("INVALID_ARGS"));
}

void TestScriptingCustomJobs::changesWithoutAStoreFileAnswerThatNothingWasSaved()
{
    // A new installation has no store: every change used to answer success and keep nothing.
    QVERIFY(QFile::remove(kStore));
    const QJsonObject notSaved = parseJsonObject(R"({"ok":false,"error":{
        "code":"CUSTOM_JOBS_WRITE_FAILED",
        "message":"Custom jobs could not be saved to config/customjobs.xml"}})");
    // Valid names are passed on purpose: the failure must come from saving and not from the
    // argument check.
    QCOMPARE(m_service.addCustomJob("MOTOR", "IDENT", "V", "", ""), notSaved);
    QCOMPARE(m_service.deleteCustomJob("MOTOR", "IDENT", "V"), notSaved);
    // A failed change must not leave a new store file behind either.
    QVERIFY(!QFile::exists(kStore));
    // Listing is more lenient than changing: without a file it still answers, with a count of 0.
    QCOMPARE(at(m_service.getCustomJobs(), "result", "count"), QJsonValue(0));
}

void TestScriptingCustomJobs::applyConfigRecordsTheKnownKeysConverted_data()
{
    QTest::addColumn<QByteArray>("config");
    // Holds the dotted names as the answer reports them, in the order expected there.
    QTest::addColumn<QStringList>("applied");
    // INI key, then the text stored; a key not listed is not written.
    QTest::addColumn<QStringList>("stored");
    // The list of fields is stored as one text joined by commas, so "a" and "b" become "a,b".
    QTest::newRow("all four") << QByteArray(R"({"logging":{"enabled":true,"format":"csv",
                                    "fields":["a","b"]},"samplingRateMs":250})")
                              << QStringList{ "logging.enabled", "logging.format", "logging.fields",
                                              "samplingRateMs" }
                              << QStringList{ "logging/enabled", "true", "logging/format", "csv",
                                              "logging/fields",  "a,b",  "samplingRateMs", "250" };
    // The text "yes" is not a JSON boolean and is stored as false. The key still counts as
    // applied, because "applied" tells that it was present and not that its value fitted.
    QTest::newRow("enabled as a text")
        << QByteArray(R"({"logging":{"enabled":"yes"}})") << QStringList{ "logging.enabled" }
        << QStringList{ "logging/enabled", "false" };
    // QJsonValue::toInt gives its default for a number that is not whole, so 50.5 ends as 0 and is
    // not rounded to 50 or 51.
    QTest::newRow("fractional rate")
        << QByteArray(R"({"samplingRateMs":50.5})") << QStringList{ "samplingRateMs" }
        << QStringList{ "samplingRateMs", "0" };
    // 3e9 is whole but lies above 2147483647, the largest 32-bit int, and also falls back to 0.
    QTest::newRow("rate beyond int")
        << QByteArray(R"({"samplingRateMs":3e9})") << QStringList{ "samplingRateMs" }
        << QStringList{ "samplingRateMs", "0" };
    QTest::newRow("rate as a text")
        << QByteArray(R"({"samplingRateMs":"100"})") << QStringList{ "samplingRateMs" }
        << QStringList{ "samplingRateMs", "0" };
    // A null is present and therefore written, as false or as an empty text. Leaving the key out
    // would keep it from being written at all.
    QTest::newRow("present nulls")
        << QByteArray(R"({"logging":{"enabled":null,"format":null,"fields":null}})")
        << QStringList{ "logging.enabled", "logging.format", "logging.fields" }
        << QStringList{ "logging/enabled", "false", "logging/format", "", "logging/fields", "" };
    // The 1 becomes an empty item and keeps its place, giving "a,,c". The config names "fields"
    // before "format", yet "applied" lists them the other way round, so its order is fixed and
    // does not follow the input.
    QTest::newRow("fields not all texts")
        << QByteArray(R"({"logging":{"fields":["a",1,"c"],"format":7}})")
        << QStringList{ "logging.format", "logging.fields" }
        << QStringList{ "logging/format", "", "logging/fields", "a,,c" };
    QTest::newRow("logging no object")
        << QByteArray(R"({"logging":"on"})") << QStringList{} << QStringList{};
    QTest::newRow("only unknown keys") << QByteArray(R"({"rate":5,"logging":{"level":"debug"}})")
                                       << QStringList{} << QStringList{};
}

void TestScriptingCustomJobs::applyConfigRecordsTheKnownKeysConverted()
{
    QFETCH(QByteArray, config);
    QFETCH(QStringList, applied);
    QFETCH(QStringList, stored);

    const QJsonObject answer = m_service.applyConfig(parseJsonObject(config));
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    // An exact comparison: order matters, and an unknown key must not be listed.
    QCOMPARE(answer["result"]["applied"].toArray(), QJsonArray::fromStringList(applied));
    QCOMPARE(answer["result"]["errors"].toArray(), QJsonArray());

    AppSettings& settings = *AppSettings::instance();
    // The keys are looked up below this group, although neither the config nor "applied" mentions
    // it.
    const QString group = QStringLiteral("services");
    for (const char* key :
         { "logging/enabled", "logging/format", "logging/fields", "samplingRateMs" }) {
        // The list alternates key and text, so the text follows its key: logging/fields at
        // position 4 has "a,b" at 5. A key that is not found gives -1. This works as long as no
        // stored text equals a key.
        const qsizetype at = stored.indexOf(QLatin1String(key));
        // Checks absence as well as presence, so a config that names one key must not cause the
        // others to be written with defaults.
        QVERIFY2(settings.contains(group, key) == (at >= 0), key);
        if (at >= 0)
            QCOMPARE(settings.value(group, key).toString(), stored.at(at + 1));
    }
    // With nothing applied, the file must stay empty down to the byte, without even a group
    // heading.
    if (stored.isEmpty())
        QCOMPARE(readBytes(QStringLiteral("kovra.ini")), QByteArray());
}

QTEST_GUILESS_MAIN(TestScriptingCustomJobs)
#include "tst_scriptingcustomjobs.moc"
