/*
 * Runs scripts/prepare-demo.sh on a built tree and checks the run folder it leaves, first by
 * comparing files with the build output and then by letting the program's own code read them.
 * prepare() starts the script and hands back its exit code and texts; small helpers read files and
 * settings back for the comparisons. The tests cover a new folder, repeated runs over a folder the
 * user has changed, and a build folder without demo output. Each test works in its own temporary
 * directory, while KOVR0_SOURCE_DIR and KOVR0_BUILD_DIR must name the source and build trees.
 */
#include "aichat/systemprompt.h"
#include "customjobs/customjobseditor.h"
#include "ediabas/ediabasapidetect.h"
#include "ediabas/ediabasloader.h"
#include "ediabas/ediabassettings.h"
#include "ediabas/prgutils.h"
#include "inpa/inpasettings.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "jobs/cjob.h"
#include "jobs/ediabasapi.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct ScriptRun
{
    // Stays -1 when the script did not start, did not finish in time or did not exit normally, so
    // a comparison with 0 or 1 fails in those cases.
    int exitCode = -1;
    QString output;
    QString errors;
};

// Blocks until the script ends, for at most 60 seconds. Standard output is trimmed so that the
// printed folder can be compared without its line end; the error text is kept as it is for failure
// messages.
ScriptRun prepare(const QString& buildDir, const QString& runDir)
{
    QProcess p;
    // The arguments go to bash as a list, not as one command line, so a run folder such as "run,
    // mine" arrives as a single argument despite its space.
    p.start(QStringLiteral("bash"),
            { QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR")).filePath("scripts/prepare-demo.sh"),
              buildDir, runDir });
    ScriptRun run;
    // A failed start or a timeout returns -1 with empty texts. The QProcess destructor then kills
    // a script that is still running.
    if (!p.waitForFinished(60000))
        return run;
    // exitCode() means nothing after a crash, so that case is mapped to -1 as well.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.output = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    run.errors = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Returns a marker instead of an empty array when the file cannot be opened, so that a missing
// file is told apart from an empty one.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole file. Returns false when the file cannot be opened, for instance because its
// folder does not exist, or when not all bytes were taken. The file is closed on return, before
// the script runs again.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Creates a new AppSettings on each call, because the script changes the file from another process
// between calls.
QString implementation(const QString& runDir)
{
    AppSettings ini(runDir + "/kovra.ini");
    return ini.value(EdiabasSettings::kGroup, EdiabasSettings::kImplementationKey).toString();
}

QString inpaFolder(const QString& runDir)
{
    AppSettings ini(runDir + "/kovra.ini");
    return ini.value(InpaSettings::kGroup, InpaSettings::kFolderKey).toString();
}

} // namespace

class TestPrepareDemo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void runFolderIsWhatStartUpLooksFor();
    void secondRunKeepsTheUsersSettings();
    void missingBuildOutputIsReported();

private:
    // Set once by initTestCase(). It is the build folder given to the script and the reference
    // side of most file comparisons.
    QString m_build;
};

void TestPrepareDemo::initTestCase()
{
    // The script inherits this process's environment and the EdiabasLib library is loaded into
    // this process, so values set in the caller's shell are removed before either runs.
    qunsetenv("KOVR0_STANDIN_CONFIG");
    qunsetenv("KOVR0_STANDIN_IDENTITY");
    m_build = qEnvironmentVariable("KOVR0_BUILD_DIR");
    // A failure in initTestCase() makes Qt Test skip all the test functions, so none of them runs
    // with an empty build path.
    QVERIFY2(!m_build.isEmpty(), "KOVR0_BUILD_DIR not set");
}

