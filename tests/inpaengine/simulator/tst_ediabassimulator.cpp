/*
 * Checks a simulator that answers diagnostic job calls from a JSON definition. loadDefinition
 * fills the jobs and system results, job() picks a job and perhaps an answer for its first
 * argument, and findResult, resultText and resultType then look up a name in a result set. The
 * order matters, as nothing answers before the first job. A lookup can fall back from the
 * argument's answer to the job's own results and last to the system results. The conversion and
 * format tests skip loading and hand single results straight to the simResultTo functions.
 */
#include "inpaengine/src/simulator/ediabas_simulator.h"
#include "support/logcollector.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Inpa;
using testsupport::LogCollector;

namespace {

// RPM has a different value in each place it can come from: 800 by default, 900 in set 2, 1000 and
// 1100 by argument, 1 in the system results. The number a test gets back therefore tells which
// source answered, so keep the values distinct.
const char* const kDefinition = R"({
  "meta": { "sgbd": "MSD80", "description": "demo engine" },
  "jobs": {
    "STATUS": {
      "sets": 3,
      "results": {
        "RPM": { "type": "int", "value": 800 },
        "ONLY_DEFAULT": { "value": "d" },
        "ODD": 5
      },
      "resultsBySet": {
        "2": { "RPM": { "type": "int", "value": 900 } },
        "x": { "ZERO": { "type": "int", "value": 7 } },
        "01": { "EARLY": { "type": "int", "value": 1 } },
        "1": { "LATE": { "type": "int", "value": 2 } }
      },
      "byArgument": {
        "ABC;": { "sets": 2, "results": { "RPM": { "type": "int", "value": 1000 } } },
        "def": { "results": { "RPM": { "type": "int", "value": 1100 } } }
      }
    },
    "PLAIN": 17,
    "FS_LESEN": { "results": { "F_ANZ": { "type": "int", "value": 4 } } }
  },
  "systemResults": {
    "RPM": { "type": "int", "value": 1 },
    "JOB_STATUS": { "value": "OKAY" }
  }
})";

// A result as loading a definition would store it.
SimResult simResult(const QString& type, const QByteArray& json)
{
    // QJsonDocument holds an array or an object at the top, so a bare value such as 255 is wrapped
    // as [255] and taken out again.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    return { type, simValueFromJson(type, document.array().at(0)) };
}

// Returns -1 for a result that is not found, which keeps it apart from one that exists but
// converts to 0, like ODD. RPM and the other values looked up this way must therefore not be -1.
int intResult(const EdiabasSimulator& sim, const char* name, int set)
{
    const SimResult* result = sim.findResult(QString::fromUtf8(name), set);
    return result ? simResultToInt(*result) : -1;
}

} // namespace

// Qt Test calls init() before each test and each data row, so loaded definitions and job state do
// not carry over. A slot ending in _data only fills the rows for its namesake.
class TestEdiabasSimulator : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void loadFailuresOnlySetTheErrorText();
    void secondDefinitionMerges();
    void onlySystemResultsAnswerForAMissingJob();
    void nothingAnswersBeforeTheFirstJob();
    void jobThatIsNoObjectSucceedsWithOneSet();
    void firstArgumentChoosesItsAnswer_data();
    void firstArgumentChoosesItsAnswer();
    void argumentKeysAreNormalised_data();
    void argumentKeysAreNormalised();
    void setsPickTheirOwnResults_data();
    void setsPickTheirOwnResults();
    void valuesConvertByTheirType_data();
    void valuesConvertByTheirType();
    void binaryResultsGiveTheirBytes_data();
    void binaryResultsGiveTheirBytes();
    void formatsApplyOnlyWhenTheyFitOneValue_data();
    void formatsApplyOnlyWhenTheyFitOneValue();
    void fsReadAnswersFromTheFsJob();

private:
    QString writeDefinition(const QByteArray& json, const QString& name = "sim.json");

    // Lives as long as the test object, so files written by one test are still there in the next;
    // none.json must not be one of them.
    QTemporaryDir m_dir;
    EdiabasSimulator* m_sim = nullptr;
    std::unique_ptr<EdiabasSimulator> m_owned;
};

