/*
 * Starts the built program as a separate process in a temporary folder and judges it by its exit
 * code, its console output and the files it leaves. prepareRunFolder() writes the settings that
 * the program reads there, programEnvironment() keeps it off the display, and runProgram() waits
 * for the end and collects the output. The window test drives its own QProcess, because a program
 * showing its window does not end by itself.
 */
#include "support/standinlibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kTimeoutMs = 30000;

struct Run
{
    // Stays -1 unless the program ended normally, so a crash is not taken for a result of its own.
    int exitCode = -1;
    QString output;
};

void writeFile(const QString& path, const QByteArray& content)
{
    // Creates the missing parent folders, so files under "translations" can be written straight
    // into an empty temporary folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

// A run folder whose kovra.ini keeps start-up off the "EdiabasLib not found" box, and the
// WebSocket server on loopback and a free port.
QString prepareRunFolder(const QTemporaryDir& dir, const QByteArray& implementation = "bmw")
{
    // In an ini file QSettings writes the slash within a key as a backslash, so these lines are
    // read as websocket/bindAddress and websocket/port of the services group.
    writeFile(dir.filePath(QStringLiteral("kovra.ini")),
              "[ediabas]\nimplementation=" + implementation
                  + "\n[services]\nwebsocket\\bindAddress=127.0.0.1\nwebsocket\\port=0\n");
    return dir.path();
}

QProcessEnvironment programEnvironment()
{
    // Built on the environment of the test itself, so the program still finds its libraries, with
    // only two variables set on top.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A window would show up as these DEBUG lines on the console.
    env.insert(QStringLiteral("KOVRA_DEV_LOGGING"), QStringLiteral("main,ediabas"));
    return env;
}

Run runProgram(const QString& program, const QString& folder, const QStringList& arguments,
               const QProcessEnvironment& env = programEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    // Errors and normal output arrive in one stream, so a test can search both at once and print
    // them when it fails.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(kTimeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone, so its exit status and last output can be read
        // below.
        process.waitForFinished();
        run.output = QStringLiteral("(timed out) ");
    }
    // The exit code means something only after a normal exit; a killed or crashed run reports -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output += QString::fromLocal8Bit(process.readAll());
    return run;
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void translateConvertsWithoutWindow();
    void translateWithoutFolderFails();
    void otherCaseStartsTheWindow();
    void standinBesideProgramIsLoaded();
};

void TestProgram::translateConvertsWithoutWindow()
{
    QTemporaryDir dir;
    prepareRunFolder(dir);
    // One line of three fields split by tabs. The last one is the text that must come back as
    // msgstr in the .po file.
    writeFile(dir.filePath(QStringLiteral("translations/jobs_all_en_EN.txt")),
              "STAT_MOTORDREHZAHL_WERT\tRES_L\tEngine speed\n");
    const Run run
        = runProgram(QStringLiteral(KOVR0_PROGRAM), dir.path(), { QStringLiteral("translate") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("=== txt -> po conversion ===")));
    QVERIFY(run.output.contains(QStringLiteral("jobs_all_en_EN.txt -> jobs_all_en_EN.po")));
    QVERIFY2(!run.output.contains(QStringLiteral("initBasicSetup")), qPrintable(run.output));
    QFile po(dir.filePath(QStringLiteral("translations/jobs_all_en_EN.po")));
    QVERIFY(po.open(QIODevice::ReadOnly));
    QVERIFY(po.readAll().contains("msgstr \"Engine speed\""));
}

void TestProgram::translateWithoutFolderFails()
{
    // The folder gets its kovra.ini but no "translations", which the command must report with the
    // full path and exit code 1.
    QTemporaryDir dir;
    prepareRunFolder(dir);
    const Run run
        = runProgram(QStringLiteral(KOVR0_PROGRAM), dir.path(), { QStringLiteral("translate") });
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(
        run.output.contains(QStringLiteral("ERROR: translations dir not found: ")
                            + QDir(dir.path()).absoluteFilePath(QStringLiteral("translations"))),
        qPrintable(run.output));
}

void TestProgram::otherCaseStartsTheWindow()
{
    QTemporaryDir dir;
    prepareRunFolder(dir);
    QProcess process;
    process.setProcessEnvironment(programEnvironment());
    process.setWorkingDirectory(dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // With a capital T this is not the command, so the program must go on to its window.
    process.start(QStringLiteral(KOVR0_PROGRAM), { QStringLiteral("Translate") });
    // The main window's settings step seeds the serial port; the console may be buffered.
    const auto iniText = [&dir] {
        QFile ini(dir.filePath(QStringLiteral("kovra.ini")));
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(iniText().contains("autodetect_done=true"), kTimeoutMs);
    QCOMPARE(process.state(), QProcess::Running);
    // Asks the program to close, and kills it if it is still there after 5 seconds. The wait after
    // that makes sure its output is complete before it is searched.
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished();
    QVERIFY(!process.readAll().contains("=== txt -> po conversion ==="));
}

void TestProgram::standinBesideProgramIsLoaded()
{
    const QString standin = testsupport::StandinLibrary::builtLibraryPath();
    if (standin.isEmpty())
        QSKIP("stand-in library not built");
    // A copy of the program, so its own folder can hold the EdiabasLib subfolder.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("Kovr0"));
    QVERIFY(QFile::copy(QStringLiteral(KOVR0_PROGRAM), program));
    // The copy needs the owner's execute permission to be started; its other permissions stay as
    // they are.
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    const QString library
        = dir.filePath(QStringLiteral("ediabaslib/") + QFileInfo(standin).fileName());
    QDir().mkpath(QFileInfo(library).absolutePath());
    QVERIFY(QFile::copy(standin, library));
    prepareRunFolder(dir, "ediabaslib");
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("KOVR0_STANDIN_IDENTITY"), QStringLiteral("ediabaslib"));
    // The translate command ends by itself, yet it loads the library first. The folder has no
    // translations, so the exit code is left unchecked and only the library lines count.
    const Run run = runProgram(program, dir.path(), { QStringLiteral("translate") }, env);
    QVERIFY2(run.output.contains(QStringLiteral("loaded api64.dll: ") + library),
             qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("  implementation: ediabaslib")));
    QVERIFY(!run.output.contains(QStringLiteral("EdiabasLib not found at subPath")));
}

// The windows belong to the child processes, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
