/*
 * Drives the two-stage catalogue build, txt to po and then po to qm, and checks the log lines,
 * signals and files that come out of it. A fake lconvert counts its runs and records its
 * arguments, so the compile stage can be made to fail, hang or not start; the last test uses the
 * real tool and loads the result. One work folder lasts for the whole run, and init clears its
 * translations, its tools and the saved Qt folder before each test function or data row.
 */
#include "ediabas/bivtopoconverter.h"
#include "shell/appsettings.h"
#include "support/fakelconvert.h"
#include "support/filesizelimit.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"
#include "translation/translationmanagerservice.h"
#include "translation/translationmgr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include <memory>

using testsupport::FakeLconvert;
using testsupport::TempWorkDir;
using Service = TranslationManagerService;

namespace {

constexpr int kRunTimeoutMs = 30000;

// Collects the first argument of each recorded signal, in the order of emission.
QStringList texts(const QSignalSpy& spy)
{
    QStringList lines;
    for (const QList<QVariant>& args : spy)
        lines << args.at(0).toString();
    return lines;
}

// Builds the path from the service's own folder, so it can be compared directly with the arguments
// the tool received.
QString trFile(const QString& name)
{
    return QDir(Service::translationsDir()).filePath(name);
}

// The service and what it said.
struct Run
{
    // Must stay the first member: the spies attach to it while they are initialised, and they are
    // destroyed before it. They are in place before a pass starts, so signals emitted inside the
    // starting call are recorded as well.
    Service service;
    QSignalSpy lines{ &service, &Service::logLine };
    QSignalSpy started{ &service, &Service::started };
    QSignalSpy finished{ &service, &Service::finished };
    QSignalSpy progress{ &service, &Service::progressChanged };

    // Some passes end inside the starting call, and QSignalSpy::wait only sees signals that come
    // later. Without the first check such a pass would wait out the full timeout and then count as
    // unfinished.
    bool waitFinished() { return !finished.isEmpty() || finished.wait(kRunTimeoutMs); }
    bool finishedWith(bool ok) const
    {
        // Asks for exactly one finished signal, so a pass that reports its end twice fails as
        // well.
        return finished.size() == 1 && finished.first().at(0).toBool() == ok;
    }
    QStringList log() const { return texts(lines); }
};

} // namespace

class TestTranslationManagerService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void convertsEverySourceInNameOrder();
    void unwritableTargetIsReportedAsFailure();
    void quotesAndBackslashesStayValidPo();

    void stageOneReportsProgressPerFile_data();
    void stageOneReportsProgressPerFile();
    void lconvertIsSoughtBesideTheProgramFirst_data();
    void lconvertIsSoughtBesideTheProgramFirst();
    void localesAndCataloguesAreFoundByName();
    void everyPoIsCompiledWithItsOwnArguments();
    void failedFileMarksThePassButTheRestStillRun();
    void cancelEndsThePassAndBusyRequestsAreIgnored();
    void missingToolOrPoEndsWithoutAPass_data();
    void missingToolOrPoEndsWithoutAPass();
    void toolThatCannotStartEndsThePass();
    void failedConversionStopsBeforeCompiling_data();
    void failedConversionStopsBeforeCompiling();
    void realLconvertBuildsACatalogueThatLoads();

private:
    std::unique_ptr<TempWorkDir> m_work;
};

void TestTranslationManagerService::initTestCase()
{
    // One folder for the whole run: the settings file is fixed at its first use.
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(!m_work->writeFile(QStringLiteral("kovra.ini"), {}).isEmpty());
}

void TestTranslationManagerService::init()
{
    // Removing a folder that does not exist also counts as success, so this holds before the first
    // test. Afterwards neither folder exists, and a test that needs one has to create it.
    QVERIFY(QDir(Service::translationsDir()).removeRecursively());
    QVERIFY(QDir(m_work->filePath(QStringLiteral("tools"))).removeRecursively());
    // Forgets the folder a previous test saved, which would otherwise still steer the search for
    // the tool.
    Service::saveQtBinDir(QString());
}

