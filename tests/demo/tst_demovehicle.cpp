/*
 * Runs the demo generator as a separate program on vehicle descriptions in JSON and checks what it
 * leaves on disk. One run on the demo vehicle, made before the other tests, fills a shared output
 * folder. The tests of its contents read the ECU files and the recorded runs back with the
 * program's own readers and compare them with values worked out here from the same JSON. The tests
 * that provoke errors or change files work in temporary folders of their own, so the shared output
 * stays as the first run wrote it.
 */
#include "ediabas/prgutils.h"
#include "jobsim/recordedecu.h"
#include "jobsim/recordedrunstore.h"

#include "support/demogenerator.h"
#include "support/filesizelimit.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using testsupport::DemoGeneratorRun;
using testsupport::runDemoGenerator;

namespace {

// The build or test environment must set KOVR0_SOURCE_DIR; without it the path is relative to the
// working directory.
QString vehiclePath()
{
    return QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR"))
        .filePath(QStringLiteral("demo/vehicle.json"));
}

// A file that can't be opened and text that doesn't parse both give an empty object. initTestCase
// turns that into a failure by requiring a non-empty "ecus" array.
QJsonObject vehicleJson()
{
    QFile f(vehiclePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A text may be given as an array with one line per element or as one string with line breaks, so
// ["a", "b"] and "a\nb" give the same two lines. A missing value gives no lines.
QStringList textLines(const QJsonValue& v)
{
    if (v.isArray()) {
        QStringList out;
        for (const QJsonValue& line : v.toArray())
            out << line.toString();
        return out;
    }
    return v.isString() ? v.toString().split(QLatin1Char('\n')) : QStringList();
}

// What a job's info lines must say, from the description as its README defines it: declared
// results, each "_WERT" with a unit followed by its "_EINH" companion, then "JOB_STATUS"
// unless declared.
PrgJobInfo expectedJob(const QJsonObject& job)
{
    PrgJobInfo info;
    info.name = job.value("name").toString();
    info.comments = textLines(job.value("comment"));
    const auto item = [](const QJsonObject& o) {
        // A missing type counts as "string". An item holds its comment as one text, so the lines
        // are joined again, while the job itself keeps them as a list.
        return PrgJobInfo::Item{ o.value("name").toString(),
                                 o.value("type").toString(QStringLiteral("string")),
                                 textLines(o.value("comment")).join(QLatin1Char('\n')) };
    };
    for (const QJsonValue& a : job.value("arguments").toArray())
        info.arguments << item(a.toObject());
    // Remembers whether the description declares JOB_STATUS itself, so that it isn't expected
    // twice.
    bool status = false;
    for (const QJsonValue& r : job.value("results").toArray()) {
        const QJsonObject o = r.toObject();
        info.results << item(o);
        const QString unit = o.value("unit").toString();
        if (!unit.isEmpty()) {
            // The suffix is cut only at the end of the name: STAT_X_WERT with a unit expects
            // STAT_X_EINH right behind it. A name without the suffix keeps all its letters, so ID
            // would give ID_EINH.
            QString base = o.value("name").toString();
            base.remove(QRegularExpression(QStringLiteral("_WERT$")));
            info.results << PrgJobInfo::Item{ base + "_EINH", "string", "Einheit " + unit };
        }
        status = status || o.value("name").toString() == QLatin1String("JOB_STATUS");
    }
    // Added after the loop, so the implied status comes last, whereas a declared one keeps its
    // place among the results.
    if (!status)
        info.results << PrgJobInfo::Item{ "JOB_STATUS", "string", "OKAY, wenn fehlerfrei" };
    return info;
}

// Header and rows become lines of cells joined by tabs, each line ended by a line break: header A,
// B and row 1, 2 give "A\tB\n1\t2\n". Short rows are not padded, since the result is compared
// exactly with the text read back.
QString tableText(const QJsonObject& table)
{
    const auto line = [](const QJsonArray& cells) {
        QStringList out;
        // Cells must be JSON strings; a bare number would turn into an empty cell here.
        for (const QJsonValue& c : cells)
            out << c.toString();
        return out.join(QLatin1Char('\t')) + QLatin1Char('\n');
    };
    QString text = line(table.value("header").toArray());
    for (const QJsonValue& row : table.value("rows").toArray())
        text += line(row.toArray());
    return text;
}

// The table as header name -> column cells.
QHash<QString, QStringList> columns(const PRGTable& table)
{
    // Skipping empty parts drops the piece behind the last line break. The table must have at
    // least its header line, because takeFirst needs an element.
    QStringList lines = table.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList header = lines.takeFirst().split(QLatin1Char('\t'));
    QHash<QString, QStringList> out;
    for (const QString& line : lines) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        // A short row yields empty strings for its missing cells, so each column has one entry per
        // row and the same index means the same row in every column. This relies on header names
        // being unique; two equal names would share one list.
        for (qsizetype c = 0; c < header.size(); ++c)
            out[header.at(c)] << cells.value(c);
    }
    return out;
}

// The smallest vehicle the tests of reruns need: the first unit has neither group nor address, the
// second has both. Removing the last unit therefore also removes the only reason for a group file
// and an assignment table.
const QByteArray kSmallVehicle = R"({
  "ecus": [
    { "name": "ONE", "description": "Erstes Gerät",
      "jobs": [ { "name": "IDENT", "comment": "Ident", "results": [
        { "name": "ID_X", "type": "string", "comment": "Kennung", "value": "A" } ] } ] },
    { "name": "TWO", "group": "D_TWO", "address": "0x2a", "description": "Zweites Gerät",
      "jobs": [ { "name": "IDENT" } ] }
  ]
})";

} // namespace

