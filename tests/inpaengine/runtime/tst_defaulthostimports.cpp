/*
 * Exercises DefaultHostImports against real files in a temporary folder: path resolution, INI
 * access, case conversion, system values, program start and file operations. Most tests build a
 * fresh imports object, attach an InpaCallRecorder to it, make one call, then compare both the
 * result and the single path key that the recorder kept. Paths in the tables carry placeholders
 * which are filled in when a row runs, since each row gets its own folder. The program also serves
 * as its own child process: with one environment variable set, main skips the tests and writes
 * down the arguments it was given.
 */
#include "inpaengine/src/runtime/default_host_imports.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "support/filesizelimit.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSysInfo>
#include <QTest>

#include <memory>

using Inpa::DefaultHostImports;

namespace {

// Set in the environment of a child started by the shell test: the test program then only
// writes its arguments there, one per line, and ends.
const char kArgumentsFileVariable[] = "KOVR0_TEST_WRITE_ARGUMENTS_TO";

// Child side of startsProgramsWithoutAShell. The exit code is 0 when the file was committed and 1
// when it could not be opened or saved.
int writeArgumentsAndExit(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    // The first argument is the program's own path, which the parent does not compare.
    arguments.removeFirst();
    // The parent polls for the file's existence and then reads it at once. QSaveFile writes under
    // a temporary name and puts the file in place at commit, so the parent cannot catch it half
    // written.
    QSaveFile out(qEnvironmentVariable(kArgumentsFileVariable));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(arguments.join(QLatin1Char('\n')).toUtf8());
    return out.commit() ? 0 : 1;
}

// The host imports take std::string, and toStdString encodes as UTF-8 on every platform, so table
// text with letters beyond ASCII arrives there unchanged.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// A recorder that never writes on its own: its clock stands still.
std::unique_ptr<InpaCallRecorder> quietRecorder(const QString& folder)
{
    return std::make_unique<InpaCallRecorder>(folder + QStringLiteral("/calls.log"), 5,
                                              [] { return qint64(0); });
}

// Gives the recorder's key when there is exactly one. With several keys it joins them and with
// none it returns an empty string, so a comparison fails in both cases and the message shows what
// was recorded.
QString onlyKey(const InpaCallRecorder& recorder)
{
    const QStringList keys = recorder.paths().keys();
    return keys.size() == 1 ? keys.first() : keys.join(QLatin1String(" | "));
}

// Builds the key as the recorder spells it, with two blanks on each side of the arrow and before
// the bracket. For example "D:\X", "/r/X" and "sandbox,missing" give "D:\X  ->  /r/X
// [sandbox,missing]".
QString pathKey(const QString& requested, const QString& resolved, const QString& outcome)
{
    return requested + QStringLiteral("  ->  ") + resolved + QStringLiteral("  [") + outcome
        + QLatin1Char(']');
}

} // namespace

// Qt Test calls init and cleanup around each test and each data row, so no row sees files left by
// another. Slots ending in _data fill the table for the slot of the same name.
class TestDefaultHostImports : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void resolvesAndReportsPaths_data();
    void resolvesAndReportsPaths();
    void drivePathsCannotClimbOutOfTheSandbox_data();
    void drivePathsCannotClimbOutOfTheSandbox();
    void sandboxedCurrentDirectoryIsCreated();
    void currentDirectoryOutsideAnySandboxMustExist();
    void currentDirectoryKeepsItsPlaceWhenTheFolderCannotBeMade();
    void inpaRootIsTakenFromTheWorkingDirectory();

    void readsIniValues_data();
    void readsIniValues();
    void readsIniIntegers_data();
    void readsIniIntegers();
    void writesIniFilesByteExact_data();
    void writesIniFilesByteExact();
    void failedIniWriteLeavesTheOldFile();

    void convertsCase_data();
    void convertsCase();
    void answersSystemValues();
    void keepsTheEdiabasConfiguration();

    void startsProgramsWithoutAShell();
    void readsFilesUnchanged();
    void copyRefusesAnExistingTargetWhenAsked();
    void copyOntoItselfKeepsTheFile();
    void failedCopyKeepsTheOldTarget();
    void copiesAndDeletes();

private:
    // Owned by the fixture: made anew in init and released in cleanup. Both path strings below
    // point into it and are stale once it is gone.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    QString m_root; // "{T}" in the tables
    QString m_sandbox; // "{R}"
    // Qt Test builds a table before init has made the folder for its rows, so the tables cannot
    // hold real paths. Test bodies call this after QFETCH. The text is taken by value because
    // replace changes it in place.
    QString expand(QString text) const
    {
        return text.replace(QStringLiteral("{T}"), m_root)
            .replace(QStringLiteral("{R}"), m_sandbox);
    }
};

// Lays out the folders that the path tables rely on. A failed check here makes Qt Test skip the
// body of that row.
void TestDefaultHostImports::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_root = m_work->path();
    m_sandbox = m_root + QStringLiteral("/root");
    // Upper-case names on disk matter: the letter case rows ask for "cfgdat\inpa.ini" and expect
    // this spelling back.
    QVERIFY(!m_work->writeFile(QStringLiteral("inpa/CFGDAT/INPA.INI"), "[A]\r\n").isEmpty());
    // Serves as the current directory for rows with relative paths. The "exists" folder below is
    // for rows where a parent folder found on the host outranks the sandbox.
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/w/bin")));
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/exists")));
    QVERIFY(QDir().mkpath(m_sandbox));
}

void TestDefaultHostImports::cleanup()
{
    m_work.reset();
}