void TestTranslationManagerService::convertsEverySourceInNameOrder()
{
    // The service is given no path, yet it has to find the sources in this second work folder
    // rather than in the shared one.
    testsupport::TempWorkDir dir;
    // The files are written against name order, so the log below shows real sorting. The third one
    // has neither of the two known prefixes and must be passed over.
    dir.writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"), "A\tRES_L\tAlpha\n");
    dir.writeFile(QStringLiteral("translations/custom_jobs_en_EN.txt"), "B\tRES_L\tBeta\n");
    dir.writeFile(QStringLiteral("translations/other.txt"), "C\tRES_L\tGamma\n");
    TranslationManagerService service;
    QSignalSpy lines(&service, &TranslationManagerService::logLine);
    QVERIFY(service.convertTxtToPoNow());
    QCOMPARE(texts(lines),
             (QStringList{ QStringLiteral("=== txt -> po conversion ==="),
                           QStringLiteral("custom_jobs_en_EN.txt -> custom_jobs_en_EN.po"),
                           QStringLiteral("jobs_all_en_EN.txt -> jobs_all_en_EN.po"),
                           QStringLiteral("txt -> po done (2 files)") }));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("translations/other.po"))));
}

void TestTranslationManagerService::unwritableTargetIsReportedAsFailure()
{
    testsupport::TempWorkDir dir;
    dir.writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"), "A\tRES_L\tAlpha\n");
    // A folder under the target's name makes opening it for writing fail, even for root, whom a
    // permission bit would not stop.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("translations/jobs_all_en_EN.po"))));
    TranslationManagerService service;
    // A .po that could not be written used to count as converted.
    QVERIFY(!service.convertTxtToPoNow());
}

void TestTranslationManagerService::quotesAndBackslashesStayValidPo()
{
    testsupport::TempWorkDir dir;
    // One line has three fields separated by tabs, one is blank and one has only two fields. Just
    // the first may become an entry.
    const QString in
        = dir.writeFile(QStringLiteral("in.txt"), "KEY\"1\\x\tRES_L\tsays \"hi\"\n\nTWO\tFIELDS\n");
    const QString out = dir.filePath(QStringLiteral("out.po"));
    QVERIFY(BivToPoConverter().convert(in, out));
    QFile po(out);
    QVERIFY(po.open(QIODevice::ReadOnly));
    const QByteArray text = po.readAll();
    // Quotes are handled in two ways. In the key they are escaped, as the backslash is, so the key
    // stays intact: KEY"1\x is written as KEY\"1\\x. In the text they become single quotes, and
    // the catalogue will show them that way.
    QVERIFY(text.contains("msgid \"KEY\\\"1\\\\x\"\n"));
    QVERIFY(text.contains("msgstr \"says 'hi'\"\n"));
    // The second field becomes the context, with a bar added at its end.
    QVERIFY(text.contains("msgctxt \"RES_L|\"\n"));
    QVERIFY(!text.contains("TWO"));
    // The header entry with the empty msgid has to come first.
    QVERIFY(text.startsWith("msgid \"\"\nmsgstr \"\"\n\"MIME-Version: 1.0\\n\"\n"));
}

void TestTranslationManagerService::stageOneReportsProgressPerFile_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("made");
    QTest::newRow("custom before jobs_all")
        << QStringList{ "jobs_all_en_EN.txt", "custom_jobs_de_DE.txt" }
        << QStringList{ "custom_jobs_de_DE.txt -> custom_jobs_de_DE.po",
                        "jobs_all_en_EN.txt -> jobs_all_en_EN.po" }
        << QStringList{ "custom_jobs_de_DE.po", "jobs_all_en_EN.po" };
    // The name is cut at the first dot and not at the last, so .backup vanishes from the target's
    // name.
    QTest::newRow("base name ends at the first dot")
        << QStringList{ "jobs_all_en_EN.backup.txt" }
        << QStringList{ "jobs_all_en_EN.backup.txt -> jobs_all_en_EN.po" }
        << QStringList{ "jobs_all_en_EN.po" };
}

