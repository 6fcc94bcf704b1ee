/*
 * Runs a SpartanSource against a scripted serial controller and checks three outputs: the commands
 * on the wire, the jobs in the ring and the queued status and identity signals. Most tests build a
 * Rig, script the replies, start the source, wait for a condition and then join the thread, so
 * that the lists they compare no longer grow. Settings reach the source through the shared
 * AppSettings instance: they have to be stored before loadSettings(), which comes before start().
 * Tests that need a missing port, a bare destructor or a hanging port factory build the source by
 * hand.
 */
#include "shell/appsettings.h"
#include "spartan/spartansettings.h"
#include "spartan/spartansource.h"
#include "support/logcollector.h"
#include "support/ringrecorder.h"
#include "support/spartancontroller.h"
#include "support/tempworkdir.h"

#include <QDateTime>
#include <QSemaphore>
#include <QTest>

#include <memory>

using testsupport::RingRecorder;
using testsupport::SpartanController;

namespace {

// Compared word for word with the status text, so a new wording in the source has to be repeated
// here.
const QString kNoReply = QStringLiteral(
    "No reply from the Spartan 3. It cannot be powered over USB: check 12 V power and the "
    "grounds, the COM port and 9600 baud.");

// Writes just the keys it is given. The others stay as init() left them, removed, so the source
// falls back to its defaults for them.
void store(const QVariantMap& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        AppSettings::instance()->setValue(SpartanSettings::kGroup, it.key(), it.value());
}

// The source's signals as a receiver on the test's thread gets them: queued.
class Collector : public QObject
{
public:
    explicit Collector(SpartanSource& source)
    {
        // Queued delivery runs the lambda on the thread of this object, so the lists need no lock.
        // The price is that a signal shows up only when the test's event loop turns, even if the
        // source has already been joined.
        connect(
            &source, &SpartanSource::statusChanged, this,
            [this](const QString& text) { statuses << text; }, Qt::QueuedConnection);
        connect(
            &source, &SpartanSource::identified, this,
            [this](const QString& firmware, const QString& hardware, const QString& type,
                   double multiplier) {
                // The number becomes text to fit the list: a multiplier of 14.0 is kept as "14".
                identities << QStringList{ firmware, hardware, type, QString::number(multiplier) };
            },
            Qt::QueuedConnection);
    }

    QStringList statuses;
    QList<QStringList> identities;
};

// A source on a controller's port, with the settings the test stored.
struct Rig
{
    // The controller is built first because its port name is known only then.
    explicit Rig(const QVariantMap& settings = {}, const QByteArray& lineEnd = "\n")
        : controller(lineEnd)
    {
        // Has to come before loadSettings(), which would otherwise read the values of the cleared
        // settings.
        store(settings);
        source.loadSettings();
        source.setSerialPort(controller.portName(), 9600);
    }
    // Also joins when a failed check returns early from a test. The body runs before the members
    // go, so the thread is stopped while the ring and the controller still exist.
    ~Rig() { stopAndJoin(); }
    // Gives false if the thread still runs after five seconds. A second call, such as the
    // destructor's after a test has joined, finds the thread finished and returns at once.
    bool stopAndJoin()
    {
        source.stop();
        return source.wait(5000);
    }
    // Counts whole commands, so "H" does not match inside "GETHW".
    qsizetype count(const QByteArray& command) const
    {
        return controller.commands().count(command);
    }

    // The order of these members matters. The collector is initialised from the source and so
    // comes last; destruction goes the other way, and the source is gone before the ring and the
    // controller.
    SpartanController controller;
    RingRecorder ring;
    SpartanSource source;
    Collector collector{ source };
};

// Polls back to back and gives up quickly, which keeps the tests with failing connections short.
// The keys it leaves out, temp_every and eol, stay at their defaults of 10 and LF.
const QVariantMap kQuick{ { "poll_ms", 0 }, { "reply_timeout_ms", 40 }, { "retry_ms", 5 } };

} // namespace

