/*
 * Tests both halves of crash reporting: a fatal signal leaves a dump file, and dumps are sent over
 * HTTP and moved away once accepted. For the first half the program starts itself as a child with
 * an argument that main() handles before any test code runs. For the second half a
 * RecordingHttpPeer gives prepared answers and keeps the requests, while signal spies follow the
 * uploader. XDG_DATA_HOME points parent and child to the same temporary data folder, and init()
 * clears the dumps and settings before each test.
 */
#include "diagnostics/crashdumpfilter.h"
#include "diagnostics/minidumpuploader.h"
#include "diagnostics/ui/crashreportoffer.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"
#include "support/modalanswerer.h"
#include "support/recordinghttppeer.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>

using testsupport::CannedReply;
using testsupport::MultipartPart;
using testsupport::RecordingHttpPeer;

namespace {

const QString kEndpoint = QStringLiteral("/Kovr0-2.0/crashes/upload.php");

// Deep enough to use up any thread stack; volatile so the frames are not folded away. The
// limit only keeps the compiler from calling the recursion endless.
int overflow(int depth, int limit)
{
    // With at least 4096 bytes for each call, an 8 MiB stack is used up after at most 2048 calls,
    // far below the limit main() passes.
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth == limit)
        return frame[0];
    // Reading the frame after the inner call returns keeps this from being a tail call, which
    // could reuse one frame and never exhaust the stack.
    return overflow(depth + 1, limit) + frame[0];
}

} // namespace

class TestCrashDumps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void fatalSignalLeavesADump_data();
    void fatalSignalLeavesADump();

    void runSendsEachDumpAndMovesTheAccepted();
    void answersDecideSuccess_data();
    void answersDecideSuccess();
    void optionalFieldsFollowTheirSettings();

    void startUpQuestionSendsOnlyAfterYes();

private:
    QString crashFolder() const;

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    // Takes the place of the user's data directory, so no real crash reports are read, sent or
    // deleted.
    std::unique_ptr<QTemporaryDir> m_data;
    // The value from before the test. Empty also stands for "not set", and cleanupTestCase() then
    // removes the variable.
    QByteArray m_oldDataHome;
    // Replaced before each test, so request counts start at zero.
    std::unique_ptr<RecordingHttpPeer> m_peer;
    std::unique_ptr<CredentialStore> m_store;
};

void TestCrashDumps::initTestCase()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.11.19"));
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_data->isValid());
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    // On Linux the user's data location follows this variable. It is set before the first use of
    // the crash folder, and crashFolder() builds the same path by hand.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
    // Keeps the upload key written by the tests out of the system's credential storage.
    m_store = CredentialStore::inMemory();
    CredentialStore::setInstance(m_store.get());
}

void TestCrashDumps::cleanupTestCase()
{
    // setInstance() was given a raw pointer to the object m_store owns, so it is withdrawn before
    // m_store is destroyed with the test object.
    CredentialStore::setInstance(nullptr);
    if (m_oldDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_oldDataHome);
}

void TestCrashDumps::init()
{
    // Dumps and upload settings left by the previous test would change the counts and request
    // fields of the next one.
    QDir(crashFolder()).removeRecursively();
    QFile::remove(AppSettings::instance()->filePath());
    m_peer = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_peer->listen());
    // The default answer. Its body has 6 bytes, a number that comes back in the uploader's success
    // message; answersDecideSuccess() sets another answer for the same path.
    m_peer->answer(kEndpoint, CannedReply::text("stored", 201));
}

// Built without asking CrashDumpFilter, so the tests can check the program's own folder against
// it.
QString TestCrashDumps::crashFolder() const
{
    return QDir(m_data->path()).filePath(QStringLiteral("Kovr0/crashes"));
}

// Each row names the argument main() looks for and whether a full dump is requested. The second
// column is also the expected result: the "maps:" section has to be there exactly when it is true.
void TestCrashDumps::fatalSignalLeavesADump_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("fullDump");
    QTest::newRow("segmentation fault") << "--crash-segv" << false;
    QTest::newRow("full dump") << "--crash-segv" << true;
    // The handler used to run on the overflowed stack and crash again before writing.
    QTest::newRow("stack overflow") << "--crash-overflow" << false;
}