// Returns the path, or an empty string if the file could not be opened or written in full. The
// QFile closes on leaving the function, which flushes the data before the caller loads it.
QString TestEdiabasSimulator::writeDefinition(const QByteArray& json, const QString& name)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
        return QString();
    return path;
}

void TestEdiabasSimulator::init()
{
    m_owned = std::make_unique<EdiabasSimulator>();
    // Has to follow the assignment above, which destroys the simulator that m_sim pointed to until
    // now.
    m_sim = m_owned.get();
}

void TestEdiabasSimulator::loadFailuresOnlySetTheErrorText()
{
    const QString missing = m_dir.filePath("none.json");
    // The probe fails on the same path to obtain the system's own error text, which varies with
    // platform and language.
    QFile probe(missing);
    QVERIFY(!probe.open(QIODevice::ReadOnly));
    QVERIFY(!m_sim->loadDefinition(missing));
    QCOMPARE(m_sim->errorText,
             QStringLiteral("Cannot open %1: %2").arg(missing, probe.errorString()));
    QVERIFY(!m_sim->loaded);

    const QString good = writeDefinition(kDefinition);
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    QVERIFY(m_sim->loadDefinition(good));
    QVERIFY(log.hasMessage(QStringLiteral("[SIM] Loaded 3 jobs from ") + good));
    // A good load leaves the last failure's text alone.
    QVERIFY(m_sim->errorText.startsWith(QStringLiteral("Cannot open")));

    const QByteArray broken = R"({ "jobs": { "X": } })";
    // Parsing the same bytes here supplies the offset and message to expect, so the test does not
    // hard-code the parser's wording.
    QJsonParseError reference;
    QJsonDocument::fromJson(broken, &reference);
    QVERIFY(!m_sim->loadDefinition(writeDefinition(broken, "broken.json")));
    QCOMPARE(m_sim->errorText,
             QStringLiteral("JSON parse error at offset %1: %2")
                 .arg(reference.offset)
                 .arg(reference.errorString()));
    // The failed load replaced the error text and nothing else checked here: the three jobs and
    // two system results of the good one stay in force.
    QVERIFY(m_sim->loaded);
    QCOMPARE(m_sim->jobs.size(), 3);
    QCOMPARE(m_sim->systemResults.size(), 2);
    QCOMPARE(m_sim->sgbd, QStringLiteral("MSD80"));
    QCOMPARE(m_sim->description, QStringLiteral("demo engine"));
}

void TestEdiabasSimulator::secondDefinitionMerges()
{
    QVERIFY(m_sim->loadDefinition(writeDefinition(kDefinition)));
    const QByteArray second = R"({
      "jobs": { "STATUS": { "sets": 9 }, "NEW": {} },
      "systemResults": { "RPM": { "type": "int", "value": 2 } }
    })";
    QVERIFY(m_sim->loadDefinition(writeDefinition(second, "second.json")));
    // Jobs merge by name: NEW is added, while FS_LESEN and PLAIN, which the second file does not
    // mention, stay.
    QCOMPARE(m_sim->jobs.keys(), QStringList({ "FS_LESEN", "NEW", "PLAIN", "STATUS" }));
    // Replaced entirely: neither the old results nor the old arguments stay.
    QCOMPARE(m_sim->jobs["STATUS"].sets, 9);
    QVERIFY(m_sim->jobs["STATUS"].results.isEmpty());
    QVERIFY(m_sim->jobs["STATUS"].byArgument.isEmpty());
    // System results merge the same way: RPM goes from 1 to 2 and JOB_STATUS stays, so the count
    // is still 2.
    QCOMPARE(m_sim->systemResults.size(), 2);
    QCOMPARE(m_sim->systemResults["RPM"].value.toInt(), 2);
}