// Qt Test runs the private slots in the order of declaration, with init() before each test and
// before each row of a test's data.
class TestSpartanSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void pollsAndPublishesReadings();
    void firmwareDecidesWhetherItPolls_data();
    void firmwareDecidesWhetherItPolls();
    void failedPollsReconnectAfterFiveInARow_data();
    void failedPollsReconnectAfterFiveInARow();
    void silentControllerIsRetried();
    void missingPortIsReportedAndRetried();
    void settingsAreReadAndRaised_data();
    void settingsAreReadAndRaised();
    void lineEndReachesTheWire_data();
    void lineEndReachesTheWire();
    void stopEndsTheRetryPauseAtOnce();
    void destructorStopsAndJoins();
    void connectionStuckPastTheStopBudgetIsLeftToEndOnItsOwn();

private:
    // Held by the test object so that the directory outlasts the single tests.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestSpartanSource::initTestCase()
{
    // Before the first use of the settings, which fixes their file here.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    // A failure here keeps Qt Test from running any of the tests.
    QVERIFY(m_work->isValid());
}

void TestSpartanSource::init()
{
    using namespace SpartanSettings;
    // A key that a test stores has to be listed here, or its value would leak into the next test
    // or data row.
    for (const char* key : { kPollMsKey, kTempEveryKey, kEolKey, kReplyTimeoutMsKey, kRetryMsKey })
        AppSettings::instance()->remove(kGroup, key);
}

void TestSpartanSource::pollsAndPublishesReadings()
{
    Rig rig(kQuick);
    rig.controller.identifyAs("1.12", "0", "14.0");
    // Replies are used in turn and the last one repeats: one "14.7" serves all polls, while "I"
    // gets "ERR" once and "780" from then on.
    rig.controller.answer("H", { "14.7" });
    rig.controller.answer("I", { "ERR", "780" });
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    rig.source.start();
    // 21 polls are enough to see the temperature asked for three times, at polls 1, 11 and 21.
    QTRY_VERIFY(rig.ring.take() >= 21);
    // Joined before the end time is taken, so no job can be stamped later than `stopped`.
    QVERIFY(rig.stopAndJoin());
    const qint64 stopped = QDateTime::currentMSecsSinceEpoch();
    QTRY_COMPARE(rig.collector.statuses, (QStringList{ "Connecting...", "Reading" }));
    QCOMPARE(rig.collector.identities,
             QList<QStringList>{ (QStringList{ "1.12", "SP3-HW2", "Bosch LSU 4.9", "14" }) });

    // "I" follows the first "H" of every ten, starting with the first.
    const QList<QByteArray> commands = rig.controller.commands();
    // The four identification commands take the indexes 0 to 3; polling starts at index 4.
    QCOMPARE(commands.mid(0, 4), (QList<QByteArray>{ "GETFW", "GETHW", "GETTYPE", "GETAFRM" }));
    int poll = 0;
    for (qsizetype i = 4; i < commands.size(); ++i) {
        if (commands.at(i) != "H")
            continue;
        ++poll;
        // The stop can fall right after an "H", so the last command has no successor to judge. For
        // the others the rule is poll % 10 == 1: polls 1, 11 and 21 are followed by "I", polls 2
        // to 10 are not.
        const bool temperatureRead = i + 1 < commands.size() && commands.at(i + 1) == "I";
        if (i + 1 < commands.size())
            QVERIFY2(temperatureRead == (poll % 10 == 1), qPrintable(QString::number(poll)));
    }
    QVERIFY(poll >= 21);

    const QList<RingRecorder::Entry> jobs = rig.ring.entries();
    // Looks at the first 21 jobs only, as the source may have added more before it stopped.
    for (int n = 0; n < 21; ++n) {
        const CJob& job = *jobs.at(n).job;
        QCOMPARE(jobs.at(n).tag, 0);
        QCOMPARE(job.ecu, std::string("SPARTAN3"));
        QCOMPARE(job.jobName, std::string("LAMBDA"));
        QVERIFY(job.endTime >= started && job.endTime <= stopped);
        QCOMPARE(job.duration, int64_t(0));
        // The first poll's "I" had no number; the eleventh brought 780.
        const bool withTemperature = n >= 10;
        // `n` counts from zero, so n = 10 is the eleventh poll. Jobs 11 to 19 carry a temperature
        // although their polls did not ask for one: the last reading is kept and published along.
        QCOMPARE(job.resultCount(), withTemperature ? 3 : 2);
        const CJobResult afr = job.resultAt(0);
        QCOMPARE(afr.name, std::string("AFR"));
        QCOMPARE(afr.displayName, std::string("AFR"));
        QCOMPARE(afr.formatName, std::string("real"));
        QCOMPARE(afr.format, int32_t(CJobResult::FormatReal));
        QCOMPARE(afr.realValue, 14.7);
        QCOMPARE(afr.text, QStringLiteral("14.700"));
        const CJobResult lambda = job.resultAt(1);
        QCOMPARE(lambda.name, std::string("LAMBDA"));
        // Lambda is the AFR divided by the multiplier from the identification: 14.7 / 14.0 = 1.05.
        QCOMPARE(lambda.realValue, 14.7 / 14.0);
        QCOMPARE(lambda.text, QStringLiteral("1.050"));
        if (withTemperature) {
            QCOMPARE(job.resultAt(2).name, std::string("LSU_TEMP"));
            QCOMPARE(job.resultAt(2).text, QStringLiteral("780.000"));
        }
    }
}

