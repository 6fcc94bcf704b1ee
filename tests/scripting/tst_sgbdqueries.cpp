/*
 * Queries three small PRG files through ScriptingService and compares the JSON answers, and the
 * log lines of many calls, with expected values. initTestCase must run first: it writes the files
 * into a temporary folder and names that folder as the place ECU files come from. After that the
 * tests only read, so they share one service and do not depend on each other's order. Two groups
 * of rows skip the files and feed tab-separated text straight to PrgTableCells::cut and
 * SgbdQueries::measurementFields. Expected values lean on exact names, row positions and job order
 * in the writers below, so a change there moves results in several tests.
 */
#include "ediabas/prgutils.h"
#include "prgwriter/prgfilewriter.h"
#include "scripting/prgtablecells.h"
#include "scripting/scriptingservice.h"
#include "scripting/sgbdqueries.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QTest>

#include <memory>

using testsupport::LogCollector;
using testsupport::TempWorkDir;

namespace {

const QString kMotor = QStringLiteral("MOTOR");
// Must stay above 50, the row limit searchTable applies when the caller gives none, or the default
// would cut nothing and its test would prove nothing.
constexpr int kSearchRows = 60;
// Must stay above 30, the default cap of searchJobDescriptions, and at most 100, because the job
// names are padded to two digits.
constexpr int kBigJobs = 40;

// Parses one JSON value of any kind. QJsonDocument wants an array or object at the top, so the
// text is wrapped in brackets and the first element taken: {"a": 1} is parsed as [{"a": 1}]. Text
// with two values would silently lose the second.
QJsonValue json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    // A typing mistake in a test's own JSON ends the whole program, so it cannot pass for a wrong
    // answer from the service.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", text);
    return document.array().first();
}

// An answer without a result, such as an error, gives an empty object here, so comparing with a
// non-empty expected object also catches a failed call.
QJsonObject resultOf(const QJsonObject& answer)
{
    return answer.value("result").toObject();
}

QString pretty(const QJsonObject& answer)
{
    return QString::fromUtf8(QJsonDocument(answer).toJson());
}

// Compares the whole answer, so a stray result or an extra key beside the error fails too. A
// failing QCOMPARE leaves only this helper: the test is marked as failed, but its next statements
// still run.
void compareError(const QJsonObject& answer, const QString& code, const QString& message)
{
    QCOMPARE(answer,
             (QJsonObject{ { "ok", false },
                           { "error", QJsonObject{ { "code", code }, { "message", message } } } }));
}

// Each item in the two lists is given as name, type, comment, the order in which the expected JSON
// names them.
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

// Has no arguments, so its description must show an empty args array. The second comment line is
// there to prove that a search goes beyond the first one.
PrgJobInfo identJob()
{
    return job(
        "IDENT", { "Identification", "second line" }, {},
        { { "ID_BMW_NR", "string", "BMW part number" }, { "ID_DATUM", "string", "Build date" } });
}

// The words are picked for the search test: unsigned_long and real occur in the motor jobs only as
// types, RPM only in a result comment, and measured-value only in an argument comment. Reusing one
// of them in another job would change the expected matches.
PrgJobInfo statusJob()
{
    return job("STATUS_LESEN", { "Reads a status block" },
               { { "BLOCK", "unsigned_long", "Block number" },
                 { "MODE", "string", "Selects the measured-value set" } },
               { { "STAT_DREHZAHL", "real", "engine speed in RPM" },
                 { "JOB_STATUS", "string", "OKAY when done" } });
}

// Jobs and tables are expected back in the order they are added here, with IDENT at index 0 and
// FS_LESEN at index 2.
bool writeMotor(const QString& path, QString* error)
{
    PrgFileWriter motor;
    motor.setDescription("ECU:Motor DME:test engine");
    motor.addJob(identJob());
    motor.addJob(statusJob());
    motor.addJob(job("FS_LESEN", { "Reads the fault memory" }, {}, {}));
    motor.addTable("MESSWERTETAB", { "ARG", "RESULTNAME", "LNAME", "DATENTYP", "EINHEIT", "INFO" },
                   { { "0x10", "STAT_DREHZAHL", "Drehzahl", "real", "1/min", "engine speed" },
                     { "0x11", "STAT_TEMP", "Temperatur", "int", "degC", "" } });
    // Every numbered row carries MAX_RPM_LIMIT, so a search for rpm hits all 60 of them plus the
    // last row, 61 in total.
    QList<QStringList> search;
    for (int i = 0; i < kSearchRows; ++i)
        search.append({ QString::number(i), "MAX_RPM_LIMIT", "" });
    // Placed after the loop so that it lands between the rows numbered 9 and 10. A search that
    // matches everything shows by its position whether file order was kept.
    search.insert(10, { "x", "IDLE", "plain" });
    search.append({ "y", "COOLANT", "rpm at the end" });
    motor.addTable("SEARCHTAB", { "NR", "NAME", "TEXT" }, search);
    // Also has a RESULTNAME column, so an answer that mixed tables would show STAT_A among the
    // fields getJobDef gives for MOTOR.
    motor.addTable("SG_FUNKTIONEN", { "ARG", "ID", "RESULTNAME" },
                   { { "ARG_A", "0x10", "STAT_A" } });
    return motor.write(path, error);
}

