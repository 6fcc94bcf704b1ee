#include "jobs/ediabasapi.h"
#include "support/selfchild.h"
#include "support/standinsession.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using testsupport::runJobToEnd;
using testsupport::StandinLibrary;
using testsupport::StandinSession;

namespace {

// main() compares these with the first argument, so they must not clash with an option of Qt Test.
const char kChildWithoutLibrary[] = "--child-without-library";
const char kChildSearch[] = "--child-search";
const char kChildExitDuringJobs[] = "--child-exit-during-jobs";

// FAST ends at once, SLOW stays busy for good, E12 fails without a text and E19 with one, and BIG
// returns more than the callers' buffers hold. In the raw string a double backslash is a JSON
// escape, so EcuPath reads C:\EDIABAS\Ecu. init() swaps @TEXT@ for a long text.
const QByteArray kJobs = R"json({
  "config": { "Interface": "STD:OBD", "EcuPath": "C:\\EDIABAS\\Ecu" },
  "ecus": { "TEST": { "variant": "TEST_V1", "jobs": {
    "FAST": { "sets": [[ { "name": "A", "format": "text", "value": "a" } ]] },
    "SLOW": { "stuck": true },
    "E12": { "error": { "code": 12 } },
    "E19": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } },
    "BIG": { "sets": [[
      { "name": "BLOB", "format": "binary", "length": 65535 },
      { "name": "SHORT", "format": "binary", "hex": "0AFF" },
      { "name": "LONGTEXT", "format": "text", "value": "@TEXT@" }
    ]] }
  } } }
})json";

// The child processes report through their exit code; 0 is success.
int childWithoutLibrary()
{
    // apiInit() returns 0 on failure, so any other value here means that some library was found
    // after all.
    if (apiInit() != 0)
        return 1;
    // Starting a job without a library must not fail silently: the state turns to error and the
    // code to 126.
    apiJob("TEST", "FAST", "", "");
    if (apiState() != kApiError || apiErrorCode() != 126)
        return 2;
    // Used to give no text, so every job failed with 126 and nobody could read why.
    const char* why = apiErrorText();
    if (!why || std::strcmp(why, "No EDIABAS library is loaded.") != 0)
        return 8;
    // The starting values differ from 0 and from the empty string, so the checks prove that the
    // failing calls clear their outputs.
    uint16_t n = 7;
    char text[16] = "x";
    uint16_t length = 9;
    uint8_t bin[4];
    if (apiResultSets(&n) != 0 || n != 0 || apiResultNumber(&n, 1) != 0 || n != 0)
        return 3;
    if (apiResultText(text, "A", 1, "") != 0 || text[0] != '\0')
        return 4;
    if (apiResultBinary(bin, &length, "A", 1, sizeof(bin)) != 0 || length != 0)
        return 5;
    if (apiSetConfig("Interface", "STD:OBD") != 0 || apiGetConfig("Interface", text, 16) != 0)
        return 6;
    // Both calls have to be harmless with nothing loaded; a crash here would end the child
    // abnormally and fail the parent's test.
    apiBreak();
    apiEnd();
    return ediabasApiLibraryPath().isEmpty() ? 0 : 7;
}

int childSearch()
{
    if (apiInit() == 0)
        return 1;
    // The temporary stream flushes at the end of the statement, so the path is written before the
    // session closes.
    QTextStream(stdout) << ediabasApiLibraryPath();
    apiEnd();
    return 0;
}

// A thread runs jobs on the stand-in without pause while the main thread ends the process with
// exit(), as a library of the host does on a lost display.
[[noreturn]] void childExitDuringJobs()
{
    // std::exit() does not unwind the stack, so lib and runs are never destroyed and stay usable
    // for the thread that still refers to them.
    const StandinLibrary lib;
    if (!lib.isValid() || !lib.bind() || !lib.useDescription(kJobs) || apiInit() == 0)
        std::exit(1);
    std::atomic<int> runs{ 0 };
    // Detached because the loop never ends: it cannot be joined, and destroying a joinable
    // std::thread would terminate the program.
    std::thread([&runs] {
        for (;;) {
            runJobToEnd("TEST", "FAST");
            runs.fetch_add(1);
        }
    }).detach();
    // Waits for three finished runs, so that the thread is surely in its loop when the process
    // ends.
    while (runs.load() < 3)
        std::this_thread::yield();
    // Runs the static destructors while the other thread keeps calling into the library, which is
    // the situation under test.
    std::exit(0);
}

} // namespace

