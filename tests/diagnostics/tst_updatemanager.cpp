/*
 * Runs whole update checks of UpdateManager against two local peers: m_peer serves the version
 * record over plain HTTP and m_downloads serves the installer over TLS. The hooks from
 * environment() write launches, opened pages and quits into the fixture instead of performing
 * them, while m_answerer reacts to the modal boxes the check puts up. A typical test shapes the
 * record with offer(), makes the program folder look installed where needed, sets a box handler
 * and calls runCheck(), which returns once the manager has deleted itself. The assertions then
 * compare the recorded boxes, launches and files on disk.
 */
#include "diagnostics/ui/updatemanager.h"
#include "shell/appsettings.h"
#include "support/modalanswerer.h"
#include "support/recordinghttppeer.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>

using testsupport::AnsweredBox;
using testsupport::CannedReply;
using testsupport::ModalAnswerer;
using testsupport::pressDefault;
using testsupport::RecordingHttpPeer;

namespace {

const QString kVersionPath = QStringLiteral("/Kovr0-2.0/version.json");
// The last segment, Setup.exe, is also the name the tests expect for the saved file in the
// download folder.
const QString kInstallerPath = QStringLiteral("/dl/Setup.exe");

// Serves both as the body sent by m_downloads and as the input for the record's sha256, so the two
// agree unless a test overrides one. At 50000 bytes it is well above the 1000 after which the
// cancel test stalls.
QByteArray installerBytes()
{
    return QByteArray(50000, 'i');
}

// Gives the digest as lowercase hex, the form the record carries in its "sha256" field.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Compares the full caption, so a changed button text finds no match. The box is then asked to
// close, and the test's later assertions show the difference.
void clickButton(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    box->close();
}

// Ignoring the close event makes QWidget::close() return false and leaves the window visible,
// which stands in for a window that will not let the program end.
class StubbornWindow : public QWidget
{
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// One call to the startDetached hook, kept so that tests can compare the program path and the
// order of its arguments.
struct Launch
{
    QString program;
    QStringList arguments;
};

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each data row, so peers,
// folders and recorded lists start fresh every time. Only m_work is made once for the whole run.
class TestUpdateManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void automaticCheckHonoursTheStartUpSetting_data();
    void automaticCheckHonoursTheStartUpSetting();
    void onlyAManualCheckSpeaksOfNothingNew_data();
    void onlyAManualCheckSpeaksOfNothingNew();
    void skippedVersionIsOfferedOnlyWhenAskedFor();
    void offerReadsTheRecord();
    void portableOrUnverifiableOfferOpensTheDownloadPage_data();
    void portableOrUnverifiableOfferOpensTheDownloadPage();
    void pageThatIsNoHttpsIsShownNotOpened();
    void skipStoresTheVersionAndLaterEndsTheCheck();
    void installedCopyDownloadsAndStartsTheInstaller();
    void laterKeepsTheDownloadedInstaller();
    void installerChangedAfterItsCheckIsNotStarted();
    void windowThatRefusesToCloseKeepsTheProgramRunning();
    void installerThatCannotStartIsReported();
    void failedDownloadIsReported();
    void cancellingTheDownloadLeavesNoPartFile();
    void twoChecksRunIndependently();
    void checkOutlivesTheWindowThatAsked();

private:
    void offer(const QJsonObject& extra = {},
               const QString& version = QStringLiteral("2026.12.01"));
    UpdateEnvironment environment();
    void makeInstalled();
    // Runs one check to its end; the manager is gone afterwards.
    void runCheck(bool manual, QWidget* window = nullptr);
    // Lies below m_temp, which environment() passes as tempFolder. The manager creates the folder
    // itself; the tests look in it for Setup.exe and, during a download, Setup.exe.part.
    QString downloadFolder() const { return m_temp->filePath(QStringLiteral("Kovr0-update")); }

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    // Stands in for the folder the program runs from. It is empty, and so counts as a portable
    // copy, until makeInstalled() is called.
    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<RecordingHttpPeer> m_peer;
    std::unique_ptr<RecordingHttpPeer> m_downloads;
    std::unique_ptr<ModalAnswerer> m_answerer;
    QList<QUrl> m_opened;
    QList<Launch> m_launches;
    // The value the startDetached hook returns; false imitates a system that cannot start the
    // installer.
    bool m_launchSucceeds = true;
    // Counts calls of the quit hook. The test process itself keeps running.
    int m_quits = 0;
};

void TestUpdateManager::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestUpdateManager::init()
{
    // The texts expected by the tests quote this version, and the default record below repeats it,
    // so a check finds nothing new until a test calls offer().
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.11.19"));
    // Has to come before the url is stored below, since removing the file afterwards would take
    // that value with it.
    QFile::remove(AppSettings::instance()->filePath());
    m_program = std::make_unique<QTemporaryDir>();
    m_temp = std::make_unique<QTemporaryDir>();
    m_peer = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_peer->listen());
    m_downloads = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_downloads->listenTls());
    m_downloads->answer(kInstallerPath, CannedReply::text(installerBytes()));
    AppSettings::instance()->setValue(QStringLiteral("updates"), QStringLiteral("url"),
                                      m_peer->url(kVersionPath));
    m_peer->answer(kVersionPath,
                   CannedReply::json(QJsonDocument(QJsonObject{ { "version", "2026.11.19" } })));
    m_answerer = std::make_unique<ModalAnswerer>();
    // The progress dialog must stay up while the download runs. For other modals the cast gives
    // null, so they are answered.
    m_answerer->setLeftOpen([](QWidget* modal) { return qobject_cast<QProgressDialog*>(modal); });
    m_opened.clear();
    m_launches.clear();
    m_launchSucceeds = true;
    m_quits = 0;
}