// Job file order J39 .. J00, unlike any sorted or hashed order.
bool writeBig(const QString& path, QString* error)
{
    // Gets jobs but no table, which makes it the file that exists and still lacks MESSWERTETAB in
    // the getJobDef test.
    PrgFileWriter big;
    big.setDescription("ECU:BIG");
    for (int i = kBigJobs - 1; i >= 0; --i)
        big.addJob(job(QStringLiteral("J%1").arg(i, 2, 10, QLatin1Char('0')), { "job" }, {}, {}));
    return big.write(path, error);
}

// Gives the first count job names in the order writeBig adds them: for 2, i runs from 39 to 38 and
// yields J39, J38. The count must not exceed kBigJobs, or i would go below zero.
QStringList bigJobNames(int count)
{
    QStringList names;
    for (int i = kBigJobs - 1; i >= kBigJobs - count; --i)
        names << QStringLiteral("J%1").arg(i, 2, 10, QLatin1Char('0'));
    return names;
}

// Keeps the array's order. An entry without a name adds an empty string instead of vanishing, so
// it still upsets the comparison.
QStringList namesOf(const QJsonArray& objects)
{
    QStringList names;
    for (const QJsonValue& value : objects)
        names << value.toObject().value("name").toString();
    return names;
}

} // namespace

// Qt Test runs each private slot as a test, calls initTestCase before the others, and takes the
// rows for a test from the slot of the same name ending in _data. Renaming one of such a pair
// without the other breaks the link.
class TestSgbdQueries : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void listJobsReadsTheFileWithOrWithoutItsEnding_data();
    void listJobsReadsTheFileWithOrWithoutItsEnding();
    void anEcuWithoutAFileListsAndDescribesNothing_data();
    void anEcuWithoutAFileListsAndDescribesNothing();
    void listTablesInFileOrder();

    void readTableAnswersHeadersAndRowObjects();
    void readTableNeedsTheExactName_data();
    void readTableNeedsTheExactName();
    void tableTextIsCutIntoHeadersAndRows_data();
    void tableTextIsCutIntoHeadersAndRows();

    void searchTableMatchesAnyCellInAnyCase_data();
    void searchTableMatchesAnyCellInAnyCase();
    void searchTableDefaultsToFiftyRowsAndKnowsMissingTables();

    void getJobDefAnswersTheMeasurementTable_data();
    void getJobDefAnswersTheMeasurementTable();
    void measurementFieldsFollowTheColumnsARowReaches_data();
    void measurementFieldsFollowTheColumnsARowReaches();

    void getJobDescriptionFindsTheExactName();
    void getAllJobDescriptionsKeysEveryJobByName();
    void searchJobDescriptionsLooksAtNamesAndComments_data();
    void searchJobDescriptionsLooksAtNamesAndComments();
    void searchJobDescriptionsCapsInFileOrder_data();
    void searchJobDescriptionsCapsInFileOrder();

    void readEcuDescriptionAnswersFirstLineAndWholeText();

private:
    // Owns the folder with the PRG files. It has to live as long as the tests do, since they query
    // those files one after another.
    std::unique_ptr<TempWorkDir> m_work;
    // Constructed with the test object, so it exists before initTestCase has written a file or
    // named the ECU folder.
    ScriptingService m_service;
};