// Qt Test calls initTestCase first and then the other slots in the order they are declared, each
// "_data" slot just before the test it feeds with rows. A failed check in initTestCase keeps the
// tests from running, so they may rely on both members being filled.
class TestDemoVehicle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void generatedFilesReadBackAsDescribed_data();
    void generatedFilesReadBackAsDescribed();
    void demoVehicleIsConsistent();
    void badDescriptionKeepsThePreviousOutput_data();
    void badDescriptionKeepsThePreviousOutput();
    void staleGeneratedFilesGoOthersStay();
    void failedWriteKeepsThePreviousOutput();
    void recordedRunReadsAsTheSimulationReadsIt();
    void quantitiesAreCheckedAgainstTheVehicle_data();
    void quantitiesAreCheckedAgainstTheVehicle();

private:
    // Output of the one run on the demo vehicle, deleted with the test object. Tests only read
    // from it; one that wrote here would change what later tests see.
    QTemporaryDir m_out;
    // The parsed description that the shared output was generated from, kept as the source of
    // expected values.
    QJsonObject m_vehicle;
};

// Checks that the generator exists before starting it, so a missing build shows up under its own
// message and not as a failed run.
void TestDemoVehicle::initTestCase()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("KOVR0_DEMOGEN")), "demogen not built");
    m_vehicle = vehicleJson();
    QVERIFY(!m_vehicle.value("ecus").toArray().isEmpty());
    const DemoGeneratorRun run = runDemoGenerator(vehiclePath(), m_out.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
}

void TestDemoVehicle::generatedFilesReadBackAsDescribed_data()
{
    // One row per unit, tagged with its name, so a failure names the unit and the others are still
    // tested.
    QTest::addColumn<QJsonObject>("ecu");
    for (const QJsonValue& e : vehicleJson().value("ecus").toArray())
        QTest::newRow(qPrintable(e.toObject().value("name").toString())) << e.toObject();
}

