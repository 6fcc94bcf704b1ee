/*
 * Checks a ring buffer that several threads publish jobs to and that registered cursors read
 * independently of each other. The cases publish numbered jobs and then use tryRead, backlog and
 * takeLost to check that a cursor sees them in order and that jobs it was too slow for are counted
 * as lost. In the threaded cases the readers leave only after the writers have reported their last
 * publication. The final case starts this same program again as a child process, so main looks for
 * a special argument before it hands over to Qt Test.
 */
#include "jobs/jobresultring.h"
#include "support/selfchild.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// Jobs carry (writer, sequence) in endTime/duration so readers can check order and completeness.
namespace {
JobPtr numbered(int64_t writer, int64_t n)
{
    auto job = JobPtr::create("W", "J");
    job->endTime = writer;
    job->duration = n;
    return job;
}

// main compares its first argument with this text and the last test case passes it to the child,
// so both sides have to use this one constant.
constexpr char kExitWhileDrainingArg[] = "--exit-while-draining";

// In a process of its own: a thread keeps publishing to and draining the process-wide ring
// while the main thread ends the process with exit(), as a library does on a lost display.
[[noreturn]] void exitWhileDraining()
{
    JobResultRing* ring = JobResultRing::instance();
    JobResultRing::Cursor* cursor = ring->registerReader();
    std::atomic<bool> reading{ false };
    // The detached thread holds a reference to the local flag. That stays valid because this
    // function never returns and exit() does not unwind the main thread's stack.
    std::thread([ring, cursor, &reading] {
        JobPtr job;
        int tag = 0;
        for (int64_t n = 0;; ++n) {
            ring->publish(numbered(0, n), 0);
            while (ring->tryRead(cursor, job, tag))
                reading.store(true);
        }
    }).detach();
    // Waits for the first successful read, so that exit() falls while the thread is publishing and
    // draining and not before it has got going.
    while (!reading.load())
        std::this_thread::yield();
    // std::exit runs the static destructors while the detached thread carries on. Ending with
    // quick_exit or abort would skip them, and the child would prove nothing.
    std::exit(0);
}
} // namespace

class TestJobResultRing : public QObject
{
    Q_OBJECT
private slots:
    void lateReaderStartsAtCurrentPublication();
    void readersSeeSameOrderIndependently();
    void slotIsReusedAfterOneLap();
    void nullCursorReadsNothing();
    void overrunReaderResumesInOrderAndCountsLoss();
    void concurrentWritersAndReadersLoseNothing();
    void slowReaderUnderConcurrentWritersStaysOrderedAndAccounted();
    void exitWhileAReaderDrainsEndsCleanly();
};

void TestJobResultRing::lateReaderStartsAtCurrentPublication()
{
    JobResultRing ring;
    for (int i = 0; i < 100; ++i)
        ring.publish(numbered(0, i), i);
    // Registered after 100 publications, the cursor starts behind them: its backlog is 0 and jobs
    // 0 to 99 are not delivered to it.
    JobResultRing::Cursor* r = ring.registerReader();
    QCOMPARE(ring.backlog(r), uint64_t(0));
    JobPtr job;
    int tag = -1;
    QVERIFY(!ring.tryRead(r, job, tag));
    ring.publish(numbered(0, 100), 100);
    QVERIFY(ring.tryRead(r, job, tag));
    QCOMPARE(job->duration, int64_t(100));
    QCOMPARE(tag, 100);
}

void TestJobResultRing::readersSeeSameOrderIndependently()
{
    JobResultRing ring;
    JobResultRing::Cursor* a = ring.registerReader();
    JobResultRing::Cursor* b = ring.registerReader();
    for (int i = 0; i < 10; ++i)
        ring.publish(numbered(0, i), 0);
    JobPtr job;
    int tag = 0;
    // Reader a stops after five of the ten jobs, so its backlog is 10 - 5 = 5, while b has read
    // nothing and still has 10 ahead of it.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(ring.tryRead(a, job, tag));
        QCOMPARE(job->duration, int64_t(i));
    }
    QCOMPARE(ring.backlog(a), uint64_t(5));
    QCOMPARE(ring.backlog(b), uint64_t(10));
    for (int i = 0; i < 10; ++i) {
        QVERIFY(ring.tryRead(b, job, tag));
        QCOMPARE(job->duration, int64_t(i));
    }
    QVERIFY(!ring.tryRead(b, job, tag));
}

