#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/runtime/frame_renderer.h"
#include "inpaengine/src/runtime/inpa_frame.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "inpaengine/src/runtime/output_text.h"
#include "inpaengine/src/runtime/screen_text.h"
#include "inpaengine/src/runtime/script_select_file.h"
#include "inpaengine/src/ui/inpa_runtime_window.h"
#include "inpaengine/src/ui/inpa_widget.h"
#include "inpaengine/src/ui/inpa_widget_host.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabastext.h"
#include "support/demogenerator.h"
#include "support/modalanswerer.h"
#include "support/standinlibrary.h"
#include "support/standinsession.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using Inpa::InpaInstance;
using testsupport::ModalAnswerer;

namespace {

// Upper limit for one polled wait. The QTRY macros go on as soon as their condition holds, so a
// large value costs time only when a test fails.
constexpr int kWaitMs = 5000;

QString demoDir()
{
    // An unset variable gives an empty string, and the paths built from it then start at "/inpa".
    // The manifest check in initTestCase is what stops such a run.
    return qEnvironmentVariable("KOVR0_DEMO_DIR");
}

QString inpaDir()
{
    return demoDir() + QStringLiteral("/inpa");
}

// The file is read again on each call. If it can't be opened the result is an empty object, so
// lookups in it give undefined values rather than an error here.
QJsonObject simulatorJobs()
{
    QFile f(inpaDir() + QStringLiteral("/simulator.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("jobs").toObject();
}

QJsonObject simulatorMeta()
{
    QFile f(inpaDir() + QStringLiteral("/simulator.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("meta").toObject();
}

// Follows job, "resultsBySet", set number, result name and "value" through the JSON. Sets are
// keyed by decimal strings, so set 1 is found under "1". A missing step anywhere gives an
// undefined value, which becomes 0 or an empty string when converted; callers therefore check that
// the value is plausible before comparing with it.
QJsonValue simulated(const char* job, const char* result, int set = 1)
{
    return simulatorJobs()
        .value(QLatin1String(job))
        .toObject()
        .value("resultsBySet")
        .toObject()
        .value(QString::number(set))
        .toObject()
        .value(QLatin1String(result))
        .toObject()
        .value("value");
}

// Renders the frame the host holds at the moment of the call. Waiting code has to call it again
// for each poll, because the returned text doesn't follow later frames.
QString screenText(const Inpa::InpaWidgetHost& host)
{
    return Inpa::renderScreenText(host.frame());
}

// Every file below folder, relative path -> bytes.
QMap<QString, QByteArray> treeOf(const QString& folder)
{
    // A QMap orders its keys, so two trees compare equal whatever order the file system listed
    // them in.
    QMap<QString, QByteArray> files;
    // The hidden flag is needed for the generator's manifest, whose name starts with a dot.
    // Without it a changed manifest would go unnoticed in the comparisons.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), testsupport::readBytes(path));
    }
    return files;
}

} // namespace

// The demo INPA installation the build generated, loaded and run as the program runs it.
class TestDemoInpa : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void generatedInstallationLoads();
    void startScriptShowsTheSimulatedEngine();
    void fKeysSwitchScreensAndOpenBoxes();
    void missingInstallationNamesTheFolder();
    void generatorRefusesWhatTheVehicleLacks_data();
    void generatorRefusesWhatTheVehicleLacks();
    void generatorRemovesOnlyItsOwnStaleFiles();
    void simulatorAnswersAsTheStandin_data();
    void simulatorAnswersAsTheStandin();
    void cleanupTestCase();

private:
    std::unique_ptr<Inpa::InpaRuntimeWindow> runDemo();

    // The session-style path set-up makes its default INPA root in the working folder.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<testsupport::StandinLibrary> m_lib; // bound at its first use
};

void TestDemoInpa::initTestCase()
{
    // The manifest stands for a finished generator run. A failure here keeps Qt Test from running
    // the test functions, which would otherwise each fail on missing files.
    QVERIFY2(QFile::exists(inpaDir() + QStringLiteral("/.demogen-files")), "demo_data not built");
    m_work = std::make_unique<testsupport::TempWorkDir>();
}

// Gives the caller a shown window with the demo installation open, or null after logging the
// reason. It can't use QVERIFY itself, since that macro returns without a value, so each caller
// has to check the pointer.
std::unique_ptr<Inpa::InpaRuntimeWindow> TestDemoInpa::runDemo()
{
    auto window = std::make_unique<Inpa::InpaRuntimeWindow>();
    window->move(-4000, -4000); // off the screen, where no other test's pointer lands
    window->show();
    QString error;
    if (!window->openInstallation(demoDir(), demoDir() + QStringLiteral("/ecu"),
                                  m_work->path() + QStringLiteral("/config/none.json"), &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return window;
}

void TestDemoInpa::generatedInstallationLoads()
{
    // Picked one level up, as a user may pick the folder holding the installation.
    const std::unique_ptr<InpaInstance> instance = InpaInstance::load(demoDir());
    QVERIFY(instance);
    // The loader was given the parent folder, so the root must come out as the inner one.
    QCOMPARE(instance->root, QDir::cleanPath(inpaDir()));
    QCOMPARE(instance->summaryText(),
             QStringLiteral("INPA 5.0.2 (26.12.2026), English, 1 series, 1 scripts"));
    QCOMPARE(instance->title, QStringLiteral("Kovr0 Demo E90 335i"));
    QCOMPARE(instance->startScriptPath(), inpaDir() + QStringLiteral("/CFGDAT/STARTUS.IPO"));
    QCOMPARE(instance->scripts.keys(), QStringList({ "MSD80" }));
    QCOMPARE(instance->versionText, QStringLiteral("Kovr0 Demo 1.0"));
    QCOMPARE(instance->fkeys,
             QList<InpaInstance::FKeyEntry>(
                 { { 2, QStringLiteral("E90"), QStringLiteral("E90 335i (demo)") } }));

    // Starts as false so that a reader which never sets it counts as a failure.
    bool ok = false;
    const Inpa::ScriptSelectFile list
        = Inpa::ScriptSelectFile::readFile(instance->findDataFile(QStringLiteral("e90.eng")), &ok);
    QVERIFY(ok);
    QCOMPARE(list.root->name, QStringLiteral("ROOT"));
    QCOMPARE(list.root->children.size(), std::size_t(1));
    const Inpa::ScriptSelectFile::Group* e90 = list.root->children.front();
    QCOMPARE(e90->name, QStringLiteral("E90"));
    QCOMPARE(e90->entries.size(), 1);
    // Ties the selection list to the script folder: the name written in the list entry must
    // resolve to the same path that the script map holds for MSD80.
    QCOMPARE(instance->findScript(e90->entries.front().script), instance->scripts.value("MSD80"));

    // Both scripts must parse. The loader reports a bad file by throwing, and the exception is
    // caught here so that the failure names the file.
    for (const QString& path : { instance->startScriptPath(), instance->scripts.value("MSD80") }) {
        try {
            const Inpa::IpoProgram program = Inpa::loadIpoFile(path.toStdString());
            Q_UNUSED(program);
        } catch (const std::exception& e) {
            QFAIL(qPrintable(path + QStringLiteral(": ") + QString::fromUtf8(e.what())));
        }
    }
}

// Takes the expected engine speed from simulator.json, formats it, and looks for it on the screen
// and in the first bar. Then it watches the counter to see that the script keeps running.
void TestDemoInpa::startScriptShowsTheSimulatedEngine()
{
    const std::unique_ptr<Inpa::InpaRuntimeWindow> window = runDemo();
    QVERIFY(window);
    Inpa::InpaWidgetHost& host = *window->host();
    // The values from simulated() are a fair expectation only while the host answers from the
    // simulator.
    QVERIFY(host.simulatorMode());
    const double rpm = simulated("STATUS_MESSWERTE", "STAT_MOTORDREHZAHL_WERT").toDouble();
    QVERIFY(rpm > 500);
    // The format pads to six characters, so 712 would give three leading blanks. Trimming leaves
    // "712", which is found wherever the screen places it.
    const QString shown = Inpa::formatReal(rpm, QStringLiteral("%6.0f")).trimmed();
    // Waits for the counter line first, then takes one snapshot, so that the text checks below all
    // look at the same frame.
    QTRY_VERIFY_WITH_TIMEOUT(screenText(host).contains(QStringLiteral("Cycle")), kWaitMs);
    const QString text = screenText(host);
    QVERIFY2(text.contains(QStringLiteral("== Kovr0 Demo E90 335i ==")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Engine MSD80")), qPrintable(text));
    QVERIFY2(text.contains(shown), qPrintable(text));
    const QList<Inpa::AnalogItem> bars = host.frame().analogItems;
    QCOMPARE(bars.size(), 4);
    QCOMPARE(bars.first().value, rpm);
    // The temperature bars' scales started at 65496 ("pushimm real -40"), so they drew nothing.
    QCOMPARE(bars.at(1).min, -40.0);
    // Negative limits show that the sign survived: -40 taken as an unsigned 16-bit number is 65536
    // - 40 = 65496.
    QCOMPARE(bars.at(2).minValid, -20.0);
    for (const Inpa::AnalogItem& bar : bars)
        QVERIFY2(Inpa::FrameRenderer::computeAnalogBar(bar, 0, 100).valid, qPrintable(bar.format));

    // The counter at row 16 rises from frame to frame.
    const auto cycle = [&host] {
        // Static, so the pattern is compiled once and not on each poll.
        static const QRegularExpression counter(QStringLiteral("Cycle\\s+(\\d+)"));
        // Without a match the capture is empty and toInt() gives 0, so a positive first reading
        // also proves that the counter was found.
        return counter.match(screenText(host)).captured(1).toInt();
    };
    const int first = cycle();
    QVERIFY(first > 0);
    QTRY_VERIFY_WITH_TIMEOUT(cycle() > first, kWaitMs);
}

// Walks through the screens in one window: lights, identification box, fault memory, SGBD info,
// then the end of the script. Each key press starts from the state the one before left, so the
// order matters. Results are polled for, because the screen changes while the event loop runs.
void TestDemoInpa::fKeysSwitchScreensAndOpenBoxes()
{
    // Created before the window and so destroyed after it, which keeps it ready to answer modal
    // boxes for the window's whole life. An unanswered box would hold the test up.
    ModalAnswerer answerer;
    const std::unique_ptr<Inpa::InpaRuntimeWindow> window = runDemo();
    QVERIFY(window);
    Inpa::InpaWidgetHost& host = *window->host();
    Inpa::InpaWidget& widget = *window->inpaWidget();
    QTRY_VERIFY_WITH_TIMEOUT(screenText(host).contains(QStringLiteral("Engine MSD80")), kWaitMs);

    widget.handleFKeyPress(2);
    QTRY_VERIFY_WITH_TIMEOUT(screenText(host).contains(QStringLiteral("Lights FRM_90")), kWaitMs);
    // A separate wait, as the heading may be on the screen before the lamp values are.
    QTRY_VERIFY_WITH_TIMEOUT(screenText(host).contains(QStringLiteral("Low beam right: on")),
                             kWaitMs);
    QVERIFY(screenText(host).contains(QStringLiteral("Low beam left: off")));
    // The new screen must replace the old one, not add to it.
    QVERIFY(!screenText(host).contains(QStringLiteral("Engine MSD80")));

    widget.handleFKeyPress(3);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes().size(), 1, kWaitMs);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Identification MSD80"));
    const QString bmwNumber = simulated("IDENT", "ID_BMW_NR").toString();
    // Pins the simulator's value as well. An empty string is contained in every text, so a missing
    // result would otherwise pass the next check.
    QCOMPARE(bmwNumber, QStringLiteral("7572123"));
    QVERIFY2(answerer.boxes().first().text.contains(bmwNumber), qPrintable(answerer.summary()));

    widget.handleFKeyPress(4);
    const QString firstFault = simulated("FS_LESEN", "F_ORT_TEXT").toString();
    // Same guard as for the part number: an empty fault text would match any screen.
    QVERIFY(!firstFault.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(screenText(host).contains(firstFault), kWaitMs);
    QVERIFY(screenText(host).contains(QStringLiteral("Fault memory MSD80")));

    widget.handleFKeyPress(5);
    QTRY_VERIFY_WITH_TIMEOUT(screenText(host).contains(QStringLiteral("SGBD info MSD80")), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        screenText(host).contains(QStringLiteral("ECU:DME Motorelektronik MSD80 f\u00fcr N54")),
        kWaitMs);
    QVERIFY2(!screenText(host).contains(QStringLiteral("ORIGIN:")), qPrintable(screenText(host)));

    // The spy has to be connected before the key press. Its wait() counts only signals that arrive
    // after it is called, so the test expects the teardown to come from the event loop and not
    // from inside handleFKeyPress.
    QSignalSpy tornDown(&host, &Inpa::InpaWidgetHost::tornDown);
    widget.handleFKeyPress(10);
    QVERIFY(tornDown.wait(kWaitMs));
}

// Opens a folder without an installation and expects the same message from the call and in the
// status line, with no script started. The window is built directly because runDemo() only logs
// the error text.
void TestDemoInpa::missingInstallationNamesTheFolder()
{
    Inpa::InpaRuntimeWindow window;
    QString error;
    QVERIFY(!window.openInstallation(m_work->path(), QString(), QString(), &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(m_work->path())), qPrintable(error));
    QCOMPARE(window.inpaWidget()->statusText(), error);
    QVERIFY(!window.host()->isRunning());
}

void TestDemoInpa::generatorRefusesWhatTheVehicleLacks_data()
{
    // Each row replaces the first "from" in start.ipoasm by "to" and expects "message" among the
    // generator's errors.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");
    QTest::newRow("job") << "\"STATUS_LAMPEN\""
                         << "\"STATUS_NOPE\""
                         << "FRM_90 has no job 'STATUS_NOPE'";
    QTest::newRow("result") << "\"STAT_STANDLICHT_EIN\""
                            << "\"STAT_NEBEL_EIN\""
                            << "FRM_90 STATUS_LAMPEN has no result 'STAT_NEBEL_EIN'";
    // The line break restricts the match to a name that ends its line. It is kept in the
    // replacement, so the line count stays the same.
    QTest::newRow("ecu") << "\"FRM_90\"\n"
                         << "\"FRM_99\"\n"
                         << "no control unit 'FRM_99'";
    QTest::newRow("info file") << "MSD80.PRG"
                               << "MSD99.PRG"
                               << "no control unit 'MSD99'";
    // IDENT does exist, but on the other unit, so this row tests the pairing of job and unit
    // rather than an unknown name.
    QTest::newRow("one job on two units") << "\"STATUS_LAMPEN\""
                                          << "\"IDENT\""
                                          << "job 'IDENT' runs on MSD80";
    // %LINE% is filled in by the test once it knows where the replaced text stands.
    QTest::newRow("assembly") << "call sys settitle"
                              << "call sys nosuchthing"
                              << "line %LINE%: ";
}

// Runs the generator twice into one output folder: first on an unchanged copy of the sources, then
// with a single edit. The second run must fail with a message that gives the line, and must leave
// the first run's output as it was.
void TestDemoInpa::generatorRefusesWhatTheVehicleLacks()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir source(qEnvironmentVariable("KOVR0_SOURCE_DIR") + QStringLiteral("/demo"));
    const QString vehicle = dir.filePath(QStringLiteral("vehicle.json"));
    QVERIFY(QFile::copy(source.filePath(QStringLiteral("vehicle.json")), vehicle));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("inpa"))));
    for (const QString& name : QDir(source.filePath(QStringLiteral("inpa"))).entryList(QDir::Files))
        QVERIFY(QFile::copy(source.filePath(QStringLiteral("inpa/") + name),
                            dir.filePath(QStringLiteral("inpa/") + name)));
    const QString out = dir.filePath(QStringLiteral("out"));
    // This run shows that the copied sources are good, so a failure of the second run comes from
    // the edit alone. It also fills the folder whose contents are compared at the end.
    const testsupport::DemoGeneratorRun good = testsupport::runDemoGenerator(vehicle, out);
    QVERIFY2(good.exitCode == 0, qPrintable(good.errors));
    const QMap<QString, QByteArray> before = treeOf(out + QStringLiteral("/inpa"));
    // Makes sure the tree isn't empty, as two empty trees would compare equal.
    QVERIFY(before.contains(QStringLiteral("CFGDAT/STARTUS.IPO")));

    const QString script = dir.filePath(QStringLiteral("inpa/start.ipoasm"));
    QString text = QString::fromUtf8(testsupport::readBytes(script));
    // A source that no longer holds the text gives -1, and the next check then names the outdated
    // row.
    const qsizetype at = text.indexOf(from);
    QVERIFY2(at >= 0, qPrintable(from));
    text.replace(at, from.size(), to);
    QVERIFY(testsupport::writeBytes(script, text.toUtf8()));
    // Line numbers start at 1: with four line breaks before the match, the line is 5. The
    // replacement begins at this position, so the text in front of it is unchanged.
    const int line = int(text.left(at).count(QLatin1Char('\n'))) + 1;

    const testsupport::DemoGeneratorRun bad = testsupport::runDemoGenerator(vehicle, out);
    QCOMPARE(bad.exitCode, 1);
    message.replace(QLatin1String("%LINE%"), QString::number(line));
    QVERIFY2(bad.errors.contains(message), qPrintable(bad.errors));
    // The assembly row already has the line number in its message. For the others the file and
    // line prefix is checked separately.
    if (!message.startsWith(QLatin1String("line")))
        QVERIFY2(bad.errors.contains(QStringLiteral("start.ipoasm:%1: ").arg(line)),
                 qPrintable(bad.errors));
    // Compares names and bytes, the manifest included, so a refused run may not write, change or
    // remove a file.
    QCOMPARE(treeOf(out + QStringLiteral("/inpa")), before);
}

// Prepares an output folder with a listed old file, an unlisted file and a listed path outside the
// folder. Only the first may disappear.
void TestDemoInpa::generatorRemovesOnlyItsOwnStaleFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = qEnvironmentVariable("KOVR0_SOURCE_DIR") + QStringLiteral("/demo");
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out + QStringLiteral("/inpa/SGDAT")));
    QVERIFY(testsupport::writeBytes(out + QStringLiteral("/inpa/SGDAT/OLD.IPO"), "old"));
    QVERIFY(testsupport::writeBytes(out + QStringLiteral("/inpa/SGDAT/OWN.IPO"), "mine"));
    // Lies where the manifest's second line leads: from out/inpa, one ".." reaches out and the
    // second reaches the temporary folder itself.
    QVERIFY(testsupport::writeBytes(dir.filePath(QStringLiteral("outside.txt")), "mine"));
    // A manifest left by an older build, one line of it pointing out of the folder.
    QVERIFY(testsupport::writeBytes(out + QStringLiteral("/inpa/.demogen-files"),
                                    "SGDAT/OLD.IPO\n../../outside.txt\n"));
    const testsupport::DemoGeneratorRun run
        = testsupport::runDemoGenerator(source + QStringLiteral("/vehicle.json"), out);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY(!QFile::exists(out + QStringLiteral("/inpa/SGDAT/OLD.IPO")));
    QCOMPARE(testsupport::readBytes(out + QStringLiteral("/inpa/SGDAT/OWN.IPO")),
             QByteArray("mine"));
    QCOMPARE(testsupport::readBytes(dir.filePath(QStringLiteral("outside.txt"))),
             QByteArray("mine"));
    // The manifest must be written anew and match the one in the built installation, so neither of
    // the two prepared lines may remain.
    QCOMPARE(testsupport::readBytes(out + QStringLiteral("/inpa/.demogen-files")),
             testsupport::readBytes(inpaDir() + QStringLiteral("/.demogen-files")));
}