// Compares one unit's file with its description in both directions: what is described must be
// there, and nothing else may be.
void TestDemoVehicle::generatedFilesReadBackAsDescribed()
{
    QFETCH(QJsonObject, ecu);
    const QString folder = m_out.filePath(QStringLiteral("ecu"));
    const QString name = ecu.value("name").toString();
    // The generator writes file names in lower case, while the description is looked up by the
    // unit's name as it is spelled in the JSON.
    const QString file = name.toLower() + QStringLiteral(".prg");

    QCOMPARE(PRGUtils::readEcuDescription(folder, name),
             QStringLiteral("ECU:") + ecu.value("description").toString() + QLatin1Char('\n'));

    QStringList jobNames;
    const QHash<QString, PrgJobInfo> jobs = PRGUtils::readJobDescriptions(folder, file);
    for (const QJsonValue& j : ecu.value("jobs").toArray()) {
        const PrgJobInfo expected = expectedJob(j.toObject());
        jobNames << expected.name;
        QVERIFY2(jobs.contains(expected.name), qPrintable(expected.name));
        QCOMPARE(jobs.value(expected.name), expected);
    }
    // Each described job was found above, so equal counts rule out extra ones. The hash has no
    // order, which is why the next check compares the listed names in sequence.
    QCOMPARE(jobs.size(), jobNames.size());
    QCOMPARE(PRGUtils::listJobNames(folder, file), jobNames);

    QStringList tableNames;
    for (const QJsonValue& t : ecu.value("tables").toArray()) {
        const QJsonObject table = t.toObject();
        tableNames << table.value("name").toString();
        const auto read = PRGUtils::readTable(folder, file, tableNames.last());
        QVERIFY2(read, qPrintable(tableNames.last()));
        QCOMPARE(read->text, tableText(table));
        // The row count leaves out the header line, although the text compared above includes it.
        QCOMPARE(read->rowCount, table.value("rows").toArray().size());
        QCOMPARE(read->columnCount, table.value("header").toArray().size());
    }
    QCOMPARE(PRGUtils::listTableNames(folder, file), tableNames);
}