// The outcome has two parts split by a comma: which rule resolved the path (alias, sandbox or
// direct), then whether the file was there. Requested paths use the script's backslashes, resolved
// ones use forward slashes.
void TestDefaultHostImports::resolvesAndReportsPaths_data()
{
    QTest::addColumn<QStringList>("aliases"); // "from=>to"
    QTest::addColumn<bool>("sandbox");
    QTest::addColumn<QString>("currentDir");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<QString>("outcome");

    const QStringList inpa{ QStringLiteral("C:\\EC-APPS\\INPA=>{T}/inpa") };
    QTest::newRow("alias") << inpa << false << QString() << "C:\\EC-APPS\\INPA\\CFGDAT\\INPA.INI"
                           << "{T}/inpa/CFGDAT/INPA.INI"
                           << "alias,exists";
    QTest::newRow("alias ignores case") << inpa << false << QString() << "c:\\ec-apps\\inpa"
                                        << "{T}/inpa"
                                        << "alias,exists";
    // Without a root, drive paths stay relative names on a host without drive letters.
    QTest::newRow("alias ends at a separator")
        << inpa << false << QString() << "C:\\EC-APPS\\INPA2\\x"
        << "C:/EC-APPS/INPA2/x"
        << "direct,missing";
    // Both aliases match once letter case is ignored, so the order in which they were added
    // decides.
    QTest::newRow("first alias wins") << QStringList{ "C:\\DATA=>{T}/one", "c:\\data=>{T}/two" }
                                      << false << QString() << "C:\\DATA\\f"
                                      << "{T}/one/f"
                                      << "alias,missing";
    // A match must be followed by a separator or the end of the path. Here the alias has already
    // taken the separator and "I" comes next, so it does not apply.
    QTest::newRow("alias ending in a separator never matches")
        << QStringList{ "C:\\EC-APPS\\=>{T}/never" } << false << QString() << "C:\\EC-APPS\\INPA\\x"
        << "C:/EC-APPS/INPA/x"
        << "direct,missing";
    // The sandbox is on, yet a relative name counts from the current directory and is not moved
    // below the root.
    QTest::newRow("relative is direct") << QStringList() << true << "{T}/w/bin"
                                        << "data\\x.txt"
                                        << "{T}/w/bin/data/x.txt"
                                        << "direct,missing";
    QTest::newRow("sandbox for a drive path")
        << QStringList() << true << QString() << "D:\\NOWHERE\\x.txt"
        << "{R}/NOWHERE/x.txt"
        << "sandbox,missing";
    QTest::newRow("sandbox for a rooted path")
        << QStringList() << true << QString() << "\\TEMP\\x.txt"
        << "{R}/TEMP/x.txt"
        << "sandbox,missing";
    // On a host without drive letters the expanded path is a rooted one, like the row before. It
    // stays direct because its parent folder exists, even though new.txt does not.
    QTest::newRow("existing folder is direct")
        << QStringList() << true << QString() << "{T}\\exists\\new.txt"
        << "{T}/exists/new.txt"
        << "direct,missing";
    QTest::newRow("no root, no sandbox")
        << QStringList() << false << QString() << "D:\\NOWHERE\\x.txt"
        << "D:/NOWHERE/x.txt"
        << "direct,missing";
    // Cleaning kept the leading "..", which used to climb out of the root.
    QTest::newRow("drive path climbing stays in the sandbox")
        << QStringList() << true << QString() << "D:\\..\\..\\NOWHERE\\x.txt"
        << "{R}/NOWHERE/x.txt"
        << "sandbox,missing";
    QTest::newRow("rooted path climbing stays in the sandbox")
        << QStringList() << true << QString() << "\\..\\NOWHERE\\x.txt"
        << "{R}/NOWHERE/x.txt"
        << "sandbox,missing";
    // Both climbs are dropped at the top, which leaves "/kovr0-no-such-file". Its parent is "/", a
    // folder that exists, so the path is direct although a sandbox is set.
    QTest::newRow("rooted path climbing stops at the root")
        << QStringList() << true << QString() << "\\..\\..\\kovr0-no-such-file"
        << "/kovr0-no-such-file"
        << "direct,missing";
    // A relative alias to an absolute folder used to be appended to the current directory.
    QTest::newRow("relative alias to an absolute folder")
        << QStringList{ "CFGDAT=>{T}/inpa/CFGDAT" } << false << "{T}/w/bin"
        << "CFGDAT\\INPA.INI"
        << "{T}/inpa/CFGDAT/INPA.INI"
        << "alias,exists";
    // A relative alias target counts from the current directory: "CFG\a.ini" becomes
    // "cfgdat/a.ini" below {T}/w/bin.
    QTest::newRow("relative alias to a relative folder")
        << QStringList{ "CFG=>cfgdat" } << false << "{T}/w/bin"
        << "CFG\\a.ini"
        << "{T}/w/bin/cfgdat/a.ini"
        << "alias,missing";
    // The part after the alias is cleaned on its own, so both climbs are dropped and "INPA.INI" is
    // looked up in the alias folder itself, where init put it.
    QTest::newRow("alias climbing stays in its folder")
        << QStringList{ "CFGDAT=>{T}/inpa/CFGDAT" } << false << "{T}/w/bin"
        << "CFGDAT\\..\\..\\INPA.INI"
        << "{T}/inpa/CFGDAT/INPA.INI"
        << "alias,exists";
#ifndef Q_OS_WIN
    QTest::newRow("letter case of a copied installation")
        << inpa << false << QString() << "C:\\EC-APPS\\INPA\\cfgdat\\inpa.ini"
        << "{T}/inpa/CFGDAT/INPA.INI"
        << "alias,exists";
    // Folders that exist are given their spelling on disk, while the last part, which does not
    // exist yet, keeps the letters of the request.
    QTest::newRow("new file in a folder of other case")
        << inpa << false << QString() << "c:\\ec-apps\\inpa\\cfgdat\\new.ini"
        << "{T}/inpa/CFGDAT/new.ini"
        << "alias,missing";
    QTest::newRow("existing folder of other case is direct")
        << QStringList() << true << QString() << "{T}\\EXISTS\\new.txt"
        << "{T}/exists/new.txt"
        << "direct,missing";
#endif
}