void TestJobResultRing::slotIsReusedAfterOneLap()
{
    JobResultRing ring;
    JobResultRing::Cursor* r = ring.registerReader();
    JobPtr job;
    int tag = 0;
    // Weak pointers show when the ring lets go: they turn null once the last strong reference to a
    // job is gone and do not keep it alive themselves.
    QWeakPointer<CJob> first;
    QWeakPointer<CJob> second;
    // Runs one step past the capacity, so the last publication lands in the slot of publication 0.
    // Reading after each publish keeps the reader from being overrun.
    for (uint64_t i = 0; i <= JobResultRing::kCapacity; ++i) {
        // This reference ends with the pass, and the next tryRead replaces the one in job. After
        // the loop only the ring can still be holding the second job.
        const JobPtr published = numbered(0, static_cast<int64_t>(i));
        if (i == 0)
            first = published;
        if (i == 1)
            second = published;
        ring.publish(published, static_cast<int>(i));
        QVERIFY(ring.tryRead(r, job, tag));
        QCOMPARE(job->duration, static_cast<int64_t>(i));
        QCOMPARE(tag, static_cast<int>(i));
    }
    QCOMPARE(JobResultRing::takeLost(r), uint64_t(0));
    // Publication 8192 took the first one's slot and released its job; the second still waits
    // in its own slot for the next lap.
    QVERIFY(first.isNull());
    QVERIFY(!second.isNull());
    QCOMPARE(second.toStrongRef()->duration, int64_t(1));
}

void TestJobResultRing::nullCursorReadsNothing()
{
    JobResultRing ring;
    ring.publish(numbered(0, 0), 0);
    JobPtr job;
    int tag = 0;
    // A null cursor is an allowed argument: although a job is in the ring, the read reports false
    // and the backlog is 0.
    QVERIFY(!ring.tryRead(nullptr, job, tag));
    QCOMPARE(ring.backlog(nullptr), uint64_t(0));
}

// Used to go wrong: a reader more than a lap behind took a later job as the one it expected.
void TestJobResultRing::overrunReaderResumesInOrderAndCountsLoss()
{
    JobResultRing ring;
    JobResultRing::Cursor* r = ring.registerReader();
    // Nothing is read in between, so the 1000 publications beyond the capacity overwrite the
    // oldest 1000. With 8192 slots that makes 9192 jobs, of which 1000 to 9191 are still held.
    const int64_t total = static_cast<int64_t>(JobResultRing::kCapacity) + 1000;
    for (int64_t i = 0; i < total; ++i)
        ring.publish(numbered(0, i), 0);
    JobPtr job;
    int tag = 0;
    QVERIFY(ring.tryRead(r, job, tag));
    QCOMPARE(job->duration, int64_t(1000)); // the oldest publication still held
    // takeLost hands over the count and resets it, so the second call gives 0. The ring's own
    // totalLost is not reset by that and still reports 1000 at the end.
    QCOMPARE(JobResultRing::takeLost(r), uint64_t(1000));
    QCOMPARE(JobResultRing::takeLost(r), uint64_t(0));
    // Job 1000 has been read above, so the rest must follow without a gap from 1001. After the
    // last job, total - 1, expected has been raised to total.
    int64_t expected = 1001;
    while (ring.tryRead(r, job, tag))
        QCOMPARE(job->duration, expected++);
    QCOMPARE(expected, total);
    QCOMPARE(ring.totalLost(), uint64_t(1000));
}

