/*
 * Checks when screen texts are sent for translation and when a translated screen is published.
 * Frames go into the scheduler, which hands texts that stayed visible long enough to the
 * translator; the translator calls a recording backend whose answers and failures the tests
 * trigger by hand. Time is simulated: TestTime supplies both the clock and the delayed calls, so
 * minutes pass without waiting, and the last test alone uses the default clock and timer. The
 * scheduler reads the language switch through a pointer, so tests change it in place and then call
 * refresh().
 */
#include "inpa/screentranslationscheduler.h"
#include "inpa/scriptlanguage.h"
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"

#include "support/descriptionentries.h"
#include "support/recordingtranslationbackend.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::RecordingTranslationBackend;

namespace {

// Has to match between the language map filled in init() and the scheduler, or the scheduler would
// stay inactive.
constexpr char kScript[] = "E46_MOTOR";

// Puts the texts in successive rows with otherwise fixed values, so two calls with the same texts
// give equal frames that can be compared directly.
Inpa::InpaFrame screen(const QStringList& texts)
{
    Inpa::InpaFrame frame;
    int row = 0;
    for (const QString& text : texts)
        frame.textItems.append({ row++, 2, text, 1, 0, 0, 0 });
    return frame;
}

// The test's clock and its delayed calls, run when the test moves the time on.
struct TestTime
{
    // In milliseconds, moved only by advanceTo().
    qint64 now = 0;
    struct Call
    {
        qint64 at;
        int delay;
        std::function<void()> run;
    };
    QList<Call> calls;
    // Not reduced when a call runs, so a test can tell one long wait from several short ones.
    int armed = 0; // calls ever scheduled

    // The returned function keeps a pointer to this object and reads the time at each call. The
    // TestTime must therefore outlive the scheduler and stay at the same address.
    ScreenTranslationScheduler::Clock clock()
    {
        return [this] { return now; };
    }
    // Records the call with its absolute due time instead of starting a timer; nothing runs until
    // advanceTo() reaches that time.
    ScreenTranslationScheduler::Schedule schedule()
    {
        return [this](int delay, std::function<void()> run) {
            calls.append({ now + delay, delay, std::move(run) });
            ++armed;
        };
    }
    // Runs the calls that fall due on the way, including those scheduled by a call that has just
    // run. With one call due at 2000 that schedules another 500 later, advanceTo(3000) runs both,
    // at 2000 and 2500, and then leaves the clock at 3000.
    void advanceTo(qint64 time)
    {
        for (;;) {
            const auto due = std::find_if(calls.begin(), calls.end(),
                                          [time](const Call& call) { return call.at <= time; });
            if (due == calls.end())
                break;
            // The call must see its own due time, not the target, or the delays it computes from
            // the clock would be wrong.
            now = due->at;
            // Copied out and erased before it runs: the erase destroys the stored function, and
            // running it may append to the list and invalidate the iterator.
            const std::function<void()> run = due->run;
            calls.erase(due);
            run();
        }
        now = time;
    }
};

} // namespace

class TestScreenTranslationScheduler : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void textIsSentOnlyAfterTwoStillSeconds();
    void armedWakeUpIsNotMovedByLaterFrames();
    void failedTextWaitsAMinuteUnlessRefreshed();
    void englishOffShowsAndSendsNothing();
    void switchingOnCountsFromWhenTextsAppeared();
    void arrivingTranslationRepublishesTheScreen();
    void stopReasons_data();
    void stopReasons();
    void messageBoxLinesAreTranslatedAndQueuedAtOnce();
    void defaultClockAndTimerSendAfterTwoSeconds();

private:
    std::unique_ptr<ScreenTranslationScheduler> makeScheduler();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DescriptionCache> m_cache;
    // Declared before the translator, which holds pointers or functions from the cache and backend
    // and so is destroyed ahead of them.
    std::unique_ptr<RecordingTranslationBackend> m_backend;
    std::unique_ptr<DescriptionTranslator> m_translator;
    ScriptLanguage m_language;
    TestTime m_time;
};

void TestScreenTranslationScheduler::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cache = std::make_unique<DescriptionCache>(m_dir->filePath("descriptions.json"));
    m_backend = std::make_unique<RecordingTranslationBackend>();
    m_translator = std::make_unique<DescriptionTranslator>(m_cache.get(), m_backend->function());
    // Assigned in place, like m_time below, so the addresses given to schedulers stay the same
    // from test to test.
    m_language = {};
    m_language.english.insert(kScript, true);
    m_time = {};
}

