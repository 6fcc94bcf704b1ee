/*
 * Drives the sending of logs from the user's side: files lie in a temporary work folder, message
 * boxes are answered automatically and uploads go to a local HTTP peer. A test writes its logs,
 * chooses the answer for the boxes, calls send() and then checks the recorded boxes, the requests
 * and where the files ended up. The opening questions are answered before send() returns, while
 * the upload runs on the event loop. Tests that upload therefore wait until the closing box has
 * been recorded.
 */
#include "diagnostics/logzipwriter.h"
#include "diagnostics/ui/logsender.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"
#include "support/modalanswerer.h"
#include "support/recordinghttppeer.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using testsupport::CannedReply;
using testsupport::ModalAnswerer;
using testsupport::RecordingHttpPeer;

namespace {

const QString kEndpoint = QStringLiteral("/Kovr0-2.0/logs/upload.php");

// Holds copies of a box's texts, since the tests check them after the box has been closed.
struct SeenBox
{
    QString title;
    QString text;
    QString informative;
    QString detailed;
};

} // namespace

class TestLogSender : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void confirmationListsSizesAndTheHost();
    void yesSendsEveryLogAndMovesTheAccepted();
    void keyIsSentOnlyWhenSetAndNeverWritten();
    void refusedLogsAreSummed();
    void cancelKeepsTheRest();
    void runningRecordingIsStoppedOnlyOnYes();
    void nothingToSendSaysWhere();
    void plainAddressToAnotherHostIsRefused();
    void secondSendingWhileBusyDoesNothing();

private:
    // The name is relative to the logs folder and may hold a subfolder, as in "sent/x.log". The
    // path of the written file is returned.
    QString writeLog(const QString& name, const QByteArray& content);
    // Records every message box with its texts and answers it with `answer` where offered.
    void answerBoxes(QMessageBox::StandardButton answer);

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<RecordingHttpPeer> m_peer;
    std::unique_ptr<CredentialStore> m_store;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<LogSender> m_sender;
    QList<SeenBox> m_seen;
    // Takes the place of a real recorder, together with m_stops: the callbacks built in init()
    // read and change both.
    bool m_recording = false;
    int m_stops = 0;
};

void TestLogSender::init()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.11.19"));
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_store = CredentialStore::inMemory();
    // Registers a bare pointer; m_store keeps the ownership, so it must live as long as it is
    // registered.
    CredentialStore::setInstance(m_store.get());
    m_peer = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_peer->listen());
    m_peer->answer(
        kEndpoint,
        CannedReply::json(QJsonDocument(QJsonObject{ { "ok", true }, { "path", "p" } })));
    QVERIFY(AppSettings::instance()->setValue(QStringLiteral("logUpload"), QStringLiteral("url"),
                                              m_peer->url(kEndpoint).toString()));
    m_window = std::make_unique<QWidget>();
    m_window->show();
    m_recording = false;
    m_stops = 0;
    LogSender::Recording recording;
    recording.isRecording = [this] { return m_recording; };
    recording.stop = [this] {
        m_recording = false;
        ++m_stops;
    };
    m_sender = std::make_unique<LogSender>(m_window.get(), recording);
    m_seen.clear();
    m_answerer = std::make_unique<ModalAnswerer>();
    // The progress dialog has to stay open while an upload runs, so the answerer must leave it
    // alone. Tests that cancel click its button themselves.
    m_answerer->setLeftOpen([](QWidget* modal) { return qobject_cast<QProgressDialog*>(modal); });
}

void TestLogSender::cleanup()
{
    m_answerer.reset();
    // The sender goes before the window it was given, so it does not outlive it.
    m_sender.reset();
    m_window.reset();
    // Must be cleared before the next init() replaces m_store, or the registered pointer would
    // dangle.
    CredentialStore::setInstance(nullptr);
    m_work.reset();
}

QString TestLogSender::writeLog(const QString& name, const QByteArray& content)
{
    return m_work->writeFile(QStringLiteral("logs/") + name, content);
}

void TestLogSender::answerBoxes(QMessageBox::StandardButton answer)
{
    // The texts are read before the click, because the click closes the box.
    m_answerer->setBoxHandler([this, answer](QMessageBox* box) {
        m_seen.append(
            { box->windowTitle(), box->text(), box->informativeText(), box->detailedText() });
        QAbstractButton* button = box->button(answer);
        // Not every box offers the wanted button. The default button is the next choice, then the
        // first one; value(0) gives null for a box without buttons, which is then simply closed.
        if (!button)
            button = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
        if (button)
            button->click();
        else
            box->close();
    });
}

