/*
 * Runs the update downloader against a local TLS server with canned answers, and checks which
 * signal comes out and which files stay in the target folder. init() gives each test and data row
 * a fresh folder and server. Order matters inside a test: the server's answer, the signal spies
 * and the expected warning have to be in place before start(), as a refused folder is reported
 * from within that call. A download gets its final name once it is whole; after an error or a
 * cancel the folder is empty.
 */
#include "diagnostics/updatedownloader.h"
#include "support/filesizelimit.h"
#include "support/recordinghttppeer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::CannedReply;
using testsupport::RecordingHttpPeer;

namespace {

// The multiplier is odd, so the bytes cycle through all 256 values, wrapping past 255: i = 8 gives
// 255 and i = 9 gives 30. A body altered as text or cut short would not compare equal.
QByteArray installerBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i)
        bytes.append(char(i * 31 + 7));
    return bytes;
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Hidden files are listed too, so a leftover part file cannot go unseen behind a leading dot. A
// folder that does not exist also gives an empty list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// The message must arrive or the test fails, so this is called before the step that logs it. The
// argument is a regular expression placed after the fixed prefix, so it must not bring its own ^.
void expectWarning(const QString& reasonPattern)
{
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^\\[UpdateDownloader\\] ") + reasonPattern));
}

} // namespace

class TestUpdateDownloader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void addressesAndNames_data();
    void addressesAndNames();

    void goodDownloadIsRenamedWhenWhole_data();
    void goodDownloadIsRenamedWhenWhole();
    void wrongHashDeletesTheFile();
    void failuresLeaveNoPartFile_data();
    void failuresLeaveNoPartFile();
    void cancelMidDownloadIsSilent();
    void writeFailureIsReported();
    void folderOthersCouldReachIsRefused_data();
    void folderOthersCouldReachIsRefused();

private:
    // Does not exist when a test starts, which leaves creating it and setting its permissions to
    // the downloader unless the test makes it first.
    QString target() const { return m_dir->filePath(QStringLiteral("Kovr0-update")); }
    void startDownload(UpdateDownloader& downloader, const QString& path,
                       const QString& hash = QString());

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingHttpPeer> m_peer;
};

void TestUpdateDownloader::initTestCase()
{
    // The download request carries this version in its User-Agent header, which
    // goodDownloadIsRenamedWhenWhole compares.
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.11.19"));
}

void TestUpdateDownloader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_peer = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_peer->listenTls());
}

void TestUpdateDownloader::startDownload(UpdateDownloader& downloader, const QString& path,
                                         const QString& hash)
{
    // Has to be set before start(), since the request needs it to accept the test server's
    // certificate.
    downloader.setSslConfiguration(RecordingHttpPeer::trustingTlsConfiguration());
    downloader.start(m_peer->url(path), hash, target());
}

void TestUpdateDownloader::addressesAndNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    const QString notHttps = QStringLiteral("The download address is not an https:// address.");
    const QString notInstaller = QStringLiteral("The download is not an installer (.exe).");
    QTest::newRow("http") << "http://h/Setup.exe" << notHttps;
    QTest::newRow("ftp") << "ftp://h/Setup.exe" << notHttps;
    QTest::newRow("no address") << "" << notHttps;
    QTest::newRow("zip") << "https://h/Setup.zip" << notInstaller;
    QTest::newRow("folder") << "https://h/dl/" << notInstaller;
    // %5C and %3A decode to a backslash and a colon, which have a meaning in Windows paths, so
    // these addresses are refused despite their .exe ending.
    QTest::newRow("encoded backslash") << "https://h/a%5CSetup.exe" << notInstaller;
    QTest::newRow("encoded colon") << "https://h/c%3ASetup.exe" << notInstaller;
    QTest::newRow("upper-case scheme and suffix") << "HTTPS://h/Setup.EXE"
                                                  << "";
    QTest::newRow("installer") << "https://h/dl/Kovr0-Setup.exe?x=1"
                               << "";
}

