/*
 * Checks what JobRunner answers for jobs, descriptions and tables, and how its writeFile behaves,
 * against real files in a temporary folder. initTestCase runs first: it writes MOTOR.prg with
 * known jobs and tables and has PRGUtils resolve the folder that holds it. The later tests ask one
 * shared JobRunner for an ECU by name and compare the answer, and often the lines logged under
 * "scripting", with literal expectations. Relative paths must land in the temporary folder, since
 * results are read back through it. tableToJson is the exception: it gets a table built in memory.
 */
#include "ediabas/prgtable.h"
#include "ediabas/prgutils.h"
#include "jsscripting/jobrunner.h"
#include "prgwriter/prgfilewriter.h"
#include "support/filesizelimit.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using testsupport::FileSizeLimit;
using testsupport::LogCollector;
using testsupport::TempWorkDir;

namespace {

// Argument and result items are brace lists of name, type and comment, in that order; a swap would
// show up in the expected JSON of jobDescriptionsAreFoundByExactName.
PrgJobInfo job(const QString& name, const QStringList& comments,
               const QList<PrgJobInfo::Item>& arguments, const QList<PrgJobInfo::Item>& results)
{
    PrgJobInfo info;
    info.name = name;
    info.comments = comments;
    info.arguments = arguments;
    info.results = results;
    return info;
}

// In the order writeMotor adds them, which listJobs and getJobInfos must keep.
const QStringList kMotorJobs{ "IDENT", "STATUS_LESEN", "RAW" };

// The tests spell out this content literally, down to the count of 3 jobs in log lines, so a
// change here needs the same change in their expectations. Gives back the result of the write,
// with the reason for a failure in error.
bool writeMotor(const QString& path, QString* error)
{
    PrgFileWriter motor;
    motor.setDescription("ECU:Motor DME");
    motor.appendInfoLine("ORIGIN:test");
    motor.addJob(job("IDENT", { "Identification", "second line" }, {},
                     { { "ID_BMW_NR", "string", "BMW part number" } }));
    motor.addJob(job("STATUS_LESEN", { "Reads a status" },
                     { { "BLOCK", "unsigned_long", "Block number" } },
                     { { "STAT_DREHZAHL", "real", "engine speed" },
                       { "JOB_STATUS", "string", "OKAY when done" } }));
    // An entry with an address but no description: listJobs and getJobInfos show it,
    // getAllJobDescriptions does not.
    motor.addJobEntry("RAW", 255);
    // The quote and the backslash in the last cell have to be escaped in JSON, which kTableText
    // checks.
    motor.addTable("T", { "ARG", "NAME" }, { { "0x10", "STAT_A" }, { "0x11", "a\"b\\c" } });
    // A table with a header and no rows.
    motor.addTable("LEER", { "X" }, {});
    return motor.write(path, error);
}

// Plain literals: moc loses its way in raw strings that hold backslashes.
const char kTableText[]
    = "{\"data\":[[\"0x10\",\"STAT_A\"],[\"0x11\",\"a\\\"b\\\\c\"]],"
      "\"dataKeyed\":[{\"ARG\":\"0x10\",\"NAME\":\"STAT_A\"},"
      "{\"ARG\":\"0x11\",\"NAME\":\"a\\\"b\\\\c\"}],"
      "\"meta\":{\"cols\":2,\"ecu\":\"MOTOR.prg\",\"header\":[\"ARG\",\"NAME\"],"
      "\"name\":\"T\",\"rows\":2}}";

// A file that cannot be opened gives a marker text, so a comparison can tell it from an empty
// file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Text that is not valid JSON gives Undefined, which equals no object or array, so a comparison
// with the expected value fails by itself.
QJsonValue parsed(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

} // namespace

// QTest runs the private slots in the order declared, each _data slot just before its test. The
// folder and the runner are shared by all of them, so a file written by one test is still there
// for the next; out.txt and kept.txt keep the writing tests apart.
class TestJobRunnerFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void queriesFormTheFileNameOnce_data();
    void queriesFormTheFileNameOnce();
    void anEcuWithoutAFileAnswersEmpty();
    void jobInfosGiveEightDigitAddresses();
    void jobDescriptionsAreFoundByExactName();
    void descriptionTextsAreReadWhole();