void TestEdiabasSimulator::onlySystemResultsAnswerForAMissingJob()
{
    QVERIFY(m_sim->loadDefinition(
        writeDefinition(R"({ "systemResults": { "SYS": { "type": "real", "value": 1.5 } } })")));
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    m_sim->job("MSD80", "IDENT", "", "");
    QVERIFY(log.hasMessage(QStringLiteral("[SIM] job(IDENT) -> NOT FOUND")));
    QCOMPARE(m_sim->jobStatus, QStringLiteral("ERROR_JOB_NOT_FOUND"));
    QVERIFY(!m_sim->jobOk);
    QCOMPARE(m_sim->resultSets, 0);
    // The failed job has 0 sets, yet system results answer for sets 0, 1 and 7 alike: the set
    // number is not checked against resultSets.
    for (int set : { 0, 1, 7 }) {
        QCOMPARE(m_sim->resultType("SYS", set), QStringLiteral("real"));
        QCOMPARE(m_sim->resultText("SYS", set, QString()), QStringLiteral("1.5"));
    }
    QCOMPARE(m_sim->resultText("OTHER", 1, QString()), QString());
    QVERIFY(log.hasMessage(QStringLiteral("[SIM] resultText(OTHER, set=1) -> NOT FOUND")));
}

void TestEdiabasSimulator::nothingAnswersBeforeTheFirstJob()
{
    QVERIFY(m_sim->loadDefinition(writeDefinition(kDefinition)));
    // JOB_STATUS is loaded as a system result, but even those wait until a job has been called. A
    // failed call is enough, as the missing-job test shows.
    QVERIFY(!m_sim->findResult("JOB_STATUS", 1));
    QCOMPARE(m_sim->resultType("JOB_STATUS", 1), QString());
    QCOMPARE(m_sim->resultText("JOB_STATUS", 1, QString()), QString());
}

void TestEdiabasSimulator::jobThatIsNoObjectSucceedsWithOneSet()
{
    QVERIFY(m_sim->loadDefinition(writeDefinition(kDefinition)));
    // A failing call comes first, so the checks below also show that a later success replaces the
    // error status and the set count.
    m_sim->job("MSD80", "IDENT", "", "");
    // PLAIN is the number 17, not an object. It counts as a job with one set and no results of its
    // own, so RPM comes from the system results as 1.
    m_sim->job("MSD80", "PLAIN", "abc", "");
    QCOMPARE(m_sim->jobStatus, QStringLiteral("OKAY"));
    QVERIFY(m_sim->jobOk);
    QCOMPARE(m_sim->resultSets, 1);
    QCOMPARE(intResult(*m_sim, "RPM", 1), 1);
    QVERIFY(!m_sim->findResult("ONLY_DEFAULT", 1));
}

void TestEdiabasSimulator::firstArgumentChoosesItsAnswer_data()
{
    QTest::addColumn<QString>("arg1");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("sets");
    QTest::addColumn<int>("rpm");
    QTest::addColumn<QString>("line");
    // The argument becomes ABC, and the definition's key "ABC;" was normalised to the same, so
    // they meet. This answer brings its own set count of 2.
    QTest::newRow("blank and comma")
        << " abc ,"
        << "ABC" << 2 << 1000 << "[SIM] job(STATUS) -> 2 sets (argument)";
    // The answer for DEF has no "sets" member, so the job's 3 applies.
    QTest::newRow("answer without sets")
        << "DEF"
        << "DEF" << 3 << 1100 << "[SIM] job(STATUS) -> 3 sets (argument)";
    // An argument without an answer is no error: currentArgument is empty and the default results
    // give 800.
    QTest::newRow("unknown argument") << "xyz"
                                      << "" << 3 << 800 << "[SIM] job(STATUS) -> 3 sets";
    QTest::newRow("no argument") << ""
                                 << "" << 3 << 800 << "[SIM] job(STATUS) -> 3 sets";
}

void TestEdiabasSimulator::firstArgumentChoosesItsAnswer()
{
    QFETCH(QString, arg1);
    QFETCH(QString, argument);
    QFETCH(int, sets);
    QFETCH(int, rpm);
    QFETCH(QString, line);
    QVERIFY(m_sim->loadDefinition(writeDefinition(kDefinition)));
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    // The second argument and the ECU are never consulted.
    m_sim->job("OTHER_ECU", "STATUS", arg1, "abc");
    QVERIFY2(log.hasMessage(line), qPrintable(log.messages().join('\n')));
    QCOMPARE(m_sim->currentArgument, argument);
    QCOMPARE(m_sim->resultSets, sets);
    QCOMPARE(intResult(*m_sim, "RPM", 1), rpm);
    // Missing from the argument answer: the default answer, then the system results.
    QCOMPARE(m_sim->resultText("ONLY_DEFAULT", 1, QString()), QStringLiteral("d"));
    QCOMPARE(m_sim->resultText("JOB_STATUS", 1, QString()), QStringLiteral("OKAY"));
}

