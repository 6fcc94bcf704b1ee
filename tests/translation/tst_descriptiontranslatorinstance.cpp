/*
 * Runs the shared translation queue end to end: texts go in through enqueue, requests reach a
 * loopback peer, and the outcome is read from the finished signal, the saved cache file and the
 * requests the peer recorded. Both test functions use the same queue, cache and peer, and Qt Test
 * runs them in declaration order after initTestCase has set up the folder, the peer and the email
 * address.
 */
#include "shell/appsettings.h"
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"
#include "translation/translationsettings.h"

#include "support/tempworkdir.h"
#include "support/translationpeer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using testsupport::CannedReply;
using testsupport::TranslationPeer;

namespace {
constexpr int kWaitMs = 10000;
}

// The process-wide queue as the program builds it: the translation memory client with the web
// fallback against a loopback peer, and the process-wide cache in a temporary folder.
class TestDescriptionTranslatorInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void translatesThroughTheMemoryAndSavesAtTheEnd();
    void refusedEmailStopsTheRun();

private:
    // Members are destroyed in reverse order, so the peer goes before the folder.
    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
    std::unique_ptr<TranslationPeer> m_peer;
};

void TestDescriptionTranslatorInstance::initTestCase()
{
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_workDir->isValid());
    m_peer = std::make_unique<TranslationPeer>();
    QVERIFY(m_peer->listen());
    AppSettings::instance()->setValue(TranslationSettings::kGroup,
                                      TranslationSettings::kMymemoryEmailKey, "  a@b.c ");
}

void TestDescriptionTranslatorInstance::translatesThroughTheMemoryAndSavesAtTheEnd()
{
    // Five matches go in, but only three may reach the cache: the one with an empty segment and
    // the one with quality 60 must be missing from the saved examples.
    m_peer->answer("/get", CannedReply::text(TranslationPeer::memoryAnswer("Read status", R"([
        {"segment":"Status lesen","translation":"Read status","quality":100},
        {"segment":"","translation":"no segment","quality":99},
        {"segment":"Status","translation":"State","quality":80},
        {"segment":"lesen","translation":"read","quality":70},
        {"segment":"Lesen","translation":"reading","quality":60}])")));
    DescriptionTranslator* queue = DescriptionTranslator::instance();
    const QString file = DescriptionCache::instance()->filePath();
    QSignalSpy finished(queue, &DescriptionTranslator::finished);
    // Notes at each translated signal whether the cache file exists yet. Two false values show
    // that the file is written only after the last text.
    QList<bool> fileAtTranslated;
    connect(queue, &DescriptionTranslator::translated, this,
            [&] { fileAtTranslated << QFile::exists(file); });

    QCOMPARE(queue->enqueue({ "Status lesen", "Fehler lesen" }), 2);
    QVERIFY(finished.wait(kWaitMs));
    // The arguments are the number translated, the number failed and the reason for a stop.
    QCOMPARE(finished.first(), (QList<QVariant>{ 2, 0, QString() }));
    QCOMPARE(fileAtTranslated, (QList<bool>{ false, false }));

    // A second cache object reads the file, so the checks cover what reached the disk and not what
    // the shared instance holds in memory.
    const DescriptionCache saved(file);
    QCOMPARE(saved.keys().size(), 2);
    const DescriptionCache::Entry entry = saved.entry(QStringLiteral("Status lesen"));
    QCOMPARE(entry.english, QStringLiteral("Read status"));
    QCOMPARE(entry.backend, QStringLiteral("mymemory-tm"));
    QStringList examples;
    for (const DescriptionCache::Example& example : entry.examples)
        examples << QStringLiteral("%1=%2 %3").arg(example.de, example.en).arg(example.q);
    QCOMPARE(examples,
             (QStringList{ "Status lesen=Read status 100", "Status=State 80", "lesen=read 70" }));

    const auto requests = m_peer->requestsTo("/get");
    QCOMPARE(requests.size(), 2);
    const QUrlQuery query(requests.first().encodedQuery);
    QCOMPARE(query.queryItemValue("de", QUrl::FullyDecoded), QStringLiteral("a@b.c"));
}

void TestDescriptionTranslatorInstance::refusedEmailStopsTheRun()
{
    m_peer->answer("/get",
                   CannedReply::text(R"({"responseData":{"translatedText":""},)"
                                     R"("responseDetails":"INVALID EMAIL","responseStatus":403})"));
    DescriptionTranslator* queue = DescriptionTranslator::instance();
    QSignalSpy failed(queue, &DescriptionTranslator::failed);
    QSignalSpy finished(queue, &DescriptionTranslator::finished);
    // Drops what the first test left in the peer, so the count at the end covers this run alone.
    m_peer->clearRequests();

    QCOMPARE(queue->enqueue({ "Eins", "Zwei", "Drei" }), 3);
    QVERIFY(finished.wait(kWaitMs));
    const QString reason = QStringLiteral("MyMemory rejected the email address 'a@b.c'. Fix "
                                          "[translation] mymemoryEmail in kovra.ini.");
    // One refusal fails the whole queue: 0 translated, 3 failed, and the reason quotes the trimmed
    // address.
    QCOMPARE(finished.first(), (QList<QVariant>{ 0, 3, reason }));
    QCOMPARE(failed.size(), 3);
    // One request, and the web fallback was never asked.
    QCOMPARE(m_peer->requestCount(), 1);
}

QTEST_GUILESS_MAIN(TestDescriptionTranslatorInstance)
#include "tst_descriptiontranslatorinstance.moc"