void TestTranslationManagerService::stageOneReportsProgressPerFile()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, made);
    for (const QString& name : sources)
        m_work->writeFile(QStringLiteral("translations/") + name, "A\tRES_L\tAlpha\n");
    Run run;
    // This stage runs to its end inside the call, so the checks follow without a wait.
    run.service.runTxtToPo();
    QVERIFY(run.finishedWith(true));
    QCOMPARE(run.started.size(), 1);
    const int total = int(sources.size());
    QStringList expected{ QStringLiteral("=== txt -> po conversion ===") };
    expected << steps << QStringLiteral("txt -> po done (%1 files)").arg(total);
    QCOMPARE(run.log(), expected);
    QCOMPARE(run.progress.size(), total);
    // Progress counts finished files from 1: two sources give (1, 2) and then (2, 2).
    for (int i = 0; i < total; ++i)
        QCOMPARE(run.progress.at(i), (QList<QVariant>{ i + 1, total }));
    QCOMPARE(Service::findPoFiles(), made);
}

void TestTranslationManagerService::lconvertIsSoughtBesideTheProgramFirst_data()
{
    QTest::addColumn<QStringList>("toolsIn"); // of "program", "custom", "qt"
    QTest::addColumn<QString>("expected");
    QTest::newRow("beside the program wins over the custom folder")
        << QStringList{ "program", "custom", "qt" } << "program";
    QTest::newRow("custom folder before Qt's own") << QStringList{ "custom", "qt" } << "custom";
    QTest::newRow("Qt's own last") << QStringList{ "qt" } << "qt";
    // With no tool anywhere the lookup still returns a path, the one in the program's folder,
    // which gives an error message a place to name.
    QTest::newRow("none names the program's folder") << QStringList{} << "program";
}

void TestTranslationManagerService::lconvertIsSoughtBesideTheProgramFirst()
{
    QFETCH(QStringList, toolsIn);
    QFETCH(QString, expected);
    const QDir tools(m_work->filePath(QStringLiteral("tools")));
    for (const char* folder : { "program", "custom", "qt" }) {
        const QString name = QString::fromLatin1(folder);
        // All three folders are created, with or without a tool, so a folder that merely exists
        // must not win the search.
        QVERIFY(tools.mkpath(name));
        if (toolsIn.contains(name))
            QVERIFY(FakeLconvert(tools.filePath(name)).isValid());
    }
    // The blanks around the folder test that the saved value is trimmed before use.
    Service::saveQtBinDir(QStringLiteral("  ") + tools.filePath(QStringLiteral("custom")) + ' ');
    const Service::ToolFolders folders{ tools.filePath(QStringLiteral("program")),
                                        tools.filePath(QStringLiteral("qt")) };
    QCOMPARE(Service::lconvertPath(folders), QDir(tools.filePath(expected)).filePath("lconvert"));
    QCOMPARE(Service::isLconvertAvailable(folders), !toolsIn.isEmpty());
    // This answer follows the chosen path and not the presence of a file, so it is also true when
    // no tool exists at all.
    QCOMPARE(Service::isLconvertInProgramDir(folders), expected == QLatin1String("program"));
}