void TestUpdateManager::cleanup()
{
    // Stops the answering of modals between tests. One test has already reset the pointer by then,
    // which is harmless for a unique_ptr.
    m_answerer.reset();
}

// The hooks capture this and write into the fixture's members, so a manager that is still alive
// after its test would write into the next test's records.
UpdateEnvironment TestUpdateManager::environment()
{
    UpdateEnvironment environment;
    environment.programFolder = m_program->path();
    environment.tempFolder = m_temp->path();
    environment.startDetached = [this](const QString& program, const QStringList& arguments) {
        // Recorded before the result is returned, so a launch that fails still shows up in
        // m_launches.
        m_launches.append({ program, arguments });
        return m_launchSucceeds;
    };
    environment.openUrl = [this](const QUrl& url) {
        m_opened.append(url);
        return true;
    };
    environment.quit = [this] { ++m_quits; };
    // Lets the client accept the certificate of the local TLS peer; without it the https download
    // would fail in the handshake.
    environment.ssl = RecordingHttpPeer::trustingTlsConfiguration();
    return environment;
}

// Two empty files are enough to make the manager treat the folder as an installed copy and offer
// to download and install. A failed QVERIFY in this helper leaves only the helper, not the calling
// test, though the test is still marked as failed.
void TestUpdateManager::makeInstalled()
{
    for (const char* name : { "unins000.exe", "kovra.exe" }) {
        QFile file(QDir(m_program->path()).filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

// Replaces the default answer of m_peer with a newer version whose hash fits the served installer.
// Keys in extra win over the defaults because insert() overwrites: { "sha256", "" } leaves a
// record with an empty hash and the other fields intact.
void TestUpdateManager::offer(const QJsonObject& extra, const QString& version)
{
    QJsonObject record{ { "version", version },
                        { "download_url", m_downloads->url(kInstallerPath).toString() },
                        { "changelog", QJsonArray{ "a", "b" } },
                        { "sha256", sha256(installerBytes()) } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record.insert(it.key(), it.value());
    m_peer->answer(kVersionPath, CannedReply::json(QJsonDocument(record)));
}

void TestUpdateManager::runCheck(bool manual, QWidget* window)
{
    // A QPointer turns null when the manager is deleted, and that is how the end of the check is
    // noticed.
    QPointer<UpdateManager> manager = UpdateManager::checkForUpdates(manual, window, environment());
    QVERIFY(manager);
    // Connecting after the call is early enough because the manager emits from the event loop,
    // which first runs in the wait below. The spy outlives its sender, so the count can still be
    // read after the manager is gone.
    QSignalSpy finished(manager.data(), &UpdateManager::finished);
    QTRY_VERIFY_WITH_TIMEOUT(manager.isNull(), 20000);
    QCOMPARE(finished.count(), 1);
}

// The column "made" tells whether checkForUpdates() is expected to return a manager at all. An
// unset setting counts as on, and a manual check ignores it.
void TestUpdateManager::automaticCheckHonoursTheStartUpSetting_data()
{
    QTest::addColumn<QVariant>("checkAtStartup");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("made");
    QTest::newRow("automatic, unset") << QVariant() << false << true;
    QTest::newRow("automatic, on") << QVariant(true) << false << true;
    QTest::newRow("automatic, off") << QVariant(false) << false << false;
    QTest::newRow("manual, off") << QVariant(false) << true << true;
}

void TestUpdateManager::automaticCheckHonoursTheStartUpSetting()
{
    QFETCH(QVariant, checkAtStartup);
    QFETCH(bool, manual);
    QFETCH(bool, made);
    // An invalid QVariant means the key is not written, so the row exercises the built-in default
    // rather than a stored value.
    if (checkAtStartup.isValid())
        AppSettings::instance()->setValue(QStringLiteral("updates"),
                                          QStringLiteral("checkAtStartup"), checkAtStartup);
    QWidget window;
    QPointer<UpdateManager> manager
        = UpdateManager::checkForUpdates(manual, &window, environment());
    QCOMPARE(!manager.isNull(), made);
    if (!manager) {
        // Gives events already queued a chance to run, so that a request posted for later would be
        // counted by the next line.
        QTest::qWait(0);
        QCOMPARE(m_peer->requestCount(), 0);
        return;
    }
    // The application owns the manager, not the window that asked, which is why a check can go on
    // after that window is deleted.
    QCOMPARE(manager->parent(), QCoreApplication::instance());
    QCOMPARE(manager->isManual(), manual);
    QCOMPARE(manager->parentWindow(), &window);
    QSignalSpy finished(manager.data(), &UpdateManager::finished);
    // Signals wait for the event loop, so a caller connects before the check ends.
    QCOMPARE(finished.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(manager.isNull(), 20000);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_peer->requestCount(), 1);
}

// An empty title marks the rows in which no box may appear, whatever the outcome of the check.
void TestUpdateManager::onlyAManualCheckSpeaksOfNothingNew_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("manual, up to date") << true << false << "Up to Date"
                                        << "You are running the latest version (2026.11.19).";
    QTest::newRow("manual, failed") << true << true << "Update Check Failed"
                                    << "Server response missing 'version' field.";
    QTest::newRow("automatic, up to date") << false << false << ""
                                           << "";
    QTest::newRow("automatic, failed") << false << true << ""
                                       << "";
}

void TestUpdateManager::onlyAManualCheckSpeaksOfNothingNew()
{
    QFETCH(bool, manual);
    QFETCH(bool, fails);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // A record without "version" is valid JSON but useless as an answer, which makes the check
    // fail without any network error.
    if (fails)
        m_peer->answer(kVersionPath, CannedReply::json(QJsonDocument(QJsonObject{ { "x", 1 } })));
    QWidget window;
    window.show();
    QWidget* boxParent = nullptr;
    // The parent has to be read while the box exists; afterwards only the copied title, text and
    // warning flag are compared.
    m_answerer->setBoxHandler([&](QMessageBox* box) {
        boxParent = box->parentWidget();
        pressDefault(box);
    });
    runCheck(manual, &window);
    if (title.isEmpty()) {
        QVERIFY2(m_answerer->boxes().isEmpty(), qPrintable(m_answerer->summary()));
        return;
    }
    QCOMPARE(m_answerer->boxes().size(), 1);
    const AnsweredBox box = m_answerer->boxes().constFirst();
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
    // Ties the box's style to the outcome: a failure is shown as a warning, an up-to-date answer
    // is not.
    QCOMPARE(box.warning, fails);
    QCOMPARE(boxParent, &window);
}

void TestUpdateManager::skippedVersionIsOfferedOnlyWhenAskedFor()
{
    offer();
    AppSettings::instance()->setValue(QStringLiteral("updates"), QStringLiteral("skippedVersion"),
                                      QStringLiteral("2026.12.01"));
    m_answerer->setAnswer(QMessageBox::NoButton);
    // The stored skippedVersion equals the offered 2026.12.01, so the automatic check ends without
    // a box. The manual check further down offers the same version regardless.
    runCheck(false);
    QVERIFY2(m_answerer->boxes().isEmpty(), qPrintable(m_answerer->summary()));

    m_answerer->setBoxHandler([](QMessageBox* box) { clickButton(box, "Remind me later"); });
    runCheck(true);
    QCOMPARE(m_answerer->boxes().size(), 1);
    QCOMPARE(m_answerer->boxes().constFirst().title, QStringLiteral("Update Available"));
    QVERIFY(m_opened.isEmpty());
}

// The program folder has no installer markers here, so the default button leads to the download
// page. The changelog array "a", "b" becomes one bullet line per entry in the text.
void TestUpdateManager::offerReadsTheRecord()
{
    offer();
    QStringList buttons;
    m_answerer->setBoxHandler([&](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Open download page"));
        clickButton(box, "Remind me later");
    });
    runCheck(false);
    QCOMPARE(m_answerer->boxes().size(), 1);
    QCOMPARE(m_answerer->boxes().constFirst().text,
             QStringLiteral("A new version of Kovr0 is available.\n\nInstalled: 2026.11.19\n"
                            "Latest: 2026.12.01\n\nWhat's new:\n\u2022 a\n\u2022 b"));
    QCOMPARE(buttons,
             (QStringList{ "Open download page", "Remind me later", "Skip this version" }));
}

// Each row removes one condition for installing directly: the installed copy, the hash, or a
// download that is an .exe. The column "change" names the field to alter, and an empty string
// alters nothing.
void TestUpdateManager::portableOrUnverifiableOfferOpensTheDownloadPage_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("change");
    QTest::newRow("portable copy") << false << "";
    QTest::newRow("no sha256") << true << "sha256";
    QTest::newRow("no installer") << true << "zip";
}

void TestUpdateManager::portableOrUnverifiableOfferOpensTheDownloadPage()
{
    QFETCH(bool, installed);
    QFETCH(QString, change);
    if (installed)
        makeInstalled();
    QJsonObject extra;
    QString url = m_downloads->url(kInstallerPath).toString();
    if (change == QLatin1String("sha256"))
        extra.insert("sha256", "");
    if (change == QLatin1String("zip")) {
        // The expected url changes together with the record, because the page opened must be the
        // very address the record gives.
        url = m_downloads->url(QStringLiteral("/dl/Setup.zip")).toString();
        extra.insert("download_url", url);
    }
    offer(extra);
    QString first;
    m_answerer->setBoxHandler([&](QMessageBox* box) {
        first = box->defaultButton() ? box->defaultButton()->text() : QString();
        pressDefault(box);
    });
    runCheck(true);
    QCOMPARE(first, QStringLiteral("Open download page"));
    QCOMPARE(m_opened, QList<QUrl>{ QUrl(url) });
    // The address is handed to the openUrl hook; the program fetches nothing from it on its own.
    QCOMPARE(m_downloads->requestCount(), 0);
    QVERIFY(!m_answerer->boxes().constFirst().text.contains(QStringLiteral("Download it now")));
}

void TestUpdateManager::pageThatIsNoHttpsIsShownNotOpened()
{
    // As a portable copy the manager would open this address in the browser. The first box is the
    // offer and the second the refusal, so the plain http address never reaches the hook.
    offer({ { "download_url", "http://127.0.0.1:1/dl/Setup.exe" } });
    runCheck(true);
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(m_answerer->boxes().size(), 2);
    QCOMPARE(m_answerer->boxes().at(1).text,
             QStringLiteral("The download address is not an https:// address."));
}

void TestUpdateManager::skipStoresTheVersionAndLaterEndsTheCheck()
{
    offer();
    m_answerer->setBoxHandler([](QMessageBox* box) { clickButton(box, "Skip this version"); });
    runCheck(true);
    QCOMPARE(AppSettings::instance()
                 ->value(QStringLiteral("updates"), QStringLiteral("skippedVersion"))
                 .toString(),
             QStringLiteral("2026.12.01"));
    QVERIFY(m_opened.isEmpty());

    // Drops the boxes of the first check, so that the count of one below belongs to the second
    // check alone.
    m_answerer->clear();
    // 2027.01.02 differs from the skipped 2026.12.01, so even an automatic check offers it.
    // Choosing "Remind me later" must then leave the stored version as it was.
    offer({}, QStringLiteral("2027.01.02"));
    m_answerer->setBoxHandler([](QMessageBox* box) { clickButton(box, "Remind me later"); });
    runCheck(false);
    QCOMPARE(m_answerer->boxes().size(), 1);
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(AppSettings::instance()
                 ->value(QStringLiteral("updates"), QStringLiteral("skippedVersion"))
                 .toString(),
             QStringLiteral("2026.12.01"));
}

void TestUpdateManager::installedCopyDownloadsAndStartsTheInstaller()
{
    makeInstalled();
    offer();
    QWidget window;
    window.show();
    QString progressLabel;
    QStringList buttons;
    m_answerer->setBoxHandler([&](QMessageBox* box) {
        // Captions are taken from the offer alone; the handler also runs for the "Update Ready"
        // box, whose buttons would otherwise be appended to the list.
        if (box->windowTitle() == QLatin1String("Update Available")) {
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
        }
        if (auto* progress = window.findChild<QProgressDialog*>())
            progressLabel = progress->labelText();
        pressDefault(box);
    });
    // The local download can be over very quickly, so the label is sampled each millisecond as
    // well as from the box handler above.
    QTimer peek;
    connect(&peek, &QTimer::timeout, this, [&] {
        if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()))
            progressLabel = progress->labelText();
    });
    peek.start(1);

    // runCheck() does not fit here: after a successful launch the manager calls quit and neither
    // emits finished nor deletes itself. The test therefore waits for m_quits.
    QPointer<UpdateManager> manager = UpdateManager::checkForUpdates(false, &window, environment());
    QSignalSpy finished(manager.data(), &UpdateManager::finished);
    QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, 20000);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(buttons.value(0), QStringLiteral("Download and install"));
    QVERIFY(m_answerer->boxes().constFirst().text.endsWith(
        QStringLiteral("\n\nDownload it now and install it? Kovr0 will close and start again.")));
    QCOMPARE(m_answerer->boxes().size(), 2);
    QCOMPARE(m_answerer->boxes().at(1).title, QStringLiteral("Update Ready"));
    QCOMPARE(progressLabel, QStringLiteral("Downloading Kovr0 2026.12.01..."));
    QCOMPARE(m_launches.size(), 1);
    const QString installer = QDir(downloadFolder()).filePath(QStringLiteral("Setup.exe"));
    QCOMPARE(m_launches.at(0).program, installer);
    // The /WAITPID argument must carry the id of this very process, so it is built at run time.
    QCOMPARE(m_launches.at(0).arguments,
             (QStringList{ "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                           QStringLiteral("/WAITPID=%1").arg(QCoreApplication::applicationPid()),
                           "/RELAUNCH=1" }));
    // The visible window has to be closed as part of the hand-over to the installer.
    QVERIFY(!window.isVisible());
    // The manager is still alive at this point and its parent is the application, so the test
    // removes it by hand before window and the fixture's records go away.
    delete manager.data();
}