    void readTableAnswersCompactJsonOfTheTable();
    void readTableOfAMissingTableAnswersParsableJson_data();
    void readTableOfAMissingTableAnswersParsableJson();
    void tableTextCutsRowsUnderTheHeader_data();
    void tableTextCutsRowsUnderTheHeader();

    void writeFileWritesUtf8WithThePlatformsLineEnds();
    void writeFileFailsWithoutItsFolder();
    void writeFileOnAFullDiskFailsAndKeepsTheOldFile();

private:
    // Made in initTestCase and held until the test object goes, so the ECU files outlive each
    // single test.
    std::unique_ptr<TempWorkDir> m_work;
    JobRunner m_runner;
};

void TestJobRunnerFiles::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    // A relative path: it has to lead to the same folder as m_work->filePath("ecu") below.
    QVERIFY(QDir().mkpath("ecu"));
    QString error;
    QVERIFY2(writeMotor("ecu/MOTOR.prg", &error), qPrintable(error));
    // What a second ".prg" would open.
    PrgFileWriter decoy;
    // Its job name gives it away: if "MOTOR.PRG" were given a second ending, listJobs would answer
    // DECOY instead of the three motor jobs.
    decoy.addJob(job("DECOY", {}, {}, {}));
    QVERIFY2(decoy.write("ecu/MOTOR.PRG.prg", &error), qPrintable(error));

    // The queries take an ECU name and no folder, so the folder is settled here. A failed check in
    // initTestCase keeps QTest from running the tests that rely on it.
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = m_work->filePath("ecu");
    QCOMPARE(PRGUtils::resolveEcuPath(inputs), inputs.lastResortFolder);
}

void TestJobRunnerFiles::queriesFormTheFileNameOnce_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::newRow("name") << "MOTOR";
    QTest::newRow("with ending") << "MOTOR.prg";
    // The file on disk is MOTOR.prg, so where the file system tells letter case apart this row
    // also needs a lookup that does not.
    QTest::newRow("ending in capitals is used as written") << "MOTOR.PRG";
}

void TestJobRunnerFiles::queriesFormTheFileNameOnce()
{
    QFETCH(QString, ecu);
    const LogCollector log(QStringLiteral("scripting"));
    QCOMPARE(m_runner.listJobs(ecu), kMotorJobs);
    QCOMPARE(m_runner.listTables(ecu), (QStringList{ "T", "LEER" }));
    // RAW is missing because it has no description.
    QCOMPARE(m_runner.getAllJobDescriptions(ecu).keys(), (QStringList{ "IDENT", "STATUS_LESEN" }));
    // Just the ECU line with its line break; the ORIGIN line after it belongs to readDescription.
    QCOMPARE(m_runner.readEcuDescription(ecu), QStringLiteral("ECU:Motor DME\n"));
    // This line quotes the ECU as the caller gave it, before an ending is added.
    QVERIFY(log.contains(QStringLiteral("listJobs ecu=") + ecu, log4cplus::INFO_LOG_LEVEL));
    QVERIFY(log.contains(QStringLiteral("listJobs returned 3 jobs"), log4cplus::DEBUG_LOG_LEVEL));
    // The expected rule: ".prg" is added only when no such ending is there in either case. MOTOR
    // becomes MOTOR.prg, while MOTOR.PRG stays as it is.
    const QString file = ecu.endsWith(".prg", Qt::CaseInsensitive) ? ecu : ecu + ".prg";
    QVERIFY(log.contains(QStringLiteral("listTables ecu=%1 prg=%2").arg(ecu, file)));
}