void TestTranslationManagerService::localesAndCataloguesAreFoundByName()
{
    // Locales come from .qm and .txt files with a known prefix. The two de_DE sources count once,
    // and fr_FR is left out because one file has a foreign prefix and the other is a .po. The
    // one-letter x_YY is no locale.
    for (const char* name :
         { "jobs_all_en_EN.qm", "custom_jobs_de_DE.txt", "jobs_all_de_DE.txt", "jobs_all.qm",
           "other_fr_FR.qm", "jobs_all_x_YY.qm", "custom_jobs_it_IT.qm", "jobs_all_fr_FR.po" })
        m_work->writeFile(QStringLiteral("translations/") + QLatin1String(name), "x");
    QCOMPARE(Service::detectedLocales(), (QStringList{ "de_DE", "en_EN", "it_IT" }));
    // Catalogues are chosen by prefix and extension alone, so jobs_all.qm and the x_YY file are
    // listed although neither yields a locale.
    QCOMPARE(Service::findQmFiles(),
             (QStringList{ "custom_jobs_it_IT.qm", "jobs_all.qm", "jobs_all_en_EN.qm",
                           "jobs_all_x_YY.qm" }));
}

void TestTranslationManagerService::everyPoIsCompiledWithItsOwnArguments()
{
    const FakeLconvert tool(m_work->filePath(QStringLiteral("tools/custom")));
    QVERIFY(tool.isValid());
    Service::saveQtBinDir(tool.folder());
    m_work->writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"), "A\tRES_L\tAlpha\n");
    // Not made from a source this time, and compiled all the same.
    m_work->writeFile(QStringLiteral("translations/old.po"), "msgid \"\"\nmsgstr \"\"\n");

    Run run;
    run.service.regenerateAll();
    // The tool runs as a separate process, so unlike the first stage this one ends only after the
    // call has returned.
    QVERIFY(run.waitFinished());
    QVERIFY2(run.finishedWith(true), qPrintable(run.log().join('\n')));
    // Both stages belong to one pass and announce themselves once.
    QCOMPARE(run.started.size(), 1);
    QCOMPARE(tool.runs(), 2);
    const QStringList names{ "jobs_all_en_EN", "old" };
    // The tool is started once per file, in name order. The fake numbers its runs from 1, hence i
    // + 1.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(tool.arguments(i + 1),
                 (QStringList{ "-verbose", "-i", trFile(names[i] + ".po"), "-of", "qm", "-o",
                               trFile(names[i] + ".qm") }));
        // Canonical paths resolve links, so a temporary folder reached through a link still
        // compares equal.
        QCOMPARE(QFileInfo(tool.workingDirectory(i + 1)).canonicalFilePath(),
                 QFileInfo(Service::translationsDir()).canonicalFilePath());
    }
    const QStringList log = run.log();
    const qsizetype header = log.indexOf(QStringLiteral("=== po -> qm conversion (2 files) ==="));
    // One source is converted but two files are compiled, because the second stage takes every .po
    // it finds in the folder. A missing header would give index -1 and fail here.
    QVERIFY(header > log.indexOf(QStringLiteral("txt -> po done (1 files)")));
    QCOMPARE(log.at(header + 1), QStringLiteral("Using lconvert: %1").arg(tool.path()));
    QCOMPARE(log.at(header + 2),
             QStringLiteral("> lconvert jobs_all_en_EN.po -> jobs_all_en_EN.qm"));
    QCOMPARE(log.last(), QStringLiteral("po -> qm done"));
    // Both channels, each line trimmed, no blank pieces.
    QCOMPARE(log.count(QStringLiteral("first line")), 2);
    QCOMPARE(log.count(QStringLiteral("second")), 2);
    QCOMPARE(log.count(QStringLiteral("on stderr")), 2);
    for (const QString& line : log)
        QVERIFY2(!line.trimmed().isEmpty() && line == line.trimmed(), qPrintable(line));
}

