/*
 * Tests the batch uploader without any dialogs, against a local HTTP peer: what it posts, where a
 * log goes after each kind of answer, and which signals it sends. Files are uploaded one after
 * another; fileStarted carries index, total and path, fileFinished the path, success and a
 * message, and finished the numbers of sent and failed files. A failing file does not stop the
 * batch, a cancel does. Uploads run on the event loop, so the spies are attached before
 * uploadFiles() is called and the tests then wait.
 */
#include "diagnostics/loguploader.h"
#include "diagnostics/logzipwriter.h"
#include "support/recordinghttppeer.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::CannedReply;
using testsupport::MultipartPart;
using testsupport::RecordingHttpPeer;

namespace {

const QString kEndpoint = QStringLiteral("/Kovr0-2.0/logs/upload.php");

} // namespace

class TestLogUploader : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void postsTheArchiveAndTwoTextParts();
    void keyIsSentOnlyWhenSet();
    void answersDecideWhereTheFileGoes_data();
    void answersDecideWhereTheFileGoes();
    void refusedConnectionGivesTheNetworkText();
    void unreadableFileFailsAndTheBatchGoesOn();
    void cancelDuringTheSecondFileDropsTheRest();
    void secondBatchDuringABatchIsIgnored();
    void emptyListFinishesAtOnce();
    void listsLogsOldestFirst();

private:
    // Sets the address and version but no key, so a test that needs the key header sets it itself.
    void configure(LogUploader& uploader) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingHttpPeer> m_peer;
};

void TestLogUploader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_peer = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_peer->listen());
    // The default answer accepts the upload; tests that need another one replace it.
    m_peer->answer(kEndpoint, CannedReply::json(QJsonDocument(QJsonObject{ { "ok", true } })));
}

void TestLogUploader::configure(LogUploader& uploader) const
{
    uploader.setEndpoint(m_peer->url(kEndpoint).toString());
    uploader.setApplicationVersion(QStringLiteral("2026.11.19"));
}

void TestLogUploader::postsTheArchiveAndTwoTextParts()
{
    const QByteArray content = "line one\nline two\n";
    const QDateTime modified(QDate(2026, 1, 1), QTime(12, 0, 0));
    const QString log = testsupport::writeFileIn(
        m_dir->path(), QStringLiteral("adx_20260101_120000.log"), content, modified);
    LogUploader uploader;
    configure(uploader);
    QSignalSpy finished(&uploader, &LogUploader::finished);
    uploader.uploadFiles({ log });
    QVERIFY(finished.wait(20000));

    const testsupport::RecordedRequest request = m_peer->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Kovr0-LogUploader/2026.11.19"));
    QVERIFY(!request.hasHeader("X-Upload-Key"));
    const QList<MultipartPart> parts = request.parts();
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0).name, QByteArray("file"));
    QCOMPARE(parts.at(0).fileName, QByteArray("adx_20260101_120000.zip"));
    QCOMPARE(parts.at(0).contentType, QByteArray("application/zip"));
    // The accepted log has moved to the sent folder by now, so its time is read there. The entry
    // inside the archive keeps the .log name, while the upload itself is named .zip.
    QCOMPARE(parts.at(0).body,
             LogZipWriter(QStringLiteral("adx_20260101_120000.log"), content,
                          QFileInfo(QDir(m_dir->path()).filePath("sent/adx_20260101_120000.log"))
                              .lastModified()));
    QCOMPARE(parts.at(1).name, QByteArray("app_version"));
    QCOMPARE(parts.at(1).body, QByteArray("2026.11.19"));
    QCOMPARE(parts.at(2).name, QByteArray("os_version"));
    QCOMPARE(parts.at(2).body, QSysInfo::prettyProductName().toUtf8());
}

void TestLogUploader::keyIsSentOnlyWhenSet()
{
    const QString log = testsupport::writeFileIn(m_dir->path(), QStringLiteral("a.log"), "x");
    LogUploader uploader;
    configure(uploader);
    // The accented letter shows the encoding: UTF-8 sends it as the two bytes C3 A9, Latin-1 would
    // send the single byte E9.
    uploader.setKey(QStringLiteral("s3cr\u00e9t"));
    QSignalSpy finished(&uploader, &LogUploader::finished);
    uploader.uploadFiles({ log });
    QVERIFY(finished.wait(20000));
    QCOMPARE(m_peer->lastRequest().header("X-Upload-Key"), QStringLiteral("s3cr\u00e9t").toUtf8());
}

