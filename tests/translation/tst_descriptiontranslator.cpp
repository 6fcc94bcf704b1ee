/*
 * Checks DescriptionTranslator, a queue that sends texts one at a time to a backend and stores the
 * answers in a DescriptionCache. The backend here only records its calls; a test completes them by
 * their index, and so decides when and how each request ends. After each answer the queue signals
 * the result and pauses before the next request. When nothing is left it saves the cache and then
 * sends finished with the numbers done and failed, plus a reason if the run was stopped.
 */
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"

#include "support/descriptionentries.h"
#include "support/recordingtranslationbackend.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Result = DescriptionTranslator::Result;
using RecordingBackend = testsupport::RecordingTranslationBackend;

namespace {

// Bounds the waits for the pacing timer, so it has to stay longer than the pause between two
// requests.
constexpr int kWaitMs = 5000;

// A Result with only its reason set. With fatal true the queue gives up on every waiting text;
// otherwise only the one in flight fails.
Result failure(const QString& reason, bool fatal = false)
{
    return { {}, {}, {}, reason, fatal };
}

} // namespace

class TestDescriptionTranslator : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void enqueueCountsWhatItQueues_data();
    void enqueueCountsWhatItQueues();
    void textInFlightIsPendingAndNotQueuedAgain();
    void nextRequestWaitsForThePacing();
    void textTranslatedMeanwhileIsNotSent();
    void manualTranslationCountsAsTheResult();
    void runSavesOnceBeforeFinished();
    void refusedEmailFailsEveryWaitingText();
    void answerOfSpacesFails();
    void staleCompletionIsIgnored();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("descriptions_de_en.json")); }

    // The order of these members matters: the queue holds a bare pointer to the cache and a
    // function from the backend. Declared last, it is destroyed first.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DescriptionCache> m_cache;
    std::unique_ptr<RecordingBackend> m_backend;
    std::unique_ptr<DescriptionTranslator> m_queue;
};

void TestDescriptionTranslator::init()
{
    // The old queue has to go before the cache and backend it uses are replaced below.
    m_queue.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cache = std::make_unique<DescriptionCache>(path());
    // "Bekannt" is known in every test. It is saved as well, so the file starts out with exactly
    // one key.
    QVERIFY(m_cache->setEntry(QStringLiteral("Bekannt"),
                              testsupport::manualEntry(QStringLiteral("Known"))));
    QVERIFY(m_cache->save());
    m_backend = std::make_unique<RecordingBackend>();
    m_queue = std::make_unique<DescriptionTranslator>(m_cache.get(), m_backend->function());
}

// queued is the number enqueue() returns, and sent is what the backend has been asked by the time
// it returns.
void TestDescriptionTranslator::enqueueCountsWhatItQueues_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("queued");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("nothing") << QStringList() << 0 << QStringList();
    QTest::newRow("blanks") << QStringList{ "", "  \t" } << 0 << QStringList();
    // Both spellings simplify to one key, which is counted and sent once.
    QTest::newRow("same text in other spacing")
        << QStringList{ "Status lesen", "  Status   lesen " } << 1 << QStringList{ "Status lesen" };
    QTest::newRow("translated already")
        << QStringList{ " Bekannt", "Neu" } << 1 << QStringList{ "Neu" };
}

// The calls are compared without running the event loop, because an idle queue sends its first
// text from inside enqueue().
void TestDescriptionTranslator::enqueueCountsWhatItQueues()
{
    QFETCH(QStringList, texts);
    QFETCH(int, queued);
    QFETCH(QStringList, sent);
    QCOMPARE(m_queue->enqueue(texts), queued);
    QCOMPARE(m_backend->calls, sent);
}

void TestDescriptionTranslator::textInFlightIsPendingAndNotQueuedAgain()
{
    QCOMPARE(m_queue->enqueue({ "Status lesen" }), 1);
    QCOMPARE(m_backend->calls, QStringList{ "Status lesen" });
    // The first text is already in flight, although spelled differently here, so only "Fehler
    // lesen" counts.
    QCOMPARE(m_queue->enqueue({ "Status  lesen", "Fehler lesen" }), 1);
    QVERIFY(m_queue->isPending(QStringLiteral(" Status lesen")));
    QVERIFY(m_queue->isPending(QStringLiteral("Fehler lesen")));
    QVERIFY(!m_queue->isPending(QStringLiteral("Bekannt")));
    // The text in flight comes first, then those waiting in the order they were queued.
    QCOMPARE(m_queue->pending(), (QStringList{ "Status lesen", "Fehler lesen" }));
    QCOMPARE(m_backend->calls.size(), 1); // one request at a time
}