void TestEdiabasSimulator::argumentKeysAreNormalised_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("hex with comma") << "0x12,"
                                    << "0X12";
    // Blanks and separators come off the end in any mixture: here a comma, a blank, a semicolon
    // and another blank.
    QTest::newRow("blanks between separators") << " abc ; ,"
                                               << "ABC";
    QTest::newRow("separators only") << ",;"
                                     << "";
    QTest::newRow("inner separator kept") << "a;b"
                                          << "A;B";
}

void TestEdiabasSimulator::argumentKeysAreNormalised()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(normalizeArgumentKey(text), key);
}

void TestEdiabasSimulator::setsPickTheirOwnResults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("value");
    QTest::newRow("results answer set 1") << "RPM" << 1 << 800;
    QTest::newRow("resultsBySet answers set 2") << "RPM" << 2 << 900;
    // The plain "results" member answers for set 1 but not for set 0, which falls through to the
    // system value 1.
    QTest::newRow("set 0 skips results") << "RPM" << 0 << 1;
    QTest::newRow("set 3 has no map") << "RPM" << 3 << 1;
    // The member name "x" does not read as a number, so its map lands in set 0.
    QTest::newRow("non-decimal member is set 0") << "ZERO" << 0 << 7;
    QTest::newRow("set 1 also looks by set") << "LATE" << 1 << 2;
    // Both names mean set 1. QJsonObject keeps its keys sorted, "01" before "1", and the later map
    // replaces the earlier one whole, so EARLY is gone and the helper returns -1.
    QTest::newRow("01 and 1 do not merge") << "EARLY" << 1 << -1;
    // ODD is the bare number 5 in place of an object. The result exists but is empty, so it gives
    // 0 and not the -1 of a missing one.
    QTest::newRow("member not an object is empty text") << "ODD" << 1 << 0;
}

void TestEdiabasSimulator::setsPickTheirOwnResults()
{
    QFETCH(QString, name);
    QFETCH(int, set);
    QFETCH(int, value);
    QVERIFY(m_sim->loadDefinition(writeDefinition(kDefinition)));
    m_sim->job("MSD80", "STATUS", "", "");
    QCOMPARE(intResult(*m_sim, name.toUtf8().constData(), set), value);
}