// Runs one row through resolvePath, which returns the path and the rule, and through fileExists,
// which also reports to the recorder.
void TestDefaultHostImports::resolvesAndReportsPaths()
{
    QFETCH(QStringList, aliases);
    QFETCH(bool, sandbox);
    QFETCH(QString, currentDir);
    QFETCH(QString, requested);
    QFETCH(QString, resolved);
    QFETCH(QString, outcome);
    // With such a folder on the host the parent of the requested file would exist, and the path
    // would resolve as direct instead of going to the sandbox.
    if (requested.startsWith(QLatin1String("\\TEMP"))
        && QDir(QStringLiteral("/"))
               .entryList()
               .contains(QStringLiteral("temp"), Qt::CaseInsensitive))
        QSKIP("this host has a folder /TEMP");

    DefaultHostImports imports;
    for (const QString& alias : aliases) {
        // Just the right side is expanded: the left side is the path as a script spells it and
        // holds no placeholder.
        const QStringList parts = alias.split(QStringLiteral("=>"));
        imports.addPathAlias(utf8(parts.at(0)), utf8(expand(parts.at(1))));
    }
    // The root has to come before the current directory, because setInpaRoot itself moves the
    // current directory to the root's bin folder.
    if (sandbox)
        imports.setInpaRoot(utf8(m_sandbox));
    if (!currentDir.isEmpty())
        QVERIFY(imports.setCurrentDirectory(utf8(expand(currentDir))));
    // Attached after setCurrentDirectory, which reports a key of its own. Attached earlier, that
    // key would join the one from fileExists and onlyKey would return both.
    const auto recorder = quietRecorder(m_root);
    imports.setCallRecorder(recorder.get());

    const std::string script = utf8(expand(requested));
    const Inpa::ResolvedPath path = imports.resolvePath(script);
    QCOMPARE(path.path, expand(resolved));
    QCOMPARE(QString::fromLatin1(path.how), outcome.section(QLatin1Char(','), 0, 0));
    QCOMPARE(imports.fileExists(script), outcome.endsWith(QLatin1String("exists")));
    // A single key after both calls shows that resolvePath adds no differing entry and that
    // fileExists resolved the script path in the same way.
    QCOMPARE(onlyKey(*recorder), pathKey(expand(requested), expand(resolved), outcome));
    // Locals are destroyed in reverse order, so the recorder goes before the imports object.
    // Detaching it first keeps that object from holding a pointer to a destroyed recorder. The
    // other tests end the same way.
    imports.setCallRecorder(nullptr);
}

void TestDefaultHostImports::drivePathsCannotClimbOutOfTheSandbox_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("inside"); // below the INPA root
    // Traced: the first ".." cancels X, the next two have nothing left to cancel and are dropped,
    // so "escape.ini" remains directly below the root.
    QTest::newRow("climbing past the drive") << "C:\\X\\..\\..\\..\\escape.ini"
                                             << "escape.ini";
    // No separator follows the colon, a form that on Windows counts from the drive's own current
    // directory. Here it is treated as if it began at the top of the drive.
    QTest::newRow("drive-relative") << "D:..\\..\\..\\etc\\escape.ini"
                                    << "etc/escape.ini";
    QTest::newRow("forward slashes") << "C:/X/../../escape.ini"
                                     << "escape.ini";
    QTest::newRow("mixed separators") << "C:\\X/..\\../SUB\\escape.ini"
                                      << "SUB/escape.ini";
    // Forty climbs go well past the depth of the temporary folder, so a result that followed them
    // would end up at the top of the file system.
    QTest::newRow("long run of climbs")
        << QStringLiteral("C:\\") + QStringLiteral("..\\").repeated(40) + "escape.ini"
        << "escape.ini";
}

void TestDefaultHostImports::drivePathsCannotClimbOutOfTheSandbox()
{
    QFETCH(QString, requested);
    QFETCH(QString, inside);
    // Cleaning took the drive for a folder name, so the climb went past it and left a relative
    // path, found beside the working directory: a file there was read and written instead.
    const QByteArray outside = "[S]\r\nk=old\r\n";
    // A decoy at the place a climb would reach: setInpaRoot makes {R}/bin current, and
    // "../../escape.ini" from there is {T}/escape.ini. It has the same section and key, so a stray
    // write would change its bytes.
    QVERIFY(!m_work->writeFile(QStringLiteral("escape.ini"), outside).isEmpty());
    DefaultHostImports imports;
    imports.setInpaRoot(utf8(m_sandbox));

    const Inpa::ResolvedPath path = imports.resolvePath(utf8(requested));
    QCOMPARE(path.path, m_sandbox + QLatin1Char('/') + inside);
    QCOMPARE(QString::fromLatin1(path.how), QStringLiteral("sandbox"));
    // Resolving is not enough to prove the point, so the path is also written through. The SUB and
    // etc folders do not exist yet and the write has to create them.
    QVERIFY(imports.writeIniString("S", "k", "new", utf8(requested)));
    QCOMPARE(testsupport::readBytes(m_sandbox + QLatin1Char('/') + inside),
             QByteArray("[S]\r\nk=new\r\n"));
    QCOMPARE(testsupport::readBytes(m_root + QStringLiteral("/escape.ini")), outside);
}