void TestCrashDumps::fatalSignalLeavesADump()
{
    QFETCH(QString, how);
    QFETCH(bool, fullDump);
    QProcess child;
    // The variable is either inserted or removed, so a KOVRA_FULLDUMP set in the caller's shell
    // cannot change a row.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data->path());
    if (fullDump)
        environment.insert(QStringLiteral("KOVRA_FULLDUMP"), QStringLiteral("1"));
    else
        environment.remove(QStringLiteral("KOVRA_FULLDUMP"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), { how });
    QVERIFY(child.waitForFinished(60000));
    // Writing the dump must not turn the crash into a normal exit: the child still has to end
    // through a signal.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QStringList dumps = QDir(crashFolder()).entryList({ QStringLiteral("*.dmp") });
    // init() emptied the folder, so this one file comes from the child, and the handler wrote no
    // second one.
    QCOMPARE(dumps.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^crash-\\d{8}-\\d{6}\\.dmp$"))
                 .match(dumps.first())
                 .hasMatch(),
             qPrintable(dumps.first()));
    QFile dump(QDir(crashFolder()).filePath(dumps.first()));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    // On Linux a stack overflow arrives as SIGSEGV too, so all rows expect the same number.
    QVERIFY2(text.contains("signal: " + QByteArray::number(SIGSEGV)), text.left(200).constData());
    QVERIFY(text.contains("backtrace:\n"));
    // "backtrace:" and its line end are 11 characters, so the search starts right after the
    // heading, and at least one more finished line has to follow. The check before this one makes
    // sure the heading was found.
    QVERIFY(text.indexOf('\n', text.indexOf("backtrace:\n") + 11) > 0);
    QCOMPARE(text.contains("maps:\n"), fullDump);
}

void TestCrashDumps::runSendsEachDumpAndMovesTheAccepted()
{
    const QString first
        = testsupport::writeFileIn(crashFolder(), QStringLiteral("crash-1.dmp"), "one");
    // This file is never written. It sits between two good ones to show that a dump that cannot be
    // opened does not stop the queue.
    const QString missing = QDir(crashFolder()).filePath(QStringLiteral("crash-2.dmp"));
    const QString third
        = testsupport::writeFileIn(crashFolder(), QStringLiteral("crash-3.dmp"), "three");
    // A file of the same name already lies in the target folder. QFile::rename() refuses to
    // overwrite, so the move has to deal with the old file first.
    testsupport::writeFileIn(QDir(crashFolder()).filePath(QStringLiteral("uploaded")),
                             QStringLiteral("crash-3.dmp"), "an older upload");

    MinidumpUploader uploader;
    QCOMPARE(uploader.crashFolder(), CrashDumpFilter::crashFolder());
    QCOMPARE(uploader.crashFolder(), crashFolder());
    uploader.setUploadUrl(m_peer->url(kEndpoint).toString());
    uploader.setApplicationVersion(QStringLiteral("2026.11.19"));
    QSignalSpy started(&uploader, &MinidumpUploader::uploadStarted);
    QSignalSpy completed(&uploader, &MinidumpUploader::uploadCompleted);
    QSignalSpy allDone(&uploader, &MinidumpUploader::allDone);
    // Qt Test fails the function if an expected message does not arrive, so this also requires the
    // warning for the missing file.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^\\[MinidumpUploader\\] .*crash-2\\.dmp "
                                          "cannot open: .+")));
    uploader.uploadFiles({ first, missing, third });
    QVERIFY(allDone.wait(20000));
    // The missing file gets no uploadStarted but does get an uploadCompleted, hence 2 and 3. A
    // listener cannot rely on the two signals coming in pairs.
    QCOMPARE(started.count(), 2);
    QCOMPARE(completed.count(), 3);
    QCOMPARE(completed.at(0).at(1).toBool(), true);
    QCOMPARE(completed.at(0).at(2).toString(), QStringLiteral("HTTP 201, 6 bytes response"));
    QCOMPARE(completed.at(1).at(0).toString(), missing);
    QCOMPARE(completed.at(1).at(1).toBool(), false);
    QVERIFY(completed.at(1).at(2).toString().startsWith(QStringLiteral("cannot open: ")));
    QCOMPARE(completed.at(2).at(1).toBool(), true);
    // The first argument counts the accepted dumps, the second the failed ones.
    QCOMPARE(allDone.at(0).at(0).toInt(), 2);
    QCOMPARE(allDone.at(0).at(1).toInt(), 1);
    // The counters are back at 0 when the wait returns, although the signal carried 2 and 1. A
    // caller that wants the totals has to take them from the signal's arguments.
    QCOMPARE(uploader.succeededCount(), 0);
    QCOMPARE(uploader.failedCount(), 0);

    QVERIFY(!QFile::exists(first) && !QFile::exists(third));
    QFile replaced(QDir(crashFolder()).filePath(QStringLiteral("uploaded/crash-3.dmp")));
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    // The new dump has replaced the older upload of the same name.
    QCOMPARE(replaced.readAll(), QByteArray("three"));
    QVERIFY(QFile::exists(QDir(crashFolder()).filePath(QStringLiteral("uploaded/crash-1.dmp"))));
}

