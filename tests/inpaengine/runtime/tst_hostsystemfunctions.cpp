/*
 * Runs small INPA scripts that call Windows functions by name and checks what the host makes of
 * them. Each test writes its script as one text with "|" between the lines, runs it in a VM, then
 * reads the script's globals back as text such as "long 1" and often looks at the real files or
 * directory as well. A call pushes its arguments, then a reference for the return value, then
 * names the function with a signature. Except for the tick count, which needs a chosen time, the
 * tests use the VM's own host imports.
 */
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/vm.h"
#include "support/inpascript.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Inpa;
using testsupport::InpaScript;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// Inside a quoted script constant a backslash has to be doubled, so C:\T is written as C:\\T.
// Paths put into a script go through here. The text is taken by value, so the caller's copy stays
// as it is.
QString escaped(QString text)
{
    return text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
}

// Gives the first globals in their order of declaration, each with its type in front, so one list
// comparison checks types and values together.
QStringList globals(const InpaScript& script, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << script.global(i);
    return out;
}

// The default host imports with a tick count of the test's choosing.
class TickHost final : public INpaHostImports
{
public:
    // Everything but tickCount() is passed on to the default host, so a script behaves as usual
    // apart from the time. A new pure virtual function in the interface needs a forwarder here
    // too, or this class becomes abstract.
    explicit TickHost(std::int64_t ticks)
        : ticks(ticks)
    {
    }

    std::string currentDirectory() override { return inner->currentDirectory(); }
    bool setCurrentDirectory(const std::string& p) override
    {
        return inner->setCurrentDirectory(p);
    }
    bool createDirectory(const std::string& p) override { return inner->createDirectory(p); }
    bool fileExists(const std::string& p) override { return inner->fileExists(p); }
    std::string readIniString(const std::string& s, const std::string& k, const std::string& d,
                              const std::string& f) override
    {
        return inner->readIniString(s, k, d, f);
    }
    int readIniInt(const std::string& s, const std::string& k, int d, const std::string& f) override
    {
        return inner->readIniInt(s, k, d, f);
    }
    bool writeIniString(const std::string& s, const std::string& k, const std::string& v,
                        const std::string& f) override
    {
        return inner->writeIniString(s, k, v, f);
    }
    std::string environmentVariable(const std::string& n) override
    {
        return inner->environmentVariable(n);
    }
    std::string commandLine() override { return inner->commandLine(); }
    std::string computerName() override { return inner->computerName(); }
    std::string userName() override { return inner->userName(); }
    std::string windowsDirectory() override { return inner->windowsDirectory(); }
    std::int64_t tickCount() override { return ticks; }
    std::string toLower(const std::string& t) override { return inner->toLower(t); }
    std::string toUpper(const std::string& t) override { return inner->toUpper(t); }
    bool shellExecute(const std::string& o, const std::string& f, const std::string& p) override
    {
        return inner->shellExecute(o, f, p);
    }
    bool readFile(const std::string& p, std::string* out) override
    {
        return inner->readFile(p, out);
    }
    bool copyFile(const std::string& s, const std::string& t, bool failIfExists) override
    {
        return inner->copyFile(s, t, failIfExists);
    }
    bool deleteFile(const std::string& p) override { return inner->deleteFile(p); }
    std::string resolveFilePath(const std::string& p) override { return inner->resolveFilePath(p); }
    bool getEdiabasConfig(const std::string& n, std::string* out) override
    {
        return inner->getEdiabasConfig(n, out);
    }
    bool setEdiabasConfig(const std::string& n, const std::string& v) override
    {
        return inner->setEdiabasConfig(n, v);
    }
    void addPathAlias(const std::string& f, const std::string& t) override
    {
        inner->addPathAlias(f, t);
    }
    void setInpaRoot(const std::string& p) override { inner->setInpaRoot(p); }
    void setCallRecorder(InpaCallRecorder* r) override { inner->setCallRecorder(r); }
    bool reservedQuery() override { return inner->reservedQuery(); }

private:
    // Owned by this object, and created by the initialiser before the constructor body runs, so
    // the forwarders never meet a null pointer as long as the factory returns a host.
    std::unique_ptr<INpaHostImports> inner = makeDefaultHostImports();
    std::int64_t ticks;
};