// Within the sandbox a missing folder is made, parents included, before it becomes current, so a
// script can change to a folder that the host has never had.
void TestDefaultHostImports::sandboxedCurrentDirectoryIsCreated()
{
    DefaultHostImports imports;
    imports.setInpaRoot(utf8(m_sandbox));
    const auto recorder = quietRecorder(m_root);
    imports.setCallRecorder(recorder.get());

    QVERIFY(imports.setCurrentDirectory("D:\\NEWDIR\\SUB"));
    const QString made = m_sandbox + QStringLiteral("/NEWDIR/SUB");
    QVERIFY(QFileInfo(made).isDir());
    QCOMPARE(QString::fromStdString(imports.currentDirectory()), made);
    QCOMPARE(onlyKey(*recorder), pathKey("D:\\NEWDIR\\SUB", made, "sandbox,cd-created"));

    // Relative paths now count from there.
    QCOMPARE(imports.resolvePath("a.txt").path, made + QStringLiteral("/a.txt"));
    imports.setCallRecorder(nullptr);
}

// Without a root set, a missing folder is refused and not created. The call returns false, the
// current directory stays as it was, and the attempt is still recorded, as "cd-fail".
void TestDefaultHostImports::currentDirectoryOutsideAnySandboxMustExist()
{
    DefaultHostImports imports;
    const auto recorder = quietRecorder(m_root);
    imports.setCallRecorder(recorder.get());
    const std::string before = imports.currentDirectory();
    const QString missing = m_root + QStringLiteral("/missing");

    QVERIFY(!imports.setCurrentDirectory(utf8(missing)));
    QVERIFY(!QFileInfo::exists(missing));
    QCOMPARE(imports.currentDirectory(), before);
    QCOMPARE(onlyKey(*recorder), pathKey(missing, missing, "direct,cd-fail"));

    QVERIFY(imports.setCurrentDirectory(utf8(m_root + QStringLiteral("/w/bin"))));
    QCOMPARE(QString::fromStdString(imports.currentDirectory()), m_root + QStringLiteral("/w/bin"));
    imports.setCallRecorder(nullptr);
}

void TestDefaultHostImports::currentDirectoryKeepsItsPlaceWhenTheFolderCannotBeMade()
{
    // A failed creation used to be reported as success and moved the current directory nowhere.
    QVERIFY(testsupport::writeBytes(m_sandbox + QStringLiteral("/BLOCK"), "a file"));
    DefaultHostImports imports;
    imports.setInpaRoot(utf8(m_sandbox));
    const auto recorder = quietRecorder(m_root);
    imports.setCallRecorder(recorder.get());
    const std::string before = imports.currentDirectory();

    QVERIFY(!imports.setCurrentDirectory("D:\\BLOCK\\SUB"));
    // The old directory must survive the failure, or later relative paths would resolve below a
    // folder that does not exist.
    QCOMPARE(imports.currentDirectory(), before);
    QCOMPARE(
        onlyKey(*recorder),
        pathKey("D:\\BLOCK\\SUB", m_sandbox + QStringLiteral("/BLOCK/SUB"), "sandbox,cd-fail"));
    imports.setCallRecorder(nullptr);
}

void TestDefaultHostImports::inpaRootIsTakenFromTheWorkingDirectory()
{
    DefaultHostImports imports;
    // Before a root is set, the current directory is that of the process.
    QCOMPARE(QString::fromStdString(imports.currentDirectory()), QDir::currentPath());
    // A relative root is made absolute against the process's directory. The call also creates the
    // bin folder inside it and makes that current.
    imports.setInpaRoot("inpa_root");
    const QString root = QDir::currentPath() + QStringLiteral("/inpa_root");
    QCOMPARE(QString::fromStdString(imports.currentDirectory()), root + QStringLiteral("/bin"));
    QVERIFY(QFileInfo(root + QStringLiteral("/bin")).isDir());
    QCOMPARE(imports.resolvePath("D:\\NOWHERE\\x").path, root + QStringLiteral("/NOWHERE/x"));

    imports.setInpaRoot("");
    // This second call changes just where drive paths go: they are direct again, while the current
    // directory stays in the earlier root's bin folder.
    QCOMPARE(QString::fromStdString(imports.currentDirectory()), root + QStringLiteral("/bin"));
    const Inpa::ResolvedPath off = imports.resolvePath("D:\\NOWHERE\\x");
    QCOMPARE(QByteArray(off.how), QByteArray("direct"));
    QCOMPARE(off.path, QStringLiteral("D:/NOWHERE/x"));
}

