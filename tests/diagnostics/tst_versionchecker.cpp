/*
 * Runs the update checker against a local HTTP peer and checks which of its three signals comes
 * out: an update, no update, or a failure with a reason. Before each test, init() starts a fresh
 * peer and points the url setting at it, so a test queues an answer, creates a checker, attaches
 * its spies and calls check(). The spies have to be attached before check(), or an early signal
 * would go uncounted. The running program's version is application-wide state, and the offered
 * version is compared with it as a date.
 */
#include "diagnostics/versionchecker.h"
#include "shell/appsettings.h"
#include "support/recordinghttppeer.h"
#include "support/tempworkdir.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::CannedReply;
using testsupport::RecordingHttpPeer;

class TestVersionChecker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void decidesFromTheRecord_data();
    void decidesFromTheRecord();
    void failuresAreReasons_data();
    void failuresAreReasons();
    void programVersionThatIsNoDateFindsNoUpdate();
    void secondCheckDropsTheFirstWithoutASignal();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<RecordingHttpPeer> m_peer;
};

void TestVersionChecker::initTestCase()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.11.19"));
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestVersionChecker::init()
{
    // Set again for each test, because one test changes the application version to 2.0 and later
    // tests would otherwise compare against that.
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.11.19"));
    m_peer = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_peer->listen());
    // The address comes from the peer, so it is taken after listen() and written again for each
    // test; a url left by the previous test would lead to a peer that no longer exists.
    AppSettings::instance()->setValue(QStringLiteral("updates"), QStringLiteral("url"),
                                      m_peer->url(QStringLiteral("/Kovr0-2.0/version.json")));
}

void TestVersionChecker::decidesFromTheRecord_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("available");
    QTest::newRow("later") << "2026.12.01" << true;
    // Blanks around the version are dropped before it is compared and reported: this row expects
    // the signal to carry "2026.12.01", like the row above.
    QTest::newRow("later, blanks around") << " 2026.12.01 " << true;
    QTest::newRow("the same") << "2026.11.19" << false;
    QTest::newRow("earlier") << "2026.01.05" << false;
    QTest::newRow("no date") << "abc" << false;
    // The day is later than the program's, but only the dotted form counts as a date, so nothing
    // is offered and no failure is reported.
    QTest::newRow("other date form") << "2026-12-01" << false;
}

void TestVersionChecker::decidesFromTheRecord()
{
    QFETCH(QString, offered);
    QFETCH(bool, available);
    const QString url = QStringLiteral(" https://example.invalid/Setup.exe");
    // The record mixes clean and untidy fields: the changelog entries come out trimmed with the
    // empty one dropped, the checksum trimmed and in lower case, and the unknown key must not
    // disturb the check.
    QJsonObject record{ { "version", offered },
                        { "download_url", url },
                        { "changelog", QJsonArray{ " a ", "", "b" } },
                        { "sha256", " ABCDEF " },
                        { "other", 1 } };
    m_peer->answer(QStringLiteral("/Kovr0-2.0/version.json"),
                   CannedReply::json(QJsonDocument(record)));

    VersionChecker checker;
    QSignalSpy update(&checker, &VersionChecker::updateAvailable);
    QSignalSpy none(&checker, &VersionChecker::noUpdate);
    QSignalSpy failed(&checker, &VersionChecker::checkFailed);
    checker.check();
    // Waiting for the sum lets any of the three signals end the wait, so a wrong outcome shows up
    // at once in the next lines instead of as a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(update.count() + none.count() + failed.count(), 1, 10000);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(m_peer->lastRequest().method, QByteArray("GET"));
    QCOMPARE(m_peer->lastRequest().header("User-Agent"), QByteArray("Kovr0/2026.11.19"));
    if (!available) {
        QCOMPARE(none.count(), 1);
        // The no-update signal carries the program's own version, not the offered one.
        QCOMPARE(none.at(0).at(0).toString(), QStringLiteral("2026.11.19"));
        return;
    }
    QCOMPARE(update.count(), 1);
    QCOMPARE(update.at(0).at(0).toString(), QStringLiteral("2026.12.01"));
    QCOMPARE(update.at(0).at(1).toString(), url); // used as it stands
    QCOMPARE(update.at(0).at(2).toStringList(), (QStringList{ "a", "b" }));
    QCOMPARE(update.at(0).at(3).toString(), QStringLiteral("abcdef"));
}