void TestUpdateManager::laterKeepsTheDownloadedInstaller()
{
    makeInstalled();
    offer();
    m_answerer->setBoxHandler([](QMessageBox* box) {
        if (box->windowTitle() == QLatin1String("Update Ready"))
            clickButton(box, "Later");
        else
            pressDefault(box);
    });
    runCheck(false);
    QVERIFY(m_launches.isEmpty());
    // Exactly one file under its final name shows both that the installer was kept and that no
    // .part file remains.
    QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files), QStringList{ "Setup.exe" });
}

// Alters the file while "Update Ready" is up, after the download's checksum has passed. The 50000
// bytes become 50007, so the hash taken before the start no longer matches and nothing is
// launched.
void TestUpdateManager::installerChangedAfterItsCheckIsNotStarted()
{
    makeInstalled();
    offer();
    m_answerer->setBoxHandler([this](QMessageBox* box) {
        if (box->windowTitle() == QLatin1String("Update Ready")) {
            // The QFile is scoped to this block, so its destructor flushes and closes the file
            // before pressDefault() lets the manager go on.
            QFile installer(QDir(downloadFolder()).filePath(QStringLiteral("Setup.exe")));
            QVERIFY(installer.open(QIODevice::Append));
            installer.write("planted");
        }
        pressDefault(box);
    });
    runCheck(false);
    QVERIFY(m_launches.isEmpty());
    QCOMPARE(m_quits, 0);
    QCOMPARE(m_answerer->boxes().last().title, QStringLiteral("Update Failed"));
    QCOMPARE(m_answerer->boxes().last().text,
             QStringLiteral("The installer changed after it was checked."));
}