void TestSgbdQueries::initTestCase()
{
    // Comes first because the paths below are relative: they reach the folder given to
    // resolveEcuPath only while the work folder is the current one.
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(QDir().mkpath("ecu"));
    QString error;
    // Lower case on disk, as installations spell it; callers write "MOTOR".
    QVERIFY2(writeMotor("ecu/motor.prg", &error), qPrintable(error));
    QVERIFY2(writeBig("ecu/BIG.prg", &error), qPrintable(error));
    // Its table has neither an INFO nor a DATENTYP column, so its fields must take the description
    // from LNAME and carry no type.
    PrgFileWriter noInfo;
    noInfo.addTable("MESSWERTETAB", { "RESULTNAME", "LNAME", "EINHEIT" },
                    { { "STAT_A", "Lange Beschreibung", "V" } });
    QVERIFY2(noInfo.write("ecu/NOINFO.prg", &error), qPrintable(error));

    // The service is never handed a folder in this class; this call is where the folder gets
    // named. The comparison makes sure the last resort was chosen and not some other ECU folder on
    // the machine.
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = m_work->filePath("ecu");
    QCOMPARE(PRGUtils::resolveEcuPath(inputs), inputs.lastResortFolder);
}

// All three spellings must reach the one file motor.prg, so neither the case of the name nor that
// of the ending may matter.
void TestSgbdQueries::listJobsReadsTheFileWithOrWithoutItsEnding_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::newRow("name") << "MOTOR";
    QTest::newRow("ending in capitals") << "MOTOR.PRG";
    QTest::newRow("file name as on disk") << "motor.prg";
}

// The answer repeats the ECU name as the caller wrote it: MOTOR.PRG comes back as MOTOR.PRG, not
// as the file's name on disk. The index counts jobs from zero in file order.
void TestSgbdQueries::listJobsReadsTheFileWithOrWithoutItsEnding()
{
    QFETCH(QString, ecu);
    // Created before the call, so that the lines the call writes are there to be counted.
    const LogCollector log(QStringLiteral("scripting.service"));
    const QJsonObject answer = m_service.listJobs(ecu);
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(resultOf(answer),
             (QJsonObject{ { "ecu", ecu },
                           { "jobs", json(R"([{"name": "IDENT", "index": 0},
                                             {"name": "STATUS_LESEN", "index": 1},
                                             {"name": "FS_LESEN", "index": 2}])") },
                           { "count", 3 } }));
    QCOMPARE(log.count("listJobs ecu=" + ecu, log4cplus::INFO_LOG_LEVEL), 1);
    QCOMPARE(log.count("listJobs returned 3 jobs", log4cplus::DEBUG_LOG_LEVEL), 1);
}

void TestSgbdQueries::anEcuWithoutAFileListsAndDescribesNothing_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::newRow("no such file") << "GETRIEBE";
    // One ending is accepted as part of the name, a second one is not, so this does not fall back
    // to motor.prg.
    QTest::newRow("a second ending") << "MOTOR.prg.prg";
    // A remote caller must not reach outside the ECU folder.
    QTest::newRow("path out of the folder") << "../ecu/motor";
    QTest::newRow("empty") << "";
}

// Sets two kinds of query apart. Those that list or describe a whole file succeed with empty
// values when there is no file, while those that ask for a named table or job answer an error.
void TestSgbdQueries::anEcuWithoutAFileListsAndDescribesNothing()
{
    QFETCH(QString, ecu);
    // Adds the ECU name to the expected result, since each of these answers must repeat it
    // unchanged, even when it is empty or a path.
    const auto compareOk = [&ecu](const QJsonObject& answer, const QJsonObject& result) {
        QJsonObject expected = result;
        expected.insert("ecu", ecu);
        QCOMPARE(answer, (QJsonObject{ { "ok", true }, { "result", expected } }));
    };
    compareOk(m_service.listJobs(ecu), { { "jobs", QJsonArray() }, { "count", 0 } });
    compareOk(m_service.listTables(ecu), { { "tables", QJsonArray() }, { "count", 0 } });
    compareOk(m_service.getAllJobDescriptions(ecu), { { "jobs", QJsonObject() }, { "count", 0 } });
    compareOk(m_service.searchJobDescriptions(ecu, ""),
              { { "keyword", "" },
                { "matches", QJsonArray() },
                { "matchCount", 0 },
                { "totalJobs", 0 } });
    compareOk(m_service.readEcuDescription(ecu),
              { { "ecuDescription", "" }, { "prgDescription", "" } });

    // The name is appended as it is, so for the empty ECU the expected message ends in a space.
    const QString table = QStringLiteral("Table 'MESSWERTETAB' not found for ECU ") + ecu;
    compareError(m_service.readTable(ecu, "MESSWERTETAB"), "TABLE_NOT_FOUND", table);
    compareError(m_service.searchTable(ecu, "MESSWERTETAB", "x"), "TABLE_NOT_FOUND", table);
    // getJobDef shares the code TABLE_NOT_FOUND but words its message differently, without quotes
    // and without the word Table.
    compareError(m_service.getJobDef(ecu, "IDENT"), "TABLE_NOT_FOUND",
                 "MESSWERTETAB not found for ECU " + ecu);
    compareError(m_service.getJobDescription(ecu, "IDENT"), "JOB_NOT_FOUND",
                 "Job 'IDENT' not found for ECU " + ecu);
}