// The translator goes before the next init() replaces the cache and backend it was built on. The
// schedulers are locals of the tests and are gone by now.
void TestScreenTranslationScheduler::cleanup()
{
    m_translator.reset();
}

// Uses the simulated clock and delayed calls. English is on for the script unless the test has
// changed m_language.
std::unique_ptr<ScreenTranslationScheduler> TestScreenTranslationScheduler::makeScheduler()
{
    return std::make_unique<ScreenTranslationScheduler>(m_cache.get(), m_translator.get(),
                                                        &m_language, kScript, nullptr,
                                                        m_time.clock(), m_time.schedule());
}

// Disappearing resets the wait. The text is seen from 0 to 1900, returns at 2500 and is due at
// 2500 + 2000 = 4500, so one millisecond earlier nothing may have been sent. The text in between
// was visible for only 600 ms.
void TestScreenTranslationScheduler::textIsSentOnlyAfterTwoStillSeconds()
{
    auto scheduler = makeScheduler();
    scheduler->onFrameSnapshot(screen({ "Fehler lesen" }));
    m_time.advanceTo(1900);
    scheduler->onFrameSnapshot(screen({ "Status lesen" })); // replaced after 1.9 s
    m_time.advanceTo(2500);
    scheduler->onFrameSnapshot(screen({ "Fehler lesen" })); // back: a full 2 s again
    m_time.advanceTo(4499);
    QVERIFY(m_backend->calls.isEmpty());
    m_time.advanceTo(4500);
    QCOMPARE(m_backend->calls, QStringList{ "Fehler lesen" });
    QVERIFY(m_translator->isPending(QStringLiteral("Fehler lesen")));

    // Pending, so later frames send it no second time.
    scheduler->onFrameSnapshot(screen({ "Fehler lesen" }));
    m_time.advanceTo(9000);
    QCOMPARE(m_backend->calls.size(), 1);
}

// A wake-up already waiting is kept when the screen changes, so frequent frames neither pile up
// calls nor push the first one back.
void TestScreenTranslationScheduler::armedWakeUpIsNotMovedByLaterFrames()
{
    auto scheduler = makeScheduler();
    scheduler->onFrameSnapshot(screen({ "Fehler lesen" }));
    m_time.advanceTo(500);
    scheduler->onFrameSnapshot(screen({ "Fehler lesen", "Status lesen" }));
    m_time.advanceTo(1000);
    scheduler->onFrameSnapshot(screen({ "Status lesen" }));
    QCOMPARE(m_time.armed, 1);
    QCOMPARE(m_time.calls.first().at, qint64(2000));
    // It fires at 2000, finds Status lesen due at 2500 and arms again.
    m_time.advanceTo(2000);
    QVERIFY(m_backend->calls.isEmpty());
    QCOMPARE(m_time.calls.first().at, qint64(2500));
    // Status lesen has been visible since 500. Fehler lesen left at 1000 and is not sent.
    m_time.advanceTo(2500);
    QCOMPARE(m_backend->calls, QStringList{ "Status lesen" });
}

// The failure happens at 2000, so the next attempt is due at 62000.
void TestScreenTranslationScheduler::failedTextWaitsAMinuteUnlessRefreshed()
{
    auto scheduler = makeScheduler();
    scheduler->onFrameSnapshot(screen({ "Fehler lesen" }));
    m_time.advanceTo(2000);
    QCOMPARE(m_backend->calls.size(), 1);
    m_backend->fail(0, QStringLiteral("status 500"));

    // Frames at 3000, 13000 and so on up to 53000 show that seeing the text again neither shortens
    // nor restarts the wait.
    for (qint64 t = 3000; t < 62000; t += 10000) {
        m_time.advanceTo(t);
        scheduler->onFrameSnapshot(screen({ "Fehler lesen" }));
    }
    m_time.advanceTo(61999);
    QCOMPARE(m_backend->calls.size(), 1);
    // No frame arrives at this moment; the retry comes from the scheduler's own delayed call.
    m_time.advanceTo(62000);
    QCOMPARE(m_backend->calls.size(), 2);

    m_backend->fail(1, QStringLiteral("status 500"));
    // An explicit refresh drops the waiting time after a failure, so the third call follows
    // without the clock moving.
    scheduler->refresh();
    QCOMPARE(m_backend->calls.size(), 3);
}