// Checks rules the demo data itself must keep across jobs and tables. A change to
// demo/vehicle.json can break them even when the generator works correctly.
void TestDemoVehicle::demoVehicleIsConsistent()
{
    const QString folder = m_out.filePath(QStringLiteral("ecu"));
    const QJsonArray ecus = m_vehicle.value("ecus").toArray();
    QVERIFY(ecus.size() >= 5 && ecus.size() <= 8);

    QFile list(m_out.filePath(QStringLiteral("eculist.txt")));
    QVERIFY(list.open(QIODevice::ReadOnly));
    // Each unit found in the loop is taken off this list, and it must be empty at the end. So the
    // file names every unit exactly once, in whatever order, and a bench unit listed there would
    // fail the test.
    QStringList listed = QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts);

    for (const QJsonValue& e : ecus) {
        const QString name = e.toObject().value("name").toString();
        const QString file = name.toLower() + QStringLiteral(".prg");
        QVERIFY(listed.removeOne(name));
        const QHash<QString, PrgJobInfo> jobs = PRGUtils::readJobDescriptions(folder, file);
        for (const char* job : { "IDENT", "FS_LESEN", "FS_LOESCHEN" })
            QVERIFY2(jobs.contains(job), qPrintable(name + " lacks " + job));

        // Every measured value the table lists is a result of the job it names.
        const auto values = PRGUtils::readTable(folder, file, QStringLiteral("MESSWERTETAB"));
        QVERIFY2(values, qPrintable(name));
        const auto valueColumns = columns(*values);
        // The columns JOBNAME and RESULTNAME must exist, because a missing header name gives an
        // empty list and at() needs a valid index.
        for (qsizetype r = 0; r < values->rowCount; ++r) {
            const QString job = valueColumns["JOBNAME"].at(r);
            const QString result = valueColumns["RESULTNAME"].at(r);
            // An unknown job name gives an entry without results, so it fails the next check with
            // the unit, job and result in the message.
            const QList<PrgJobInfo::Item> results = jobs.value(job).results;
            QVERIFY2(std::any_of(results.begin(), results.end(),
                                 [&](const PrgJobInfo::Item& i) { return i.name == result; }),
                     qPrintable(name + ": " + job + "/" + result));
        }

        // Every fault entry's text is the one the fault-text table gives its location.
        const auto faults = PRGUtils::readTable(folder, file, QStringLiteral("FORTTEXTE"));
        QVERIFY2(faults, qPrintable(name));
        const auto faultColumns = columns(*faults);
        for (const QJsonValue& j : e.toObject().value("jobs").toArray()) {
            const QJsonObject job = j.toObject();
            for (const QJsonValue& s : job.value("sets").toArray()) {
                const QJsonObject set = s.toObject();
                // Builds the spelling the table uses: at least four upper-case digits behind a
                // lower-case "0x". 10895 becomes "0x2a8f", then "0X2A8F", then "0x2A8F"; 1 becomes
                // "0x0001". A set without F_ORT_NR counts as 0 and is looked up as "0x0000".
                const QString location
                    = QStringLiteral("0x%1")
                          .arg(set.value("F_ORT_NR").toInt(), 4, 16, QLatin1Char('0'))
                          .toUpper()
                          .replace(QLatin1String("0X"), QLatin1String("0x"));
                // Takes the first row with this location, so if a location is listed twice, the
                // text of the first one counts.
                const qsizetype row = faultColumns["ORT"].indexOf(location);
                QVERIFY2(row >= 0, qPrintable(name + ": " + location));
                QCOMPARE(set.value("F_ORT_TEXT").toString(), faultColumns["ORTTEXT"].at(row));
            }
            // Measured values by name answer exactly the names the table offers.
            if (job.contains("byArgument")) {
                // Object keys and table rows come in different orders, so both are sorted first.
                // Keys are unique, hence a name offered twice in the table fails here as well.
                QStringList keys = job.value("byArgument").toObject().keys();
                QStringList offered = valueColumns["ARG"];
                keys.sort();
                offered.sort();
                QCOMPARE(keys, offered);
            }
        }
    }
    QVERIFY2(listed.isEmpty(), qPrintable(listed.join(',')));
}