// An openfile call on path with style into a structure of structureSize bytes (none for 0);
// globals: 0 the handle, 1 the return value.
QString openFileScript(const QString& path, int style, int structureSize)
{
    // Without a structure global 0 keeps its initial value, and that value is what the call
    // receives as the handle.
    QString code = QStringLiteral(".global long long|.function 0|");
    if (structureSize > 0) {
        code += QStringLiteral("frame|pushref global 0|pushimm int %1|call sys CreateStructure|")
                    .arg(structureSize);
    }
    // QString::arg() replaces only a percent sign followed by a digit, so the %i in the signature
    // survives. It marks an integer return value, which goes to the reference pushed last, while
    // s, i and i describe the three arguments before it.
    return code
        + QStringLiteral("frame|load const \"%1\"|load global 0|pushimm int %2|pushref global 1|"
                         "calle \"KERNEL32::OpenFile:c.sii%i\"")
              .arg(escaped(path))
              .arg(style);
}

QByteArray openFileRecord(const QByteArray& path, int errorCode)
{
    // The expected record is 136 bytes: its own size in byte 0, a 1 in byte 1, the error code in
    // byte 2 and the path from byte 8. The rest is zero.
    QByteArray record(136, '\0');
    record[0] = char(136);
    record[1] = 1;
    record[2] = char(errorCode);
    // At most 127 path bytes fit, filling bytes 8 to 134, so byte 135 stays zero and ends the
    // text. Exactly as many bytes are replaced as are inserted, which keeps the record at 136.
    record.replace(8, int(qMin<qsizetype>(path.size(), 127)), path.left(127));
    return record;
}

QByteArray structureOf(const InpaScript& script, int handle)
{
    // QByteArray copies the bytes, so the result stays valid after the local vector is gone.
    const std::vector<std::uint8_t> bytes = script.vm->structureBytes(handle);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

// The scripts act on the real system: they change the directory of the test process, write files
// and start a program. File work is kept in a QTemporaryDir per test, which removes its contents
// at the end.
class TestHostSystemFunctions : public QObject
{
    Q_OBJECT
private slots:
    void directoriesAreEnteredMadeAndReported();
    void foldersThatCannotBeEnteredKeepTheDirectory_data();
    void foldersThatCannotBeEnteredKeepTheDirectory();
    void openFileChecksOrDeletes_data();
    void openFileChecksOrDeletes();
    void openFileRecordFitsItsStructure();
    void iniValuesRoundTripThroughARealFile();
    void systemValuesAndCase_data();
    void systemValuesAndCase();
    void tickCountKeepsTheLow32Bits();
    void shellExecuteStartsAProgram();
    void filesAreCopiedAndDeleted();
};

void TestHostSystemFunctions::directoriesAreEnteredMadeAndReported()
{
    QTemporaryDir dir;
    // A temporary path can lead through a symbolic link, while the directory reported after
    // entering it is the resolved one. The canonical form makes the two comparable.
    const QString root = QDir(dir.path()).canonicalPath();
    // Globals: 0-1 the directory texts, 2-6 the return values.
    InpaScript script(
        QStringLiteral(".global string string long long long long long|.function 0|"
                       "frame|load const \"%1\"|pushref global 2|"
                       "calle \"kernel32::SetCurrentDirectoryA:c.s%i\"|"
                       "frame|load const \"made\\\\below\"|pushimm int 0|pushref global 3|"
                       "calle \"kernel32::CreateDirectoryA:c.si%i\"|"
                       "frame|load const \"made\"|pushref global 4|calle \"inpa_lib::chdir:c.s%i\"|"
                       "frame|pushimm int 260|pushref global 0|pushref global 5|"
                       "calle \"kernel32::GetCurrentDirectoryA:c.is%i\"|"
                       "frame|pushref global 1|pushref global 6|calle \"inpa_lib::getdir:c.s%i\"")
            .arg(escaped(root)));
    // The order of the calls matters: the script enters root, makes made\below relative to it,
    // enters made, then asks for the directory in two ways. A failure early on would shift all the
    // later answers.
    script.run();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));

    const QString made = root + QStringLiteral("/made");
    // One call makes both levels, made and below, and accepts the backslash as a separator on any
    // platform.
    QVERIFY(QFileInfo(made + QStringLiteral("/below")).isDir());
    QCOMPARE(QString::fromStdString(script.vm->hostImports->currentDirectory()), made);
    // The reported length counts UTF-8 bytes and no terminator, so a path with non-ASCII
    // characters is longer here than its QString.
    const QString length = QStringLiteral("long %1").arg(made.toUtf8().size());
    // The success values differ: SetCurrentDirectoryA and CreateDirectoryA answer 1, but chdir
    // answers 0. The last two entries are the lengths from GetCurrentDirectoryA and getdir.
    QCOMPARE(globals(script, 7),
             (QStringList{ QStringLiteral("string \"%1\"").arg(made),
                           QStringLiteral("string \"%1\"").arg(made), "long 1", "long 1", "long 0",
                           length, length }));
}