// A missing file is no error for these queries: each gives the empty value of its own type. In the
// last check "../ecu/MOTOR" would lead from the ECU folder straight back to the existing file, so
// the empty list shows that the name itself is turned down.
void TestJobRunnerFiles::anEcuWithoutAFileAnswersEmpty()
{
    const QString none = QStringLiteral("NONE");
    QCOMPARE(m_runner.listJobs(none), QStringList());
    QCOMPARE(m_runner.listTables(none), QStringList());
    QCOMPARE(m_runner.readDescription(none), QString());
    QCOMPARE(m_runner.readEcuDescription(none), QString());
    QCOMPARE(m_runner.getJobInfos(none), QJsonArray());
    QCOMPARE(m_runner.getAllJobDescriptions(none), QJsonObject());
    QCOMPARE(m_runner.getJobDescription(none, QStringLiteral("IDENT")), QJsonObject());
    // Only a bare name inside the ECU folder is ever opened.
    QCOMPARE(m_runner.listJobs(QStringLiteral("../ecu/MOTOR")), QStringList());
}

void TestJobRunnerFiles::jobInfosGiveEightDigitAddresses()
{
    const LogCollector log(QStringLiteral("scripting"));
    const QJsonArray infos = m_runner.getJobInfos(QStringLiteral("MOTOR"));
    QCOMPARE(infos.size(), 3);
    QStringList names;
    for (const QJsonValue& info : infos) {
        names << info.toObject().value("name").toString();
        // Anchored at both ends: eight lower-case digits exactly, padded with zeros.
        QVERIFY(info.toObject().value("address").toString().contains(
            QRegularExpression("^0x[0-9a-f]{8}$")));
    }
    QCOMPARE(names, kMotorJobs);
    // The address 255 is ff in hex, padded to 0x000000ff. Comparing whole objects also rules out
    // further keys.
    QCOMPARE(infos.at(2).toObject(),
             (QJsonObject{ { "name", "RAW" }, { "address", "0x000000ff" } }));
    QVERIFY(log.contains(QStringLiteral("getJobInfos returned 3 jobs")));
}

void TestJobRunnerFiles::jobDescriptionsAreFoundByExactName()
{
    const LogCollector log(QStringLiteral("scripting"));
    const QJsonObject status = m_runner.getJobDescription("MOTOR", "STATUS_LESEN");
    // Args and results are arrays and must keep the order of the file; the order of keys inside an
    // object does not count in this comparison.
    QCOMPARE(status,
             (QJsonObject{
                 { "name", "STATUS_LESEN" },
                 { "comments", QJsonArray{ "Reads a status" } },
                 { "args",
                   QJsonArray{ QJsonObject{ { "name", "BLOCK" },
                                            { "type", "unsigned_long" },
                                            { "comment", "Block number" } } } },
                 { "results",
                   QJsonArray{ QJsonObject{ { "name", "STAT_DREHZAHL" },
                                            { "type", "real" },
                                            { "comment", "engine speed" } },
                               QJsonObject{ { "name", "JOB_STATUS" },
                                            { "type", "string" },
                                            { "comment", "OKAY when done" } } } },
             }));
    QCOMPARE(m_runner.getAllJobDescriptions("MOTOR").value("STATUS_LESEN").toObject(), status);

    // Job names are matched with their letter case, unlike the ECU's file name. A miss gives an
    // empty object and one warning, not more.
    QCOMPARE(m_runner.getJobDescription("MOTOR", "ident"), QJsonObject());
    QCOMPARE(log.count(QStringLiteral("getJobDescription: job not found: ident"),
                       log4cplus::WARN_LOG_LEVEL),
             1);
}

void TestJobRunnerFiles::descriptionTextsAreReadWhole()
{
    const QString whole = m_runner.readDescription(QStringLiteral("MOTOR"));
    QVERIFY2(whole.startsWith(QStringLiteral("ECU:Motor DME\nORIGIN:test\n")), qPrintable(whole));
    QVERIFY(whole.contains(QStringLiteral("STAT_DREHZAHL")));
    // The lower-case "motor" must find the same file, and the runner must pass on the text of
    // PRGUtils unchanged.
    QCOMPARE(whole, PRGUtils::readPrgDescription(m_work->filePath("ecu"), "motor"));
}