void TestTranslationManagerService::failedFileMarksThePassButTheRestStillRun()
{
    const FakeLconvert tool(m_work->filePath(QStringLiteral("tools/custom")));
    // Files go in name order, so the second run is b.po.
    QVERIFY(tool.isValid() && tool.failOnRun(2));
    Service::saveQtBinDir(tool.folder());
    for (const char* name : { "a.po", "b.po", "c.po" })
        m_work->writeFile(QStringLiteral("translations/") + QLatin1String(name), "");

    Run run;
    run.service.runPoToQm();
    QVERIFY(run.waitFinished());
    QVERIFY(run.finishedWith(false));
    QCOMPARE(tool.runs(), 3);
    // Index 2 is the input file, after -verbose and -i. Seeing c.po there shows that the pass went
    // on after the failure.
    QCOMPARE(tool.arguments(3).value(2), trFile(QStringLiteral("c.po")));
    const QStringList log = run.log();
    // Status 0 is QProcess::NormalExit: the tool ended by itself with code 1 and did not crash.
    QCOMPARE(log.filter(QStringLiteral("lconvert exited with code")),
             QStringList{ QStringLiteral("lconvert exited with code 1 (status=0)") });
    // The failure is logged before the next file starts, so the files are handled one after the
    // other.
    QVERIFY(log.indexOf(QStringLiteral("lconvert exited with code 1 (status=0)"))
            < log.indexOf(QStringLiteral("> lconvert c.po -> c.qm")));
    QCOMPARE(log.last(), QStringLiteral("po -> qm done"));
    QVERIFY(!run.service.isBusy());
}

void TestTranslationManagerService::cancelEndsThePassAndBusyRequestsAreIgnored()
{
    const FakeLconvert tool(m_work->filePath(QStringLiteral("tools/custom")));
    // The tool hangs until it is killed, which keeps the service busy for as long as the test
    // needs.
    QVERIFY(tool.isValid() && tool.sleepUntilKilled());
    Service::saveQtBinDir(tool.folder());
    m_work->writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"), "A\tRES_L\tAlpha\n");
    m_work->writeFile(QStringLiteral("translations/a.po"), "");

    Run run;
    run.service.runPoToQm();
    QCOMPARE(run.started.size(), 1);
    // The started signal comes before the process is known to be up. Waiting for the recorded run
    // makes sure that cancel meets a running tool.
    QTRY_COMPARE_WITH_TIMEOUT(tool.runs(), 1, kRunTimeoutMs);
    // Clears the log so that it holds only what the next three requests add.
    run.lines.clear();
    run.service.regenerateAll();
    run.service.runPoToQm();
    run.service.runTxtToPo();
    // Each refused request logs one line and emits neither started nor finished, so the pass under
    // way keeps its single pair of signals.
    QCOMPARE(run.log(), QStringList(3, QStringLiteral("Busy — request ignored")));
    QCOMPARE(run.started.size(), 1);
    QVERIFY(run.finished.isEmpty());
    // Stage 1 did not run behind the busy line either.
    QVERIFY(!QFile::exists(trFile(QStringLiteral("jobs_all_en_EN.po"))));

    run.lines.clear();
    run.service.cancel();
    QVERIFY(run.waitFinished());
    QVERIFY(run.finishedWith(false));
    const QStringList log = run.log();
    QCOMPARE(log.first(), QStringLiteral("Cancel requested"));
    // The killed process still reports its exit, once, and the pass then closes with the usual
    // last line.
    QCOMPARE(log.filter(QStringLiteral("lconvert exited with code")).size(), 1);
    QCOMPARE(log.last(), QStringLiteral("po -> qm done"));
    // The queue went with the cancel: the second file never ran.
    QCOMPARE(tool.runs(), 1);
}

void TestTranslationManagerService::missingToolOrPoEndsWithoutAPass_data()
{
    QTest::addColumn<bool>("regenerate");
    QTest::addColumn<bool>("withTool");
    QTest::addColumn<QStringList>("lastLines"); // %1 the tool's path, %2 the folder
    QTest::addColumn<bool>("started");
    QTest::newRow("po -> qm without the tool")
        << false << false
        << QStringList{ "ERROR: lconvert.exe not found at: %1",
                        "Put lconvert.exe next to kovra.exe, or set a custom Qt bin dir in the "
                        "Translation Manager." }
        << false;
    // The first stage has already run when the tool turns out to be missing, so here started is
    // emitted, unlike in the other two rows.
    QTest::newRow("regenerate without the tool")
        << true << false
        << QStringList{ "txt -> po done (1 files)", "ERROR: lconvert.exe not found at: %1" }
        << true;
    QTest::newRow("po -> qm without a .po")
        << false << true << QStringList{ "No .po files found in %2" } << false;
}