// Sizes are rounded up to whole KB: 1 and 1024 bytes show as 1 KB, 1025 bytes as 2 KB. The total
// is rounded once, from the sum of the bytes: 1 + 1024 + 1025 = 2050 bytes gives 3 KB, whereas
// adding the rounded sizes would give 4.
void TestLogSender::confirmationListsSizesAndTheHost()
{
    writeLog(QStringLiteral("a.log"), QByteArray(1, 'a'));
    writeLog(QStringLiteral("b.log"), QByteArray(1024, 'b'));
    writeLog(QStringLiteral("c.log"), QByteArray(1025, 'c'));
    answerBoxes(QMessageBox::No);
    m_sender->send();
    QCOMPARE(m_seen.size(), 1);
    const SeenBox box = m_seen.first();
    QCOMPARE(box.title, QStringLiteral("Send logs"));
    QCOMPARE(box.text, QStringLiteral("Send 3 log file(s), 3 KB, to the Kovr0 developer?"));
    QCOMPARE(box.informative,
             QStringLiteral("The logs hold the serial traffic with the ECU and the Kovr0 and "
                            "Windows versions. Each one is zipped and sent to 127.0.0.1. Sent logs "
                            "move to logs\\sent."));
    const QStringList details = box.detailed.split(QLatin1Char('\n'));
    QCOMPARE(details.size(), 3);
    QVERIFY(details.contains(QStringLiteral("a.log (1 KB)")));
    QVERIFY(details.contains(QStringLiteral("b.log (1 KB)")));
    QVERIFY(details.contains(QStringLiteral("c.log (2 KB)")));
    // Lets pending events run, so a request queued in spite of the "No" has a chance to show up.
    QTest::qWait(0);
    QCOMPARE(m_peer->requestCount(), 0);
}

void TestLogSender::yesSendsEveryLogAndMovesTheAccepted()
{
    const QByteArray content = "2026-01-01 DEBUG adx: frame\n";
    const QString log = writeLog(QStringLiteral("adx_20260101_120000.log"), content);
    // A file of the same name is already in the sent folder, and the accepted log must replace it.
    // Files in that folder are not sent again, hence the single request below.
    writeLog(QStringLiteral("sent/adx_20260101_120000.log"), "an older one");
    writeLog(QStringLiteral("sent/x.log"), "already sent");
    answerBoxes(QMessageBox::Yes);
    m_sender->send();
    // One box asks for confirmation and the second reports the result.
    QTRY_COMPARE_WITH_TIMEOUT(m_seen.size(), 2, 20000);
    QCOMPARE(m_seen.at(1).text, QStringLiteral("1 log file(s) sent. Thank you!"));
    QCOMPARE(m_peer->requestCount(), 1);
    const QList<testsupport::MultipartPart> parts = m_peer->lastRequest().parts();
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0).fileName, QByteArray("adx_20260101_120000.zip"));
    // The expected archive is rebuilt with the time stamp of the moved file, because the log is no
    // longer at its old path. The match also shows that the move kept the modification time.
    QCOMPARE(parts.at(0).body,
             LogZipWriter(
                 QStringLiteral("adx_20260101_120000.log"), content,
                 QFileInfo(m_work->filePath(QStringLiteral("logs/sent/adx_20260101_120000.log")))
                     .lastModified()));
    QCOMPARE(parts.at(1).body, QByteArray("2026.11.19"));
    QVERIFY(!QFile::exists(log));
    QFile moved(m_work->filePath(QStringLiteral("logs/sent/adx_20260101_120000.log")));
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), content);
    // The store holds no key in this test, so the header must be left out altogether.
    QVERIFY(!m_peer->lastRequest().hasHeader("X-Upload-Key"));
}

void TestLogSender::keyIsSentOnlyWhenSetAndNeverWritten()
{
    const QString key = QStringLiteral("upload-key-7f3a");
    // The sender is not given the key directly; it has to find it in the credential store under
    // this name.
    QVERIFY(m_store->write(QStringLiteral("logUpload/key"), key));
    writeLog(QStringLiteral("a.log"), "a");
    answerBoxes(QMessageBox::Yes);
    m_sender->send();
    QTRY_COMPARE_WITH_TIMEOUT(m_seen.size(), 2, 20000);
    QCOMPARE(m_peer->lastRequest().header("X-Upload-Key"), key.toUtf8());
    // Searches subfolders too, so the log that was moved to the sent folder is covered.
    QDirIterator it(m_work->filePath(QStringLiteral("logs")), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(key.toUtf8()), qPrintable(file.fileName()));
    }
    for (const SeenBox& box : m_seen)
        QVERIFY(!(box.text + box.informative + box.detailed).contains(key));
}

// The HTTP status alone does not decide: a 200 whose JSON says ok is false counts as not sent. The
// summary then quotes the status together with the server's error text.
void TestLogSender::refusedLogsAreSummed()
{
    m_peer->answer(
        kEndpoint,
        CannedReply::json(QJsonDocument(QJsonObject{ { "ok", false }, { "error", "quota" } })));
    const QString log = writeLog(QStringLiteral("a.log"), "a");
    answerBoxes(QMessageBox::Yes);
    m_sender->send();
    QTRY_COMPARE_WITH_TIMEOUT(m_seen.size(), 2, 20000);
    QCOMPARE(m_seen.at(1).text,
             QStringLiteral("0 log file(s) sent, 1 not sent:\n\na.log: HTTP 200: quota\n\nThe "
                            "ones not sent stay in the logs folder; try again later."));
    QVERIFY(QFile::exists(log));
}