class TestEdiabasApi : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void bindsTheChosenCopy();
    void refusesFilesThatAreNoApiLibrary_data();
    void refusesFilesThatAreNoApiLibrary();
    void endBreaksOnlyABusyJob();
    void errorTextIsNullWithoutText_data();
    void errorTextIsNullWithoutText();
    void callsWithoutSessionFailInOrder();
    void initFailureCarriesItsText();
    void answersStayInsideCallersBuffers();
    void configStartsFromDescriptionAndKeepsWrites();
    void noLibraryFoundFailsInOrder();
    void searchFindsThePlatformName_data();
    void searchFindsThePlatformName();
    void exitDuringAJobEndsCleanly();

private:
    std::unique_ptr<StandinSession> m_lib;
    QProcessEnvironment childEnvironment() const;
};

void TestEdiabasApi::init()
{
    QByteArray json = kJobs;
    // 5000 characters are enough to fill even the default text buffer, which the BIG job relies
    // on.
    json.replace("@TEXT@", QByteArray(5000, 'x'));
    m_lib = std::make_unique<StandinSession>(json);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestEdiabasApi::bindsTheChosenCopy()
{
    // Canonical paths resolve symbolic links, so two spellings of the same file compare equal.
    QCOMPARE(QFileInfo(ediabasApiLibraryPath()).canonicalFilePath(),
             QFileInfo(m_lib->path()).canonicalFilePath());
    QVERIFY(apiInit() != 0);
    QCOMPARE(m_lib->stat("init"), 1);
    QCOMPARE(runJobToEnd("TEST", "FAST"), kApiReady);
    apiEnd();
}

void TestEdiabasApi::refusesFilesThatAreNoApiLibrary_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("not a library") << "text";
    QTest::newRow("library without entry points") << "qtcore";
}

void TestEdiabasApi::refusesFilesThatAreNoApiLibrary()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // For the kind "missing" nothing is created at this path in the new, empty folder.
    QString path = dir.filePath(QStringLiteral("libapi64.so"));
    if (kind == QLatin1String("text")) {
        // The file object ends with this block, which closes the file and writes its content out
        // before the library call reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a library");
    } else if (kind == QLatin1String("qtcore")) {
        // A real library that can be loaded but lacks the entry points, so the refusal has to come
        // from the symbol lookup and name __apiInit.
        path = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6");
        QVERIFY(QFile::exists(path));
    }
    const QString before = ediabasApiLibraryPath();
    QString error;
    QVERIFY(!ediabasApiUseLibrary(path, &error));
    QVERIFY(!error.isEmpty());
    if (kind == QLatin1String("qtcore"))
        QVERIFY2(error.contains(QLatin1String("__apiInit")), qPrintable(error));
    QCOMPARE(ediabasApiLibraryPath(), before);
}

void TestEdiabasApi::endBreaksOnlyABusyJob()
{
    QVERIFY(apiInit() != 0);
    // This job never finishes by itself, so the session is still busy when apiEnd() is called and
    // a break has to go out.
    apiJob("TEST", "SLOW", "", "");
    QCOMPARE(apiState(), kApiBusy);
    apiEnd();
    QCOMPARE(m_lib->stat("break"), 1);
    QCOMPARE(m_lib->stat("end"), 1);
    QCOMPARE(m_lib->stat("openSessions"), 0);

    // Sets the counters back to zero, so that the second half counts just its own calls: a
    // finished job needs no break.
    m_lib->resetStats();
    QVERIFY(apiInit() != 0);
    QCOMPARE(runJobToEnd("TEST", "FAST"), kApiReady);
    apiEnd();
    QCOMPARE(m_lib->stat("break"), 0);
    QCOMPARE(m_lib->stat("end"), 1);
}

void TestEdiabasApi::errorTextIsNullWithoutText_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // A null QString means that apiErrorText() has to return a null pointer.
    QTest::newRow("success") << QByteArray("FAST") << kApiReady << 0 << QString();
    QTest::newRow("code without text") << QByteArray("E12") << kApiError << 12 << QString();
    QTest::newRow("code with text")
        << QByteArray("E19") << kApiError << 19 << "IFH-0009: NO RESPONSE FROM CONTROLUNIT";
    QTest::newRow("unknown job") << QByteArray("NOPE") << kApiError << 144
                                 << "SYS-0008: JOB NOT FOUND";
}

