/*
 * Checks the recorder that counts host calls, path resolutions and script contexts and writes them
 * as a text snapshot. Most tests hand it a clock that returns m_now, so they decide when a
 * periodic write is due; the thread test runs on the default clock. Results are checked through
 * the recorder's getters, through the log file, or both. A snapshot is written by flush() or by a
 * record call that finds the period over, and each test function starts with a new folder and the
 * time 0.
 */
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// The snapshot's clock line varies; everything else is compared byte for byte.
QByteArray withoutTime(QByteArray text)
{
    // Static, so the pattern is compiled once and not for each snapshot read.
    static const QRegularExpression stamp(
        QStringLiteral("\\(snapshot \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\)"));
    return QString::fromUtf8(text).replace(stamp, QStringLiteral("(snapshot T)")).toUtf8();
}

// Each later header starts with a line break, so the blank line between two sections belongs to
// the header and not to the rows before it.
const QByteArray kTitle = "# INPA call log  (snapshot T)\n\n";
const QByteArray kCallsHeader = "== Calls (external/CALLE + EDIABAS sysfuncs), by count ==\n";
const QByteArray kPathsHeader = "\n== Path resolutions (requested -> resolved [outcome]) ==\n";
const QByteArray kContextsHeader
    = "\n== Execution contexts (own stack per menu / screen, globals shared) ==\n";

} // namespace

class TestInpaCallRecorder : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void flushPeriodFollowsTheSeconds_data();
    void flushPeriodFollowsTheSeconds();
    void emptySnapshotHoldsTheHeadersOnly();
    void snapshotListsEverySection();
    void keepsTheHandledFlagOfTheLastCall();
    void argumentTextsStopAtTheLimit();
    void pathKeysStopAtTheLimit();
    void contextsShowRangesAndLeaks();
    void writesOncePerPeriodWhileRecording();
    void unwritableFolderIsTriedAgain();
    void threadsCountExactly();

private:
    // Replaced before each test; destroying the old object removes its folder along with the log.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The time in milliseconds that the recorder sees.
    qint64 m_now = 0;
    InpaCallRecorder::Clock clock()
    {
        // Captures this and not the value, so a later change of m_now also reaches a recorder that
        // already exists.
        return [this] { return m_now; };
    }
    // The logs folder does not exist at first; the recorder has to create it when it writes.
    QString logPath() const { return m_dir->filePath(QStringLiteral("logs/inpa_calls_x.log")); }
    QByteArray snapshot() const { return withoutTime(testsupport::readBytes(logPath())); }
};

// Qt Test calls this before each test function and each data row, so no log or time carries over.
void TestInpaCallRecorder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_now = 0;
}

void TestInpaCallRecorder::flushPeriodFollowsTheSeconds_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<qint64>("periodMs");
    // Zero and negative seconds fall back to 5 seconds; otherwise the period is seconds * 1000.
    QTest::newRow("zero") << 0 << qint64(5000);
    QTest::newRow("negative") << -3 << qint64(5000);
    QTest::newRow("two") << 2 << qint64(2000);
}

void TestInpaCallRecorder::flushPeriodFollowsTheSeconds()
{
    QFETCH(int, seconds);
    QFETCH(qint64, periodMs);
    const InpaCallRecorder recorder(logPath(), seconds);
    QCOMPARE(recorder.flushIntervalMs, periodMs);
    QVERIFY(!QFileInfo::exists(logPath())); // nothing is written before the first flush
}

// All three headers are written even with nothing recorded, so the layout of the file does not
// depend on its content.
void TestInpaCallRecorder::emptySnapshotHoldsTheHeadersOnly()
{
    InpaCallRecorder recorder(logPath(), 5, clock());
    recorder.flush();
    QCOMPARE(snapshot(),
             testsupport::writtenLineEnds(kTitle + kCallsHeader + kPathsHeader + kContextsHeader));
}