void TestTranslationManagerService::missingToolOrPoEndsWithoutAPass()
{
    QFETCH(bool, regenerate);
    QFETCH(bool, withTool);
    QFETCH(QStringList, lastLines);
    QFETCH(bool, started);
    const QString empty = m_work->filePath(QStringLiteral("tools/empty"));
    // This folder exists but holds no tool. It is used for both the program's and Qt's folder, so
    // an lconvert installed on the machine cannot be found by accident.
    QVERIFY(QDir().mkpath(empty));
    const FakeLconvert tool(m_work->filePath(QStringLiteral("tools/custom")));
    QVERIFY(tool.isValid());
    // The fake is always created, but the service learns of it only in this case. That lets the
    // last check ask for 0 runs in all the rows.
    if (withTool)
        Service::saveQtBinDir(tool.folder());
    QVERIFY(QDir().mkpath(Service::translationsDir()));
    if (regenerate)
        m_work->writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"), "A\tRES_L\tAlpha\n");

    Run run;
    run.service.setToolFolders({ empty, empty });
    // When nothing is found, the error names the path in the program's folder.
    const QString missing = QDir(empty).filePath(QStringLiteral("lconvert"));
    if (regenerate)
        run.service.regenerateAll();
    else
        run.service.runPoToQm();
    // These passes end inside the call, so there is nothing to wait for. The finished signal
    // arrives even where started never did.
    QVERIFY(run.finishedWith(false));
    QCOMPARE(run.started.size(), started ? 1 : 0);
    QStringList expected;
    // QString::replace changes the string in place, so a copy is edited. Lines without a
    // placeholder pass through as they are.
    for (const QString& line : lastLines)
        expected << QString(line).replace("%1", missing).replace("%2", Service::translationsDir());
    // Only the end of the log is compared, because a regenerate also logs its first stage before
    // these lines.
    QCOMPARE(run.log().mid(run.log().size() - expected.size()), expected);
    QVERIFY(!run.service.isBusy());
    QCOMPARE(tool.runs(), 0);
}

void TestTranslationManagerService::toolThatCannotStartEndsThePass()
{
    const FakeLconvert tool(m_work->filePath(QStringLiteral("tools/custom")));
    // The file is present but cannot be run. The search therefore succeeds, and the fault shows
    // only when the process is started.
    QVERIFY(tool.isValid() && tool.setExecutable(false));
    Service::saveQtBinDir(tool.folder());
    m_work->writeFile(QStringLiteral("translations/a.po"), "");
    m_work->writeFile(QStringLiteral("translations/b.po"), "");

    Run run;
    run.service.runPoToQm();
    // A tool that could not start used to leave the pass busy for good, with no finished.
    QVERIFY2(run.waitFinished(), qPrintable(run.log().join('\n')));
    QVERIFY(run.finishedWith(false));
    // One error per file: after a.po fails to start, b.po is still tried.
    QCOMPARE(run.log().filter(QStringLiteral("ERROR: cannot start lconvert")).size(), 2);
    QCOMPARE(run.log().last(), QStringLiteral("po -> qm done"));
    QVERIFY(!run.service.isBusy());
}

void TestTranslationManagerService::failedConversionStopsBeforeCompiling_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("the .po cannot be made") << "po is a folder";
    QTest::newRow("the .po is cut short") << "file size limit";
    QTest::newRow("the source cannot be read") << "unreadable source";
}