void TestSpartanSource::firmwareDecidesWhetherItPolls_data()
{
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QString>("message");
    QTest::newRow("1.11") << QByteArray("1.11")
                          << "Firmware 1.11: live data (H / I) needs firmware 1.12 or newer.";
    // The minor number 99 is above 12, but the major number 0 decides.
    QTest::newRow("0.99") << QByteArray("0.99")
                          << "Firmware 0.99: live data (H / I) needs firmware 1.12 or newer.";
    QTest::newRow("1.12") << QByteArray("1.12") << QString();
    // The opposite case: minor 0 is below 12, yet major 2 is newer, so comparing the minor number
    // alone would fail here.
    QTest::newRow("2.0") << QByteArray("2.0") << QString();
    // A reply without a version does not block polling.
    QTest::newRow("no version") << QByteArray("SP3 firmware") << QString();
}

void TestSpartanSource::firmwareDecidesWhetherItPolls()
{
    QFETCH(QByteArray, firmware);
    QFETCH(QString, message);
    Rig rig(kQuick);
    rig.controller.identifyAs(firmware);
    rig.controller.answer("H", { "14.7" });
    rig.source.start();
    // The identity is expected for firmware that is too old as well; only the polling depends on
    // the version.
    QTRY_COMPARE(rig.collector.identities.size(), 1);
    QCOMPARE(rig.collector.identities.first().first(), QString::fromLatin1(firmware));
    if (message.isEmpty()) {
        QTRY_VERIFY(rig.ring.take() >= 1);
        QCOMPARE(rig.collector.statuses, (QStringList{ "Connecting...", "Reading" }));
        return;
    }
    QTRY_COMPARE(rig.collector.statuses, (QStringList{ "Connecting...", message }));
    // It idles until stopped: no reconnection, nothing polled.
    QVERIFY(rig.source.isRunning());
    // Joined before counting, so that the zero and the single GETFW below are final. A
    // reconnection would have sent a second GETFW.
    QVERIFY(rig.stopAndJoin());
    QCOMPARE(rig.count("H"), 0);
    QCOMPARE(rig.count("GETFW"), 1);
    QCOMPARE(rig.ring.take(), 0);
}

void TestSpartanSource::failedPollsReconnectAfterFiveInARow_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("reconnects");
    // The single reply repeats, so every poll fails and the fifth failure brings the reconnection.
    QTest::newRow("five ERR") << QList<QByteArray>{ "ERR" } << true;
    // The 14.7 after four failures has to reset the count; if it did not, the next "ERR" would be
    // the fifth failure and reconnect.
    QTest::newRow("four ERR, then numbers")
        << QList<QByteArray>{ "ERR", "ERR", "ERR", "ERR", "14.7", "ERR", "14.2" } << false;
}