// Fixes the whole layout, including the order. Calls, their argument texts and paths are listed
// with the highest count first, so chdir with 3 comes before the call recorded earlier; the
// contexts, all with count 1, come by name.
void TestInpaCallRecorder::snapshotListsEverySection()
{
    InpaCallRecorder recorder(logPath(), 5, clock());
    recorder.recordCall(QStringLiteral("api32::__apigetconfig"), QStringLiteral("[0] string=\"A\""),
                        true);
    for (int i = 0; i < 2; ++i)
        recorder.recordCall(QStringLiteral("inpa_lib::chdir"), QStringLiteral("[0] string=\"x\""),
                            false);
    // An empty argument text is an entry of its own and appears as a row with only its count.
    recorder.recordCall(QStringLiteral("inpa_lib::chdir"), QStringLiteral(""), false);
    recorder.recordPathResolution(QStringLiteral("C:\\A"), QStringLiteral("/r/A"),
                                  QStringLiteral("sandbox,missing"));
    recorder.recordPathResolution(QStringLiteral("b"), QStringLiteral("/w/b"),
                                  QStringLiteral("direct,read"));
    recorder.recordPathResolution(QStringLiteral("b"), QStringLiteral("/w/b"),
                                  QStringLiteral("direct,read"));
    recorder.recordContext(QStringLiteral("screen s_main"), 2, 7);
    recorder.recordContext(QStringLiteral("menu m_main"), 0, 7);
    // Shorter names are padded so that the columns line up; this one is too long for that and must
    // appear in full, moving the rest of its row to the right.
    const QString longName = QStringLiteral("menu m_a_name_much_longer_than_thirty_six");
    recorder.recordContext(longName, 1, 7);
    recorder.flush();

    QCOMPARE(
        snapshot(),
        testsupport::writtenLineEnds(
            kTitle + kCallsHeader
            + "\n"
              "inpa_lib::chdir   total=3   handled=NO\n"
              "    [0] string=\"x\"   x2\n"
              "       x1\n"
              "\n"
              "api32::__apigetconfig   total=1   handled=yes\n"
              "    [0] string=\"A\"   x1\n"
            + kPathsHeader
            + "  b  ->  /w/b  [direct,read]   x2\n"
              "  C:\\A  ->  /r/A  [sandbox,missing]   x1\n"
            + kContextsHeader
            + "  menu m_a_name_much_longer_than_thirty_six created x1   locals 1   global "
              "stack 7\n"
              "  menu m_main                          created x1   locals 0   global stack 7\n"
              "  screen s_main                        created x1   locals 2   global stack 7\n"));
}

// The flag is overwritten by each call and not combined: yes, yes, no ends as NO, while the total
// still counts all three.
void TestInpaCallRecorder::keepsTheHandledFlagOfTheLastCall()
{
    InpaCallRecorder recorder(logPath(), 5, clock());
    recorder.recordCall(QStringLiteral("kernel32::gettickcount"), QString(), true);
    recorder.recordCall(QStringLiteral("kernel32::gettickcount"), QString(), true);
    recorder.recordCall(QStringLiteral("kernel32::gettickcount"), QString(), false);
    const CallStat stat = recorder.calls().value(QStringLiteral("kernel32::gettickcount"));
    QCOMPARE(stat.total, 3);
    QVERIFY(!stat.handled);
    QCOMPARE(stat.argCounts.value(QString()), 3);
    recorder.flush();
    QVERIFY(snapshot().contains("kernel32::gettickcount   total=3   handled=NO"));
}

// Once kMaxArgTexts different texts are stored, each new text is counted under moreMarker, which
// keeps the table bounded. Texts already stored go on counting under their own key.
void TestInpaCallRecorder::argumentTextsStopAtTheLimit()
{
    InpaCallRecorder recorder(logPath(), 5, clock());
    const QString name = QStringLiteral("f");
    for (int i = 0; i < InpaCallRecorder::kMaxArgTexts; ++i)
        recorder.recordCall(name, QString::number(i), true);
    recorder.recordCall(name, QStringLiteral("one too many"), true);
    recorder.recordCall(name, QStringLiteral("and another"), true);
    recorder.recordCall(name, QStringLiteral("0"), true);

    const CallStat stat = recorder.calls().value(name);
    // The limit plus two new texts plus the repeated "0"; the total counts them all, stored or
    // not.
    QCOMPARE(stat.total, qint64(InpaCallRecorder::kMaxArgTexts + 3));
    // The marker takes one entry on top of the limit.
    QCOMPARE(stat.argCounts.size(), InpaCallRecorder::kMaxArgTexts + 1);
    QCOMPARE(stat.argCounts.value(InpaCallRecorder::moreMarker), 2);
    QCOMPARE(stat.argCounts.value(QStringLiteral("0")), 2);
    QVERIFY(!stat.argCounts.contains(QStringLiteral("one too many")));
}