void TestPrepareDemo::runFolderIsWhatStartUpLooksFor()
{
    QTemporaryDir dir;
    // The folder does not exist yet; creating it is left to the script.
    const QString runDir = dir.filePath("run");
    const ScriptRun run = prepare(m_build, runDir);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The script's standard output has to be the absolute run folder and nothing else, so
    // additional progress text there would fail this check.
    QCOMPARE(run.output, QDir(runDir).absolutePath());
    QVERIFY(QFileInfo(runDir + "/Kovr0").isExecutable());
    QCOMPARE(implementation(runDir), QStringLiteral("ediabaslib"));

    // The ECU folder comes from the EdiabasLib configuration beside the program, no fallback.
    testsupport::LogCollector log;
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = implementation(runDir);
    inputs.applicationDir = runDir;
    // Nothing exists at this path. If the lookup fell through to it, the result would differ from
    // the expected ecu folder.
    inputs.lastResortFolder = dir.filePath("nowhere");
    const QString ecuFolder = PRGUtils::findEcuFolder(inputs);
    QCOMPARE(ecuFolder, QDir::toNativeSeparators(QDir(runDir).absoluteFilePath("ecu")));
    // Warnings logged by the lookup fail the test even when the path is right, which is why the
    // collector is created before findEcuFolder() is called.
    QVERIFY2(!log.contains("", log4cplus::WARN_LOG_LEVEL),
             qPrintable(log.messages(log4cplus::WARN_LOG_LEVEL).join('\n')));
    const QString library = runDir + "/ediabaslib/" + EdiabasLoader::apiLibraryFileName();
    // A second reader of the configuration, which starts from the library's path, has to arrive at
    // the same folder as findEcuFolder().
    QCOMPARE(EdiabasApiDetect::readEcuPathFromEdiabasLibConfig(library, runDir), ecuFolder);

    // Every unit of the ECU list file has its description file there.
    const QStringList units
        = QString::fromUtf8(contents(runDir + "/jobs/eculist.txt")).split('\n', Qt::SkipEmptyParts);
    // The loop below would pass on an empty list, so a minimum number of entries is required
    // first.
    QVERIFY(units.size() >= 5);
    for (const QString& unit : units) {
        QVERIFY2(PRGUtils::readEcuDescription(ecuFolder, unit).startsWith("ECU:"),
                 qPrintable(unit));
    }
    // So has every other generated file, the module scan's group files and assignment table too.
    const QStringList generated = QString::fromUtf8(contents(m_build + "/demo/ecu/.demogen-files"))
                                      .split('\n', Qt::SkipEmptyParts);
    // If the list could not be opened, contents() would turn into the single entry "<missing>".
    // Requiring two known names rules that out before the loop relies on the list.
    QVERIFY(generated.contains("t_grtb.prg"));
    QVERIFY(generated.contains("d_motor.grp"));
    for (const QString& name : generated)
        QVERIFY2(contents(runDir + "/ecu/" + name) == contents(m_build + "/demo/ecu/" + name),
                 qPrintable(name));

    // The job simulation's data, where the simulation reads it.
    QCOMPARE(contents(runDir + "/config/sim/quantities.json"),
             contents(m_build + "/demo/sim/quantities.json"));
    const QStringList recorded
        = QString::fromUtf8(contents(m_build + "/demo/sim/recorded/.demogen-files"))
              .split('\n', Qt::SkipEmptyParts);
    QVERIFY(recorded.contains("index.json"));
    QVERIFY(recorded.contains("MSD80.json"));
    for (const QString& name : recorded)
        QVERIFY2(contents(runDir + "/config/sim/recorded/" + name)
                     == contents(m_build + "/demo/sim/recorded/" + name),
                 qPrintable(name));

    // The INPA installation beside the program, where the INPA runtime looks.
    const QStringList inpaFiles = QString::fromUtf8(contents(m_build + "/demo/inpa/.demogen-files"))
                                      .split('\n', Qt::SkipEmptyParts);
    // Entries may carry a subfolder, as this one does, and are appended unchanged to both the run
    // and the build path.
    QVERIFY(inpaFiles.contains("CFGDAT/STARTUS.IPO"));
    for (const QString& name : inpaFiles)
        QVERIFY2(contents(runDir + "/inpa/" + name) == contents(m_build + "/demo/inpa/" + name),
                 qPrintable(name));
    // The INPA engine window starts on it.
    QCOMPARE(inpaFolder(runDir), QDir(runDir).absolutePath() + "/inpa");
    // Loads from the folder named in the settings rather than from a path built here, so the
    // setting and the copied files are tested together.
    const std::unique_ptr<Inpa::InpaInstance> inpa = Inpa::InpaInstance::load(inpaFolder(runDir));
    QVERIFY(inpa);
    QCOMPARE(inpa->startScriptPath(), QDir(runDir).absolutePath() + "/inpa/CFGDAT/STARTUS.IPO");

    // The browser pages beside the program, where Tools > Web Interface for Kovra and the
    // other browser views look, the job-control page among them.
    for (const char* page : { "jobcontrol.html", "webview.html", "kovr0link.js", "kovr0.css" })
        QVERIFY2(contents(runDir + "/www/" + page)
                     == contents(qEnvironmentVariable("KOVR0_SOURCE_DIR") + "/www/" + page),
                 page);

    // The custom job store writes only into an existing file: the demo has one, holding no job.
    {
        // CustomJobsEditor is given no path, so the test moves into the run folder while it uses
        // the store.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(runDir));
        CustomJobsEditor store;
        const bool added = store.addJobAndSave(CJob("MSD80", "STATUS_MESSWERTBLOCK_LESEN"));
        const QList<CJob> jobs = store.getCustomJobs();
        // Goes back before the results are checked: a failing QVERIFY returns from the function at
        // once and would leave the process in a directory that QTemporaryDir deletes.
        QVERIFY(QDir::setCurrent(before));
        QVERIFY(added);
        // One job after adding one also shows that the store held none before.
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].ecu, std::string("MSD80"));
    }

    // The chat's prompt files, each naming the tool-call limit the chat's settings rewrite.
    for (const SystemPrompt::Choice& choice : SystemPrompt::choices()) {
        // The custom entry is skipped below, so its file need not exist or name a limit.
        const QString file = SystemPrompt::fileOfEntry(QString::fromLatin1(choice.data));
        if (file == QLatin1String(SystemPrompt::kCustomFile))
            continue;
        // The 9 passed to load() has to turn up in the wording, so a prompt file without this
        // phrase fails here.
        QVERIFY2(SystemPrompt::load(runDir + "/" + file, 9).contains("Maximum 9 tool calls"),
                 qPrintable(file));
    }

    // The library identifies as EdiabasLib and answers the demo from the scenario beside it.
    EdiabasLoader::ModuleInfo info;
    // The classification uses the version information of the library file, before
    // ediabasApiUseLibrary() selects that file for the api calls below.
    EdiabasLoader::readVersionInfo(library, info);
    QCOMPARE(EdiabasLoader::classifyImplementation(info), EdiabasLoader::kImplementationEdiabasLib);
    QString error;
    QVERIFY2(ediabasApiUseLibrary(library, &error), qPrintable(error));
    QVERIFY(apiInit() != 0);
    apiJob(qPrintable(units.first()), "IDENT", "", "");
    // The job may still be running when apiJob() returns. The state is polled until it is no
    // longer busy, and only then is it compared with ready, so that an error state fails the next
    // line.
    QTRY_VERIFY(apiState() != kApiBusy);
    QCOMPARE(apiState(), kApiReady);
    char text[kApiTextBufferSize] = {};
    // JOB_STATUS is read from result set 1, as EDIABAS keeps set 0 for system results.
    QVERIFY(apiResultText(text, "JOB_STATUS", 1, ""));
    QCOMPARE(QByteArray(text), QByteArray("OKAY"));
    apiEnd();
}