void TestSpartanSource::failedPollsReconnectAfterFiveInARow()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, reconnects);
    Rig rig(kQuick);
    rig.controller.identifyAs("1.12");
    rig.controller.answer("H", replies);
    rig.source.start();
    if (reconnects) {
        // A second GETFW on the wire is the proof of a new connection.
        QTRY_VERIFY(rig.count("GETFW") >= 2);
        QVERIFY(rig.stopAndJoin());
        QTRY_VERIFY(rig.collector.statuses.size() >= 4);
        QCOMPARE(rig.collector.statuses.mid(0, 4),
                 (QStringList{ "Connecting...", "Reading", "H: no number in 'ERR'. Reconnecting...",
                               "Connecting..." }));
        const QList<QByteArray> commands = rig.controller.commands();
        // The search starts at 1 to skip the first GETFW at index 0.
        const qsizetype second = commands.indexOf("GETFW", 1);
        // Takes what lies between the first identification and the second GETFW. Counting "H"
        // alone leaves out any "I" sent among the polls.
        QCOMPARE(commands.mid(4, second - 4).count("H"), 5);
        // A poll without a number publishes no job.
        QCOMPARE(rig.ring.take(), 0);
        return;
    }
    // The replies hold just two numbers; the third job comes from the last one, 14.2, being
    // repeated.
    QTRY_VERIFY(rig.ring.take() >= 3);
    QVERIFY(rig.stopAndJoin());
    QCOMPARE(rig.count("GETFW"), 1);
    QTRY_COMPARE(rig.collector.statuses, (QStringList{ "Connecting...", "Reading" }));
    QCOMPARE(rig.ring.entries().at(0).job->resultAt(0).realValue, 14.7);
    // Directly follows 14.7 in the ring, so the "ERR" between the two numbers left no entry.
    QCOMPARE(rig.ring.entries().at(1).job->resultAt(0).realValue, 14.2);
}

void TestSpartanSource::silentControllerIsRetried()
{
    Rig rig(kQuick);
    // No replies were scripted, so GETFW runs into the 40 ms timeout and is sent again after the 5
    // ms pause.
    rig.source.start();
    QTRY_VERIFY(rig.count("GETFW") >= 2);
    QVERIFY(rig.stopAndJoin());
    QTRY_VERIFY(rig.collector.statuses.size() >= 3);
    // Only the first three are compared, since the retries go on until the stop and add more.
    QCOMPARE(rig.collector.statuses.mid(0, 3),
             (QStringList{ "Connecting...", kNoReply, "Connecting..." }));
    QVERIFY(rig.collector.identities.isEmpty());
}

void TestSpartanSource::missingPortIsReportedAndRetried()
{
    // No Rig here: it would set the port of a working controller.
    store(kQuick);
    SpartanSource source;
    source.loadSettings();
    const QString name = QStringLiteral("/nonexistent/ttySPARTAN");
    source.setSerialPort(name, 9600);
    Collector collector(source);
    testsupport::LogCollector log(QStringLiteral("spartan"));
    source.start();
    // Two statuses stand for two failed attempts.
    QTRY_VERIFY(collector.statuses.size() >= 2);
    source.stop();
    QVERIFY(source.wait(5000));
    const QString status = collector.statuses.first();
    // "Port: " and ": " make up the 8 characters besides the name, so a longer text means that a
    // reason follows.
    QVERIFY2(status.startsWith(QStringLiteral("Port: ") + name + QStringLiteral(": "))
                 && status.size() > name.size() + 8,
             qPrintable(status));
    // The second status equals the first, with no "Connecting..." between them: that text is not
    // sent for a port that cannot be opened.
    QCOMPARE(collector.statuses.at(1), status);
    QVERIFY(log.contains(QStringLiteral("Spartan 3: ") + name + QStringLiteral(": "),
                         log4cplus::WARN_LOG_LEVEL));
}