void TestHostSystemFunctions::foldersThatCannotBeEnteredKeepTheDirectory_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("a file") << "plain.txt";
}

void TestHostSystemFunctions::foldersThatCannotBeEnteredKeepTheDirectory()
{
    QFETCH(QString, target);
    QTemporaryDir dir;
    // The file is made for both rows, and nothing called "missing" is made, so each row fails for
    // its own reason.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain.txt")), "x"));
    InpaScript script(QStringLiteral(".global long long|.function 0|"
                                     "frame|load const \"%1\"|pushref global 0|"
                                     "calle \"inpa_lib::chdir:c.s%i\"|"
                                     "frame|load const \"%1\"|pushref global 1|"
                                     "calle \"kernel32::setcurrentdirectorya:c.s%i\"")
                          .arg(escaped(dir.filePath(target))));
    // Read before the run, because the directory belongs to the process and earlier tests may have
    // moved it.
    const std::string before = script.vm->hostImports->currentDirectory();
    script.run();
    // Failure is -1 for chdir and 0 for setcurrentdirectorya, matching their different success
    // values.
    QCOMPARE(globals(script, 2), (QStringList{ "long -1", "long 0" }));
    QCOMPARE(script.vm->hostImports->currentDirectory(), before);
}

void TestHostSystemFunctions::openFileChecksOrDeletes_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("existsAfter");
    // Success is 1 and failure -1; no usable file handle comes back. Style 0 only asks whether the
    // file exists.
    QTest::newRow("check an existing file") << true << 0 << 1 << true;
    QTest::newRow("check a missing file") << false << 0 << -1 << false;
    // 512 is the delete bit. Success still answers 1, although the file is gone afterwards.
    QTest::newRow("delete an existing file") << true << 512 << 1 << false;
    QTest::newRow("delete a missing file") << false << 512 << -1 << false;
    // Create and read-write bits: nothing is ever opened or made.
    QTest::newRow("other bits are not looked at") << false << (0x1000 | 2) << -1 << false;
    // The style is 0x4200 here, so the delete bit has to be tested as a mask and not by comparing
    // the whole value.
    QTest::newRow("delete among other bits") << true << (512 | 0x4000) << 1 << false;
}