void TestScreenTranslationScheduler::englishOffShowsAndSendsNothing()
{
    m_language.english.insert(kScript, false);
    // With an entry in the cache, an untranslated display can only come from the switch being off.
    QVERIFY(m_cache->setEntry("Fehler lesen", testsupport::manualEntry("Read faults")));
    auto scheduler = makeScheduler();
    QSignalSpy frames(scheduler.get(), &ScreenTranslationScheduler::translatedFrameReady);
    QSignalSpy progress(scheduler.get(), &ScreenTranslationScheduler::progressChanged);
    const Inpa::InpaFrame german = screen({ "Fehler lesen", "Status lesen" });
    QVERIFY(!scheduler->isActive());
    QCOMPARE(scheduler->displayFrame(german), german);
    scheduler->onFrameSnapshot(german);
    m_time.advanceTo(10000);
    scheduler->onFrameSnapshot(german);
    QVERIFY(m_backend->calls.isEmpty());
    QCOMPARE(m_time.armed, 0);
    QCOMPARE(progress.size(), 0);
    QCOMPARE(frames.size(), 0);
    QCOMPARE(scheduler->translateLines(QStringLiteral("Status lesen")),
             QStringLiteral("Status lesen"));
    QVERIFY(m_backend->calls.isEmpty());

    // No script key: never active.
    m_language.english.insert(QString(), true);
    ScreenTranslationScheduler unnamed(m_cache.get(), m_translator.get(), &m_language, QString(),
                                       nullptr, m_time.clock(), m_time.schedule());
    QVERIFY(!unnamed.isActive());
}

// Frames arriving while English is off still start the visible time of their texts, although
// nothing is sent or published for them.
void TestScreenTranslationScheduler::switchingOnCountsFromWhenTextsAppeared()
{
    m_language.english.insert(kScript, false);
    QVERIFY(m_cache->setEntry("Fehler lesen", testsupport::manualEntry("Read faults")));
    auto scheduler = makeScheduler();
    QSignalSpy frames(scheduler.get(), &ScreenTranslationScheduler::translatedFrameReady);
    QSignalSpy progress(scheduler.get(), &ScreenTranslationScheduler::progressChanged);
    scheduler->onFrameSnapshot(screen({ "Fehler lesen", "Status lesen" }));

    m_time.advanceTo(1500);
    m_language.english.insert(kScript, true);
    scheduler->refresh();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().first().value<Inpa::InpaFrame>(),
             screen({ "Read faults", "Status lesen" }));
    // One of the two texts on screen already has a translation.
    QCOMPARE(progress.last(), (QList<QVariant>{ 1, 2 }));
    QVERIFY(m_backend->calls.isEmpty());
    // Visible since 0, so due at 2000 rather than two seconds after switching on.
    m_time.advanceTo(2000);
    QCOMPARE(m_backend->calls, QStringList{ "Status lesen" });
}

// Both signals write into one list, so their order is checked too: the frame comes before the
// progress.
void TestScreenTranslationScheduler::arrivingTranslationRepublishesTheScreen()
{
    auto scheduler = makeScheduler();
    QStringList order;
    connect(scheduler.get(), &ScreenTranslationScheduler::translatedFrameReady, this,
            [&order](const Inpa::InpaFrame& frame) {
                order << "frame " + frame.textItems.value(0).text;
            });
    connect(
        scheduler.get(), &ScreenTranslationScheduler::progressChanged, this,
        [&order](int done, int total) { order << QStringLiteral("%1/%2").arg(done).arg(total); });
    scheduler->onFrameSnapshot(screen({ "Fehler lesen", "Spannung 12 V" }));
    m_time.advanceTo(2000);
    // Both texts are due, but the translator gives the backend one at a time; "Spannung # V" waits
    // in its queue.
    QCOMPARE(m_backend->calls, QStringList{ "Fehler lesen" });
    order.clear();

    m_backend->answer(0, QStringLiteral("Read faults"));
    QCOMPARE(order, (QStringList{ "frame Read faults", "1/2" }));

    // A translation of a text no longer on screen publishes nothing.
    scheduler->onFrameSnapshot(screen({ "Anderer Text" }));
    order.clear();
    // The translator moves on to the queued text by itself, so the event loop has to run until the
    // second call arrives. The simulated clock stands still, and the new screen text is not due
    // yet.
    QTRY_COMPARE(m_backend->calls.size(), 2);
    m_backend->answer(1, QStringLiteral("Voltage # V"));
    QCOMPARE(order, QStringList());
}