void TestSpartanSource::settingsAreReadAndRaised_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<int>("pollMs");
    QTest::addColumn<int>("tempEvery");
    QTest::addColumn<int>("replyTimeoutMs");
    QTest::addColumn<int>("retryMs");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("defaults") << QVariantMap() << 100 << 10 << 300 << 2000 << QByteArray("\n");
    // Each number lies just above its least value (0, 1, 10 and 1) and has to pass unchanged.
    QTest::newRow("as stored") << QVariantMap{ { "poll_ms", 1 },
                                               { "temp_every", 2 },
                                               { "reply_timeout_ms", 11 },
                                               { "retry_ms", 2 },
                                               { "eol", "CR" } }
                               << 1 << 2 << 11 << 2 << QByteArray("\r");
    QTest::newRow("poll 0 is back to back")
        << QVariantMap{ { "poll_ms", 0 } } << 0 << 10 << 300 << 2000 << QByteArray("\n");
    // Each number is raised to its least value instead of being replaced by the default. The line
    // end is recognised despite its spaces and lower case.
    QTest::newRow("below the least") << QVariantMap{ { "poll_ms", -5 },
                                                     { "temp_every", 0 },
                                                     { "reply_timeout_ms", 5 },
                                                     { "retry_ms", 0 },
                                                     { "eol", " crlf " } }
                                     << 0 << 1 << 10 << 1 << QByteArray("\r\n");
    QTest::newRow("temp_every 1") << QVariantMap{ { "temp_every", 1 } } << 100 << 1 << 300 << 2000
                                  << QByteArray("\n");
    // Text that is no number counts as 0 and is then raised, so the reply timeout becomes 10 and
    // not its default of 300. The keys that are absent do get their defaults, and an unknown line
    // end becomes LF.
    QTest::newRow("no numbers, unknown eol")
        << QVariantMap{ { "poll_ms", "fast" }, { "reply_timeout_ms", "x" }, { "eol", "LFCR" } } << 0
        << 10 << 10 << 2000 << QByteArray("\n");
}

void TestSpartanSource::settingsAreReadAndRaised()
{
    QFETCH(QVariantMap, stored);
    QFETCH(int, pollMs);
    QFETCH(int, tempEvery);
    QFETCH(int, replyTimeoutMs);
    QFETCH(int, retryMs);
    QFETCH(QByteArray, lineEnd);
    store(stored);
    SpartanSource source;
    source.loadSettings();
    // A reference into the source, which is never started here: loadSettings() alone fills the
    // configuration.
    const SpartanSourceConfig& config = source.config();
    QCOMPARE(config.pollMs, pollMs);
    QCOMPARE(config.tempEvery, tempEvery);
    QCOMPARE(config.replyTimeoutMs, replyTimeoutMs);
    QCOMPARE(config.retryMs, retryMs);
    QCOMPARE(config.lineEnd, lineEnd);
    QCOMPARE(config.ecuName, QStringLiteral("SPARTAN3"));
    QCOMPARE(config.jobName, QStringLiteral("LAMBDA"));
}

void TestSpartanSource::lineEndReachesTheWire_data()
{
    QTest::addColumn<QString>("eol");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("CR") << "CR" << QByteArray("\r");
    QTest::newRow("CRLF") << "CRLF" << QByteArray("\r\n");
    QTest::newRow("LF") << "LF" << QByteArray("\n");
    // An unknown name falls back to LF.
    QTest::newRow("anything else") << "NUL" << QByteArray("\n");
}