// Tables are answered as plain strings, unlike jobs, which are objects with a name and an index.
void TestSgbdQueries::listTablesInFileOrder()
{
    const LogCollector log(QStringLiteral("scripting.service"));
    QCOMPARE(resultOf(m_service.listTables(kMotor)),
             (QJsonObject{ { "ecu", kMotor },
                           { "tables", json(R"(["MESSWERTETAB", "SEARCHTAB", "SG_FUNKTIONEN"])") },
                           { "count", 3 } }));
    QCOMPARE(log.count("listTables returned 3 tables", log4cplus::DEBUG_LOG_LEVEL), 1);
}

// Cells stay text whatever they look like: 0x10 is not turned into a number, and an empty INFO
// cell comes back as an empty string. The headers are answered separately because a JSON object
// does not keep the order of its columns.
void TestSgbdQueries::readTableAnswersHeadersAndRowObjects()
{
    const QJsonObject answer = m_service.readTable(kMotor, "MESSWERTETAB");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(resultOf(answer),
             json(R"({
        "ecu": "MOTOR", "tableName": "MESSWERTETAB",
        "headers": ["ARG", "RESULTNAME", "LNAME", "DATENTYP", "EINHEIT", "INFO"],
        "rows": [
          {"ARG": "0x10", "RESULTNAME": "STAT_DREHZAHL", "LNAME": "Drehzahl", "DATENTYP": "real",
           "EINHEIT": "1/min", "INFO": "engine speed"},
          {"ARG": "0x11", "RESULTNAME": "STAT_TEMP", "LNAME": "Temperatur", "DATENTYP": "int",
           "EINHEIT": "degC", "INFO": ""}],
        "rowCount": 2})")
                 .toObject());
}

// Unlike file names, table names are matched in full and by case. The last row shows that a
// missing file gives the same answer as a missing table.
void TestSgbdQueries::readTableNeedsTheExactName_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("table");
    QTest::newRow("other case") << "MOTOR"
                                << "messwertetab";
    QTest::newRow("part of a name") << "MOTOR"
                                    << "SEARCH";
    QTest::newRow("no name") << "MOTOR"
                             << "";
    QTest::newRow("ECU without a file") << "NOFILE"
                                        << "SEARCHTAB";
}

// Every miss must also leave exactly one warning in the log, whichever reason it had.
void TestSgbdQueries::readTableNeedsTheExactName()
{
    QFETCH(QString, ecu);
    QFETCH(QString, table);
    const LogCollector log(QStringLiteral("scripting.service"));
    compareError(m_service.readTable(ecu, table), "TABLE_NOT_FOUND",
                 QStringLiteral("Table '%1' not found for ECU %2").arg(table, ecu));
    QCOMPARE(log.count("readTable: table not found", log4cplus::WARN_LOG_LEVEL), 1);
}

void TestSgbdQueries::tableTextIsCutIntoHeadersAndRows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QJsonArray>("rows");
    // Columns are stored from left to right under their header, so A first gets 1 and is then
    // overwritten with 3.
    QTest::newRow("a name twice keeps the later cell")
        << "A\tB\tA\n1\t2\t3\n"
        << QStringList{ "A", "B", "A" } << json(R"([{"A": "3", "B": "2"}])").toArray();
    // Columns the row does not reach are left out of the object, so a missing cell can be told
    // from an empty one.
    QTest::newRow("short row lacks the missing columns")
        << "A\tB\tC\nx\n"
        << QStringList{ "A", "B", "C" } << json(R"([{"A": "x"}])").toArray();
    QTest::newRow("long row loses its extra cells")
        << "A\tB\n1\t2\t3\t4\n"
        << QStringList{ "A", "B" } << json(R"([{"A": "1", "B": "2"}])").toArray();
    // The header is the first line that is not empty. A line of two tabs is not empty: it makes a
    // row of three empty cells. The last line counts although no newline ends it.
    QTest::newRow("empty lines dropped, empty cells kept")
        << "\nA\t\tC\n\n\t\t\n1\t\t3" << QStringList{ "A", "", "C" }
        << json(R"([{"A": "", "": "", "C": ""}, {"A": "1", "": "", "C": "3"}])").toArray();
    QTest::newRow("header only") << "A\tB\n" << QStringList{ "A", "B" } << QJsonArray();
    // Text without a usable line gives no headers and no rows rather than an error.
    QTest::newRow("no lines") << "\n\n" << QStringList() << QJsonArray();
}