void TestJobRunnerFiles::readTableAnswersCompactJsonOfTheTable()
{
    const LogCollector log(QStringLiteral("scripting"));
    const QString text = m_runner.readTable(QStringLiteral("MOTOR"), QStringLiteral("T"));
    // Compared as text, so the key order and the absence of blanks count too. The meta part names
    // the file, MOTOR.prg, although the query said MOTOR.
    QCOMPARE(text, QString::fromUtf8(kTableText));
    QVERIFY(log.contains(QStringLiteral("readTable ecu=MOTOR table=T"), log4cplus::INFO_LOG_LEVEL));
    QVERIFY(log.contains(QStringLiteral("readTable success: rows=2 cols=2")));

    // A table without rows is still a table: data is an empty array rather than a missing key, and
    // the header is kept.
    const QJsonObject empty = parsed(m_runner.readTable("MOTOR", "LEER")).toObject();
    QCOMPARE(empty.value("data"), QJsonValue(QJsonArray()));
    QCOMPARE(empty.value("meta").toObject().value("header"), QJsonValue(QJsonArray{ "X" }));
}

void TestJobRunnerFiles::readTableOfAMissingTableAnswersParsableJson_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("table");
    // Names go back into the answer, so a quote pasted in without an escape would end the JSON
    // string early.
    QTest::newRow("quote in the ECU") << "a\"b"
                                      << "T";
    // The file has "T", so this row shows that table names are matched with their letter case.
    QTest::newRow("table in the wrong case") << "MOTOR"
                                             << "t";
    QTest::newRow("control characters and backslash") << "MOTOR"
                                                      << "x\n\t\\";
    QTest::newRow("empty table name") << "MOTOR"
                                      << "";
}

void TestJobRunnerFiles::readTableOfAMissingTableAnswersParsableJson()
{
    QFETCH(QString, ecu);
    QFETCH(QString, table);
    const LogCollector log(QStringLiteral("scripting"));
    const QString text = m_runner.readTable(ecu, table);
    // An answer that does not parse becomes Undefined here and fails the comparison; one that
    // parses must give back both names exactly as passed in.
    QCOMPARE(parsed(text),
             QJsonValue(QJsonObject{
                 { "error", "Table not found" }, { "ecu", ecu }, { "table", table } }));
    // The parsed comparison ignores key order, so the text is checked as well: "error" comes
    // first, where a sorted object would begin with "ecu".
    QVERIFY2(text.startsWith(QStringLiteral("{\"error\":\"Table not found\",\"ecu\":\"")),
             qPrintable(text));
    QCOMPARE(
        log.count(
            QStringLiteral("readTable failed: table not found ecu=%1 table=%2").arg(ecu, table),
            log4cplus::ERROR_LOG_LEVEL),
        1);
}

void TestJobRunnerFiles::tableTextCutsRowsUnderTheHeader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");
    // The common tail of the expected texts: %1 takes the header array, and the two closing braces
    // end meta and the whole object.
    const QString meta
        = QString::fromUtf8(R"("meta":{"cols":4,"ecu":"E.prg","header":%1,"name":"N","rows":9}})");
    // Without a header line the answer is a bare empty array, not an object with empty data.
    QTest::newRow("no line") << ""
                             << "[]";
    QTest::newRow("only empty lines") << "\n\n"
                                      << "[]";
    // Both cells stay in data, but an object holds the key A just once, so "2" takes the place of
    // "1".
    QTest::newRow("repeated header keeps the later cell")
        << "A\tA\n1\t2\n"
        << R"({"data":[["1","2"]],"dataKeyed":[{"A":"2"}],)" + meta.arg(R"(["A","A"])");
    // The short row gets no key B. The third cell of the long row has no header, so it appears in
    // data and not in dataKeyed. The empty line at the end adds no row.
    QTest::newRow("short and long rows")
        << "A\tB\n1\n1\t2\t3\n\n"
        << R"({"data":[["1"],["1","2","3"]],"dataKeyed":[{"A":"1"},{"A":"1","B":"2"}],)"
            + meta.arg(R"(["A","B"])");
    // The tab after A makes a second column with an empty name. A line holding just a tab is a row
    // of two empty cells, unlike an empty line, which is skipped.
    QTest::newRow("empty cells kept")
        << "A\t\n\t\n"
        << R"({"data":[["",""]],"dataKeyed":[{"":"","A":""}],)" + meta.arg(R"(["A",""])");
}