// Each row names the file's raw bytes and the value expected for one key. "DEF" is the default
// that the test passes in, so it stands for "not found".
void TestDefaultHostImports::readsIniValues_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("single quotes") << QByteArray("[S]\r\nkey = 'abc'\r\n") << "S"
                                   << "key"
                                   << "abc";
    QTest::newRow("double quotes") << QByteArray("[S]\nk=\"a b\"\n") << "S"
                                   << "k"
                                   << "a b";
    QTest::newRow("quotes that differ stay") << QByteArray("[S]\nk=\"abc'\n") << "S"
                                             << "k"
                                             << "\"abc'";
    // A lone quote is both the first and the last character. Without a minimum length of two it
    // would pass for a quoted value.
    QTest::newRow("one character is never unquoted") << QByteArray("[S]\nk=\"\n") << "S"
                                                     << "k"
                                                     << "\"";
    // Entries above the first header belong to no section, so asking for S does not find them.
    QTest::newRow("before the first header") << QByteArray("k=top\n[S]\nother=1\n") << "S"
                                             << "k"
                                             << "DEF";
    // The search goes on after leaving a section. "b=2" is passed over because it stands in T,
    // then "[s]" opens S again and its "b=3" is found.
    QTest::newRow("section entered again") << QByteArray("[S]\na=1\n[T]\nb=2\n[s]\nb=3\n") << "S"
                                           << "b"
                                           << "3";
    QTest::newRow("first entry wins") << QByteArray("[S]\nk=1\nk=2\n") << "S"
                                      << "k"
                                      << "1";
    QTest::newRow("comment skipped") << QByteArray("[S]\n;k=1\nk=2\n") << "S"
                                     << "k"
                                     << "2";
    // Blanks inside the brackets are trimmed too, so "[ Sect ]" answers to "SECT".
    QTest::newRow("names ignore case") << QByteArray("[ Sect ]\nKEY=v\n") << "SECT"
                                       << "key"
                                       << "v";
    QTest::newRow("header without bracket") << QByteArray("[S\nk=1\n") << "S"
                                            << "k"
                                            << "1";
    QTest::newRow("other section") << QByteArray("[T]\nk=1\n") << "S"
                                   << "k"
                                   << "DEF";
    // The file byte E4 is read in the Windows code page and comes back as the two UTF-8 bytes C3
    // A4.
    QTest::newRow("windows-1252") << QByteArray("[S]\nk=M\xE4rz\n") << "S"
                                  << "k" << QString::fromUtf8("M\xC3\xA4rz");
    // A null array, unlike an empty one, tells the test not to create the file at all.
    QTest::newRow("missing file") << QByteArray() << "S"
                                  << "k"
                                  << "DEF";
}

void TestDefaultHostImports::readsIniValues()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    const QString file = m_root + QStringLiteral("/t.ini");
    if (!content.isNull())
        QVERIFY(testsupport::writeBytes(file, content));
    DefaultHostImports imports;
    const auto recorder = quietRecorder(m_root);
    imports.setCallRecorder(recorder.get());
    QCOMPARE(
        QString::fromStdString(imports.readIniString(utf8(section), utf8(key), "DEF", utf8(file))),
        value);
    // The outcome tells whether the file could be read, not whether the key was found: rows that
    // return the default from an existing file still report "ini-read".
    QCOMPARE(onlyKey(*recorder),
             pathKey(file, file, content.isNull() ? "direct,ini-missing" : "direct,ini-read"));
    imports.setCallRecorder(nullptr);
}

// The test passes 99 as the default, so 99 marks text that was not accepted as a number. The whole
// text must be a decimal number once blanks and quotes are off; "12abc" does not count as 12.
void TestDefaultHostImports::readsIniIntegers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("blanks around") << QByteArray(" 42 ") << 42;
    QTest::newRow("sign") << QByteArray("-7") << -7;
    QTest::newRow("plus") << QByteArray("+5") << 5;
    QTest::newRow("quoted") << QByteArray("'8'") << 8;
    QTest::newRow("trailing letters") << QByteArray("12abc") << 99;
    QTest::newRow("empty") << QByteArray("") << 99;
    QTest::newRow("hexadecimal") << QByteArray("0x10") << 99;
    // One more than the largest 32-bit int. It gives the default and is neither clamped nor
    // wrapped to a negative number.
    QTest::newRow("out of range") << QByteArray("2147483648") << 99;
    // Written as a subtraction because the literal 2147483648 does not fit an int before the minus
    // sign is applied.
    QTest::newRow("lowest") << QByteArray("-2147483648") << int(-2147483647 - 1);
}

void TestDefaultHostImports::readsIniIntegers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    const QString file = m_root + QStringLiteral("/n.ini");
    QVERIFY(testsupport::writeBytes(file, "[S]\r\nn=" + text + "\r\n"));
    DefaultHostImports imports;
    QCOMPARE(imports.readIniInt("S", "n", 99, utf8(file)), value);
}

// Each row sets key k in section S and compares the whole file. Untouched lines must keep their
// bytes and line ends; new files get CR LF.
void TestDefaultHostImports::writesIniFilesByteExact_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << QByteArray() << "v" << QByteArray("[S]\r\nk=v\r\n");
    QTest::newRow("empty file") << QByteArray("") << "v" << QByteArray("[S]\r\nk=v\r\n");
    QTest::newRow("LF stays LF") << QByteArray("[S]\na=1\n") << "v"
                                 << QByteArray("[S]\na=1\nk=v\n");
    // The last line has to be ended before the new one is added, or the result would be "a=1k=v".
    // The line end used is the LF already found in the file.
    QTest::newRow("no final line end")
        << QByteArray("[S]\na=1") << "v" << QByteArray("[S]\na=1\nk=v\n");
    // The whole line is rewritten, so "K = 1" turns into "k=v" with the caller's spelling and no
    // blanks. The second k and the later S section stay as they are.
    QTest::newRow("only the first match of the first section")
        << QByteArray("[S]\r\nK = 1\r\nk=2\r\n[S]\r\nk=3\r\n") << "v"
        << QByteArray("[S]\r\nk=v\r\nk=2\r\n[S]\r\nk=3\r\n");
    // The key goes after the section's last line that is not blank, here the note, which keeps the
    // gap before the next header.
    QTest::newRow("new key before the blank lines")
        << QByteArray("[S]\r\na=1\r\n;note\r\n\r\n\r\n[T]\r\nb=2\r\n") << "v"
        << QByteArray("[S]\r\na=1\r\n;note\r\nk=v\r\n\r\n\r\n[T]\r\nb=2\r\n");
    QTest::newRow("empty section")
        << QByteArray("[S]\r\n\r\n[T]\r\n") << "v" << QByteArray("[S]\r\nk=v\r\n\r\n[T]\r\n");
    QTest::newRow("commented key is not replaced")
        << QByteArray("[S]\r\n;k=1\r\n") << "v" << QByteArray("[S]\r\n;k=1\r\nk=v\r\n");
    QTest::newRow("new section at the end")
        << QByteArray("[A]\r\nx=1\r\n") << "v" << QByteArray("[A]\r\nx=1\r\n[S]\r\nk=v\r\n");
    // Byte 81 has no character in Windows-1252, so decoding and encoding the file again could lose
    // it. Old lines therefore have to be carried over as bytes.
    QTest::newRow("other bytes come back") << QByteArray("[S]\r\nname=\xE4\x81\r\n") << "v"
                                           << QByteArray("[S]\r\nname=\xE4\x81\r\nk=v\r\n");
    // The letter becomes E4 and the euro sign 80. The Chinese character has no place in the code
    // page and is written as "?".
    QTest::newRow("value in the code page")
        << QByteArray() << QString::fromUtf8("\xC3\xA4 \xE2\x82\xAC \xE4\xB8\xAD")
        << QByteArray("[S]\r\nk=\xE4 \x80 ?\r\n");
}