// Works on text alone, without a file or the service. The rows are turned into objects before
// comparing, because the rules on short, long and repeated columns show only when cells meet
// headers.
void TestSgbdQueries::tableTextIsCutIntoHeadersAndRows()
{
    QFETCH(QString, text);
    QFETCH(QStringList, headers);
    QFETCH(QJsonArray, rows);
    const PrgTableCells table = PrgTableCells::cut(text);
    QCOMPARE(table.headers, headers);
    QJsonArray objects;
    for (const QStringList& cells : table.rows)
        objects.append(table.rowObject(cells));
    QCOMPARE(objects, rows);
}

void TestSgbdQueries::searchTableMatchesAnyCellInAnyCase_data()
{
    // SEARCHTAB rows by NR: "0".."9", "x", "10".."59", "y". The numbered rows hold
    // MAX_RPM_LIMIT, "x" holds IDLE and plain, "y" says rpm in its last cell.
    const auto numbered = [](int count) {
        QStringList numbers;
        for (int i = 0; i < count; ++i)
            numbers << QString::number(i);
        return numbers;
    };
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<QStringList>("expected");
    // The limit of 100 is above the 61 matches, so nothing is cut and the last row shows that the
    // TEXT column is searched as well.
    QTest::newRow("lower case inside an upper-case cell")
        << "rpm" << 100 << (numbered(kSearchRows) << "y");
    QTest::newRow("the limit cuts the matches") << "RPM" << 3 << numbered(3);
    QTest::newRow("zero rows") << "rpm" << 0 << QStringList();
    // A negative limit means no rows, the same as zero; it does not mean unlimited.
    QTest::newRow("negative rows") << "rpm" << -1 << QStringList();
    // Twelve rows in file order are 0 to 9, then x, then 10, which shows that the limit counts
    // rows and not NR values.
    QTest::newRow("empty keyword matches every row") << "" << 12
                                                     << (numbered(10) << "x"
                                                                      << "10");
    // The keyword is looked for in the whole tab-separated line, so it may run over a cell border:
    // the line x, IDLE, plain contains it once case is ignored.
    QTest::newRow("across the cells of a line") << "idle\tplain" << 100 << QStringList{ "x" };
    QTest::newRow("no match") << "kuehlwasser" << 100 << QStringList();
}

// The rows are identified by their NR cell, which is unique in SEARCHTAB, so one list of strings
// checks the choice, the order and the limit together.
void TestSgbdQueries::searchTableMatchesAnyCellInAnyCase()
{
    QFETCH(QString, keyword);
    QFETCH(int, maxRows);
    QFETCH(QStringList, expected);
    const LogCollector log(QStringLiteral("scripting.service"));
    const QJsonObject answer = m_service.searchTable(kMotor, "SEARCHTAB", keyword, maxRows);
    QVERIFY2(answer.value("ok").toBool(), qPrintable(pretty(answer)));
    const QJsonObject result = resultOf(answer);
    QCOMPARE(result.value("ecu").toString(), kMotor);
    QCOMPARE(result.value("tableName").toString(), QStringLiteral("SEARCHTAB"));
    QCOMPARE(result.value("keyword").toString(), keyword);
    QCOMPARE(result.value("headers"), json(R"(["NR", "NAME", "TEXT"])"));
    QStringList found;
    for (const QJsonValue& row : result.value("rows").toArray()) {
        // QJsonObject gives its keys sorted, hence NAME before NR. All three must be present even
        // where TEXT is empty.
        QCOMPARE(row.toObject().keys(), (QStringList{ "NAME", "NR", "TEXT" }));
        found << row.toObject().value("NR").toString();
    }
    QCOMPARE(found, expected);
    // Counts the rows answered after the limit, not all that would match: a search for RPM with a
    // limit of 3 reports 3, not 61.
    QCOMPARE(result.value("matchCount"), QJsonValue(expected.size()));
    QCOMPARE(log.count(QStringLiteral("searchTable ecu=MOTOR table=SEARCHTAB keyword=") + keyword,
                       log4cplus::INFO_LOG_LEVEL),
             1);
    QCOMPARE(log.count(QStringLiteral("searchTable matched %1 rows").arg(expected.size()),
                       log4cplus::DEBUG_LOG_LEVEL),
             1);
}