void TestLogUploader::answersDecideWhereTheFileGoes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    // A 200 without a body is enough for success; the message is then empty.
    QTest::newRow("200, empty body") << 200 << QByteArray() << true << "";
    // On success the message carries the path from the answer.
    QTest::newRow("200, ok with path")
        << 200 << QByteArray(R"({"ok":true,"path":"/u/1.zip"})") << true << "/u/1.zip";
    QTest::newRow("200, ok false")
        << 200 << QByteArray(R"({"ok":false,"error":"quota"})") << false << "HTTP 200: quota";
    // The trailing space marks a message of which just the beginning is fixed; the test body looks
    // for it.
    QTest::newRow("500 without JSON") << 500 << QByteArray("oops") << false << "HTTP 500: ";
}

void TestLogUploader::answersDecideWhereTheFileGoes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    m_peer->answer(kEndpoint, CannedReply::text(body, status));
    const QString log = testsupport::writeFileIn(m_dir->path(), QStringLiteral("b.log"), "fresh");
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sent")));
    const QString sent = QDir(m_dir->path()).filePath(QStringLiteral("sent/b.log"));
    // An older copy waits under the same name. Its content tells the outcomes apart: an accepted
    // log replaces it with "fresh", a refused one must leave "older copy" untouched.
    testsupport::writeFileIn(QFileInfo(sent).path(), QStringLiteral("b.log"), "older copy");

    LogUploader uploader;
    configure(uploader);
    QSignalSpy done(&uploader, &LogUploader::fileFinished);
    QSignalSpy finished(&uploader, &LogUploader::finished);
    uploader.uploadFiles({ log });
    QVERIFY(finished.wait(20000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toString(), log);
    QCOMPARE(done.at(0).at(1).toBool(), ok);
    const QString got = done.at(0).at(2).toString();
    // Some text has to follow the prefix, but its wording is left open. The raw body of the answer
    // must not leak into the message.
    if (message.endsWith(QLatin1Char(' '))) {
        QVERIFY2(got.startsWith(message) && got.size() > message.size(), qPrintable(got));
        QVERIFY2(!got.contains(QStringLiteral("oops")), qPrintable(got));
    } else {
        QCOMPARE(got, message);
    }
    // The log leaves its folder exactly when the server accepted it.
    QCOMPARE(QFile::exists(log), !ok);
    QFile moved(sent);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), ok ? QByteArray("fresh") : QByteArray("older copy"));
    QCOMPARE(finished.at(0).at(0).toInt(), ok ? 1 : 0);
    QCOMPARE(finished.at(0).at(1).toInt(), ok ? 0 : 1);
}

void TestLogUploader::refusedConnectionGivesTheNetworkText()
{
    // Port 0 lets the system pick a free port. Once the server is closed nothing listens there, so
    // the connection is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString log = testsupport::writeFileIn(m_dir->path(), QStringLiteral("c.log"), "x");
    LogUploader uploader;
    uploader.setEndpoint(QStringLiteral("http://127.0.0.1:%1/up").arg(port));
    QSignalSpy done(&uploader, &LogUploader::fileFinished);
    QSignalSpy finished(&uploader, &LogUploader::finished);
    uploader.uploadFiles({ log });
    QVERIFY(finished.wait(20000));
    QCOMPARE(done.at(0).at(1).toBool(), false);
    const QString message = done.at(0).at(2).toString();
    QVERIFY(!message.isEmpty());
    // No response arrived, so there is no status to quote and the message must be the network
    // error itself.
    QVERIFY2(!message.startsWith(QStringLiteral("HTTP")), qPrintable(message));
    QVERIFY(QFile::exists(log));
}

void TestLogUploader::unreadableFileFailsAndTheBatchGoesOn()
{
    // Tests run as root, where no permission makes a file unreadable: a folder stands in.
    const QString a = testsupport::writeFileIn(m_dir->path(), QStringLiteral("a.log"), "a");
    const QString b = QDir(m_dir->path()).filePath(QStringLiteral("b.log"));
    QVERIFY(QDir().mkpath(b));
    const QString c = testsupport::writeFileIn(m_dir->path(), QStringLiteral("c.log"), "c");
    LogUploader uploader;
    configure(uploader);
    QSignalSpy started(&uploader, &LogUploader::fileStarted);
    QSignalSpy done(&uploader, &LogUploader::fileFinished);
    QSignalSpy finished(&uploader, &LogUploader::finished);
    uploader.uploadFiles({ a, b, c });
    QVERIFY(finished.wait(20000));
    // The file that cannot be read is announced like the others, so indexes run 0, 1, 2 with a
    // total of 3.
    QCOMPARE(started.count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(started.at(i).at(0).toInt(), i);
        QCOMPARE(started.at(i).at(1).toInt(), 3);
    }
    QCOMPARE(started.at(1).at(2).toString(), b);
    QCOMPARE(done.count(), 3);
    QCOMPARE(done.at(0).at(1).toBool(), true);
    QCOMPARE(done.at(1).at(1).toBool(), false);
    QVERIFY(!done.at(1).at(2).toString().isEmpty());
    QCOMPARE(done.at(2).at(1).toBool(), true);
    QCOMPARE(finished.at(0).at(0).toInt(), 2);
    QCOMPARE(finished.at(0).at(1).toInt(), 1);
    // Reading fails before anything is posted, so requests come for a.log and c.log only.
    QCOMPARE(m_peer->requestCount(), 2);
}