void TestEdiabasSimulator::valuesConvertByTheirType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<double>("asReal");
    QTest::addColumn<QString>("asText");
    // The four conversions are independent of each other: a true bool gives 1 as an int but 0.0 as
    // a real.
    QTest::newRow("bool true") << "bool" << QByteArray("true") << true << 1 << 0.0 << "TRUE";
    QTest::newRow("bool 0") << "bool" << QByteArray("0") << false << 0 << 0.0 << "FALSE";
    QTest::newRow("int") << "int" << QByteArray("-42") << true << -42 << -42.0 << "-42";
    QTest::newRow("int from text") << "int" << QByteArray("\"12\"") << true << 12 << 12.0 << "12";
    // A real is false as a bool even when it is not 0, and it loses its fraction as an int.
    QTest::newRow("real") << "real" << QByteArray("2.75") << false << 2 << 2.75 << "2.75";
    QTest::newRow("negative real truncates")
        << "real" << QByteArray("-2.75") << false << -2 << -2.75 << "-2.75";
    // Casting a double that does not fit an int is undefined in C++, so the expected outcome is
    // pinned to the smallest int.
    QTest::newRow("real beyond 32 bits") << "real" << QByteArray("1e10") << false
                                         << std::numeric_limits<int>::min() << 1e10 << "1e+10";
    // Text that is no decimal number is tried as hex, so ff gives 255; the real conversion makes
    // no such second try.
    QTest::newRow("text hex") << "text" << QByteArray("\"ff\"") << false << 255 << 0.0 << "ff";
    QTest::newRow("text neither base")
        << "text" << QByteArray("\"12xyz\"") << false << 0 << 0.0 << "12xyz";
    QTest::newRow("text yes") << "text" << QByteArray("\"yes\"") << true << 0 << 0.0 << "yes";
    QTest::newRow("text Ein") << "text" << QByteArray("\"Ein\"") << true << 0 << 0.0 << "Ein";
    // The number is treated as the text 12.5, which is a valid real but no integer in either base,
    // hence 0 rather than 12.
    QTest::newRow("text from number")
        << "text" << QByteArray("12.5") << false << 0 << 12.5 << "12.5";
    QTest::newRow("text null") << "text" << QByteArray("null") << false << 0 << 0.0 << "";
    // As text, a binary result loses its base64: prefix but stays encoded; simResultToBinary is
    // what decodes it.
    QTest::newRow("binary") << "binary" << QByteArray("\"base64:AQID\"") << false << 0 << 0.0
                            << "AQID";
    // A type that is not known converts to false, 0 and empty text instead of failing. The next
    // row shows that INT is unknown as well, since type names compare by case.
    QTest::newRow("unknown type") << "float" << QByteArray("1.5") << false << 0 << 0.0 << "";
    QTest::newRow("type case matters") << "INT" << QByteArray("3") << false << 0 << 0.0 << "";
}

void TestEdiabasSimulator::valuesConvertByTheirType()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, json);
    QFETCH(bool, asBool);
    QFETCH(int, asInt);
    QFETCH(double, asReal);
    QFETCH(QString, asText);
    const SimResult r = simResult(type, json);
    QCOMPARE(simResultToBool(r), asBool);
    QCOMPARE(simResultToInt(r), asInt);
    QCOMPARE(simResultToReal(r), asReal);
    QCOMPARE(simResultToText(r, QString()), asText);
}

void TestEdiabasSimulator::binaryResultsGiveTheirBytes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("bytes");
    // The prefix decides: with it the rest is decoded, here to 01 02 03; without it the string's
    // own bytes are the result.
    QTest::newRow("base64") << "binary" << QByteArray("\"base64:AQID\"")
                            << QByteArray::fromHex("010203");
    QTest::newRow("plain binary") << "binary" << QByteArray("\"AB\"") << QByteArray("AB");
    QTest::newRow("prefix is case-sensitive")
        << "binary" << QByteArray("\"BASE64:AQID\"") << QByteArray("BASE64:AQID");
    // A binary value that is no string has no bytes to give, so the array is empty.
    QTest::newRow("binary number") << "binary" << QByteArray("5") << QByteArray();
    // Text gives its UTF-8 bytes, so the single character U+00E4 becomes the two bytes C3 A4.
    QTest::newRow("text") << "text" << QByteArray("\"\\u00e4\"") << QByteArray("\xc3\xa4");
    QTest::newRow("int") << "int" << QByteArray("5") << QByteArray();
}

void TestEdiabasSimulator::binaryResultsGiveTheirBytes()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, bytes);
    QCOMPARE(simResultToBinary(simResult(type, json)), bytes);
}