void TestDemoInpa::simulatorAnswersAsTheStandin_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    // The jobs the demo scripts run.
    QTest::newRow("measured values") << "MSD80"
                                     << "STATUS_MESSWERTE";
    QTest::newRow("ident") << "MSD80"
                           << "IDENT";
    QTest::newRow("fault memory") << "MSD80"
                                  << "FS_LESEN";
    QTest::newRow("lambda") << "MSD80"
                            << "STATUS_LAMBDA";
    QTest::newRow("road speed") << "MSD80"
                                << "STATUS_GESCHWINDIGKEIT";
    QTest::newRow("lamps") << "FRM_90"
                           << "STATUS_LAMPEN";
}

void TestDemoInpa::simulatorAnswersAsTheStandin()
{
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    // Binding and initialising happen for the first data row only; later rows use the same
    // library. cleanupTestCase takes this pointer as the sign that there is a session to end.
    if (!m_lib) {
        m_lib = std::make_unique<testsupport::StandinLibrary>();
        QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
        QString error;
        QVERIFY2(m_lib->bind(&error), qPrintable(error));
        const QString scenario = demoDir() + QStringLiteral("/standin.json");
        QVERIFY(apiSetConfig("StandinConfig", scenario.toUtf8().constData()));
        QVERIFY(apiInit() != 0);
    }
    // The default of -1 makes a missing time fail in the next check instead of passing for moment
    // 0.
    const double moment = simulatorMeta().value("standinTime").toDouble(-1);
    QVERIFY(moment >= 0);
    // Set before the job runs, so that its answer belongs to the recorded moment. The precision is
    // given because the default of six digits would shorten 12345.678 to 12345.7.
    QVERIFY(apiSetConfig("StandinTime", QByteArray::number(moment, 'g', 15).constData()));
    QCOMPARE(testsupport::runJobToEnd(ecu.toUtf8().constData(), job.toUtf8().constData()),
             kApiReady);

    const QJsonObject simJob = simulatorJobs().value(job).toObject();
    uint16_t sets = 0;
    QVERIFY(apiResultSets(&sets));
    QCOMPARE(simJob.value("sets").toInt(), int(sets));
    const QJsonObject bySet = simJob.value("resultsBySet").toObject();
    // Sets and results are both counted from 1 here; set 0 is not compared.
    for (uint16_t set = 1; set <= sets; ++set) {
        const QJsonObject results = bySet.value(QString::number(set)).toObject();
        uint16_t count = 0;
        QVERIFY(apiResultNumber(&count, set));
        QStringList standinNames;
        for (uint16_t i = 1; i <= count; ++i) {
            char name[kApiNameBufferSize] = {};
            QVERIFY(apiResultName(name, i, set));
            standinNames << QString::fromLatin1(name);
        }
        // The API lists names in its own order while QJsonObject returns its keys sorted, so
        // sorting makes the two lists comparable.
        standinNames.sort();
        QStringList simNames = results.keys();
        QCOMPARE(simNames, standinNames);
        for (const QString& name : simNames) {
            const QJsonObject result = results.value(name).toObject();
            const QByteArray key = name.toLatin1();
            const QString type = result.value("type").toString();
            // Integers are read as reals too, so one comparison serves both types. A result of a
            // type other than real, int or text is compared by name only.
            if (type == QLatin1String("real") || type == QLatin1String("int")) {
                // Starts as NaN because a comparison with NaN is false: a value the call left
                // unwritten can't pass the tolerance check.
                double value = qQNaN();
                QVERIFY(apiResultReal(&value, key.constData(), set));
                QVERIFY2(std::abs(value - result.value("value").toDouble()) < 1e-9,
                         qPrintable(QStringLiteral("%1 set %2: %3 against %4")
                                        .arg(name)
                                        .arg(set)
                                        .arg(value)
                                        .arg(result.value("value").toDouble())));
            } else if (type == QLatin1String("text")) {
                char buffer[kApiTextBufferSize] = {};
                QVERIFY(apiResultText(buffer, key.constData(), set, ""));
                QCOMPARE(result.value("value").toString(),
                         decodeEdiabasText(buffer, qsizetype(strnlen(buffer, sizeof buffer))));
            }
        }
    }
}

void TestDemoInpa::cleanupTestCase()
{
    if (m_lib)
        apiEnd();
}

// QTEST_MAIN supplies the application object that the runtime window needs as a widget.
QTEST_MAIN(TestDemoInpa)
#include "tst_demoinpa.moc"