void TestHostSystemFunctions::openFileChecksOrDeletes()
{
    QFETCH(bool, exists);
    QFETCH(int, style);
    QFETCH(int, result);
    QFETCH(bool, existsAfter);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target.dat"));
    if (exists)
        QVERIFY(writeBytes(path, "data"));

    InpaScript script(openFileScript(path, style, 136));
    script.run();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));
    QCOMPARE(script.global(1), QStringLiteral("long %1").arg(result));
    QCOMPARE(QFile::exists(path), existsAfter);
    // The first structure a script creates has handle 1. Its record carries error 0 on success and
    // 2, the Windows code for a file not found, for a missing file.
    QCOMPARE(structureOf(script, 1), openFileRecord(path.toUtf8(), result == 1 ? 0 : 2));
}

void TestHostSystemFunctions::openFileRecordFitsItsStructure()
{
    QTemporaryDir dir;
    QString path = dir.path() + QLatin1Char('/');
    // Pads the path to 200 characters, well past the 127 the record can hold. Such a file is never
    // created, so the call fails and the record shows error 2.
    path += QString(200 - path.size(), QLatin1Char('p'));
    // Guards the padding: a temporary path already longer than 200, or one with non-ASCII
    // characters, would give another byte count and make the checks below meaningless.
    QCOMPARE(path.toUtf8().size(), 200);

    InpaScript full(openFileScript(path, 0, 136));
    full.run();
    const QByteArray record = structureOf(full, 1);
    QCOMPARE(record, openFileRecord(path.toUtf8(), 2));
    QCOMPARE(record.mid(8, 127), path.toUtf8().left(127));
    QCOMPARE(record.at(135), '\0');

    // What does not fit into a smaller structure is dropped; the structure keeps its size.
    InpaScript small(openFileScript(path, 0, 10));
    small.run();
    QCOMPARE(structureOf(small, 1), openFileRecord(path.toUtf8(), 2).left(10));

    // Without a structure under the handle the call still answers.
    InpaScript none(openFileScript(path, 0, 0));
    none.run();
    // A handle with no structure is not a script error: the record is dropped and the return value
    // is the same -1 as for any missing file.
    QVERIFY(none.errors.isEmpty());
    QCOMPARE(none.global(1), QStringLiteral("long -1"));
}

void TestHostSystemFunctions::iniValuesRoundTripThroughARealFile()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    // Globals: 0 the text read, 1 the missing key's text, 2-7 the return values.
    InpaScript script(
        QStringLiteral(
            ".global string string long long long long long long|.function 0|"
            "frame|load const \"Port\"|load const \"Name\"|load const \"a long value\"|"
            "load const \"%1\"|pushref global 2|"
            "calle \"kernel32::WritePrivateProfileStringA:c.ssss%i\"|"
            "frame|load const \"Port\"|load const \"Speed\"|load const \"9600\"|"
            "load const \"%1\"|pushref global 3|calle "
            "\"kernel::WritePrivateProfileString:c.ssss%i\"|"
            // A buffer size of 5 does not cut the value.
            "frame|load const \"port\"|load const \"name\"|load const \"dflt\"|pushref global 0|"
            "pushimm int 5|load const \"%1\"|pushref global 4|"
            "calle \"kernel32::GetPrivateProfileStringA:c.sssSis%i\"|"
            "frame|load const \"Port\"|load const \"Other\"|load const \"dflt\"|pushref global 1|"
            "pushimm int 5|load const \"%1\"|pushref global 5|"
            "calle \"kernel::GetPrivateProfileString:c.sssSis%i\"|"
            "frame|load const \"Port\"|load const \"Speed\"|pushimm int 7|load const \"%1\"|"
            "pushref global 6|calle \"kernel32::GetPrivateProfileIntA:c.ssis%i\"|"
            // A folder cannot take the file.
            "frame|load const \"Port\"|load const \"Name\"|load const \"x\"|load const \"%2\"|"
            "pushref global 7|calle \"kernel32::WritePrivateProfileStringA:c.ssss%i\"")
            .arg(escaped(ini), escaped(dir.path())));
    script.run();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));
    // "a long value" comes back whole with its length 12 despite the size of 5, and is found
    // although section and name are asked for in lower case. The missing key gives the default
    // "dflt" and its length 4, and the number 9600 wins over the default 7.
    QCOMPARE(globals(script, 8),
             (QStringList{ "string \"a long value\"", "string \"dflt\"", "long 1", "long 1",
                           "long 12", "long 4", "long 9600", "long 0" }));
    // The bytes are compared, not lines, because the line ends have to be CR LF on every platform.
    // Section and key names keep the case they were written with.
    QCOMPARE(readBytes(ini), QByteArray("[Port]\r\nName=a long value\r\nSpeed=9600\r\n"));
}