void TestSgbdQueries::searchTableDefaultsToFiftyRowsAndKnowsMissingTables()
{
    // Script callers leave maxRows out through the meta-object.
    const QMetaObject& meta = ScriptingService::staticMetaObject;
    // moc registers a method with a default argument a second time without it, and this signature
    // picks that shorter form. If the default were removed, the index would be -1, the method
    // invalid, and invoke would return false.
    const QMetaMethod shortest
        = meta.method(meta.indexOfMethod("searchTable(QString,QString,QString)"));
    QJsonObject answer;
    // A direct connection runs the call at once in this thread, so answer is filled when invoke
    // returns.
    QVERIFY(shortest.invoke(&m_service, Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, answer),
                            Q_ARG(QString, kMotor), Q_ARG(QString, "SEARCHTAB"),
                            Q_ARG(QString, "rpm")));
    // 61 rows match, so 50 can only come from the default limit.
    QCOMPARE(resultOf(answer).value("rows").toArray().size(), 50);
    QCOMPARE(resultOf(answer).value("matchCount"), QJsonValue(50));

    const LogCollector log(QStringLiteral("scripting.service"));
    compareError(m_service.searchTable(kMotor, "searchtab", "rpm"), "TABLE_NOT_FOUND",
                 "Table 'searchtab' not found for ECU MOTOR");
    // searchTable reports a missing table in its answer alone; readTable and getJobDef also log a
    // warning for it.
    QCOMPARE(log.count("not found", log4cplus::WARN_LOG_LEVEL), 0);
}

void TestSgbdQueries::getJobDefAnswersTheMeasurementTable_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QJsonArray>("fields");
    QTest::newRow("description from INFO")
        << "MOTOR"
        << json(R"([{"name": "STAT_DREHZAHL", "type": "real", "unit": "1/min",
                     "description": "engine speed"},
                    {"name": "STAT_TEMP", "type": "int", "unit": "degC", "description": ""}])")
               .toArray();
    // The expected object has no type key at all, because the table has no DATENTYP column. An
    // empty type would fail the comparison.
    QTest::newRow("description from LNAME without INFO")
        << "NOINFO.prg"
        << json(R"([{"name": "STAT_A", "unit": "V", "description": "Lange Beschreibung"}])")
               .toArray();
}

// Also checks that the answer repeats the ECU name with its ending and the job name as asked, even
// for a job the file does not have.
void TestSgbdQueries::getJobDefAnswersTheMeasurementTable()
{
    QFETCH(QString, ecu);
    QFETCH(QJsonArray, fields);
    const LogCollector log(QStringLiteral("scripting.service"));
    // The table belongs to no job: every job name answers the same fields.
    for (const QString& job : { QStringLiteral("STATUS_LESEN"), QStringLiteral("NO_SUCH_JOB") }) {
        QCOMPARE(m_service.getJobDef(ecu, job),
                 (QJsonObject{ { "ok", true },
                               { "result",
                                 QJsonObject{ { "ecu", ecu },
                                              { "jobName", job },
                                              { "fields", fields },
                                              { "fieldCount", fields.size() } } } }));
        QCOMPARE(log.count(QStringLiteral("getJobDef ecu=%1 job=%2").arg(ecu, job),
                           log4cplus::INFO_LOG_LEVEL),
                 1);
    }
    // The loop made two calls with the same number of fields, so this line must have been logged
    // twice.
    QCOMPARE(log.count(QStringLiteral("getJobDef returned %1 fields").arg(fields.size()),
                       log4cplus::DEBUG_LOG_LEVEL),
             2);

    // BIG.prg exists and has a job J00, so the error comes from the missing table and not from the
    // file or the job.
    compareError(m_service.getJobDef("BIG", "J00"), "TABLE_NOT_FOUND",
                 "MESSWERTETAB not found for ECU BIG");
    QCOMPARE(log.count("getJobDef: MESSWERTETAB not found for BIG", log4cplus::WARN_LOG_LEVEL), 1);
}