void TestSpartanSource::lineEndReachesTheWire()
{
    QFETCH(QString, eol);
    QFETCH(QByteArray, wire);
    QVariantMap settings = kQuick;
    settings.insert(QStringLiteral("eol"), eol);
    // Replaces the 40 ms of kQuick with the least timeout the source accepts, so the second GETFW
    // comes sooner.
    settings.insert(QStringLiteral("reply_timeout_ms"), 10);
    Rig rig(settings);
    rig.source.start();
    // Unanswered, GETFW goes out again after the retry pause; the bytes between the two show
    // the whole line end.
    QTRY_VERIFY(rig.controller.device().received().count("GETFW") >= 2);
    QVERIFY(rig.stopAndJoin());
    const QByteArray received = rig.controller.device().received();
    // For CRLF the bytes are "GETFW\r\nGETFW...": the second GETFW is found at 7, and the first 7
    // bytes are the command with its whole line end.
    QCOMPARE(received.left(received.indexOf("GETFW", 1)), QByteArray("GETFW") + wire);
}

void TestSpartanSource::stopEndsTheRetryPauseAtOnce()
{
    // Ten minutes: the test passes only if the stop cuts it short.
    store({ { "retry_ms", 600000 } });
    SpartanSource source;
    source.loadSettings();
    source.setSerialPort(QStringLiteral("/nonexistent/ttySPARTAN"), 9600);
    Collector collector(source);
    source.start();
    // The first status shows that the attempt has failed, so what follows is the long pause.
    QTRY_COMPARE(collector.statuses.size(), 1);
    source.stop();
    QVERIFY(source.wait(5000));
    QCOMPARE(collector.statuses.size(), 1);
}

void TestSpartanSource::destructorStopsAndJoins()
{
    testsupport::LogCollector log(QStringLiteral("spartan"));
    SpartanController controller;
    controller.identifyAs("1.12");
    controller.answer("H", { "14.7" });
    RingRecorder ring;
    store(kQuick);
    // On the heap, so that the test can destroy it while the ring and the controller still exist.
    auto source = std::make_unique<SpartanSource>();
    source->loadSettings();
    source->setSerialPort(controller.portName(), 9600);
    source->start();
    QTRY_VERIFY(ring.take() >= 1);
    // Nobody called stop(), so the destructor alone has to end the running thread.
    source.reset();
    QVERIFY(log.contains(QStringLiteral("Spartan 3 source stopped"), log4cplus::INFO_LOG_LEVEL));
    QVERIFY(!log.contains(QStringLiteral("did not end"), log4cplus::WARN_LOG_LEVEL));
}

void TestSpartanSource::connectionStuckPastTheStopBudgetIsLeftToEndOnItsOwn()
{
    testsupport::LogCollector log(QStringLiteral("spartan"));
    // `entered` tells the test that the factory has been called, `release` lets it return. The
    // factory holds both by reference, so they have to outlive the hung call.
    QSemaphore entered;
    QSemaphore release;
    // Held by the connection's copy of the factory: gone once its thread object is deleted.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    // The 50 is the time in milliseconds that the source grants its connection to end, as the
    // warning checked below repeats.
    auto source = std::make_unique<SpartanSource>(nullptr, 50);
    source->setPortFactory(
        [&entered, &release, alive](QString* error) -> std::unique_ptr<QIODevice> {
            entered.release();
            release.acquire(); // a driver call that hangs
            *error = QStringLiteral("hung");
            return nullptr;
        });
    // From here on only copies of the factory keep the value alive.
    alive.reset();
    Collector collector(*source);
    source->start();
    // Without this wait the stop could come before the connection hangs, and the budget would not
    // be put to the test.
    QVERIFY(entered.tryAcquire(1, 5000));
    source->stop();
    // The source's own thread ends after the budget; the hung connection is left behind.
    QVERIFY(source->wait(5000));
    QVERIFY(log.contains(QStringLiteral("did not end within 50 ms"), log4cplus::WARN_LOG_LEVEL));
    // The source and its copy of the factory are gone, yet `watch` has not expired: the connection
    // still holds a copy of its own.
    source.reset();
    QVERIFY(!watch.expired());
    release.release();
    // It ends on its own and is deleted, without signalling through the destroyed source.
    QTRY_VERIFY(watch.expired());
    QVERIFY(collector.statuses.isEmpty());
}

// Gives the tests an event loop without a GUI. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestSpartanSource)
#include "tst_spartansource.moc"