// Windows are closed before the installer is started, so one refusal stops the launch. The
// downloaded file stays, and the message names its path in native separators.
void TestUpdateManager::windowThatRefusesToCloseKeepsTheProgramRunning()
{
    makeInstalled();
    offer();
    StubbornWindow window;
    window.show();
    runCheck(false, &window);
    QVERIFY(window.isVisible());
    QVERIFY(m_launches.isEmpty());
    const QString installer = QDir(downloadFolder()).filePath(QStringLiteral("Setup.exe"));
    QCOMPARE(m_answerer->boxes().last().text,
             QStringLiteral("The update was not started because Kovr0 was not closed.\n"
                            "The installer is saved as %1")
                 .arg(QDir::toNativeSeparators(installer)));
    QVERIFY(QFile::exists(installer));
}

void TestUpdateManager::installerThatCannotStartIsReported()
{
    makeInstalled();
    offer();
    // The launch is attempted and recorded once, but its false result must lead to an error box
    // and no call to quit.
    m_launchSucceeds = false;
    runCheck(false);
    QCOMPARE(m_launches.size(), 1);
    QCOMPARE(m_quits, 0);
    QCOMPARE(m_answerer->boxes().last().title, QStringLiteral("Update Failed"));
    QCOMPARE(m_answerer->boxes().last().text,
             QStringLiteral("Cannot start the installer %1")
                 .arg(QDir::toNativeSeparators(
                     QDir(downloadFolder()).filePath(QStringLiteral("Setup.exe")))));
}