void TestUpdateDownloader::addressesAndNames()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    QCOMPARE(validateDownloadUrl(QUrl(url)), reason);
    // Names are decoded before they are judged: %2E%2E becomes .. and %2E becomes a single dot,
    // neither of which can name a file, while %20 becomes a plain space.
    QCOMPARE(safeFileName(QUrl(QStringLiteral("https://h/%2E%2E"))), QString());
    QCOMPARE(safeFileName(QUrl(QStringLiteral("https://h/a/%2E"))), QString());
    QCOMPARE(safeFileName(QUrl(QStringLiteral("https://h/a/Setup%20x.exe"))),
             QStringLiteral("Setup x.exe"));
}

void TestUpdateDownloader::goodDownloadIsRenamedWhenWhole_data()
{
    QTest::addColumn<bool>("upperCaseHash");
    QTest::newRow("hash as sent") << false;
    QTest::newRow("upper-case hash") << true;
}

void TestUpdateDownloader::goodDownloadIsRenamedWhenWhole()
{
    QFETCH(bool, upperCaseHash);
    const QByteArray bytes = installerBytes();
    m_peer->answer(QStringLiteral("/dl/Setup.exe"), CannedReply::text(bytes));
    QString hash = sha256(bytes);
    // Upper case and surrounding spaces must make no difference when the hashes are compared.
    if (upperCaseHash)
        hash = QStringLiteral(" %1 ").arg(hash.toUpper());

    UpdateDownloader downloader;
    QSignalSpy finished(&downloader, &UpdateDownloader::finished);
    QSignalSpy failed(&downloader, &UpdateDownloader::failed);
    QSignalSpy progress(&downloader, &UpdateDownloader::progress);
    startDownload(downloader, QStringLiteral("/dl/Setup.exe"), hash);
    // If a failure arrives instead, its reason becomes the test's message. value(0) gives a
    // default when nothing was signalled, so building the message needs no check first.
    QVERIFY2(finished.wait(20000), qPrintable(failed.value(0).value(0).toString()));
    const QString path = QDir(target()).filePath(QStringLiteral("Setup.exe"));
    QCOMPARE(finished.at(0).at(0).toString(), path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    // The final file stands alone, so no part file is left beside it.
    QCOMPARE(filesIn(target()), QStringList{ "Setup.exe" });
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(bytes.size()));
    QCOMPARE(m_peer->lastRequest().header("User-Agent"), QByteArray("Kovr0/2026.11.19"));
    // The folder is the user's alone.
    QCOMPARE(QFileInfo(target()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());
}

void TestUpdateDownloader::wrongHashDeletesTheFile()
{
    m_peer->answer(QStringLiteral("/Setup.exe"), CannedReply::text(installerBytes()));
    QDir().mkpath(target());
    // An older file already has the final name. It must be gone after the mismatch as well, or it
    // could be taken for the new download.
    QFile stale(QDir(target()).filePath(QStringLiteral("Setup.exe")));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("an older installer");
    stale.close();

    UpdateDownloader downloader;
    QSignalSpy failed(&downloader, &UpdateDownloader::failed);
    QSignalSpy finished(&downloader, &UpdateDownloader::finished);
    expectWarning(QStringLiteral("The downloaded file is damaged"));
    // A well-formed hash of other bytes, so it is the comparison that fails and not the form of
    // the hash.
    startDownload(downloader, QStringLiteral("/Setup.exe"), sha256("something else"));
    QVERIFY(failed.wait(20000));
    QCOMPARE(failed.at(0).at(0).toString(),
             QStringLiteral("The downloaded file is damaged (checksum mismatch). It was deleted."));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(filesIn(target()), QStringList());
}

// A 404 with a body and a 200 without one both count as failures, each with its own reason.
void TestUpdateDownloader::failuresLeaveNoPartFile_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reasonPattern");
    QTest::newRow("not found") << 404 << QByteArray("no such file") << "^Download failed: .+";
    QTest::newRow("empty") << 200 << QByteArray() << "^The downloaded file is empty\\.$";
}