void TestCrashDumps::answersDecideSuccess_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");
    QTest::newRow("404") << 404 << false;
    QTest::newRow("500") << 500 << false;
    QTest::newRow("200") << 200 << true;
}

void TestCrashDumps::answersDecideSuccess()
{
    QFETCH(int, status);
    QFETCH(bool, ok);
    // The body is one byte long, which gives the "1 bytes" in the success message below.
    m_peer->answer(kEndpoint, CannedReply::text("x", status));
    const QString dump
        = testsupport::writeFileIn(crashFolder(), QStringLiteral("crash-a.dmp"), "a");
    MinidumpUploader uploader;
    uploader.setUploadUrl(m_peer->url(kEndpoint).toString());
    QSignalSpy completed(&uploader, &MinidumpUploader::uploadCompleted);
    QSignalSpy allDone(&uploader, &MinidumpUploader::allDone);
    uploader.uploadFiles({ dump });
    QVERIFY(allDone.wait(20000));
    QCOMPARE(completed.at(0).at(1).toBool(), ok);
    // For a refused upload the prefix, such as "HTTP 404: ", is exactly 10 characters long, so a
    // size above 10 means that a reason follows it.
    const QString message = completed.at(0).at(2).toString();
    if (ok)
        QCOMPARE(message, QStringLiteral("HTTP 200, 1 bytes response"));
    else
        QVERIFY2(message.startsWith(QStringLiteral("HTTP %1: ").arg(status)) && message.size() > 10,
                 qPrintable(message));
    // A refused dump stays where it is and can be sent again later; an accepted one has left the
    // folder.
    QCOMPARE(QFile::exists(dump), !ok);
}