// The same rule for paths, where the key is the requested path, the resolved path and the outcome
// joined into one text.
void TestInpaCallRecorder::pathKeysStopAtTheLimit()
{
    InpaCallRecorder recorder(logPath(), 5, clock());
    const QString outcome = QStringLiteral("direct,exists");
    for (int i = 0; i < InpaCallRecorder::kMaxPathKeys; ++i)
        recorder.recordPathResolution(QString::number(i), QStringLiteral("/x"), outcome);
    recorder.recordPathResolution(QStringLiteral("new"), QStringLiteral("/x"), outcome);
    recorder.recordPathResolution(QStringLiteral("0"), QStringLiteral("/x"), outcome);

    const QHash<QString, qint64> paths = recorder.paths();
    QCOMPARE(paths.size(), InpaCallRecorder::kMaxPathKeys + 1);
    QCOMPARE(paths.value(InpaCallRecorder::moreMarker), 1);
    QCOMPARE(paths.value(QStringLiteral("0  ->  /x  [direct,exists]")), 2);
}

// A context row shows one number while the smallest and largest size are equal, and a range such
// as 2..5 once they differ.
void TestInpaCallRecorder::contextsShowRangesAndLeaks()
{
    InpaCallRecorder recorder(logPath(), 5, clock());
    recorder.recordContext(QStringLiteral("menu steady"), 3, 4);
    recorder.recordContext(QStringLiteral("menu steady"), 3, 4);
    recorder.flush();
    QVERIFY(snapshot().contains("menu steady                          created x2   locals 3   "
                                "global stack 4\n"));
    // The global stack was 4 both times, so there is no leak warning.
    QVERIFY(!snapshot().contains("!!"));

    recorder.recordContext(QStringLiteral("screen grows"), 5, 4);
    // The second sizes move in opposite directions: locals fall from 5 to 2, which must lower the
    // minimum, and the global stack grows from 4 to 6, which triggers the warning.
    recorder.recordContext(QStringLiteral("screen grows"), 2, 6);
    const ContextStat grows = recorder.contexts().value(QStringLiteral("screen grows"));
    QCOMPARE(grows.count, 2);
    QCOMPARE(grows.minLocals, 2);
    QCOMPARE(grows.maxLocals, 5);
    recorder.flush();
    const QByteArray text = snapshot();
    QVERIFY(text.contains("screen grows                         created x2   locals 2..5   "
                          "global stack 4..6\n"));
    QVERIFY(text.endsWith(testsupport::writtenLineEnds(
        "  !! global stack size changed between contexts: something leaks\n")));
}

// With a period of 2000 ms, writes are due at 2000 and then at 4000. All three record functions
// appear here, since recording is what drives the periodic write.
void TestInpaCallRecorder::writesOncePerPeriodWhileRecording()
{
    InpaCallRecorder recorder(logPath(), 2, clock());
    recorder.recordCall(QStringLiteral("a"), QString(), true);
    // One millisecond before the period ends, so nothing may be written yet.
    m_now = 1999;
    recorder.recordContext(QStringLiteral("menu m"), 0, 0);
    QVERIFY(!QFileInfo::exists(logPath()));

    m_now = 2000;
    recorder.recordPathResolution(QStringLiteral("p"), QStringLiteral("/p"),
                                  QStringLiteral("direct,exists"));
    // The record that triggers the write is already in the snapshot, so it is counted before the
    // file is written.
    QVERIFY(snapshot().contains("[direct,exists]"));

    m_now = 3999;
    // Counted in memory only; it reaches the file with the next write, which is why the total
    // there is 2.
    recorder.recordCall(QStringLiteral("later"), QString(), true);
    QVERIFY(!snapshot().contains("later"));
    m_now = 4000;
    recorder.recordCall(QStringLiteral("later"), QString(), true);
    QVERIFY(snapshot().contains("later   total=2"));
}