void TestUpdateDownloader::failuresLeaveNoPartFile()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reasonPattern);
    m_peer->answer(QStringLiteral("/Setup.exe"), CannedReply::text(body, status));
    UpdateDownloader downloader;
    QSignalSpy failed(&downloader, &UpdateDownloader::failed);
    // Drops the leading ^, because expectWarning puts the log prefix in front. The whole pattern
    // is matched against the bare reason below.
    expectWarning(reasonPattern.mid(1));
    startDownload(downloader, QStringLiteral("/Setup.exe"));
    QVERIFY(failed.wait(20000));
    const QString reason = failed.at(0).at(0).toString();
    QVERIFY2(QRegularExpression(reasonPattern).match(reason).hasMatch(), qPrintable(reason));
    QCOMPARE(filesIn(target()), QStringList());
}

void TestUpdateDownloader::cancelMidDownloadIsSilent()
{
    CannedReply stalled = CannedReply::text(installerBytes());
    // The server stalls after 1'000 of the 200'000 bytes, which keeps the download open for the
    // cancel.
    stalled.stallAfter = 1000;
    m_peer->answer(QStringLiteral("/Setup.exe"), stalled);
    UpdateDownloader downloader;
    QSignalSpy finished(&downloader, &UpdateDownloader::finished);
    QSignalSpy failed(&downloader, &UpdateDownloader::failed);
    QSignalSpy progress(&downloader, &UpdateDownloader::progress);
    startDownload(downloader, QStringLiteral("/Setup.exe"));
    // Waits until bytes are on disk, so there is a part file to remove. A new QFileInfo for each
    // poll avoids a cached size.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(downloader.partPath()).size() >= 1000, 20000);
    downloader.cancel();
    // No events run between the two calls, so the part file must be gone by the time cancel()
    // returns.
    QCOMPARE(filesIn(target()), QStringList());
    QTRY_COMPARE(m_peer->requestCount(), 1);
    QCOMPARE(finished.count() + failed.count(), 0);
}

void TestUpdateDownloader::writeFailureIsReported()
{
    m_peer->answer(QStringLiteral("/Setup.exe"), CannedReply::text(installerBytes()));
    UpdateDownloader downloader;
    QSignalSpy failed(&downloader, &UpdateDownloader::failed);
    // The body of 200'000 bytes is far over the 4'096 allowed, so writing breaks off partway
    // through the download.
    testsupport::FileSizeLimit limit(4096);
    if (!limit.isActive())
        QSKIP("no file-size limit on this platform");
    expectWarning(QStringLiteral("Cannot write the download: .+"));
    startDownload(downloader, QStringLiteral("/Setup.exe"));
    QVERIFY(failed.wait(20000));
    QVERIFY2(
        failed.at(0).at(0).toString().startsWith(QStringLiteral("Cannot write the download: ")),
        qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(filesIn(target()), QStringList());
}

void TestUpdateDownloader::folderOthersCouldReachIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("uncreatable") << "file in the way";
    QTest::newRow("a link") << "link";
    QTest::newRow("another user's") << "foreign";
}

void TestUpdateDownloader::folderOthersCouldReachIsRefused()
{
    QFETCH(QString, kind);
    // The link row points here; the last check of the test makes sure nothing was written through
    // the link.
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QString folder = target();
    if (kind == QLatin1String("file in the way")) {
        // A plain file sits where a parent folder would have to be, so the path cannot be created.
        QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        folder = m_dir->filePath(QStringLiteral("blocker/Kovr0-update"));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, folder));
    } else {
        if (::geteuid() != 0)
            QSKIP("handing a folder to another user needs root");
        // The folder exists and root could write to it, so its owner is the one ground for
        // refusing it.
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    }
    m_peer->answer(QStringLiteral("/Setup.exe"), CannedReply::text(installerBytes()));
    UpdateDownloader downloader;
    downloader.setSslConfiguration(RecordingHttpPeer::trustingTlsConfiguration());
    QSignalSpy failed(&downloader, &UpdateDownloader::failed);
    expectWarning(QStringLiteral("Cannot create folder "));
    downloader.start(m_peer->url(QStringLiteral("/Setup.exe")), QString(), folder);
    // There is no wait before this check: the refusal is signalled inside start(), before control
    // returns.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(),
             QStringLiteral("Cannot create folder %1.").arg(QDir::toNativeSeparators(folder)));
    QCOMPARE(m_peer->requestCount(), 0);
    QCOMPARE(filesIn(elsewhere), QStringList());
}

QTEST_MAIN(TestUpdateDownloader)
#include "tst_updatedownloader.moc"