void TestUpdateManager::failedDownloadIsReported()
{
    makeInstalled();
    // The hash belongs to other bytes, so the file arrives complete and still fails the checksum.
    // The two boxes are the offer and the failure; "Update Ready" must not come between them.
    offer({ { "sha256", sha256("not the installer") } });
    // Has to be registered before the check runs. Qt Test also fails the test if the expected
    // warning does not appear.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^\\[UpdateDownloader\\] The downloaded "
                                                           "file is damaged")));
    runCheck(false);
    QCOMPARE(m_answerer->boxes().size(), 2);
    QCOMPARE(m_answerer->boxes().at(1).title, QStringLiteral("Update Failed"));
    QCOMPARE(m_answerer->boxes().at(1).text,
             QStringLiteral("The downloaded file is damaged (checksum mismatch). It was deleted."));
    QVERIFY(m_launches.isEmpty());
}

void TestUpdateManager::cancellingTheDownloadLeavesNoPartFile()
{
    makeInstalled();
    CannedReply stalled = CannedReply::text(installerBytes());
    // The peer stops after 1000 of the 50000 bytes, which keeps the download unfinished until the
    // test cancels it.
    stalled.stallAfter = 1000;
    m_downloads->answer(kInstallerPath, stalled);
    offer();
    QPointer<QProgressDialog> progress;
    // Replaces the filter set in init() and also catches the dialog's pointer. While no progress
    // dialog has appeared it returns null, so the offer box is answered as usual.
    m_answerer->setLeftOpen([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(modal))
            progress = dialog;
        return progress;
    });
    QPointer<UpdateManager> manager = UpdateManager::checkForUpdates(false, nullptr, environment());
    QSignalSpy finished(manager.data(), &UpdateManager::finished);
    const QString part = QDir(downloadFolder()).filePath(QStringLiteral("Setup.exe.part"));
    // Waits for the dialog and for bytes on disk, so that Cancel meets a partly written file. A
    // new QFileInfo on each try avoids reading a cached size.
    QTRY_VERIFY_WITH_TIMEOUT(progress && QFileInfo(part).size() >= 1000, 20000);
    QPushButton* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    QTRY_VERIFY(manager.isNull());
    QCOMPARE(finished.count(), 1);
    // Neither Setup.exe nor Setup.exe.part may be left behind.
    QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files), QStringList());
    // The dialog may be deleted a little later than the manager, hence another wait instead of a
    // direct check.
    QTRY_VERIFY(progress.isNull());
}