void TestDefaultHostImports::writesIniFilesByteExact()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    // For rows without a file the "sub" folder is missing as well, so those rows also show that a
    // write creates the parent folder.
    const QString file = m_root + QStringLiteral("/sub/w.ini");
    if (!before.isNull()) {
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/sub")));
        QVERIFY(testsupport::writeBytes(file, before));
    }
    DefaultHostImports imports;
    const auto recorder = quietRecorder(m_root);
    imports.setCallRecorder(recorder.get());
    QVERIFY(imports.writeIniString("S", "k", utf8(value), utf8(file)));
    QCOMPARE(testsupport::readBytes(file), after);
    QCOMPARE(onlyKey(*recorder), pathKey(file, file, "direct,ini-write"));
    imports.setCallRecorder(nullptr);
}

// A write that fails part of the way must leave the old content whole and no temporary file beside
// it.
void TestDefaultHostImports::failedIniWriteLeavesTheOldFile()
{
    const QString file = m_root + QStringLiteral("/keep.ini");
    const QByteArray before("[S]\r\nk=1\r\n");
    QVERIFY(testsupport::writeBytes(file, before));
    DefaultHostImports imports;
    {
        // The old file has 10 bytes and fits the limit, while the new one would hold a value of
        // 1000 characters. The block ends the object's life before the results are read.
        testsupport::FileSizeLimit limit(300);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        QVERIFY(!imports.writeIniString("S", "k", std::string(1000, 'x'), utf8(file)));
    }
    QCOMPARE(testsupport::readBytes(file), before);
    // Folders made by init are not listed, so a leftover temporary file would show up here as a
    // second name.
    QCOMPARE(QDir(m_root).entryList(QDir::Files), QStringList{ "keep.ini" });
}

// Text that is valid UTF-8 is converted as UTF-8, other text as Windows-1252, and the result keeps
// the encoding of the input. The same letter therefore has different expected bytes in different
// rows.
void TestDefaultHostImports::convertsCase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<QByteArray>("converted");

    QTest::newRow("ascii") << QByteArray("abc-XYZ 1") << true << QByteArray("ABC-XYZ 1");
    QTest::newRow("ascii lower") << QByteArray("abc-XYZ 1") << false << QByteArray("abc-xyz 1");
    QTest::newRow("1252 y diaeresis") << QByteArray("\xFF") << true << QByteArray("\x9F");
    QTest::newRow("1252 back") << QByteArray("\x9F") << false << QByteArray("\xFF");
    // The capital of the micro sign is the Greek letter Mu, which Windows-1252 lacks, hence "?".
    // In UTF-8 the same capital can be written, as CE 9C in the last row.
    QTest::newRow("1252 micro has no capital") << QByteArray("\xB5") << true << QByteArray("?");
    QTest::newRow("1252 umlaut") << QByteArray("m\xE4rz") << true << QByteArray("M\xC4RZ");
    // Upper case maps one character to one, so the sharp s does not become "SS". The literal is
    // split because "e" is a hex digit and would otherwise be read as part of the escape before
    // it.
    QTest::newRow("utf-8 sharp s stays") << QByteArray("stra\xC3\x9F"
                                                       "e")
                                         << true
                                         << QByteArray("STRA\xC3\x9F"
                                                       "E");
    QTest::newRow("utf-8 micro") << QByteArray("\xC2\xB5") << true << QByteArray("\xCE\x9C");
}

void TestDefaultHostImports::convertsCase()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, upper);
    QFETCH(QByteArray, converted);
    DefaultHostImports imports;
    const std::string in = text.toStdString();
    const std::string out = upper ? imports.toUpper(in) : imports.toLower(in);
    QCOMPARE(QByteArray::fromStdString(out), converted);
}