void TestHostSystemFunctions::systemValuesAndCase_data()
{
    // These change the environment of the whole test process and stay set after this test. The
    // rows for the user name and the Windows directory need them for a fixed answer.
    qputenv("KOVR0_CALLE_VALUE", "from env");
    qputenv("SystemRoot", "C:\\WINDOWS");
    qputenv("USERNAME", "tester");

    QTest::addColumn<QString>("code");
    // Globals 0-3 afterwards; $HOST and $ARGS stand for the host name and the command line.
    QTest::addColumn<QString>("expected");

    // The buffer size of 2 does not cut the text, and the result is its full length of 8. The -5
    // in the last place is the starting value, still there because nothing wrote to global 3.
    QTest::newRow("environment variable")
        << "load const \"KOVR0_CALLE_VALUE\"|pushref global 0|pushimm int 2|pushref global 2|"
           "calle \"kernel32::GetEnvironmentVariableA:c.ssi%i\""
        << "string \"from env\"; string \"\"; long 8; long -5";
    // An unset variable empties the target text instead of leaving the starting "MiXeD Ab" in it.
    QTest::newRow("unset environment variable")
        << "load const \"KOVR0_CALLE_UNSET\"|pushref global 0|pushimm int 2|pushref global 2|"
           "calle \"kernel32::GetEnvironmentVariableA:c.ssi%i\""
        << "string \"\"; string \"\"; long 0; long -5";
    // Global 2 is passed by reference and receives the length of the name; global 3 takes the
    // return value.
    QTest::newRow("computer name") << "pushref global 0|pushref global 2|pushref global 3|"
                                      "calle \"kernel32::GetComputerNameA:c.sl%i\""
                                   << "string \"$HOST\"; string \"\"; long $HOSTLENGTH; long 1";
    QTest::newRow("user name") << "pushref global 0|pushref global 2|pushref global 3|"
                                  "calle \"advapi32::GetUserNameA:c.sl%i\""
                               << "string \"tester\"; string \"\"; long 6; long 1";
    // With no return type in the signature nothing is stored for it, so global 3 keeps -5, but the
    // two arguments passed by reference are still filled.
    QTest::newRow("user name without return") << "pushref global 0|pushref global 2|"
                                                 "calle \"advapi32::GetUserNameA:c.sl\""
                                              << "string \"tester\"; string \"\"; long 6; long -5";
    QTest::newRow("windows directory") << "pushref global 0|pushimm int 260|pushref global 2|"
                                          "calle \"kernel32::GetWindowsDirectoryA:c.si%i\""
                                       << "string \"C:\\WINDOWS\"; string \"\"; long 10; long -5";
    QTest::newRow("command line") << "pushref global 1|calle \"kernel32::GetCommandLineA:c%s\""
                                  << "string \"MiXeD Ab\"; string \"$ARGS\"; long -5; long -5";
    // Passed by reference, the text is changed in place as well as returned, so both globals end
    // up in lower case.
    QTest::newRow("lower case in place and returned")
        << "pushref global 0|pushref global 1|calle \"user32::CharLowerA:c.s%s\""
        << "string \"mixed ab\"; string \"mixed ab\"; long -5; long -5";
    // The signature promises a returned text but no reference is pushed for it. The change in
    // place happens all the same.
    QTest::newRow("upper case, one argument")
        << "pushref global 0|calle \"user::AnsiUpper:c.s%s\""
        << "string \"MIXED AB\"; string \"\"; long -5; long -5";
    // "load global" pushes the value rather than a reference, so the original keeps its case and
    // only the return value shows the change.
    QTest::newRow("case of a text passed by value")
        << "load global 0|pushref global 1|calle \"user32::CharUpperA:c.s%s\""
        << "string \"MiXeD Ab\"; string \"MIXED AB\"; long -5; long -5";
    // The call runs without an error but stores no result, although the signature has one: global
    // 2 keeps -5.
    QTest::newRow("message beep with a return")
        << "pushimm int 0|pushref global 2|"
           "calle \"user::MessageBeep:c.i%i\""
        << "string \"MiXeD Ab\"; string \"\"; long -5; long -5";
    QTest::newRow("configuration value")
        << "pushimm int 0|load const \"ecupath\"|pushref global 0|pushref global 2|"
           "calle \"api32::__apiGetConfig:c.iss%i\""
        << "string \"\\EDIABAS\\ECU\"; string \"\"; long 1; long -5";
    QTest::newRow("missing configuration value")
        << "pushimm int 0|load const \"NoSuchName\"|pushref global 0|pushref global 2|"
           "calle \"api32::__apiGetConfig:c.iss%i\""
        << "string \"\"; string \"\"; long 0; long -5";
    // The name is set as TracePath and read as TRACEPATH, so names match regardless of case. The
    // second call needs its own "frame", as the test supplies only the first. The read answers
    // into global 2 and the set into global 3.
    QTest::newRow("configuration value set, then read")
        << "pushimm int 0|load const \"TracePath\"|load const \"C:\\\\T\"|pushref global 3|"
           "calle \"api32::__apiSetConfig:c.iss%i\"|"
           "frame|pushimm int 0|load const \"TRACEPATH\"|pushref global 0|pushref global 2|"
           "calle \"api32::__apiGetConfig:c.iss%i\""
        << "string \"C:\\T\"; string \"\"; long 1; long 1";
}