// Each row pairs a description the generator must refuse with a part of the error text it must
// print. Most messages give the JSON path with indices from 0, so ecus[0] is the first unit.
void TestDemoVehicle::badDescriptionKeepsThePreviousOutput_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    // The array is still open when the brace on the third line closes, which is the line the
    // message must name.
    QTest::newRow("broken JSON") << QByteArray("{\n  \"ecus\": [\n  }\n") << "line 3";
    QTest::newRow("colon in a comment")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d",
              "jobs": [ { "name": "J", "comment": "a: b" } ] } ] })")
        << "ecus[0].jobs[0].comment";
    QTest::newRow("unknown type") << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d",
              "jobs": [ { "name": "J", "results": [ { "name": "R", "type": "float" } ] } ] } ] })")
                                  << "unknown type 'float'";
    QTest::newRow("unknown signal")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d",
              "jobs": [ { "name": "J", "results": [ { "name": "R", "type": "real", "live": "x" } ] } ] } ] })")
        << "the stand-in refuses the scenario";
    // Job names are compared without regard to case, so "J" and "j" clash.
    QTest::newRow("job twice") << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d",
              "jobs": [ { "name": "J" }, { "name": "j" } ] } ] })")
                               << "job 'j' is listed twice";
    QTest::newRow("row longer than header")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d",
              "tables": [ { "name": "T", "header": [ "A" ], "rows": [ [ "1", "2" ] ] } ] } ] })")
        << "ecus[0].tables[0].rows[0]";
    // The "ä" fits into Latin-1 and the euro sign does not, so only the latter is the reason for
    // the refusal.
    QTest::newRow("outside Latin-1")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "Gerät €" } ] })")
        << "outside Latin-1";
    // Units and groups share one set of names, again without regard to case.
    QTest::newRow("ECU and group clash")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d" },
              { "name": "TWO", "group": "one", "description": "d" } ] })")
        << "'one' is used twice";
    QTest::newRow("address not a byte")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "address": "0x1G", "description": "d" } ] })")
        << "ecus[0].address: '0x1G' is not one byte in hex";
    // Addresses are hex with or without the prefix, so "12" and "0x12" are the same byte, 18 in
    // decimal.
    QTest::newRow("address twice")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "address": "12", "description": "d" },
              { "name": "TWO", "address": "0x12", "description": "d" } ] })")
        << "address '12' is used twice";
    QTest::newRow("unit named like a scan answer")
        << QByteArray(R"({ "ecus": [ { "name": "Fzgident", "description": "d" } ] })")
        << "'Fzgident' is a name the module scan's answers use";
    QTest::newRow("group named like the generation")
        << QByteArray(R"({ "vehicle": { "generation": "E89X" },
              "ecus": [ { "name": "ONE", "group": "e89x", "description": "d" } ] })")
        << "'e89x' is a name the module scan's answers use";
    QTest::newRow("group with a blank")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "group": "D X", "description": "d" } ] })")
        << "ecus[0].group: name 'D X' contains blanks";
    QTest::newRow("series outside Latin-1") << QByteArray(R"({ "vehicle": { "series": "E90€" },
              "ecus": [ { "name": "ONE", "description": "d" } ] })")
                                            << "vehicle.series: cell 'E90€' cannot be stored";
    QTest::newRow("unknown bus") << QByteArray(
        R"({ "ecus": [ { "name": "ONE", "bus": "X-CAN", "description": "d" } ] })")
                                 << "ecus[0].bus: 'X-CAN' is not one of the buses";
    // A negative number is refused with the same message as something that is no whole number.
    QTest::newRow("bus time not a number")
        << QByteArray(R"({ "buses": { "B": { "jobMs": -5 } },
              "ecus": [ { "name": "ONE", "description": "d" } ] })")
        << "buses.B.jobMs: must be a whole number of milliseconds";
    QTest::newRow("bench unit the scan would find")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d" } ],
              "benchEcus": [ { "name": "TWO", "address": "12", "description": "d" } ] })")
        << "benchEcus[0]: a unit on the bench has no group and no address";
    QTest::newRow("bench unit named like a unit")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d" } ],
              "benchEcus": [ { "name": "one", "description": "d" } ] })")
        << "'one' is used twice";
    QTest::newRow("table job without its table")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d",
              "jobs": [ { "name": "J", "byTable": { "table": "T", "key": "ID" } } ] } ] })")
        << "ecus[0].jobs[0].byTable: the unit has no table 'T'";
    // The table exists and has the key column, but its RESULTNAME cell names a result the job does
    // not declare.
    QTest::newRow("table row names no result of the job")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d",
              "tables": [ { "name": "T", "header": [ "ID", "RESULTNAME" ], "rows": [ [ "1", "STAT_X_WERT" ] ] } ],
              "jobs": [ { "name": "J", "byTable": { "table": "T", "key": "ID" } } ] } ] })")
        << "ecus[0].jobs[0].byTable: row 0: 'STAT_X_WERT' is not a result of the job";
    QTest::newRow("set names an unknown result")
        << QByteArray(R"({ "ecus": [ { "name": "ONE", "description": "d",
              "jobs": [ { "name": "FS_LESEN", "sets": [ { "F_ORT_NR": 1 } ] } ] } ] })")
        << "'F_ORT_NR' is not a result of the job";
}