void TestDefaultHostImports::answersSystemValues()
{
    DefaultHostImports imports;
    QVERIFY(imports.tickCount() >= 0);
    // Rules out a count that began long before the test, such as a clock time in milliseconds.
    QVERIFY(imports.tickCount() < 5000);
    QVERIFY(!imports.reservedQuery());
    QCOMPARE(QString::fromStdString(imports.commandLine()),
             QCoreApplication::arguments().join(QLatin1Char(' ')));
    QCOMPARE(QString::fromStdString(imports.computerName()), QSysInfo::machineHostName());

    const QByteArray names[] = { "USERNAME", "USER", "LOGNAME", "SystemRoot", "windir" };
    // Holds just the variables that were set, so the end of the test can tell an unset variable
    // from one that was set but empty.
    QHash<QByteArray, QByteArray> saved;
    for (const QByteArray& name : names) {
        if (qEnvironmentVariableIsSet(name.constData()))
            saved.insert(name, qgetenv(name.constData()));
        qunsetenv(name.constData());
    }
    // The user name is taken from USERNAME, then USER, then LOGNAME, then the fixed word "user".
    // The checks below set them from last to first, so each new one must win over those already
    // set.
    QCOMPARE(imports.userName(), std::string("user"));
    QCOMPARE(imports.windowsDirectory(), std::string());
    qputenv("LOGNAME", "third");
    QCOMPARE(imports.userName(), std::string("third"));
    qputenv("USER", "second");
    QCOMPARE(imports.userName(), std::string("second"));
    qputenv("USERNAME", ""); // set, though empty
    // Being set is what counts: an empty USERNAME ends the search, although USER and LOGNAME hold
    // names at this point.
    QCOMPARE(imports.userName(), std::string());
    qputenv("windir", "C:\\WIN");
    // SystemRoot is still unset here, so the answer has to come from windir.
    QCOMPARE(imports.windowsDirectory(), std::string("C:\\WIN"));
    QCOMPARE(imports.environmentVariable("windir"), std::string("C:\\WIN"));
    QCOMPARE(imports.environmentVariable("KOVR0_SURELY_UNSET"), std::string());
    // Clearing first removes the test's own values; then those that existed before are put back.
    for (const QByteArray& name : names) {
        qunsetenv(name.constData());
        if (saved.contains(name))
            qputenv(name.constData(), saved.value(name));
    }
}

// Names are looked up without regard to letter case, both for built-in entries and for those set
// later: "Foo" is stored and "FOO" finds it.
void TestDefaultHostImports::keepsTheEdiabasConfiguration()
{
    DefaultHostImports imports;
    std::string value = "untouched";
    QVERIFY(imports.getEdiabasConfig("ecupath", &value));
    QCOMPARE(value, std::string("\\EDIABAS\\ECU"));
    QVERIFY(imports.getEdiabasConfig("Simulation", &value));
    QCOMPARE(value, std::string("0"));
    // A null output is allowed and turns the call into a question whether the entry exists.
    QVERIFY(imports.getEdiabasConfig("TRACEPATH", nullptr));

    value = "untouched";
    QVERIFY(!imports.getEdiabasConfig("Unknown", &value));
    // A failed lookup must leave the caller's string alone, so a default placed there beforehand
    // survives.
    QCOMPARE(value, std::string("untouched"));
    QVERIFY(imports.setEdiabasConfig("Foo", "1"));
    QVERIFY(imports.getEdiabasConfig("FOO", &value));
    QCOMPARE(value, std::string("1"));
}

// Starts this same test program as the child, which records its arguments. The comparison then
// shows how the argument string was split.
void TestDefaultHostImports::startsProgramsWithoutAShell()
{
    const QString output = m_root + QStringLiteral("/arguments.txt");
    // The child inherits the environment as it is at the start, so the variable has to be set
    // before shellExecute and can be removed right after it.
    qputenv(kArgumentsFileVariable, output.toLocal8Bit());
    DefaultHostImports imports;
    const auto recorder = quietRecorder(m_root);
    imports.setCallRecorder(recorder.get());
    const QString program = QCoreApplication::applicationFilePath();

    QVERIFY(imports.shellExecute("open", utf8(program), "a \"b c\" $HOME;x"));
    qunsetenv(kArgumentsFileVariable);
    // The child runs on its own, so the test waits up to 20 seconds for the file to appear.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(output), 20000);
    // Double quotes group "b c" into one argument and are removed. "$HOME;x" arrives as written,
    // whereas a shell would have replaced the variable and split at the semicolon.
    QCOMPARE(testsupport::readBytes(output), QByteArray("a\nb c\n$HOME;x"));
    QCOMPARE(onlyKey(*recorder), pathKey(program, program, "direct,shell"));

    QVERIFY(!imports.shellExecute("open", utf8(m_root + QStringLiteral("/no-such-program")), ""));
    imports.setCallRecorder(nullptr);
}

void TestDefaultHostImports::readsFilesUnchanged()
{
    // The length is given because the data holds a zero byte, at which a plain C string would end
    // after four bytes.
    const QByteArray bytes("a\r\n\xE4\x00z", 6);
    const QString file = m_root + QStringLiteral("/data.bin");
    QVERIFY(testsupport::writeBytes(file, bytes));
    DefaultHostImports imports;
    std::string out;
    QVERIFY(imports.readFile(utf8(file), &out));
    QCOMPARE(QByteArray::fromStdString(out), bytes);
    // A null output is accepted: the result then just tells that the file could be read. A missing
    // file and a folder both give false below.
    QVERIFY(imports.readFile(utf8(file), nullptr));
    QVERIFY(!imports.readFile(utf8(m_root + QStringLiteral("/none")), &out));
    QVERIFY(!imports.readFile(utf8(m_root), &out));
}