void TestHostSystemFunctions::systemValuesAndCase()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    // The rows start after this first "frame" and share four globals. The starting values below
    // are chosen so that an untouched global is easy to tell from a result: -5 is no length or
    // success value here.
    InpaScript script(QStringLiteral(".global string string long long|.function 0|frame|") + code);
    script.setGlobal(0, StackEntry(ValueType::String, std::string("MiXeD Ab")));
    script.setGlobal(2, StackEntry(ValueType::Long, std::int32_t(-5)));
    script.setGlobal(3, StackEntry(ValueType::Long, std::int32_t(-5)));
    script.run();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));

    const QString host = QSysInfo::machineHostName();
    // The longer placeholder has to go first. Replacing $HOST first would also hit the start of
    // $HOSTLENGTH and leave "LENGTH" behind in the expected text.
    expected.replace(QLatin1String("$HOSTLENGTH"), QString::number(host.toUtf8().size()))
        .replace(QLatin1String("$HOST"), host)
        .replace(QLatin1String("$ARGS"), QCoreApplication::arguments().join(QLatin1Char(' ')));
    QCOMPARE(globals(script, 4).join(QLatin1String("; ")), expected);
}

void TestHostSystemFunctions::tickCountKeepsTheLow32Bits()
{
    // 50 days and a bit: past 2^32 milliseconds.
    const std::int64_t ticks = (std::int64_t(1) << 32) + 1234;
    // The VM gets a plain pointer to this host, so the object must stay alive while the script
    // runs.
    TickHost host(ticks);
    // The second call names the function without a signature. No return value is then stored,
    // which the -5 set beforehand in global 1 makes visible.
    InpaScript script(".global long long|.function 0|"
                      "frame|pushref global 0|calle \"kernel32::GetTickCount:c%i\"|"
                      "frame|pushref global 1|calle \"kernel32::GetTickCount\"");
    script.setGlobal(1, StackEntry(ValueType::Long, std::int32_t(-5)));
    script.vm->hostImports = &host;
    script.run();
    QCOMPARE(globals(script, 2), (QStringList{ "long 1234", "long -5" }));

    // The low 32 bits of 2^32 - 1 are all ones. A script long is signed and has 32 bits, so it
    // reads as -1. The same script simply runs again with the new host.
    TickHost wrapped((std::int64_t(1) << 32) - 1);
    script.vm->hostImports = &wrapped;
    script.run();
    QCOMPARE(script.global(0), QStringLiteral("long -1"));
}