// An answer is signalled at once, but the next text goes out only when the pacing timer fires.
// Queuing another text during the pause must not cut it short, and texts leave in the order they
// came.
void TestDescriptionTranslator::nextRequestWaitsForThePacing()
{
    QSignalSpy translated(m_queue.get(), &DescriptionTranslator::translated);
    m_queue->enqueue({ "Eins", "Zwei" });
    m_backend->answer(0, QStringLiteral("One"));
    QCOMPARE(translated.size(), 1);
    QCOMPARE(m_backend->calls.size(), 1);

    // Pausing: queued, but not sent before the timer fires.
    QCOMPARE(m_queue->enqueue({ "Drei" }), 1);
    QCOMPARE(m_backend->calls.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_backend->calls, (QStringList{ "Eins", "Zwei" }), kWaitMs);
    m_backend->answer(1, QStringLiteral("Two"));
    QTRY_COMPARE_WITH_TIMEOUT(m_backend->calls, (QStringList{ "Eins", "Zwei", "Drei" }), kWaitMs);
}

// The cache is asked again when a text's turn comes. "Zwei" got a translation while it waited, so
// it is dropped without a request and counts neither as done nor as failed: finished reports 1 and
// 0.
void TestDescriptionTranslator::textTranslatedMeanwhileIsNotSent()
{
    QSignalSpy finished(m_queue.get(), &DescriptionTranslator::finished);
    m_queue->enqueue({ "Eins", "Zwei" });
    QVERIFY(
        m_cache->setEntry(QStringLiteral("Zwei"), testsupport::manualEntry(QStringLiteral("Two"))));
    m_backend->answer(0, QStringLiteral("One"));
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first(), (QList<QVariant>{ 1, 0, QString() }));
    QCOMPARE(m_backend->calls, QStringList{ "Eins" });
    QVERIFY(!m_queue->isPending(QStringLiteral("Zwei")));
}

// The user's own translation arrives while the request is in flight, and the cache refuses the
// machine answer. The queue still counts the text as done and signals what the cache holds,
// "Mine", not what the backend sent.
void TestDescriptionTranslator::manualTranslationCountsAsTheResult()
{
    QSignalSpy translated(m_queue.get(), &DescriptionTranslator::translated);
    QSignalSpy finished(m_queue.get(), &DescriptionTranslator::finished);
    m_queue->enqueue({ "Status lesen" });
    QVERIFY(m_cache->setEntry(QStringLiteral("Status lesen"),
                              testsupport::manualEntry(QStringLiteral("Mine"))));
    m_backend->answer(0, QStringLiteral("Read status"));

    QCOMPARE(translated.size(), 1);
    QCOMPARE(translated.first(), (QList<QVariant>{ "Status lesen", "Mine" }));
    QVERIFY(m_cache->entry(QStringLiteral("Status lesen")).isManual());
    // With nothing left to send, finished comes straight from the answer, without a pause.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first(), (QList<QVariant>{ 1, 0, QString() }));
}

void TestDescriptionTranslator::runSavesOnceBeforeFinished()
{
    QStringList seen; // what the file held at each signal
    // Loads the file afresh on each call, so the number shows what has been saved and not what the
    // cache holds in memory.
    const auto onDisk = [this] { return DescriptionCache(path()).keys().size(); };
    connect(m_queue.get(), &DescriptionTranslator::translated, this,
            [&](const QString& key) { seen << QStringLiteral("%1 %2").arg(key).arg(onDisk()); });
    connect(m_queue.get(), &DescriptionTranslator::finished, this, [&](int done, int failed) {
        seen << QStringLiteral("finished %1 %2 %3").arg(done).arg(failed).arg(onDisk());
    });
    m_queue->enqueue({ "Eins", "Zwei", "Drei" });
    m_backend->answer(0, QStringLiteral("One"));
    // The second call does not exist until the pause is over, so it has to be awaited before it
    // can be completed by its index.
    QTRY_COMPARE_WITH_TIMEOUT(m_backend->calls.size(), 2, kWaitMs);
    // Not fatal, so the run goes on to the third text.
    m_backend->complete(1, failure(QStringLiteral("busy")));
    QTRY_COMPARE_WITH_TIMEOUT(m_backend->calls.size(), 3, kWaitMs);
    m_backend->answer(2, QStringLiteral("Three"));

    // The file still holds only "Bekannt" at both translated signals, hence the 1. At the end two
    // texts are done, one has failed, and the file has three keys: "Bekannt", "Eins" and "Drei".
    QCOMPARE(seen, (QStringList{ "Eins 1", "Drei 1", "finished 2 1 3" }));
    const DescriptionCache::Entry stored = DescriptionCache(path()).entry(QStringLiteral("Drei"));
    QCOMPARE(stored.english, QStringLiteral("Three"));
    QCOMPARE(stored.backend, QStringLiteral("mymemory-tm"));
    QVERIFY(stored.time > 0);
}