void TestTranslationManagerService::failedConversionStopsBeforeCompiling()
{
    QFETCH(QString, fault);
    const FakeLconvert tool(m_work->filePath(QStringLiteral("tools/custom")));
    QVERIFY(tool.isValid());
    Service::saveQtBinDir(tool.folder());
    const QString source
        = m_work->writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"), "A\tRES_L\tAlpha\n");
    // This file is ready to compile, so 0 tool runs at the end means the second stage was stopped
    // and did not merely lack input. Its bytes must also survive unchanged.
    const QByteArray goodPo = "msgid \"\"\nmsgstr \"\"\n# the catalogue that works\n";
    m_work->writeFile(QStringLiteral("translations/custom_jobs_en_EN.po"), goodPo);

    Run run;
    std::unique_ptr<testsupport::FileSizeLimit> limit;
    if (fault == QLatin1String("po is a folder")) {
        QVERIFY(QDir().mkpath(trFile(QStringLiteral("jobs_all_en_EN.po"))));
    } else if (fault == QLatin1String("unreadable source")) {
        // Root ignores permission bits, so the fault cannot be produced there.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        // Without read permission the source is still found by its name, and only opening it
        // fails.
        QVERIFY(QFile::setPermissions(source, QFile::WriteOwner));
    } else {
        // 64 bytes are too few: the first three header lines take 41, and the context and key
        // lines of the single entry add 27, which makes 68.
        limit = std::make_unique<testsupport::FileSizeLimit>(64);
        if (!limit->isActive())
            QSKIP("no file size limit on this platform");
    }
    // A header-only .po used to go on to be compiled over the good catalogue.
    run.service.regenerateAll();
    // Lifts the limit before the checks, so that it covers the conversion alone.
    limit.reset();
    QVERIFY(run.finishedWith(false));
    QCOMPARE(run.started.size(), 1);
    QVERIFY(!run.service.isBusy());
    // Neither the opening nor the closing line of the second stage may appear in the log.
    QVERIFY(run.log().filter(QStringLiteral("po -> qm")).isEmpty());
    QCOMPARE(tool.runs(), 0);
    QCOMPARE(testsupport::readBytes(trFile(QStringLiteral("custom_jobs_en_EN.po"))), goodPo);
}

void TestTranslationManagerService::realLconvertBuildsACatalogueThatLoads()
{
    // Without arguments the search uses the real folders, so this test needs an installed
    // lconvert. On failure the message shows where it was sought.
    QVERIFY2(Service::isLconvertAvailable(), qPrintable(Service::lconvertPath()));
    // The manager is created before a catalogue exists, so the later load has to pick up files
    // made in the meantime.
    TranslationMgr manager;
    QVERIFY(!manager.isLoaded());
    // Covers a comment line, quotes in the text and a fourth field, which must not leak into the
    // translation.
    m_work->writeFile(QStringLiteral("translations/jobs_all_en_EN.txt"),
                      "# job texts\nSTAT_DREHZAHL_WERT\tRES_L\tEngine \"speed\"\n"
                      "STEUERGERAETE_RESET\tJOB_S\tReset the unit\textra\n");
    Run run;
    run.service.regenerateAll();
    QVERIFY(run.waitFinished());
    QVERIFY2(run.finishedWith(true), qPrintable(run.log().join('\n')));
    QVERIFY(QFile::exists(trFile(QStringLiteral("jobs_all_en_EN.qm"))));
    QVERIFY(manager.loadCatalogue());
    // The lower-case name has to find the upper-case key. The single quotes come from the first
    // stage, which replaced the double ones.
    QCOMPARE(manager.resultDisplayName(QStringLiteral("stat_drehzahl_wert")),
             QStringLiteral("Engine 'speed'"));
    QCOMPARE(manager.lookup(TranslationMgr::kJobContext, QStringLiteral("STEUERGERAETE_RESET")),
             QStringLiteral("Reset the unit"));
}

QTEST_GUILESS_MAIN(TestTranslationManagerService)
#include "tst_translationmanagerservice.moc"