void TestSgbdQueries::measurementFieldsFollowTheColumnsARowReaches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonArray>("fields");
    // RESULTNAME is the second column and the first row has one cell, so that row gives no field;
    // the second row reaches it and does.
    QTest::newRow("row stops before RESULTNAME is skipped")
        << "ARG\tRESULTNAME\tINFO\n0x01\n0x02\tSTAT_B\n"
        << json(R"([{"name": "STAT_B"}])").toArray();
    // The column for the description is chosen once from the headers. As INFO exists, LNAME is not
    // used instead, even for a row too short to have an INFO cell.
    QTest::newRow("INFO column but row stops before it: no description")
        << "RESULTNAME\tLNAME\tINFO\nSTAT_A\tlang\n"
        << json(R"([{"name": "STAT_A"}])").toArray();
    // Here the first of two equal headers wins, the opposite of rowObject, where the later cell
    // replaces the earlier one.
    QTest::newRow("first of two RESULTNAME columns") << "RESULTNAME\tRESULTNAME\nA\tB\n"
                                                     << json(R"([{"name": "A"}])").toArray();
    // Rows are skipped only for stopping before an existing RESULTNAME column. Without that column
    // every row stays, and each gives an empty object.
    QTest::newRow("no known column gives empty fields") << "X\tY\n1\t2\n3\n"
                                                        << json("[{}, {}]").toArray();
    // Neither header matches by exact case, so the row is treated as having no known column.
    QTest::newRow("headers compared exactly") << "resultname\tEinheit\nA\tV\n"
                                              << json("[{}]").toArray();
}

void TestSgbdQueries::measurementFieldsFollowTheColumnsARowReaches()
{
    QFETCH(QString, text);
    QFETCH(QJsonArray, fields);
    QCOMPARE(SgbdQueries::measurementFields(PrgTableCells::cut(text)), fields);
}

// The empty args array must be present, not left out. The debug line counts the job's results, of
// which IDENT has two, and not its arguments or comments.
void TestSgbdQueries::getJobDescriptionFindsTheExactName()
{
    const LogCollector log(QStringLiteral("scripting.service"));
    const QJsonObject answer = m_service.getJobDescription(kMotor, "IDENT");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(resultOf(answer),
             json(R"({
        "name": "IDENT", "comments": ["Identification", "second line"], "args": [],
        "results": [{"name": "ID_BMW_NR", "type": "string", "comment": "BMW part number"},
                    {"name": "ID_DATUM", "type": "string", "comment": "Build date"}]})")
                 .toObject());
    QCOMPARE(log.count("getJobDescription ecu=MOTOR job=IDENT", log4cplus::INFO_LOG_LEVEL), 1);
    QCOMPARE(log.count("getJobDescription returned 2 results", log4cplus::DEBUG_LOG_LEVEL), 1);

    // Job names are matched by case, though the ECU name in the same call is not.
    compareError(m_service.getJobDescription(kMotor, "ident"), "JOB_NOT_FOUND",
                 "Job 'ident' not found for ECU MOTOR");
    QCOMPARE(log.count("getJobDescription: job not found", log4cplus::WARN_LOG_LEVEL), 1);
}

// The jobs come as an object keyed by name, so file order is lost: keys() gives FS_LESEN first
// although it was written last.
void TestSgbdQueries::getAllJobDescriptionsKeysEveryJobByName()
{
    const QJsonObject answer = m_service.getAllJobDescriptions("motor.PRG");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject result = resultOf(answer);
    QCOMPARE(result.value("ecu").toString(), QStringLiteral("motor.PRG"));
    QCOMPARE(result.value("count"), QJsonValue(3));
    const QJsonObject jobs = result.value("jobs").toObject();
    QCOMPARE(jobs.keys(), (QStringList{ "FS_LESEN", "IDENT", "STATUS_LESEN" }));
    // The same object getJobDescription answers.
    QCOMPARE(jobs.value("STATUS_LESEN").toObject(),
             resultOf(m_service.getJobDescription(kMotor, "STATUS_LESEN")));
    QCOMPARE(jobs.value("STATUS_LESEN").toObject().value("args"), json(R"([
        {"name": "BLOCK", "type": "unsigned_long", "comment": "Block number"},
        {"name": "MODE", "type": "string", "comment": "Selects the measured-value set"}])"));
}

// A keyword may be found in a job's name, its comment lines, and the names and comments of its
// arguments and results, in any case. The first two rows fix the exception: types are not
// searched.
void TestSgbdQueries::searchJobDescriptionsLooksAtNamesAndComments_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("jobs");
    QTest::newRow("only in an argument's type") << "unsigned_long" << QStringList();
    QTest::newRow("only in a result's type") << "real" << QStringList();
    QTest::newRow("in a result comment, other case") << "rpm" << QStringList{ "STATUS_LESEN" };
    QTest::newRow("in an argument comment") << "measured-value" << QStringList{ "STATUS_LESEN" };
    QTest::newRow("in an argument name") << "block" << QStringList{ "STATUS_LESEN" };
    QTest::newRow("in a result name") << "id_datum" << QStringList{ "IDENT" };
    QTest::newRow("in a later comment line") << "SECOND" << QStringList{ "IDENT" };
    // Two jobs match here, and they must come in the order of the file.
    QTest::newRow("in job names") << "_lesen" << QStringList{ "STATUS_LESEN", "FS_LESEN" };
}