void TestInpaCallRecorder::unwritableFolderIsTriedAgain()
{
    // A regular file where the folder should be: even root cannot create a folder below it.
    const QString blocker = m_dir->filePath(QStringLiteral("blocked"));
    QVERIFY(testsupport::writeBytes(blocker, "file"));
    const QString path = blocker + QStringLiteral("/logs/calls.log");
    InpaCallRecorder recorder(path, 1, clock());
    // The temporary folder has a different name on each run, so the pattern leaves the start of
    // the path open.
    const QRegularExpression warning(
        QStringLiteral("^InpaCallRecorder: failed to create directory .*blocked/logs$"));

    // Has to be set before the call that warns. It also makes the warning compulsory: the test
    // fails if the message does not come.
    QTest::ignoreMessage(QtWarningMsg, warning);
    recorder.flush();
    QVERIFY(!QFileInfo::exists(path));

    m_now = 1000;
    QTest::ignoreMessage(QtWarningMsg, warning);
    recorder.recordCall(QStringLiteral("a"), QString(), true);

    // Still due, since nothing was written: the next record tries again and now succeeds.
    QVERIFY(QFile::remove(blocker));
    // Only 1 ms after the failed write. If the failure had started a new period, nothing would be
    // written before 2000.
    m_now = 1001;
    recorder.recordCall(QStringLiteral("b"), QString(), true);
    // The call recorded during the failed attempt is not lost.
    QVERIFY(withoutTime(testsupport::readBytes(path)).contains("a   total=1"));
}

// Two threads record under their own names while a third flushes, and no count may be lost. The
// default clock is used with a period of 1 second, so a recording thread may also write the file
// itself.
void TestInpaCallRecorder::threadsCountExactly()
{
    constexpr int kCalls = 10000;
    InpaCallRecorder recorder(logPath(), 1);
    std::atomic_bool done{ false };
    auto record = [&](const QString& name) {
        for (int i = 0; i < kCalls; ++i) {
            // 300 different texts are more than the table holds, so the marker is counted under
            // load as well.
            recorder.recordCall(name, QString::number(i % 300), i % 2 == 0);
            recorder.recordPathResolution(name, QStringLiteral("/x"),
                                          QStringLiteral("direct,read"));
        }
    };
    // A bounded number of flushes: each one writes the whole file, and an endless run of them
    // only starves the recording threads.
    constexpr int kMaxFlushes = 200;
    // Written by the flushing thread alone and read after its join, so it need not be atomic.
    int flushes = 0;
    std::thread flusher([&] {
        while (!done.load() && flushes < kMaxFlushes) {
            recorder.flush();
            ++flushes;
        }
    });
    std::thread first(record, QStringLiteral("first"));
    std::thread second(record, QStringLiteral("second"));
    // The recording threads are joined before done is set, so flushing can overlap with the
    // recording up to its end or up to the cap.
    first.join();
    second.join();
    done = true;
    flusher.join();

    const QHash<QString, CallStat> calls = recorder.calls();
    for (const QString& name : { QStringLiteral("first"), QStringLiteral("second") }) {
        const CallStat stat = calls.value(name);
        QCOMPARE(stat.total, kCalls);
        // The entries, marker included, must add up to the total: each call is in exactly one of
        // them.
        qint64 sum = 0;
        for (const qint64 n : stat.argCounts)
            sum += n;
        // 10000 calls are 33 full rounds, giving 33 * 44 = 1452 under the marker; the last 100
        // calls use texts 0 to 99, which are already stored.
        QCOMPARE(sum, kCalls);
        // Texts "256" to "299" of each full round of 300 arrive once the table is full.
        QCOMPARE(stat.argCounts.value(InpaCallRecorder::moreMarker), (kCalls / 300) * 44);
        QCOMPARE(recorder.paths().value(name + QStringLiteral("  ->  /x  [direct,read]")), kCalls);
    }
    QVERIFY(flushes > 0);
    // Earlier snapshots may have been written in the middle of the counting; this one holds the
    // final totals.
    recorder.flush();
    QVERIFY(snapshot().contains("first   total=10000"));
}

// Starts the tests without a GUI application, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestInpaCallRecorder)
#include "tst_inpacallrecorder.moc"