// Generates a good vehicle first and then runs the bad description into the same folder. Many bad
// rows also describe a unit ONE, so an early write would show in the bytes of one.prg, and an
// early cleanup would show in the loss of two.prg.
void TestDemoVehicle::badDescriptionKeepsThePreviousOutput()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QFile good(dir.filePath("good.json"));
    QVERIFY(good.open(QIODevice::WriteOnly) && good.write(kSmallVehicle) == kSmallVehicle.size());
    // Closing writes out the buffered bytes; the generator is another process and would otherwise
    // read an incomplete file.
    good.close();
    const QString out = dir.filePath("out");
    QCOMPARE(runDemoGenerator(good.fileName(), out).exitCode, 0);
    QFile prg(out + "/ecu/one.prg");
    QVERIFY(prg.open(QIODevice::ReadOnly));
    const QByteArray before = prg.readAll();
    prg.close();

    QFile bad(dir.filePath("bad.json"));
    QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write(json) == json.size());
    bad.close();
    const DemoGeneratorRun run = runDemoGenerator(bad.fileName(), out);
    // The exit code alone would not show that the intended check refused the input, so the message
    // is compared too.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    // Opened again by path, so that this reads whatever file now stands under the name, even if
    // the old one was replaced.
    QVERIFY(prg.open(QIODevice::ReadOnly));
    QCOMPARE(prg.readAll(), before);
    QVERIFY(QFile::exists(out + "/ecu/two.prg"));
}

// Generates two units, then only the first, into the same folder. Files from the earlier run that
// no longer belong to the vehicle must go, and a file the generator did not write must stay.
void TestDemoVehicle::staleGeneratedFilesGoOthersStay()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    QFile two(dir.filePath("two.json"));
    QVERIFY(two.open(QIODevice::WriteOnly) && two.write(kSmallVehicle) == kSmallVehicle.size());
    two.close();
    QCOMPARE(runDemoGenerator(two.fileName(), out).exitCode, 0);
    QVERIFY(QFile::exists(out + "/ecu/d_two.grp"));
    QVERIFY(QFile::exists(out + "/ecu/t_grtb.prg"));
    // Put there by hand with the same extension as generated files, so the generator can't tell
    // its own files by the extension alone.
    QFile own(out + "/ecu/own.prg");
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.close();

    QJsonObject one = QJsonDocument::fromJson(kSmallVehicle).object();
    QJsonArray ecus = one.value("ecus").toArray();
    ecus.removeLast();
    // The array taken out above is a copy; without putting it back the description would still
    // have both units.
    one.insert("ecus", ecus);
    QFile oneFile(dir.filePath("one.json"));
    QVERIFY(oneFile.open(QIODevice::WriteOnly));
    oneFile.write(QJsonDocument(one).toJson());
    oneFile.close();
    QCOMPARE(runDemoGenerator(oneFile.fileName(), out).exitCode, 0);

    QVERIFY(QFile::exists(out + "/ecu/one.prg"));
    QVERIFY(!QFile::exists(out + "/ecu/two.prg"));
    QVERIFY(QFile::exists(out + "/ecu/own.prg"));
    // The group file and the assignment table went with the only unit that had them.
    QVERIFY(!QFile::exists(out + "/ecu/d_two.grp"));
    QVERIFY(!QFile::exists(out + "/ecu/t_grtb.prg"));
}

// Makes the second of two equal runs fail while it writes and checks that each file of the first
// is still there, byte for byte.
void TestDemoVehicle::failedWriteKeepsThePreviousOutput()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    QCOMPARE(runDemoGenerator(vehiclePath(), out).exitCode, 0);
    const QDir ecuDir(out + "/ecu");
    QHash<QString, QByteArray> before;
    // Hidden files are included, so whatever the generator keeps under a hidden name is held to
    // the same rule.
    for (const QString& name : ecuDir.entryList(QDir::Files | QDir::Hidden))
        before.insert(name, testsupport::readBytes(ecuDir.filePath(name)));
    QVERIFY(before.size() >= 5);

    // Declared outside the block because the result is checked after the limit object is gone.
    DemoGeneratorRun run;
    {
        // The limit is inherited by the generator's process.
        testsupport::FileSizeLimit limit(1024);
        // QSKIP leaves the test here, since without a limit the second run would simply succeed.
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        run = runDemoGenerator(vehiclePath(), out);
    }
    // A failed final flush went unnoticed: stubs of 1024 bytes replaced the files and the
    // generator reported success.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("demogen: ") + ecuDir.path()),
             qPrintable(run.errors));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(testsupport::readBytes(ecuDir.filePath(it.key())) == it.value(),
                 qPrintable(it.key()));
}