void TestJobRunnerFiles::tableTextCutsRowsUnderTheHeader()
{
    QFETCH(QString, text);
    // Counts as the reader set them, not recounted from the text.
    const PRGTable table(QStringLiteral("N"), text, QStringLiteral("E.prg"), 9, 4);
    QTEST(JobRunner::tableToJson(table), "json");
}

void TestJobRunnerFiles::writeFileWritesUtf8WithThePlatformsLineEnds()
{
    const LogCollector log(QStringLiteral("scripting"));
    const QString content = QStringLiteral("Drehzahl ä\nzweite Zeile");
    QVERIFY(m_runner.writeFile(QStringLiteral("out.txt"), content));
#ifdef Q_OS_WIN
    const QByteArray expected = "Drehzahl \xc3\xa4\r\nzweite Zeile";
#else
    const QByteArray expected = "Drehzahl \xc3\xa4\nzweite Zeile";
#endif
    QCOMPARE(fileBytes(m_work->filePath("out.txt")), expected);
    // The count is of characters, not bytes: 23 here, although "ä" takes two bytes in UTF-8 and
    // Windows adds a carriage return.
    QVERIFY(
        log.contains(QStringLiteral("writeFile: out.txt (23 chars)"), log4cplus::INFO_LOG_LEVEL));

    // A second write replaces the whole file.
    QVERIFY(m_runner.writeFile(m_work->filePath("out.txt"), QStringLiteral("x")));
    // The absolute path names the file written above by its relative path; a single byte remains
    // of the longer text.
    QCOMPARE(fileBytes(m_work->filePath("out.txt")), QByteArray("x"));
}

void TestJobRunnerFiles::writeFileFailsWithoutItsFolder()
{
    const LogCollector log(QStringLiteral("scripting"));
    const QString path = m_work->filePath("missing/out.txt");
    QVERIFY(!m_runner.writeFile(path, QStringLiteral("x")));
    // The missing folder is not created on the way to the failure.
    QVERIFY(!QDir(m_work->filePath("missing")).exists());
    QVERIFY(log.contains(QStringLiteral("writeFile failed: ") + path, log4cplus::ERROR_LOG_LEVEL));
}

void TestJobRunnerFiles::writeFileOnAFullDiskFailsAndKeepsTheOldFile()
{
    const QString path = m_work->filePath("kept.txt");
    QVERIFY(m_runner.writeFile(path, QStringLiteral("old")));
    // Set up after the first write, so the failure looked for below belongs to the second one.
    const LogCollector log(QStringLiteral("scripting"));
    // Starts as true, so the check below passes only if the second write really reports a failure.
    bool written = true;
    {
        // The limit holds for this block alone and is lifted before the results are checked. The
        // 4096 characters go past its 1024, so the write must fail partway.
        const FileSizeLimit full(1024);
        if (!full.isActive())
            QSKIP("no file size limit on this platform");
        written = m_runner.writeFile(path, QString(4096, QLatin1Char('n')));
    }
    QVERIFY(!written);
    QCOMPARE(fileBytes(path), QByteArray("old"));
    QVERIFY(log.contains(QStringLiteral("writeFile failed: ") + path, log4cplus::ERROR_LOG_LEVEL));
    // The pattern and the Hidden flag would also show a temporary file left beside the target.
    QCOMPARE(QDir(m_work->path()).entryList({ "kept.txt*" }, QDir::Files | QDir::Hidden),
             QStringList{ "kept.txt" });
}

// Runs the tests on a QCoreApplication, without a GUI. The .moc include must follow, because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestJobRunnerFiles)
#include "tst_jobrunnerfiles.moc"