// Runs the script three times on one folder: new, after edits, and after two settings were
// removed. Files and settings of the user have to survive, while files that belong to the build
// are brought back to its state.
void TestPrepareDemo::secondRunKeepsTheUsersSettings()
{
    QTemporaryDir dir;
    // A comma would split an unquoted settings value into a list.
    const QString runDir = dir.filePath("run, mine");
    QCOMPARE(prepare(m_build, runDir).exitCode, 0);
    QCOMPARE(inpaFolder(runDir), QDir(runDir).absolutePath() + "/inpa");

    {
        // The block ends the AppSettings object before the script, a separate process, opens the
        // same file.
        AppSettings ini(runDir + "/kovra.ini");
        ini.setValue(EdiabasSettings::kGroup, EdiabasSettings::kImplementationKey, "bmw");
        // A key that has nothing to do with the demo, to show that the rest of the file is kept.
        ini.setValue("ui", "fontSize", 13);
        ini.setValue(InpaSettings::kGroup, InpaSettings::kFolderKey, "C:\\EC-APPS\\INPA");
    }
    const QString config = runDir + "/ediabaslib/EdiabasLib.config";
    // The expected content is what the script wrote plus a mark at the end, so both a fresh copy
    // and a lost mark would show in the later comparison.
    const QByteArray userConfig = contents(config) + "<!-- mine -->\n";
    QVERIFY(writeFile(config, userConfig));
    QVERIFY(writeFile(runDir + "/jobs/eculist.txt", "MSD80\n"));
    // This name is added to no .demogen-files list, and neither is OWN.IPO below; the script has
    // to leave both files alone.
    QVERIFY(writeFile(runDir + "/ecu/own.prg", "x"));
    QVERIFY(writeFile(runDir + "/config/customjobs.xml", "<customjobs>mine</customjobs>"));
    QVERIFY(writeFile(runDir + "/config/ai_system_prompt.txt", "my prompt"));
    QVERIFY(writeFile(runDir + "/inpa/SGDAT/OWN.IPO", "x"));
    // A script an older build generated goes; a name climbing out of the folder is not followed.
    QVERIFY(writeFile(runDir + "/inpa/SGDAT/OLD.IPO", "old"));
    QVERIFY(writeFile(dir.filePath("outside.txt"), "mine"));
    // The list in the run folder tells the script what an earlier run put there. SGDAT/OLD.IPO is
    // in it but not in the build's list, so the file has to go. From run/inpa, ../../outside.txt
    // leads two levels up to the file just written beside the run folder, which has to stay.
    QVERIFY(writeFile(runDir + "/inpa/.demogen-files",
                      contents(runDir + "/inpa/.demogen-files")
                          + "SGDAT/OLD.IPO\n../../outside.txt\n"));
    // A recording of the user's own stays; one an older build generated goes.
    const QString recorded = runDir + "/config/sim/recorded/";
    QVERIFY(writeFile(recorded + "OWN.json", "{}"));
    QVERIFY(writeFile(recorded + "OLD.json", "{}"));
    // Only OLD.json is entered in the list; that entry is the sole difference in treatment between
    // it and OWN.json.
    QVERIFY(writeFile(recorded + ".demogen-files",
                      contents(recorded + ".demogen-files") + "OLD.json\n"));
    // Build output, not the user's: the next run puts the real one back.
    QVERIFY(writeFile(runDir + "/ediabaslib/standin.json", "{}"));

    QCOMPARE(prepare(m_build, runDir).exitCode, 0);
    QCOMPARE(implementation(runDir), QStringLiteral("bmw"));
    QCOMPARE(inpaFolder(runDir), QStringLiteral("C:\\EC-APPS\\INPA"));
    QCOMPARE(AppSettings(runDir + "/kovra.ini").value("ui", "fontSize").toInt(), 13);
    QCOMPARE(contents(config), userConfig);
    QCOMPARE(contents(runDir + "/jobs/eculist.txt"), QByteArray("MSD80\n"));
    QCOMPARE(contents(runDir + "/ecu/own.prg"), QByteArray("x"));
    QCOMPARE(contents(runDir + "/config/customjobs.xml"),
             QByteArray("<customjobs>mine</customjobs>"));
    QCOMPARE(contents(runDir + "/config/ai_system_prompt.txt"), QByteArray("my prompt"));
    QCOMPARE(contents(runDir + "/inpa/SGDAT/OWN.IPO"), QByteArray("x"));
    QVERIFY(!QFile::exists(runDir + "/inpa/SGDAT/OLD.IPO"));
    QCOMPARE(contents(dir.filePath("outside.txt")), QByteArray("mine"));
    // The list itself is replaced by the build's, so the two entries added above are gone from it.
    QCOMPARE(contents(runDir + "/inpa/.demogen-files"),
             contents(m_build + "/demo/inpa/.demogen-files"));
    QCOMPARE(contents(runDir + "/ediabaslib/standin.json"),
             contents(m_build + "/demo/standin.json"));
    QCOMPARE(contents(recorded + "OWN.json"), QByteArray("{}"));
    QVERIFY(!QFile::exists(recorded + "OLD.json"));
    QCOMPARE(contents(recorded + ".demogen-files"),
             contents(m_build + "/demo/sim/recorded/.demogen-files"));

    // A key the user removed comes back; the rest stays.
    AppSettings(runDir + "/kovra.ini")
        .remove(EdiabasSettings::kGroup, EdiabasSettings::kImplementationKey);
    AppSettings(runDir + "/kovra.ini").remove(InpaSettings::kGroup, InpaSettings::kFolderKey);
    QCOMPARE(prepare(m_build, runDir).exitCode, 0);
    // Both keys are back at the values the first run gave them, not at "bmw" and the INPA path set
    // in between.
    QCOMPARE(implementation(runDir), QStringLiteral("ediabaslib"));
    QCOMPARE(inpaFolder(runDir), QDir(runDir).absolutePath() + "/inpa");
    QCOMPARE(AppSettings(runDir + "/kovra.ini").value("ui", "fontSize").toInt(), 13);
}

void TestPrepareDemo::missingBuildOutputIsReported()
{
    QTemporaryDir dir;
    const QString runDir = dir.filePath("run");
    // The empty temporary directory serves as the build folder, so there is no demo output to
    // copy.
    const ScriptRun run = prepare(dir.path(), runDir);
    // 1 is an exit code of the script itself; a timeout or a crash would have given -1.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains("missing"), qPrintable(run.errors));
    // The script has to look for the build output before it creates anything, or a failed run
    // would leave a partly filled folder behind.
    QVERIFY(!QFileInfo::exists(runDir));
}

// Creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestPrepareDemo)
#include "tst_preparedemo.moc"