// Reads the generated recordings through RecordedRunStore and checks the values, texts, errors and
// index entries of chosen jobs.
void TestDemoVehicle::recordedRunReadsAsTheSimulationReadsIt()
{
    const QString folder = m_out.filePath(QStringLiteral("sim/recorded"));
    RecordedRunStore store(folder);
    const RecordedJob* speed = store.job("MSD80", "STATUS_MOTORDREHZAHL");
    QVERIFY(speed);
    QVERIFY(speed->runs > 0);
    // A single entry whose count equals the number of runs means that every run ended with OKAY.
    QCOMPARE(speed->jobStatus, (QMap<QString, int>{ { "OKAY", speed->runs } }));
    const RecordedResult* rpm = speed->result("STAT_MOTORDREHZAHL_WERT");
    QVERIFY(rpm);
    // The unit is what a quantity rule matches on.
    QCOMPARE(rpm->unit, QStringLiteral("1/min"));
    const SimValueStats stats = rpm->stats.value("running");
    // Each run gave one value, and all of them fall under "running".
    QCOMPARE(stats.n, speed->runs);
    // The strict order of p10, median and p90 and a median step above 0 demand a value that really
    // moves; a constant would pass the range check but fail here.
    QVERIFY2(stats.min >= 700 && stats.max <= 6200 && stats.p10 < stats.median
                 && stats.median < stats.p90 && stats.stepMedian > 0,
             qPrintable(QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(stats.min)
                            .arg(stats.p10)
                            .arg(stats.median)
                            .arg(stats.p90)
                            .arg(stats.max)));
    QCOMPARE(speed->sets.size(), 1);
    QCOMPARE(speed->sets[0].first().name, QStringLiteral("STAT_MOTORDREHZAHL_WERT"));
    // Latin-1 texts of the unit read as the program reads them.
    const RecordedJob* coolant = store.job("MSD80", "STATUS_KUEHLMITTELTEMPERATUR");
    QVERIFY(coolant && coolant->result("STAT_KUEHLMITTELTEMPERATUR_EINH"));
    QCOMPARE(coolant->result("STAT_KUEHLMITTELTEMPERATUR_EINH")->texts.first().text,
             QStringLiteral("°C"));

    // Jobs that need an argument are recorded only with the one they name.
    QVERIFY(!store.job("MSD80", "STATUS_MESSWERT_LESEN"));
    const RecordedJob* memory = store.job("MSV70", "SPEICHER_LESEN");
    QVERIFY(memory && !memory->sets.isEmpty());
    // The expected memory content is the bytes 0 to 253 as upper-case hex, "000102" up to "FD",
    // 508 characters in all.
    QByteArray counting;
    for (int i = 0; i < 254; ++i)
        counting.append(char(i));
    QCOMPARE(memory->sets[0].first().value.toLatin1(), counting.toHex().toUpper());
    // A job that fails has its error and no results.
    const RecordedJob* failing = store.job("JBBF90", "STATUS_ENERGIESPARMODE");
    QVERIFY(failing);
    QVERIFY(failing->results.isEmpty());
    // Errors are keyed by their full text, so this also proves that no other error was recorded.
    QCOMPARE(failing->apiErrors.keys(), QStringList{ "IFH-0009: NO RESPONSE FROM CONTROLUNIT" });

    // Every unit is in the index, for the search of a sibling's values.
    QFile index(folder + "/index.json");
    QVERIFY(index.open(QIODevice::ReadOnly));
    QStringList indexed
        = QJsonDocument::fromJson(index.readAll()).object().value("ecus").toObject().keys();
    QStringList units;
    // Bench units have recordings too, although the list of ECUs leaves them out.
    for (const char* list : { "ecus", "benchEcus" }) {
        for (const QJsonValue& e : m_vehicle.value(list).toArray())
            units << e.toObject().value("name").toString().toUpper();
    }
    // QJsonObject returns its keys sorted, so the expected names need the same order. They are
    // upper case, as in the index.
    units.sort();
    QCOMPARE(indexed, units);
    // The quantity rules pass through unchanged, byte for byte.
    QCOMPARE(
        testsupport::readBytes(m_out.filePath("sim/quantities.json")),
        testsupport::readBytes(QFileInfo(vehiclePath()).dir().filePath("sim/quantities.json")));
}