void TestHostSystemFunctions::shellExecuteStartsAProgram()
{
    // The test needs a touch program on the search path. Its only job is to leave a file behind as
    // proof that it ran with the parameter it was given.
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    QVERIFY(!touch.isEmpty());
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    InpaScript script(
        QStringLiteral(".global long long|.function 0|"
                       "frame|pushimm int 0|load const \"open\"|load const \"%1\"|"
                       "load const \"%2\"|load const \"\"|pushimm int 1|pushref global 0|"
                       "calle \"shell32::ShellExecuteA:c.issssi%i\"|"
                       "frame|pushimm int 0|load const \"open\"|load const \"%3\"|"
                       "load const \"\"|load const \"\"|pushimm int 1|pushref global 1|"
                       "calle \"shell32::ShellExecuteA:c.issssi%i\"")
            .arg(escaped(touch), escaped(marker),
                 escaped(dir.filePath(QStringLiteral("no-such-program")))));
    script.run();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));
    // A started program answers 42, above the 32 that callers of ShellExecute compare with, and a
    // program that does not exist answers 0 without a script error.
    QCOMPARE(globals(script, 2), (QStringList{ "long 42", "long 0" }));
    // The call does not wait for the program to finish, so the file may appear a little later. The
    // check is repeated until it succeeds or times out.
    QTRY_VERIFY(QFile::exists(marker));
}

void TestHostSystemFunctions::filesAreCopiedAndDeleted()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.txt"));
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    QVERIFY(writeBytes(source, "first"));
    // Builds one call as script text; result is the number of the global that takes the answer.
    // The text ends in "|" so that such pieces can be joined with a plus.
    const auto copy = [](const QString& from, const QString& to, int failIfExists, int result) {
        return QStringLiteral("frame|load const \"%1\"|load const \"%2\"|pushimm int %3|"
                              "pushref global %4|calle \"kernel32::CopyFileA:c.ssi%i\"|")
            .arg(escaped(from), escaped(to))
            .arg(failIfExists)
            .arg(result);
    };
    const auto remove = [](const QString& path, int result) {
        return QStringLiteral("frame|load const \"%1\"|pushref global %2|"
                              "calle \"kernel32::DeleteFileA:c.s%i\"|")
            .arg(escaped(path))
            .arg(result);
    };
    // The steps depend on each other. The first copy makes the target, the second is refused
    // because it exists, and the third has no source. The source is then deleted, deleting it
    // again fails, and the last copy restores it from the target.
    InpaScript script(QStringLiteral(".global long long long long long long|.function 0|")
                      + copy(source, target, 1, 0) + copy(source, target, 1, 1)
                      + copy(dir.filePath(QStringLiteral("missing.txt")), target, 0, 2)
                      + remove(source, 3) + remove(source, 4) + copy(target, source, 0, 5));
    script.run();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));
    QCOMPARE(globals(script, 6),
             (QStringList{ "long 1", "long 0", "long 0", "long 1", "long 0", "long 1" }));
    // Equal contents at the end show that the copies carried the data and that the failed copy
    // from the missing file left the target alone.
    QCOMPARE(readBytes(source), QByteArray("first"));
    QCOMPARE(readBytes(target), QByteArray("first"));
}

// No window system is needed, but an application object is: the expected command line comes from
// QCoreApplication::arguments().
QTEST_GUILESS_MAIN(TestHostSystemFunctions)
#include "tst_hostsystemfunctions.moc"