// A fatal failure ends the whole run: the text in flight and the three still waiting fail in queue
// order with the same reason, and no further request is made for them.
void TestDescriptionTranslator::refusedEmailFailsEveryWaitingText()
{
    // Left unsaved on purpose: nothing gets translated in this run, so only this entry can show
    // that the cache is saved before finished all the same.
    QVERIFY(m_cache->setEntry(QStringLiteral("Unsaved"),
                              testsupport::manualEntry(QStringLiteral("unsaved"))));
    const QString reason = QStringLiteral("MyMemory rejected the email address 'x'.");
    QList<QList<QVariant>> failed;
    connect(m_queue.get(), &DescriptionTranslator::failed, this,
            [&](const QString& key, const QString& why) {
                // Marked failed, no longer waiting, when its signal comes.
                failed.append({ key, why, m_queue->isPending(key) });
            });
    QSignalSpy finished(m_queue.get(), &DescriptionTranslator::finished);
    bool savedBeforeFinished = false;
    connect(m_queue.get(), &DescriptionTranslator::finished, this, [&] {
        savedBeforeFinished = DescriptionCache(path()).hasTranslation(QStringLiteral("Unsaved"));
    });

    m_queue->enqueue({ "Eins", "Zwei", "Drei", "Vier" });
    m_backend->complete(0, failure(reason, true));

    QCOMPARE(failed.size(), 4);
    QStringList keys;
    for (const auto& signal : failed) {
        keys << signal.at(0).toString();
        QCOMPARE(signal.at(1).toString(), reason);
        QCOMPARE(signal.at(2).toBool(), false);
    }
    QCOMPARE(keys, (QStringList{ "Eins", "Zwei", "Drei", "Vier" }));
    QCOMPARE(finished.size(), 1);
    // The third value carries the reason only after a fatal failure; a run with ordinary failures
    // ends with an empty string there.
    QCOMPARE(finished.first(), (QList<QVariant>{ 0, 4, reason }));
    QVERIFY(savedBeforeFinished);
    QVERIFY(m_queue->pending().isEmpty());

    // Stopped for good: no timer sends anything, and the next enqueue starts afresh.
    QCOMPARE(m_queue->enqueue({ "Zwei" }), 1);
    QCOMPARE(m_backend->calls, (QStringList{ "Eins", "Zwei" }));
}

// An answer of nothing but spaces is an ordinary failure with a reason of the queue's own. Nothing
// is stored, so the text can be queued again later.
void TestDescriptionTranslator::answerOfSpacesFails()
{
    QSignalSpy failed(m_queue.get(), &DescriptionTranslator::failed);
    QSignalSpy finished(m_queue.get(), &DescriptionTranslator::finished);
    m_queue->enqueue({ "Eins" });
    m_backend->answer(0, QStringLiteral("   "));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first(), (QList<QVariant>{ "Eins", "empty translation" }));
    QCOMPARE(finished.first(), (QList<QVariant>{ 0, 1, QString() }));
    QVERIFY(!m_cache->hasTranslation(QStringLiteral("Eins")));
}

// Each completion belongs to one request and counts only while that request is in flight. It is
// tried twice: with the queue idle, and with another text in flight, where a late failure of call
// 0 must not be taken for the result of "Zwei".
void TestDescriptionTranslator::staleCompletionIsIgnored()
{
    QSignalSpy translated(m_queue.get(), &DescriptionTranslator::translated);
    QSignalSpy failed(m_queue.get(), &DescriptionTranslator::failed);
    m_queue->enqueue({ "Eins" });
    m_backend->answer(0, QStringLiteral("One"));
    // Idle: a second completion of the same call is no request in flight.
    m_backend->answer(0, QStringLiteral("Uno"));
    QCOMPARE(m_cache->english(QStringLiteral("Eins")), QStringLiteral("One"));

    m_queue->enqueue({ "Zwei" });
    m_backend->complete(0, failure(QStringLiteral("late")));
    QCOMPARE(failed.size(), 0);
    QVERIFY(m_queue->isPending(QStringLiteral("Zwei")));
    m_backend->answer(1, QStringLiteral("Two"));
    // One signal each for "Eins" and "Zwei"; the repeated answer added none.
    QCOMPARE(translated.size(), 2);
}

// No GUI is needed, but the application object is: the pacing timer depends on its event loop.
QTEST_GUILESS_MAIN(TestDescriptionTranslator)
#include "tst_descriptiontranslator.moc"