void TestLogUploader::cancelDuringTheSecondFileDropsTheRest()
{
    const QStringList logs
        = { testsupport::writeFileIn(m_dir->path(), QStringLiteral("1.log"), "1"),
            testsupport::writeFileIn(m_dir->path(), QStringLiteral("2.log"), "2"),
            testsupport::writeFileIn(m_dir->path(), QStringLiteral("3.log"), "3") };
    LogUploader uploader;
    configure(uploader);
    // The first is answered; the second waits for ever.
    connect(m_peer.get(), &RecordingHttpPeer::requestReceived, this,
            [this] { m_peer->answer(kEndpoint, CannedReply::quiet()); });
    QSignalSpy done(&uploader, &LogUploader::fileFinished);
    QSignalSpy finished(&uploader, &LogUploader::finished);
    uploader.uploadFiles(logs);
    // Two requests mean that the first file is done and the second is in flight, which is the
    // moment to cancel.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->requestCount(), 2, 20000);
    uploader.cancel();
    // Polls the count, which works whether the signal comes during cancel() or later; wait() would
    // miss one that had already been sent.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    // The cancelled file is reported as failed, but the third gets no signal at all. The final
    // numbers are thus 1 and 1 for a batch of three.
    QCOMPARE(done.count(), 2);
    QCOMPARE(done.at(1).at(0).toString(), logs.at(1));
    QCOMPARE(done.at(1).at(1).toBool(), false);
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
    QCOMPARE(finished.at(0).at(1).toInt(), 1);
    QVERIFY(QFile::exists(logs.at(1)));
    QVERIFY(QFile::exists(logs.at(2)));
    QCOMPARE(m_peer->requestCount(), 2);
}

void TestLogUploader::secondBatchDuringABatchIsIgnored()
{
    const QString a = testsupport::writeFileIn(m_dir->path(), QStringLiteral("a.log"), "a");
    const QString b = testsupport::writeFileIn(m_dir->path(), QStringLiteral("b.log"), "b");
    LogUploader uploader;
    configure(uploader);
    QSignalSpy started(&uploader, &LogUploader::fileStarted);
    QSignalSpy finished(&uploader, &LogUploader::finished);
    uploader.uploadFiles({ a });
    // The second call is dropped, not queued: b.log is neither started nor moved when the first
    // batch ends.
    uploader.uploadFiles({ b });
    QVERIFY(finished.wait(20000));
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QVERIFY(QFile::exists(b));
    // The uploader serves the next batch afresh.
    uploader.uploadFiles({ b });
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(1).at(0).toInt(), 1);
    // The index starts at 0 again, and the sent count above covers the new batch alone.
    QCOMPARE(started.at(1).at(0).toInt(), 0);
}

void TestLogUploader::emptyListFinishesAtOnce()
{
    LogUploader uploader;
    QSignalSpy finished(&uploader, &LogUploader::finished);
    uploader.uploadFiles({});
    // The signal comes before uploadFiles() returns, so no waiting is needed. No endpoint has been
    // set either: an empty list does not need one.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(finished.at(0).at(1).toInt(), 0);
}

// The names sort against the ages: a.log is the newer file, so a listing by name would fail.
void TestLogUploader::listsLogsOldestFirst()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString newer
        = testsupport::writeFileIn(m_dir->path(), QStringLiteral("a.log"), "a", now);
    const QString older
        = testsupport::writeFileIn(m_dir->path(), QStringLiteral("b.log"), "b", now.addDays(-1));
    // The entries from here on must be left out: another file ending, a log inside a subfolder,
    // and a folder whose own name ends in .log.
    testsupport::writeFileIn(m_dir->path(), QStringLiteral("c.txt"), "c");
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sent")));
    testsupport::writeFileIn(QDir(m_dir->path()).filePath(QStringLiteral("sent")),
                             QStringLiteral("x.log"), "x");
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("d.log")));
    QCOMPARE(listLogFiles(m_dir->path()), (QStringList{ older, newer }));
}

QTEST_MAIN(TestLogUploader)
#include "tst_loguploader.moc"