// Both checks overlap on the default record, which offers nothing new. Each has its own manager,
// sends its own request and ends once, giving two requests in total.
void TestUpdateManager::twoChecksRunIndependently()
{
    QPointer<UpdateManager> first = UpdateManager::checkForUpdates(true, nullptr, environment());
    QPointer<UpdateManager> second = UpdateManager::checkForUpdates(false, nullptr, environment());
    QVERIFY(first && second && first != second);
    QSignalSpy firstDone(first.data(), &UpdateManager::finished);
    QSignalSpy secondDone(second.data(), &UpdateManager::finished);
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull() && second.isNull(), 20000);
    QCOMPARE(firstDone.count(), 1);
    QCOMPARE(secondDone.count(), 1);
    QCOMPARE(m_peer->requestCount(), 2);
    // Only the manual one answered.
    QCOMPARE(m_answerer->boxes().size(), 1);
}

void TestUpdateManager::checkOutlivesTheWindowThatAsked()
{
    // A window that goes while its box is up takes the box along; the check still ends once.
    m_answerer.reset();
    QPointer<QWidget> window = new QWidget;
    window->show();
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        // Deleting the window also deletes the box, its child, from within the box's modal loop.
        // Later ticks are harmless, as the QPointer is null by then and deleting null does
        // nothing.
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            delete window.data();
    });
    closer.start(5);
    QPointer<UpdateManager> manager = UpdateManager::checkForUpdates(true, window, environment());
    QSignalSpy finished(manager.data(), &UpdateManager::finished);
    QTRY_VERIFY_WITH_TIMEOUT(manager.isNull(), 20000);
    QCOMPARE(finished.count(), 1);
    QVERIFY(window.isNull());
}

// Creates the QApplication that the widgets need and runs the tests. The .moc include after it is
// required because a class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TestUpdateManager)
#include "tst_updatemanager.moc"