void TestScreenTranslationScheduler::stopReasons_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("blocks");
    QTest::newRow("cancelled") << "cancelled" << false;
    QTest::newRow("refused e-mail")
        << "MyMemory rejected the email address 'x'. Fix [translation] mymemoryEmail in kovra.ini."
        << true;
}

// A stop empties the translator's queue: Status lesen is not among the pending texts afterwards.
// After a cancellation new texts are accepted as usual; after a blocking reason the problem is
// reported once and nothing more is sent until refresh().
void TestScreenTranslationScheduler::stopReasons()
{
    QFETCH(QString, reason);
    QFETCH(bool, blocks);
    auto scheduler = makeScheduler();
    QSignalSpy problems(scheduler.get(), &ScreenTranslationScheduler::problem);
    scheduler->onFrameSnapshot(screen({ "Fehler lesen", "Status lesen" }));
    m_time.advanceTo(2000);
    m_backend->fail(0, reason, true);
    QCOMPARE(problems.size(), blocks ? 1 : 0);
    if (blocks)
        QCOMPARE(problems.first().first().toString(), reason);

    // New texts on screen and in a message box.
    scheduler->onFrameSnapshot(screen({ "Motor starten" }));
    // Motor starten appeared at 2000 and would be due at 4000, so by now the wait itself no longer
    // holds it back.
    m_time.advanceTo(5000);
    scheduler->translateLines(QStringLiteral("Zuendung einschalten"));
    const int sent = int(m_backend->calls.size());
    QCOMPARE(sent, blocks ? 1 : 2);
    // The text being sent still counts as pending, and the message box line queues behind it.
    const QStringList waiting
        = blocks ? QStringList() : QStringList{ "Motor starten", "Zuendung einschalten" };
    QCOMPARE(m_translator->pending(), waiting);

    // Lifts the block, and the visible text is sent without a second problem report.
    scheduler->refresh();
    QCOMPARE(problems.size(), blocks ? 1 : 0);
    if (blocks)
        QCOMPARE(m_backend->calls.last(), QStringLiteral("Motor starten"));
}

// A message box is handled line by line: the cached line is shown in English with its indentation,
// CRLF becomes LF and the empty line survives. Unknown lines are queued without the two-second
// wait, which is why no delayed call is armed.
void TestScreenTranslationScheduler::messageBoxLinesAreTranslatedAndQueuedAtOnce()
{
    QVERIFY(
        m_cache->setEntry("Zuendung einschalten", testsupport::manualEntry("Switch ignition on")));
    auto scheduler = makeScheduler();
    const QString shown = scheduler->translateLines(
        QStringLiteral("Bitte warten\r\n  Zuendung einschalten\r\nABS\n\nMotor starten"));
    QCOMPARE(shown, QStringLiteral("Bitte warten\n  Switch ignition on\nABS\n\nMotor starten"));
    // One request at a time; Motor starten is pending behind this one.
    QCOMPARE(m_backend->calls, QStringList{ "Bitte warten" });
    QVERIFY(m_translator->isPending(QStringLiteral("Motor starten")));
    QVERIFY(!m_translator->isPending(QStringLiteral("ABS")));
    QCOMPARE(m_time.armed, 0);
}

// Leaves out the clock and schedule arguments, so this test really waits. The generous timeout
// allows for a slow machine, while the last check sets the lower bound.
void TestScreenTranslationScheduler::defaultClockAndTimerSendAfterTwoSeconds()
{
    ScreenTranslationScheduler scheduler(m_cache.get(), m_translator.get(), &m_language, kScript);
    QElapsedTimer elapsed;
    // Started before the frame is handed over, so the measured time cannot be shorter than the
    // scheduler's own wait.
    elapsed.start();
    scheduler.onFrameSnapshot(screen({ "Fehler lesen" }));
    QVERIFY(m_backend->calls.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_backend->calls, QStringList{ "Fehler lesen" }, 10000);
    QVERIFY(elapsed.elapsed() >= scheduler.stableMs);
}

QTEST_GUILESS_MAIN(TestScreenTranslationScheduler)
#include "tst_screentranslationscheduler.moc"