void TestJobResultRing::concurrentWritersAndReadersLoseNothing()
{
    constexpr int kWriters = 4;
    constexpr int64_t kPerWriter = 200000;
    constexpr int kReaders = 3;
    JobResultRing ring;
    std::vector<JobResultRing::Cursor*> cursors;
    for (int i = 0; i < kReaders; ++i)
        cursors.push_back(ring.registerReader());

    struct ReaderResult
    {
        int64_t received = 0;
        bool inOrder = true;
        uint64_t lost = 0;
    };
    // Sized before the threads start and not resized later, so each reader can keep a reference to
    // its own element. The main thread looks at them only after the joins.
    std::vector<ReaderResult> results(kReaders);
    std::atomic<int> writersDone{ 0 };
    // Writers stay half a lap ahead of the slowest reader at most, so any loss is a fault.

    std::vector<std::thread> readers;
    std::vector<std::atomic<uint64_t>> positions(kReaders);
    for (int ri = 0; ri < kReaders; ++ri) {
        readers.emplace_back([&, ri] {
            std::vector<int64_t> last(kWriters, -1);
            ReaderResult& res = results[ri];
            JobPtr job;
            int tag = 0;
            for (;;) {
                // Taken before the drain: when it is true, the last publication is already in the
                // ring, and a pass that finds nothing really is the end.
                const bool done = writersDone.load() == kWriters;
                bool any = false;
                while (ring.tryRead(cursors[ri], job, tag)) {
                    any = true;
                    // Order is checked per writer, because how the writers interleave is left to
                    // chance. Starting from -1 the first job must be 0, and after a writer's job 7
                    // only its job 8 will do.
                    const auto w = static_cast<size_t>(job->endTime);
                    if (job->duration != last[w] + 1 || tag != static_cast<int>(w))
                        res.inOrder = false;
                    last[w] = job->duration;
                    ++res.received;
                    // As long as nothing is lost, the number received equals the reader's position
                    // in the ring, which makes it comparable with writeCounter.
                    positions[ri].store(static_cast<uint64_t>(res.received));
                }
                if (!any && done && ring.backlog(cursors[ri]) == 0)
                    break;
                if (!any)
                    std::this_thread::yield();
            }
            res.lost = JobResultRing::takeLost(cursors[ri]);
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int64_t n = 0; n < kPerWriter; ++n) {
                for (;;) {
                    // The slowest reader sets the pace: with 8192 slots and that reader at 1000,
                    // publishing goes on only while the write counter is below 5096. Check and
                    // publish are not one step, so several writers may pass together; the other
                    // half lap absorbs that.
                    uint64_t minPos = UINT64_MAX;
                    for (auto& p : positions)
                        minPos = std::min(minPos, p.load());
                    if (ring.writeCounter() < minPos + JobResultRing::kCapacity / 2)
                        break;
                    std::this_thread::yield();
                }
                ring.publish(numbered(w, n), w);
            }
            // Counted after the writer's last publish, which is what lets a reader take the full
            // count as the end of publishing.
            writersDone.fetch_add(1);
        });
    }
    for (auto& t : writers)
        t.join();
    for (auto& t : readers)
        t.join();

    for (const ReaderResult& res : results) {
        QCOMPARE(res.lost, uint64_t(0));
        QVERIFY(res.inOrder);
        // The readers do not share the jobs out: each must have received all 4 * 200000 = 800000.
        QCOMPARE(res.received, kWriters * kPerWriter);
    }
}

void TestJobResultRing::slowReaderUnderConcurrentWritersStaysOrderedAndAccounted()
{
    constexpr int kWriters = 4;
    constexpr int64_t kPerWriter = 50000;
    JobResultRing ring;
    JobResultRing::Cursor* cursor = ring.registerReader();
    std::atomic<int> writersDone{ 0 };
    // Plain variables are enough, since only the reader thread writes them and the main thread
    // reads them after the join.
    int64_t received = 0;
    bool increasing = true;
    std::thread reader([&] {
        std::vector<int64_t> last(kWriters, -1);
        JobPtr job;
        int tag = 0;
        for (;;) {
            const bool done = writersDone.load() == kWriters;
            int taken = 0;
            // The limit is tested first, so no fifty-first job is taken out and then dropped.
            // Small batches with sleeps in between let the writers lap the reader, which is how
            // loss is provoked.
            while (taken < 50 && ring.tryRead(cursor, job, tag)) {
                const auto w = static_cast<size_t>(job->endTime);
                // Losses leave gaps, so a rise is enough here: 7 followed by 900 passes, 900
                // followed by 7 does not.
                if (job->duration <= last[w])
                    increasing = false;
                last[w] = job->duration;
                ++received;
                ++taken;
            }
            if (done && taken == 0 && ring.backlog(cursor) == 0)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // deliberately slow
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int64_t n = 0; n < kPerWriter; ++n)
                ring.publish(numbered(w, n), w);
            writersDone.fetch_add(1);
        });
    }
    for (auto& t : writers)
        t.join();
    reader.join();

    const uint64_t lost = JobResultRing::takeLost(cursor);
    QVERIFY(increasing);
    // Without any loss the sum below would say nothing about how losses are counted.
    QVERIFY(lost > 0);
    // Each publication is either received or counted as lost: of 4 * 50000 = 200000 jobs, 30000
    // received would call for exactly 170000 lost.
    QCOMPARE(static_cast<uint64_t>(received) + lost, uint64_t(kWriters * kPerWriter));
}

void TestJobResultRing::exitWhileAReaderDrainsEndsCleanly()
{
    // The static destructors run while the reader goes on: a ring destroyed under it crashed
    // the process.
    for (int run = 0; run < 5; ++run) {
        // Where the thread stands when exit() begins differs from run to run, hence several
        // children. The reason for a failed one ends up in the test message.
        QString why;
        QVERIFY2(
            testsupport::selfChildSucceeds({ QString::fromLatin1(kExitWhileDrainingArg) }, &why),
            qPrintable(why));
    }
}

int main(int argc, char** argv)
{
    // Has to come before qExec, because Qt Test would take the argument for an option of its own
    // and reject it.
    if (argc > 1 && std::strcmp(argv[1], kExitWhileDrainingArg) == 0)
        exitWhileDraining();
    QCoreApplication app(argc, argv);
    TestJobResultRing test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_jobresultring.moc"