void TestEdiabasApi::errorTextIsNullWithoutText()
{
    QFETCH(QByteArray, job);
    QFETCH(int, state);
    QFETCH(int, code);
    QFETCH(QString, text);
    QVERIFY(apiInit() != 0);
    QCOMPARE(runJobToEnd("TEST", job.constData()), state);
    QCOMPARE(apiErrorCode(), code);
    const char* t = apiErrorText();
    // The pointer itself is tested, because fromLatin1() turns a null pointer into a null string,
    // which compares equal to an empty one.
    if (text.isNull())
        QVERIFY(t == nullptr);
    else
        QCOMPARE(QString::fromLatin1(t), text);
    apiEnd();
}

void TestEdiabasApi::callsWithoutSessionFailInOrder()
{
    QVERIFY(apiInit() != 0);
    apiEnd();
    // The library is still bound but its session is closed. The job must fail with the same code
    // 126 as it does without a library, and with a text.
    apiJob("TEST", "FAST", "", "");
    QCOMPARE(apiState(), kApiError);
    QCOMPARE(apiErrorCode(), 126);
    QVERIFY(apiErrorText() != nullptr);
    uint16_t sets = 5;
    QCOMPARE(apiResultSets(&sets), 0);
    QCOMPARE(sets, uint16_t(0));
    char value[kApiConfigBufferSize] = "x";
    QCOMPARE(apiGetConfig("Interface", value), 0);
    QCOMPARE(value[0], '\0');
}

void TestEdiabasApi::initFailureCarriesItsText()
{
    // Replaces the description after binding but before apiInit(), which then fails. Code and text
    // must be readable although no session was opened.
    QVERIFY(m_lib->useDescription(
        R"({ "init": { "fail": true, "error": { "code": 10, "text": "IFH-0000: INTERFACE NOT FOUND" } } })"));
    QCOMPARE(apiInit(), 0);
    QCOMPARE(apiErrorCode(), 10);
    QCOMPARE(QString::fromLatin1(apiErrorText()), QStringLiteral("IFH-0000: INTERFACE NOT FOUND"));
}

void TestEdiabasApi::answersStayInsideCallersBuffers()
{
    QVERIFY(apiInit() != 0);
    QCOMPARE(runJobToEnd("TEST", "BIG"), kApiReady);

    // 1024 bytes of buffer followed by guard bytes that must stay untouched.
    QByteArray area(kApiBinaryBufferSize + 64, char(0x5A));
    // BLOB is 65535 bytes long, so it has to be cut to the 1024 of the default size, and length
    // reports the bytes delivered, not those available.
    auto* buffer = reinterpret_cast<uint8_t*>(area.data());
    uint16_t length = 0;
    QVERIFY(apiResultBinary(buffer, &length, "BLOB", 1));
    QCOMPARE(length, uint16_t(kApiBinaryBufferSize));
    // 1023 & 0xFF is 255, which differs from the filler 0x5A and so proves that the last byte of
    // the buffer was written.
    QCOMPARE(buffer[1023], uint8_t(1023 & 0xFF));
    QCOMPARE(area.mid(kApiBinaryBufferSize), QByteArray(64, char(0x5A)));

    // Reuses the full buffer: the length must drop to 2, as the older bytes behind it are still
    // there.
    QVERIFY(apiResultBinary(buffer, &length, "SHORT", 1));
    QCOMPARE(length, uint16_t(2));
    QCOMPARE(area.left(2), QByteArray::fromHex("0AFF"));

    QByteArray text(64 + 16, char(0x5A));
    // With a size of 64 the text gets 63 characters and the terminator; the 16 filler bytes behind
    // them must stay.
    QVERIFY(apiResultText(text.data(), "LONGTEXT", 1, "", 64));
    QCOMPARE(qstrlen(text.constData()), 63u);
    QCOMPARE(text.mid(64), QByteArray(16, char(0x5A)));

    char full[kApiTextBufferSize];
    QVERIFY(apiResultText(full, "LONGTEXT", 1, ""));
    QCOMPARE(qstrlen(full), uint(kApiTextBufferSize - 1));
    apiEnd();
}