void TestDemoVehicle::quantitiesAreCheckedAgainstTheVehicle_data()
{
    QTest::addColumn<QByteArray>("quantities");
    QTest::addColumn<QString>("message"); // empty: accepted
    // The vehicle's result has the unit "1/min" and the rule asks for "rpm"; the alias makes the
    // two meet. The next row has the same rule without the alias and must find no result.
    QTest::newRow("alias reaches the rule") << QByteArray(R"({ "unitAliases": { "1/min": "rpm" },
              "rules": [ { "quantity": "engine_speed", "name": "DREHZAHL", "units": [ "rpm" ] } ] })")
                                            << QString();
    QTest::newRow("unit no alias names") << QByteArray(
        R"({ "rules": [ { "quantity": "engine_speed", "name": "DREHZAHL", "units": [ "rpm" ] } ] })")
                                         << "rules[0] (engine_speed) takes no result of the "
                                            "vehicle";
    QTest::newRow("no quantity") << QByteArray(R"({ "rules": [ { "name": "DREHZAHL" } ] })")
                                 << "rules[0] is dropped";
    // The first rule is valid, so the error must point at index 1, whose lone "(" is no complete
    // regular expression.
    QTest::newRow("name does not compile")
        << QByteArray(R"({ "unitAliases": { "1/min": "rpm" }, "rules": [
              { "quantity": "engine_speed", "name": "DREHZAHL", "units": [ "rpm" ] },
              { "quantity": "x", "name": "(" } ] })")
        << "rules[1] is dropped";
    QTest::newRow("not JSON") << QByteArray("{ rules") << "not a JSON object";
}

// Runs a fixed vehicle with one engine speed result against the rules of each row, so only the
// rules decide between success and refusal.
void TestDemoVehicle::quantitiesAreCheckedAgainstTheVehicle()
{
    QFETCH(QByteArray, quantities);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QByteArray vehicle = R"({ "ecus": [ { "name": "ONE", "description": "d", "jobs": [
        { "name": "STATUS_N", "results": [ { "name": "STAT_DREHZAHL_WERT", "type": "real",
          "unit": "1/min", "value": 800 } ] } ] } ] })";
    // The generator is given only the path of the description and looks for the rules under sim/
    // beside it, so the folder must exist before the run.
    QVERIFY(QDir(dir.path()).mkpath("sim"));
    QFile v(dir.filePath("vehicle.json"));
    QVERIFY(v.open(QIODevice::WriteOnly) && v.write(vehicle) == vehicle.size());
    v.close();
    QFile q(dir.filePath("sim/quantities.json"));
    QVERIFY(q.open(QIODevice::WriteOnly) && q.write(quantities) == quantities.size());
    q.close();
    const DemoGeneratorRun run = runDemoGenerator(v.fileName(), dir.filePath("out"));
    if (message.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(testsupport::readBytes(dir.filePath("out/sim/quantities.json")), quantities);
        return;
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    // A refused rule file must not reach the output, not even in part.
    QVERIFY(!QFile::exists(dir.filePath("out/sim/quantities.json")));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDemoVehicle)
#include "tst_demovehicle.moc"