// The third argument of copyFile set to true means "fail if the target exists". The refusal is
// recorded under the target's path, with no key for the source.
void TestDefaultHostImports::copyRefusesAnExistingTargetWhenAsked()
{
    const QString source = m_root + QStringLiteral("/a.txt");
    const QString target = m_root + QStringLiteral("/b.txt");
    QVERIFY(testsupport::writeBytes(source, "new"));
    QVERIFY(testsupport::writeBytes(target, "old"));
    DefaultHostImports imports;
    const auto recorder = quietRecorder(m_root);
    imports.setCallRecorder(recorder.get());

    QVERIFY(!imports.copyFile(utf8(source), utf8(target), true));
    QCOMPARE(testsupport::readBytes(target), QByteArray("old"));
    QCOMPARE(onlyKey(*recorder), pathKey(target, target, "direct,copy-exists"));
    imports.setCallRecorder(nullptr);
}

void TestDefaultHostImports::copyOntoItselfKeepsTheFile()
{
    // The target used to be removed first, which for the same file lost the source too.
    QVERIFY(testsupport::writeBytes(m_root + QStringLiteral("/w/bin/self.txt"), "keep me"));
    DefaultHostImports imports;
    // Done before the recorder is attached, so the key of the directory change does not mix with
    // that of the copy.
    QVERIFY(imports.setCurrentDirectory(utf8(m_root + QStringLiteral("/w/bin"))));
    const auto recorder = quietRecorder(m_root);
    imports.setCallRecorder(recorder.get());
    const QString absolute = m_root + QStringLiteral("/w/bin/self.txt");

    // One name is relative and the other absolute, so the match shows up only after both are
    // resolved. Overwriting is allowed here, which leaves the shared file as the reason to refuse.
    QVERIFY(!imports.copyFile("self.txt", utf8(absolute), false));
    QCOMPARE(testsupport::readBytes(absolute), QByteArray("keep me"));
    QCOMPARE(onlyKey(*recorder), pathKey(absolute, absolute, "direct,copy-fail"));
    imports.setCallRecorder(nullptr);
}

// Covers two ways to fail: a source that is missing, and a write that stops at the size limit
// after the copy has begun. In both the old target must remain.
void TestDefaultHostImports::failedCopyKeepsTheOldTarget()
{
    // The old target used to be removed before a copy that then failed.
    const QString target = m_root + QStringLiteral("/target.txt");
    QVERIFY(testsupport::writeBytes(target, "old"));
    // Made before the limit is in force, since its 1000 bytes exceed the 300 allowed.
    QVERIFY(testsupport::writeBytes(m_root + QStringLiteral("/big.bin"), QByteArray(1000, 'b')));
    DefaultHostImports imports;
    QVERIFY(!imports.copyFile(utf8(m_root + QStringLiteral("/none.txt")), utf8(target), false));
    QCOMPARE(testsupport::readBytes(target), QByteArray("old"));
    {
        testsupport::FileSizeLimit limit(300);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        QVERIFY(!imports.copyFile(utf8(m_root + QStringLiteral("/big.bin")), utf8(target), false));
    }
    QCOMPARE(testsupport::readBytes(target), QByteArray("old"));
    // The list is sorted by name and must hold no partial copy next to the two known files.
    QCOMPARE(QDir(m_root).entryList(QDir::Files), (QStringList{ "big.bin", "target.txt" }));
}

void TestDefaultHostImports::copiesAndDeletes()
{
    const QString source = m_root + QStringLiteral("/a.txt");
    QVERIFY(testsupport::writeBytes(source, "content"));
    QVERIFY(testsupport::writeBytes(m_root + QStringLiteral("/old.txt"), "old"));
    DefaultHostImports imports;
    const auto recorder = quietRecorder(m_root);
    imports.setCallRecorder(recorder.get());
    const QString into = m_root + QStringLiteral("/deep/er/copy.txt");

    // Refusing existing targets does not hinder a new one, and the missing folders "deep/er" are
    // created on the way.
    QVERIFY(imports.copyFile(utf8(source), utf8(into), true));
    QCOMPARE(testsupport::readBytes(into), QByteArray("content"));
    // With the flag false the existing file is replaced, the counterpart to the refusal test.
    QVERIFY(imports.copyFile(utf8(source), utf8(m_root + QStringLiteral("/old.txt")), false));
    QCOMPARE(testsupport::readBytes(m_root + QStringLiteral("/old.txt")), QByteArray("content"));
    QVERIFY(imports.deleteFile(utf8(into)));
    QVERIFY(!QFileInfo::exists(into));
    // A second delete finds nothing and fails, which is recorded apart from the first.
    QVERIFY(!imports.deleteFile(utf8(into)));
    QVERIFY(imports.createDirectory(utf8(m_root + QStringLiteral("/made/here"))));
    QVERIFY(QFileInfo(m_root + QStringLiteral("/made/here")).isDir());

    const QHash<QString, qint64> paths = recorder->paths();
    QCOMPARE(paths.value(pathKey(into, into, "direct,copied")), 1);
    QCOMPARE(paths.value(pathKey(into, into, "direct,deleted")), 1);
    QCOMPARE(paths.value(pathKey(into, into, "direct,delete-fail")), 1);
    // The five keys are two copies, one delete, one failed delete and one created folder.
    QCOMPARE(paths.size(), 5); // the source of a copy is not reported
    imports.setCallRecorder(nullptr);
}

int main(int argc, char** argv)
{
    // Has to come before the tests start: a child that ran them would reach the shell test and
    // start children of its own.
    if (qEnvironmentVariableIsSet(kArgumentsFileVariable))
        return writeArgumentsAndExit(argc, argv);
    // Must exist before the tests run, since they ask it for the program's path and arguments.
    QCoreApplication app(argc, argv);
    TestDefaultHostImports test;
    // qExec returns the number of failed tests, so the exit code is 0 when all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_defaulthostimports.moc"