void TestEdiabasSimulator::formatsApplyOnlyWhenTheyFitOneValue_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    // A format is used only if it holds one conversion that suits the value's type; otherwise the
    // value's plain text is returned. In printf terms the rejected ones would read an argument
    // that was not passed, as with a second %d or a star width, or one of another type, as with
    // %s, %n or %lld.
    QTest::newRow("upper hex") << "int" << QByteArray("255") << "%04X"
                               << "00FF";
    // The doubled percent sign is literal and does not count as a conversion. Width 5 with a
    // forced sign turns 255 into a blank and +255.
    QTest::newRow("literal text and percent") << "int" << QByteArray("255") << "n=%+5d %%"
                                              << "n= +255 %";
    QTest::newRow("octal") << "int" << QByteArray("8") << "%#o"
                           << "010";
    QTest::newRow("string conversion") << "int" << QByteArray("255") << "%s"
                                       << "255";
    QTest::newRow("store conversion") << "int" << QByteArray("255") << "%n"
                                      << "255";
    QTest::newRow("two conversions") << "int" << QByteArray("255") << "%d%d"
                                     << "255";
    QTest::newRow("star width") << "int" << QByteArray("255") << "%*d"
                                << "255";
    QTest::newRow("huge width") << "int" << QByteArray("255") << "%99999999999d"
                                << "255";
    QTest::newRow("length modifier") << "int" << QByteArray("255") << "%lld"
                                     << "255";
    QTest::newRow("floating on int") << "int" << QByteArray("255") << "%f"
                                     << "255";
    QTest::newRow("lone percent") << "int" << QByteArray("255") << "%"
                                  << "255";
    // 2.75 lies exactly between 2.7 and 2.8, and the tie goes to the even digit.
    QTest::newRow("real precision") << "real" << QByteArray("2.75") << "%.1f bar"
                                    << "2.8 bar";
    QTest::newRow("real exponent") << "real" << QByteArray("2.75") << "%E"
                                   << "2.750000E+00";
    QTest::newRow("integer on real") << "real" << QByteArray("2.75") << "%d"
                                     << "2.75";
    QTest::newRow("string on real") << "real" << QByteArray("2.75") << "%s"
                                    << "2.75";
    // A width of three digits is still accepted and gives 99 blanks and the 1, while the far
    // longer width tried above is ignored.
    QTest::newRow("three-digit width")
        << "real" << QByteArray("1") << "%100.0f" << QString(99, QLatin1Char(' ')) + "1";
    QTest::newRow("text ignores format") << "text" << QByteArray("\"ab\"") << "%d"
                                         << "ab";
    QTest::newRow("bool ignores format") << "bool" << QByteArray("1") << "%d"
                                         << "TRUE";
}

void TestEdiabasSimulator::formatsApplyOnlyWhenTheyFitOneValue()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, json);
    QFETCH(QString, format);
    QFETCH(QString, text);
    QCOMPARE(simResultToText(simResult(type, json), format), text);
}

void TestEdiabasSimulator::fsReadAnswersFromTheFsJob()
{
    QVERIFY(m_sim->loadDefinition(writeDefinition(kDefinition)));
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    // Sets a job name other than the default first, so that the empty name in the next call
    // visibly brings back FS_LESEN.
    m_sim->fsMode(0x7F, "a", "pre.txt", "post.txt", "STATUS");
    QCOMPARE(m_sim->fsJobName, QStringLiteral("STATUS"));
    m_sim->fsMode(3, "w", "", "", QString());
    QVERIFY(log.hasMessage(QStringLiteral("[SIM] fsMode mode=3 job=FS_LESEN")));
    QCOMPARE(m_sim->fsJobName, QStringLiteral("FS_LESEN"));
    QCOMPARE(m_sim->fsModeBits, 3);

    // The missing job leaves 0 sets, an error status and jobOk false. The read that follows
    // replaces the first two but not jobOk.
    m_sim->job("MSD80", "MISSING", "", "");
    m_sim->fsLesen("MSD80", "C:\\fs.txt");
    QVERIFY(log.hasMessage(QStringLiteral("[SIM] fsLesen(C:\\fs.txt) - stub")));
    QCOMPARE(m_sim->currentJob, QStringLiteral("FS_LESEN"));
    QCOMPARE(m_sim->resultSets, 1);
    QCOMPARE(m_sim->jobStatus, QStringLiteral("OKAY"));
    // The read leaves the failed job's outcome alone.
    QVERIFY(!m_sim->jobOk);
    QCOMPARE(intResult(*m_sim, "F_ANZ", 1), 4);
    // FS_LESEN has no RPM, so the system value 1 answers and not the 800 of STATUS.
    QCOMPARE(intResult(*m_sim, "RPM", 1), 1);
    QVERIFY(!QFile::exists(m_dir.filePath("fs.txt")));
}

// Runs the tests under a QCoreApplication, without a GUI. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and its generated code needs that definition.
QTEST_GUILESS_MAIN(TestEdiabasSimulator)
#include "tst_ediabassimulator.moc"