void TestVersionChecker::failuresAreReasons_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reasonStart");
    // A number is not accepted in place of a string, so this gives the same reason as a missing
    // field.
    QTest::newRow("version as a number")
        << QByteArray(R"({"version":2026})") << 200 << "Server response missing 'version' field.";
    QTest::newRow("version missing") << QByteArray(R"({"download_url":"x"})") << 200
                                     << "Server response missing 'version' field.";
    QTest::newRow("not JSON") << QByteArray("<html>") << 200 << "Invalid JSON: ";
    // This body is valid JSON, but the checker needs an object at the top level and reports
    // anything else as invalid.
    QTest::newRow("an array") << QByteArray("[1]") << 200 << "Invalid JSON: ";
    QTest::newRow("not found") << QByteArray("gone") << 404 << "Network error: ";
}

void TestVersionChecker::failuresAreReasons()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, reasonStart);
    m_peer->answer(QStringLiteral("/Kovr0-2.0/version.json"), CannedReply::text(body, status));
    // The expected warning has to be announced before check() logs it. Qt Test also fails the test
    // if an announced message never comes, so it is announced only for the HTTP error row.
    if (status >= 400)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[VersionChecker\\] network "
                                                               "error: .+")));
    VersionChecker checker;
    QSignalSpy failed(&checker, &VersionChecker::checkFailed);
    QSignalSpy none(&checker, &VersionChecker::noUpdate);
    checker.check();
    QVERIFY(failed.wait(10000));
    QCOMPARE(none.count(), 0);
    const QString reason = failed.at(0).at(0).toString();
    QVERIFY2(reason.startsWith(reasonStart), qPrintable(reason));
    // A reason that ends in a blank is a prefix, such as "Network error: ", and some detail has to
    // follow it.
    if (reasonStart.endsWith(QLatin1Char(' ')))
        QVERIFY2(reason.size() > reasonStart.size(), qPrintable(reason));
}

void TestVersionChecker::programVersionThatIsNoDateFindsNoUpdate()
{
    // With a program version that is not a date there is nothing to compare, so even an offer of
    // 2099.01.01 gives no update.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
    m_peer->answer(QStringLiteral("/Kovr0-2.0/version.json"),
                   CannedReply::json(QJsonDocument(QJsonObject{ { "version", "2099.01.01" } })));
    VersionChecker checker;
    QSignalSpy none(&checker, &VersionChecker::noUpdate);
    checker.check();
    QVERIFY(none.wait(10000));
    QCOMPARE(none.at(0).at(0).toString(), QStringLiteral("2.0"));
}

void TestVersionChecker::secondCheckDropsTheFirstWithoutASignal()
{
    m_peer->answer(QStringLiteral("/slow"), CannedReply::quiet());
    m_peer->answer(QStringLiteral("/Kovr0-2.0/version.json"),
                   CannedReply::json(QJsonDocument(QJsonObject{ { "version", "2026.11.19" } })));
    AppSettings::instance()->setValue(QStringLiteral("updates"), QStringLiteral("url"),
                                      m_peer->url(QStringLiteral("/slow")));
    VersionChecker checker;
    QCOMPARE(checker.url(), m_peer->url(QStringLiteral("/slow")).toString());
    QSignalSpy none(&checker, &VersionChecker::noUpdate);
    QSignalSpy failed(&checker, &VersionChecker::checkFailed);
    checker.check();
    // The first request has to reach the peer before the second check starts; otherwise it could
    // be dropped unsent and the count might never get to 2.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->requestCount(), 1, 10000);
    checker.check();
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->requestCount(), 2, 10000);
    // Both went to the slow path, which never answers; the first is gone without a word.
    QCOMPARE(none.count() + failed.count(), 0);
}

QTEST_MAIN(TestVersionChecker)
#include "tst_versionchecker.moc"