void TestLogSender::cancelKeepsTheRest()
{
    // Gives the files times 30, 29 and 28 seconds in the past. Logs are sent oldest first, and
    // files written in quick succession could otherwise share a time and leave the order open.
    QDateTime when = QDateTime::currentDateTime().addSecs(-30);
    QStringList logs;
    for (const char* name : { "1.log", "2.log", "3.log" }) {
        logs << writeLog(QString::fromLatin1(name), name);
        QFile file(logs.last());
        // ReadWrite keeps the content, where WriteOnly would truncate the file; the file has to be
        // open for its time to be set.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        when = when.addSecs(1);
    }
    // The first is answered; the second waits for ever.
    connect(m_peer.get(), &RecordingHttpPeer::requestReceived, this,
            [this] { m_peer->answer(kEndpoint, CannedReply::quiet()); });
    answerBoxes(QMessageBox::Yes);
    m_sender->send();
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->requestCount(), 2, 20000);
    auto* progress = m_window->findChild<QProgressDialog*>();
    QVERIFY(progress);
    QCOMPARE(progress->labelText(), QStringLiteral("Sending 2.log (2 of 3)..."));
    // The bar counts finished files, so it stands at 1 while the label already names the second.
    QCOMPARE(progress->value(), 1);
    progress->findChild<QPushButton*>()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_seen.size(), 2, 20000);
    // The interrupted 2.log counts as not sent, while 3.log was not started and appears in neither
    // number. The reason after the colon is not fixed here, so only the start is compared.
    QVERIFY2(
        m_seen.at(1).text.startsWith(QStringLiteral("1 log file(s) sent, 1 not sent:\n\n2.log: ")),
        qPrintable(m_seen.at(1).text));
    QVERIFY(!QFile::exists(logs.at(0)));
    QVERIFY(QFile::exists(logs.at(1)));
    QVERIFY(QFile::exists(logs.at(2)));
    QCOMPARE(m_peer->requestCount(), 2);
}

// "No" to the first question ends the matter: no further box, and the recording goes on. "Yes"
// stops the recording once and leads through two more boxes until the log has been sent.
void TestLogSender::runningRecordingIsStoppedOnlyOnYes()
{
    writeLog(QStringLiteral("adx_now.log"), "recorded");
    m_recording = true;
    answerBoxes(QMessageBox::No);
    m_sender->send();
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen.at(0).text,
             QStringLiteral("An ADX log is being recorded. Stop recording and send it?"));
    QVERIFY(m_recording);
    QCOMPARE(m_stops, 0);

    m_seen.clear();
    answerBoxes(QMessageBox::Yes);
    m_sender->send();
    QTRY_COMPARE_WITH_TIMEOUT(m_seen.size(), 3, 20000);
    QCOMPARE(m_stops, 1);
    QCOMPARE(m_peer->requestCount(), 1);
    QCOMPARE(m_peer->lastRequest().parts().value(0).fileName, QByteArray("adx_now.zip"));
}

// Neither logs in the sent folder nor files without the .log ending count as something to send.
void TestLogSender::nothingToSendSaysWhere()
{
    writeLog(QStringLiteral("sent/x.log"), "already sent");
    writeLog(QStringLiteral("notes.txt"), "not a log");
    answerBoxes(QMessageBox::Ok);
    m_sender->send();
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen.at(0).text,
             QStringLiteral("There are no logs to send in %1.\n\nRecord one first: Tools > ADX > "
                            "Record ADX log.")
                 .arg(QDir::toNativeSeparators(m_work->filePath(QStringLiteral("logs")))));
    // The attempt ends before an uploader is created.
    QVERIFY(!m_sender->uploader());
}

// The address is checked before the user is asked to confirm: the refusal is the only box,
// although "Yes" would have been answered. The .invalid domain is reserved and does not resolve.
void TestLogSender::plainAddressToAnotherHostIsRefused()
{
    QVERIFY(AppSettings::instance()->setValue(QStringLiteral("logUpload"), QStringLiteral("url"),
                                              QStringLiteral("http://example.invalid/up.php")));
    writeLog(QStringLiteral("a.log"), "a");
    answerBoxes(QMessageBox::Yes);
    m_sender->send();
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen.at(0).text,
             QStringLiteral("The upload address must use https: http://example.invalid/up.php"));
    QVERIFY(!m_sender->uploader());
}

void TestLogSender::secondSendingWhileBusyDoesNothing()
{
    writeLog(QStringLiteral("a.log"), "a");
    // The request stays unanswered, which keeps the sender busy for the second call.
    m_peer->answer(kEndpoint, CannedReply::quiet());
    answerBoxes(QMessageBox::Yes);
    m_sender->send();
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->requestCount(), 1, 20000);
    QVERIFY(m_sender->isBusy());
    m_sender->send();
    // Still just the confirmation of the first sending; the second call must return without a box.
    QCOMPARE(m_seen.size(), 1);
    // Cancels the hanging upload so that the test ends with the result box and not with a transfer
    // in progress.
    m_window->findChild<QProgressDialog*>()->findChild<QPushButton*>()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_seen.size(), 2, 20000);
}

QTEST_MAIN(TestLogSender)
#include "tst_logsender.moc"