void TestSgbdQueries::searchJobDescriptionsLooksAtNamesAndComments()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, jobs);
    const LogCollector log(QStringLiteral("scripting.service"));
    const QJsonObject result = resultOf(m_service.searchJobDescriptions(kMotor, keyword));
    QCOMPARE(result.value("keyword").toString(), keyword);
    QCOMPARE(namesOf(result.value("matches").toArray()), jobs);
    QCOMPARE(result.value("matchCount"), QJsonValue(jobs.size()));
    QCOMPARE(result.value("totalJobs"), QJsonValue(3));
    // Each match should be a full job description, not just a name; the first one stands for the
    // rest. The guard is needed because first() has nothing to take from an empty list.
    if (!jobs.isEmpty())
        QCOMPARE(result.value("matches").toArray().first().toObject(),
                 resultOf(m_service.getJobDescription(kMotor, jobs.first())));
    QCOMPARE(log.count(QStringLiteral("searchJobDescriptions matched %1 of 3").arg(jobs.size()),
                       log4cplus::DEBUG_LOG_LEVEL),
             1);
}

void TestSgbdQueries::searchJobDescriptionsCapsInFileOrder_data()
{
    QTest::addColumn<int>("maxResults");
    QTest::addColumn<QStringList>("jobs");
    // The -1 never reaches the service: it tells the test to leave the argument out. The first 30
    // names in file order run from J39 down to J10.
    QTest::newRow("default 30") << -1 << bigJobNames(30);
    QTest::newRow("more than the file has") << 100 << bigJobNames(kBigJobs);
    QTest::newRow("two") << 2 << QStringList{ "J39", "J38" };
    QTest::newRow("zero") << 0 << QStringList();
}

// The empty keyword matches every job, so the cap alone decides what comes back. totalJobs stays
// at 40 for every cap, even zero, while matchCount follows the matches answered.
void TestSgbdQueries::searchJobDescriptionsCapsInFileOrder()
{
    QFETCH(int, maxResults);
    QFETCH(QStringList, jobs);
    QJsonObject answer;
    if (maxResults < 0) {
        const QMetaObject& meta = ScriptingService::staticMetaObject;
        const QMetaMethod shortest
            = meta.method(meta.indexOfMethod("searchJobDescriptions(QString,QString)"));
        QVERIFY(shortest.invoke(&m_service, Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, answer),
                                Q_ARG(QString, "BIG"), Q_ARG(QString, "")));
    } else {
        answer = m_service.searchJobDescriptions("BIG", "", maxResults);
    }
    const QJsonObject result = resultOf(answer);
    QCOMPARE(namesOf(result.value("matches").toArray()), jobs);
    QCOMPARE(result.value("matchCount"), QJsonValue(jobs.size()));
    QCOMPARE(result.value("totalJobs"), QJsonValue(kBigJobs));
}

// The short description is the first line with its newline kept; the long one is that line
// followed by the info lines of every job in file order, each ended by a newline.
void TestSgbdQueries::readEcuDescriptionAnswersFirstLineAndWholeText()
{
    const LogCollector log(QStringLiteral("scripting.service"));
    QString whole = QStringLiteral("ECU:Motor DME:test engine\n");
    // Must list the same jobs in the same order as writeMotor. FS_LESEN has no function of its
    // own, so a change to its text has to be made in both places.
    for (const PrgJobInfo& info :
         { identJob(), statusJob(), job("FS_LESEN", { "Reads the fault memory" }, {}, {}) })
        whole += PrgFileWriter::infoLinesFor(info).join('\n') + '\n';
    QCOMPARE(m_service.readEcuDescription("Motor"),
             (QJsonObject{ { "ok", true },
                           { "result",
                             QJsonObject{ { "ecu", "Motor" },
                                          { "ecuDescription", "ECU:Motor DME:test engine\n" },
                                          { "prgDescription", whole } } } }));
    QCOMPARE(log.count("readEcuDescription ecu=Motor", log4cplus::INFO_LOG_LEVEL), 1);
}

// Runs the tests on a QCoreApplication, so they need no display. The moc file is included after
// the class because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSgbdQueries)
#include "tst_sgbdqueries.moc"