// Sends twice with the same uploader, first with nothing but the address set and then with key,
// version and host name, so the difference between the requests comes from these settings.
void TestCrashDumps::optionalFieldsFollowTheirSettings()
{
    const QString dump
        = testsupport::writeFileIn(crashFolder(), QStringLiteral("crash-b.dmp"), "dump bytes");
    MinidumpUploader uploader;
    uploader.setUploadUrl(m_peer->url(kEndpoint).toString());
    QSignalSpy allDone(&uploader, &MinidumpUploader::allDone);
    uploader.uploadFiles({ dump });
    QVERIFY(allDone.wait(20000));
    testsupport::RecordedRequest request = m_peer->lastRequest();
    // The key header is always there; empty without a key.
    QVERIFY(request.hasHeader("X-Upload-Key"));
    QCOMPARE(request.header("X-Upload-Key"), QByteArray());
    // Nothing follows the slash although initTestCase() gave the application a version: the
    // uploader uses only what setApplicationVersion() on it was given.
    QCOMPARE(request.header("User-Agent"), QByteArray("Kovr0-CrashUploader/"));
    QList<MultipartPart> parts = request.parts();
    // Without a version and with the host name left off, only the dump and the system description
    // are sent.
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).name, QByteArray("dump"));
    QCOMPARE(parts.at(0).fileName, QByteArray("crash-b.dmp"));
    QCOMPARE(parts.at(0).contentType, QByteArray("application/octet-stream"));
    QCOMPARE(parts.at(0).body, QByteArray("dump bytes"));
    QCOMPARE(parts.at(1).name, QByteArray("os_version"));
    QCOMPARE(parts.at(1).body,
             QStringLiteral("%1 / %2")
                 .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion())
                 .toUtf8());

    const QString again
        = testsupport::writeFileIn(crashFolder(), QStringLiteral("crash-c.dmp"), "c");
    uploader.setUploadKey(QStringLiteral("k"));
    uploader.setApplicationVersion(QStringLiteral("2026.11.19"));
    uploader.setIncludeHostName(true);
    uploader.uploadFiles({ again });
    // wait() needs a new signal, so the allDone of the first upload does not satisfy it.
    QVERIFY(allDone.wait(20000));
    request = m_peer->lastRequest();
    QCOMPARE(request.header("X-Upload-Key"), QByteArray("k"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Kovr0-CrashUploader/2026.11.19"));
    parts = request.parts();
    QCOMPARE(parts.size(), 4);
    // The version comes before os_version when it is present, which moves that part from index 1
    // to 2.
    QCOMPARE(parts.at(1).name, QByteArray("app_version"));
    QCOMPARE(parts.at(1).body, QByteArray("2026.11.19"));
    QCOMPARE(parts.at(2).name, QByteArray("os_version"));
    QCOMPARE(parts.at(3).name, QByteArray("hostname"));
    QCOMPARE(parts.at(3).body, QHostInfo::localHostName().toUtf8());
}

void TestCrashDumps::startUpQuestionSendsOnlyAfterYes()
{
    AppSettings::instance()->setValue(QStringLiteral("crashUpload"), QStringLiteral("url"),
                                      m_peer->url(kEndpoint).toString());
    // The key goes into the credential store, while the address is an ordinary setting.
    QVERIFY(m_store->write(QStringLiteral("crashUpload/key"), QStringLiteral("crash-key")));
    const QDateTime now = QDateTime::currentDateTime();
    // The file times are given explicitly, 60 and 30 seconds back and later now, so the order of
    // the dumps does not depend on how fast the test writes them.
    testsupport::writeFileIn(crashFolder(), QStringLiteral("crash-old.dmp"), "1", now.addSecs(-60));
    testsupport::writeFileIn(crashFolder(), QStringLiteral("crash-new.dmp"), "2", now.addSecs(-30));
    QWidget window;
    window.show();

    {
        // Lives only in this block, so the second answerer below starts with an empty list of
        // boxes.
        testsupport::ModalAnswerer answerer;
        answerer.setAnswer(QMessageBox::No);
        QVERIFY(!CrashReportOffer::offer(&window));
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().at(0).text,
                 QStringLiteral("Kovr0 found 2 crash report(s) from earlier runs. Send them to the "
                                "developers? They may contain data of the diagnosed vehicle."));
        // Declined: not asked again for the same dumps.
        QVERIFY(!CrashReportOffer::offer(&window));
        // Still one box: the second offer() returned without asking.
        QCOMPARE(answerer.boxes().size(), 1);
    }
    // Lets pending events run, so that an upload started in spite of the refusal would have its
    // chance to appear.
    QTest::qWait(0);
    QCOMPARE(m_peer->requestCount(), 0);

    testsupport::writeFileIn(crashFolder(), QStringLiteral("crash-newest.dmp"), "3", now);
    testsupport::ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    // The offer deletes itself once the uploads are over. QPointer turns null at that moment,
    // which the wait below uses as the sign of completion.
    QPointer<CrashReportOffer> offer = CrashReportOffer::offer(&window);
    QVERIFY(offer);
    QCOMPARE(answerer.boxes().size(), 1);
    // One new dump brings the question back, and it counts the two declined ones again.
    QVERIFY(answerer.boxes().at(0).text.contains(QStringLiteral("found 3 crash report(s)")));
    QTRY_VERIFY_WITH_TIMEOUT(offer.isNull(), 20000);
    QCOMPARE(m_peer->requestCount(), 3);
    for (const testsupport::RecordedRequest& request : m_peer->requests())
        QCOMPARE(request.header("X-Upload-Key"), QByteArray("crash-key"));
    QCOMPARE(QDir(crashFolder()).entryList({ QStringLiteral("*.dmp") }, QDir::Files),
             QStringList());
    QCOMPARE(QDir(QDir(crashFolder()).filePath(QStringLiteral("uploaded")))
                 .entryList(QDir::Files)
                 .size(),
             3);
    // Nothing left to send: no question.
    QVERIFY(!CrashReportOffer::offer(&window));
    // The count is still 1 from the question answered with Yes.
    QCOMPARE(answerer.boxes().size(), 1);
}

// The child's arguments are handled before QApplication and QTest::qExec(). Qt Test installs
// handlers for fatal signals of its own, and here the one from CrashDumpFilter::install() has to
// receive the signal.
int main(int argc, char** argv)
{
    // The crashing child of fatalSignalLeavesADump.
    if (argc > 1 && std::strcmp(argv[1], "--crash-segv") == 0) {
        CrashDumpFilter::install();
        std::raise(SIGSEGV);
        // Reached only if the signal did not end the process; the normal exit then fails the
        // parent's CrashExit check.
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--crash-overflow") == 0) {
        CrashDumpFilter::install();
        // With one argument argc is 2, so the limit is 1,000,000,002, which still fits an int.
        // Being a runtime value, it cannot be worked out by the compiler.
        return overflow(0, argc + 1'000'000'000);
    }
    QApplication app(argc, argv);
    TestCrashDumps test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashdumps.moc"