void TestEdiabasApi::configStartsFromDescriptionAndKeepsWrites()
{
    QVERIFY(apiInit() != 0);
    char value[kApiConfigBufferSize];
    QVERIFY(apiGetConfig("Interface", value));
    QCOMPARE(QByteArray(value), QByteArray("STD:OBD"));
    // Keys are found without regard to case: the description spells this one EcuPath.
    QVERIFY(apiGetConfig("ecupath", value));
    QCOMPARE(QByteArray(value), QByteArray("C:\\EDIABAS\\Ecu"));

    QVERIFY(apiSetConfig("Interface", "STD:OMITEC"));
    QVERIFY(apiGetConfig("Interface", value));
    QCOMPARE(QByteArray(value), QByteArray("STD:OMITEC"));
    // The new value must also reach the library and not just be remembered by the wrapper.
    QCOMPARE(m_lib->lastArgument("setConfigName"), QStringLiteral("Interface"));
    QCOMPARE(m_lib->lastArgument("setConfigValue"), QStringLiteral("STD:OMITEC"));

    // Five bytes hold four characters and the terminator, so STD:OMITEC is cut to STD: and the
    // call still succeeds.
    char small[5];
    QVERIFY(apiGetConfig("Interface", small, sizeof(small)));
    QCOMPARE(QByteArray(small), QByteArray("STD:"));

    QCOMPARE(apiGetConfig("NoSuchKey", value), 0);
    // A value of 300 characters is refused, and the check below shows that the earlier value stays
    // in force.
    QCOMPARE(apiSetConfig("Interface", QByteArray(300, 'a').constData()), 0);
    QVERIFY(apiGetConfig("Interface", value));
    QCOMPARE(QByteArray(value), QByteArray("STD:OMITEC"));
    apiEnd();
}

QProcessEnvironment TestEdiabasApi::childEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.remove(QStringLiteral("KOVR0_STANDIN_CONFIG"));
    return env;
}

void TestEdiabasApi::noLibraryFoundFailsInOrder()
{
    QString why;
    // Needs a process of its own, because init() has already bound a library in this one. The exit
    // code tells which step in childWithoutLibrary() failed.
    QVERIFY2(testsupport::selfChildSucceeds({ QString::fromLatin1(kChildWithoutLibrary) }, &why,
                                            childEnvironment()),
             qPrintable(why));
}

void TestEdiabasApi::searchFindsThePlatformName_data()
{
    QTest::addColumn<bool>("besideExecutable");
    QTest::newRow("library search path") << false;
    QTest::newRow("beside the executable") << true;
}

void TestEdiabasApi::searchFindsThePlatformName()
{
    QFETCH(bool, besideExecutable);
    QTemporaryDir dir;
    const QString library = dir.filePath(ediabasApiDefaultLibraryName());
    // Copied under the platform's default name, since that is the name the search looks for.
    QVERIFY(QFile::copy(StandinLibrary::builtLibraryPath(), library));
    QString program = QCoreApplication::applicationFilePath();
    QProcessEnvironment env = childEnvironment();
    if (besideExecutable) {
        // Copying the program too makes the temporary folder the one that holds the executable.
        // The copy must be allowed to run, hence the permissions.
        const QString copy = dir.filePath(QStringLiteral("tst_ediabasapi"));
        QVERIFY(QFile::copy(program, copy));
        QFile::setPermissions(copy, QFile::permissions(program));
        program = copy;
    } else {
        // Set for the child before it starts, as the dynamic loader reads this variable at program
        // start.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), dir.path());
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(program, { QString::fromLatin1(kChildSearch) });
    // Also false if the program could not be started, so the exit code below belongs to a real
    // run.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    const QString bound = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(bound.endsWith(ediabasApiDefaultLibraryName()), qPrintable(bound));
}

void TestEdiabasApi::exitDuringAJobEndsCleanly()
{
    // The library's state used to be torn down by the static destructors under the job.
    for (int run = 0; run < 5; ++run) {
        // Repeated because the point at which exit() meets the job differs from run to run; a
        // single pass could miss a bad moment.
        QString why;
        QVERIFY2(testsupport::selfChildSucceeds({ QString::fromLatin1(kChildExitDuringJobs) }, &why,
                                                childEnvironment()),
                 qPrintable(why));
    }
}

int main(int argc, char** argv)
{
    // The child modes are handled before Qt Test sees the arguments, as it would reject the
    // unknown flags. The function called here never returns.
    if (argc > 1 && std::strcmp(argv[1], kChildExitDuringJobs) == 0) {
        QCoreApplication app(argc, argv);
        childExitDuringJobs();
    }
    if (argc > 1
        && (std::strcmp(argv[1], kChildWithoutLibrary) == 0
            || std::strcmp(argv[1], kChildSearch) == 0)) {
        QCoreApplication app(argc, argv);
        return std::strcmp(argv[1], kChildSearch) == 0 ? childSearch() : childWithoutLibrary();
    }
    QCoreApplication app(argc, argv);
    TestEdiabasApi test;
    // The result is the number of failed tests, so 0 means success, as it does for the children.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ediabasapi.moc"
