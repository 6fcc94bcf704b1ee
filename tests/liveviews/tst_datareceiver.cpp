/*
 * Checks readers that take jobs from a shared result ring and hand them to a view on the shared
 * receiver thread. A test makes a RecordingHandler as the view, attaches a reader to the ring and
 * publishes from a writer thread; it then polls the reader's counters and the handler's notes
 * until the delivery has happened. The tests cover layouts, filters, failed runs, drain timing,
 * stopping, overruns and dropping a reader at awkward moments. One ring and one receiver thread
 * serve the whole class, so the ring has to outlive the readers.
 */
#include "diagnostics/statsregistry.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobresultring.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/datareceiver.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"
#include "support/logcollector.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using testsupport::LogCollector;

namespace {

// The order of the result names is kept, and it matters: the same names in another order count as
// a new layout.
CJob makeJob(const char* ecu, const char* name, const QStringList& results,
             const char* argument = "")
{
    CJob job(ecu, name);
    job.argument = argument;
    for (const QString& r : results) {
        CJobResult result;
        result.name = r.toStdString();
        result.format = CJobResult::FormatReal;
        job.addResult(result);
    }
    return job;
}

// Each job is copied into its own shared pointer, so a test that keeps the list can later compare
// pointers with what a reader holds.
QList<JobPtr> jobList(const QList<CJob>& jobs)
{
    QList<JobPtr> list;
    for (const CJob& job : jobs)
        list.append(JobPtr::create(job));
    return list;
}

// Publishes from a thread of its own, as the runner does, and returns when all are published.
void publishFromWriter(JobResultRing& ring, const QList<JobPtr>& jobs, int tag = 0)
{
    // Capturing by reference works because wait() below keeps the jobs and the ring alive until
    // the thread has ended. A tag of 0 marks a good run; failedRunIsCountedButNeverDelivered
    // passes 5 for a failed one.
    std::unique_ptr<QThread> writer(QThread::create([&] {
        for (const JobPtr& job : jobs)
            ring.publish(job, tag);
    }));
    writer->start();
    writer->wait();
}

void publishFromWriter(JobResultRing& ring, const CJob& job, int tag = 0)
{
    publishFromWriter(ring, jobList({ job }), tag);
}

// A view that notes each call, the thread it came on and the job; it can be held inside
// handleJobResult until the test opens the latch.
class RecordingHandler : public QObject, public DataReceiverJobHandler
{
public:
    enum Kind { NewJob, Result };
    // The shared pointer keeps the job alive for checks made long after the call has returned.
    struct Call
    {
        Kind kind;
        QThread* thread;
        JobPtr job;
    };

    void handleJobResult(QSharedPointer<CJob> job) override
    {
        // The note is made before the hold, so a delivery that is being held already shows in
        // resultCount(). The mutex is free again by then and the test can read the calls
        // meanwhile.
        record(Result, job);
        if (onResult)
            onResult();
        // The exchange takes the request and clears it in one step, so one setting of holdNext
        // holds one delivery. The test waits for a permit in entered, does its work and then
        // releases latch.
        if (holdNext.exchange(false)) {
            entered.release();
            latch.acquire();
        }
        // Set as the very last step, so a reader of the flag knows that the whole delivery is
        // over.
        ended.store(true);
    }
    // The job comes as a plain reference, so a copy is kept for use after the call.
    void onNewJob(const CJob& job) override { record(NewJob, JobPtr::create(job)); }
    QObject* handlerObject() override { return this; }

    QList<Call> calls() const
    {
        // A copy is returned under the lock, so a test can walk through it while the receiver
        // thread goes on appending.
        QMutexLocker lock(&mutex);
        return m_calls;
    }
    QList<Kind> kinds() const
    {
        QList<Kind> k;
        for (const Call& c : calls())
            k << c.kind;
        return k;
    }
    int resultCount() const
    {
        // Results alone are counted, since the first job of a layout also leaves a NewJob note.
        int n = 0;
        for (const Call& c : calls())
            n += c.kind == Result ? 1 : 0;
        return n;
    }

    // No lock guards this function, so set it before a job can reach the handler.
    std::function<void()> onResult; // runs on the receiver thread
    std::atomic_bool holdNext{ false };
    std::atomic_bool ended{ false };
    QSemaphore entered;
    QSemaphore latch;

private:
    void record(Kind kind, JobPtr job)
    {
        QMutexLocker lock(&mutex);
        m_calls.append({ kind, QThread::currentThread(), std::move(job) });
    }

    // Mutable because the const getters have to lock it as well.
    mutable QMutex mutex;
    QList<Call> m_calls;
};

} // namespace

class TestDataReceiver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstJobOfAKeyIsANewLayoutOnTheReceiverThread();
    void changedLayoutCallsOnNewJobAgain_data();
    void changedLayoutCallsOnNewJobAgain();
    void filterPassesTheJobsOfItsKey_data();
    void filterPassesTheJobsOfItsKey();
    void failedRunIsCountedButNeverDelivered();
    void readerSeesOnlyLaterJobsAndStartsItsDrainOnce();
    void drainTimerTypeFollowsTheInterval_data();
    void drainTimerTypeFollowsTheInterval();
    void stopWaitsForTheDeliveryInProgressAndFreezesTheCount();
    void stopFromInsideTheHandlerDoesNotWaitForItself();
    void overrunIsCountedAndWarnedOnceAndReadingResumesInOrder();
    void readersDroppedWhileAWriterFloodsAreDeletedSafely();
    void aReaderDroppedDuringItsDrainPassGoesOnlyAfterThePass();
    void aRingThatNeverEmptiesCannotHoldTheReceiverThread();
    void droppingAReaderAfterTheReceiverThreadStoppedReturnsAtOnce();

private:
    // The reader calls the handler from another thread, so the handler must outlive the handle.
    // The tests declare the handler first, which makes the handle go first at the end of the
    // scope.
    DataReceiverHandle makeReader(RecordingHandler& handler, int intervalMs = 2,
                                  const QString& name = QStringLiteral("Plots"))
    {
        DataReceiverHandle::Options options;
        options.drainIntervalMs = intervalMs;
        options.readerName = name;
        options.ring = m_ring.get();
        return DataReceiverHandle::create(handler, options);
    }

    // Shared by all tests. Jobs left over from an earlier test do no harm, because a new reader
    // starts behind what is already published.
    std::unique_ptr<JobResultRing> m_ring;
};

void TestDataReceiver::initTestCase()
{
    m_ring = std::make_unique<JobResultRing>();
}

// The last test also ends the receiver thread, but a run of selected tests may skip it, so the
// stop is needed here too.
void TestDataReceiver::cleanupTestCase()
{
    // Dropped readers are deleted on the receiver thread and may still be draining: the ring
    // goes only after that thread has ended and taken them.
    stopSharedReceiverThread(5000);
    m_ring.reset();
}

void TestDataReceiver::firstJobOfAKeyIsANewLayoutOnTheReceiverThread()
{
    RecordingHandler handler;
    DataReceiverHandle reader = makeReader(handler);
    const CJob job = makeJob("MOTOR", "STATUS_LESEN", { "A", "B", "C" });
    publishFromWriter(*m_ring, job);
    // The first job makes two calls, the new layout and the result. Waiting for both before
    // publishing again keeps the two steps apart; the second job has the same layout and adds one
    // call, which makes three.
    QTRY_COMPARE(handler.calls().size(), 2);
    publishFromWriter(*m_ring, job);
    QTRY_COMPARE(handler.calls().size(), 3);

    const auto calls = handler.calls();
    QCOMPARE(handler.kinds(),
             (QList<RecordingHandler::Kind>{ RecordingHandler::NewJob, RecordingHandler::Result,
                                             RecordingHandler::Result }));
    for (const auto& call : calls) {
        QCOMPARE(call.thread, sharedReceiverThread());
        QCOMPARE(call.job->key(), QStringLiteral("STATUS_LESEN"));
    }
    // Jobs are counted, not calls: two jobs made three calls.
    QCOMPARE(reader->receivedCount(), 2);
}

void TestDataReceiver::changedLayoutCallsOnNewJobAgain_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("debugLine");
    // Three results before and after, so comparing the number of results would miss this change;
    // the names have to be compared in order.
    QTest::newRow("other order") << "MOTOR" << QStringList{ "B", "A", "C" }
                                 << "new result layout, job:STATUS_LESEN.MOTOR, results:3 (was 3)";
    QTest::newRow("one less") << "MOTOR" << QStringList{ "A", "B" }
                              << "new result layout, job:STATUS_LESEN.MOTOR, results:2 (was 3)";
    QTest::newRow("one more") << "MOTOR" << QStringList{ "A", "B", "C", "D" }
                              << "new result layout, job:STATUS_LESEN.MOTOR, results:4 (was 3)";
    // The layout is remembered for each ECU and job together. EGS has not been seen by this
    // reader, hence "was 0" although MOTOR had three results.
    QTest::newRow("other key") << "EGS" << QStringList{ "A", "B", "C" }
                               << "new result layout, job:STATUS_LESEN.EGS, results:3 (was 0)";
}

void TestDataReceiver::changedLayoutCallsOnNewJobAgain()
{
    QFETCH(QString, ecu);
    QFETCH(QStringList, names);
    QFETCH(QString, debugLine);
    // The collector has to exist before the jobs are published, or the line about the new layout
    // could be missed.
    LogCollector log(QStringLiteral("datareceiver"), log4cplus::DEBUG_LOG_LEVEL);
    RecordingHandler handler;
    DataReceiverHandle reader = makeReader(handler);
    publishFromWriter(*m_ring, makeJob("MOTOR", "STATUS_LESEN", { "A", "B", "C" }));
    const CJob changed = makeJob(ecu.toLatin1().constData(), "STATUS_LESEN", names);
    publishFromWriter(*m_ring, changed);

    // Both jobs bring a new layout, so each makes a NewJob call followed by its Result call.
    QTRY_COMPARE(handler.calls().size(), 4);
    QCOMPARE(handler.kinds(),
             (QList<RecordingHandler::Kind>{ RecordingHandler::NewJob, RecordingHandler::Result,
                                             RecordingHandler::NewJob, RecordingHandler::Result }));
    QCOMPARE(handler.calls().at(2).job->resultCount(), names.size());
    QVERIFY2(log.contains(debugLine, log4cplus::DEBUG_LOG_LEVEL), qPrintable(debugLine));

    // The process-wide store holds the job of the newest layout.
    bool stored = false;
    // The store is shared by the whole process and may hold jobs of other tests, so the expected
    // one is searched for instead of taken by position.
    for (const CJob& job : GlobalJobReceiver::instance()->jobs())
        stored |= job.key() == changed.key() && job.ecu == changed.ecu
            && job.resultCount() == changed.resultCount();
    QVERIFY(stored);
}

void TestDataReceiver::filterPassesTheJobsOfItsKey_data()
{
    QTest::addColumn<bool>("virtualKey");
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("passes");
    // The reader's own job has the ECU "dme", so this row shows that the case of the ECU is
    // ignored.
    QTest::newRow("ECU in other case") << false << "Dme"
                                       << "STATUS"
                                       << "" << true;
    QTest::newRow("other ECU") << false << "EGS"
                               << "STATUS"
                               << "" << false;
    // A job without an ECU still passes when the job name matches.
    QTest::newRow("no ECU") << false << ""
                            << "STATUS"
                            << "" << true;
    QTest::newRow("other job") << false << "dme"
                               << "IDENT"
                               << "" << false;
    // A virtual key also compares the argument: the reader's own job carries "1", so "1" passes
    // and "2" in the next row does not.
    QTest::newRow("virtual, same third field") << true << "dme"
                                               << "STATUS"
                                               << "1" << true;
    QTest::newRow("virtual, other third field") << true << "dme"
                                                << "STATUS"
                                                << "2" << false;
}

void TestDataReceiver::filterPassesTheJobsOfItsKey()
{
    QFETCH(bool, virtualKey);
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, argument);
    QFETCH(bool, passes);
    RecordingHandler handler;
    DataReceiverHandle reader = makeReader(handler);
    CJob own = makeJob("dme", "STATUS", { "A" }, "1");
    // The filter is set before the first publish, so no job can slip past an unfiltered reader.
    if (virtualKey)
        reader->setJobKey(JobKey::forVirtualJob(own));
    else
        reader->setJob(&own);

    const CJob candidate = makeJob(ecu.toLatin1().constData(), job.toLatin1().constData(), { "A" },
                                   argument.toLatin1().constData());
    // The reader's own job behind it shows that the candidate was looked at.
    publishFromWriter(*m_ring, jobList({ candidate, own }));
    // The pointer must be known to be set before the next check reads through it.
    QTRY_COMPARE(reader->lastJobPtr().isNull(), false);
    QTRY_COMPARE(reader->lastJobPtr()->ecu, own.ecu);
    QCOMPARE(reader->receivedCount(), passes ? 2 : 1);
    QCOMPARE(handler.resultCount(), passes ? 2 : 1);
    // The first call is the layout call of the first job that passed: the candidate, or the
    // reader's own job if the candidate was held back.
    QCOMPARE(handler.calls().first().job->ecu, passes ? candidate.ecu : own.ecu);
}

void TestDataReceiver::failedRunIsCountedButNeverDelivered()
{
    RecordingHandler handler;
    DataReceiverHandle reader = makeReader(handler);
    const QList<JobPtr> failed = jobList({ makeJob("MOTOR", "STATUS_LESEN", { "A" }) });
    // The tag 5 marks the run as failed. The reader still counts it and keeps it as its last job,
    // but the view hears nothing.
    publishFromWriter(*m_ring, failed, 5);
    QTRY_COMPARE(reader->receivedCount(), 1);
    // The pointers themselves are compared: the reader holds the very job that was published, not
    // a copy.
    QCOMPARE(reader->lastJobPtr(), failed.first());
    QVERIFY(handler.calls().isEmpty());

    // The failed run left no layout behind: the first good job of its key is still new.
    publishFromWriter(*m_ring, makeJob("MOTOR", "STATUS_LESEN", { "A" }));
    QTRY_COMPARE(handler.calls().size(), 2);
    QCOMPARE(handler.kinds().first(), RecordingHandler::NewJob);
    QCOMPARE(reader->receivedCount(), 2);
}

void TestDataReceiver::readerSeesOnlyLaterJobsAndStartsItsDrainOnce()
{
    // Published before the reader exists, so it must not be read; the count of 1 further down
    // depends on that.
    publishFromWriter(*m_ring, makeJob("MOTOR", "EARLY", { "A" }));
    RecordingHandler handler;
    // This reader is not made through a handle and lives on the test's own thread, so its drain
    // timer ticks while the QTRY macros run the event loop.
    DataReceiver reader(handler, nullptr, m_ring.get());
    QVERIFY(!reader.isDraining());
    reader.startRingDrain(5);
    QVERIFY(reader.isDraining());
    // A second start is ignored while the drain runs, which is why the interval stays at 5 and
    // does not become 50.
    reader.startRingDrain(50);
    QVERIFY(reader.isDraining());
    QCOMPARE(reader.drainInterval(), 5);

    publishFromWriter(*m_ring, makeJob("MOTOR", "LATE", { "A" }));
    QTRY_COMPARE(handler.resultCount(), 1);
    QCOMPARE(handler.calls().last().job->jobName, std::string("LATE"));
    QCOMPARE(reader.receivedCount(), 1);

    reader.stopRingDrain();
    // A stopped drain cannot be started again, so the reader stays idle and the interval is still
    // the first one.
    reader.startRingDrain(50);
    QVERIFY(!reader.isDraining());
    QCOMPARE(reader.drainInterval(), 5);
}

void TestDataReceiver::drainTimerTypeFollowsTheInterval_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<Qt::TimerType>("type");
    QTest::newRow("2 ms") << 2 << Qt::PreciseTimer;
    // 19 and 20 stand on either side of the switch. Qt's coarse timers may be off by 5 percent,
    // which is 1 ms at 20 ms and would weigh more on shorter intervals.
    QTest::newRow("19 ms") << 19 << Qt::PreciseTimer;
    QTest::newRow("20 ms") << 20 << Qt::CoarseTimer;
    QTest::newRow("100 ms") << 100 << Qt::CoarseTimer;
}

void TestDataReceiver::drainTimerTypeFollowsTheInterval()
{
    QFETCH(int, interval);
    QFETCH(Qt::TimerType, type);
    RecordingHandler handler;
    DataReceiverHandle reader = makeReader(handler, interval);
    QCOMPARE(reader->drainTimerType(), type);
    QCOMPARE(reader->drainInterval(), interval);
}

void TestDataReceiver::stopWaitsForTheDeliveryInProgressAndFreezesTheCount()
{
    RecordingHandler handler;
    DataReceiverHandle reader = makeReader(handler);
    // Ordered before publishing, so the first delivery is sure to stop inside the handler.
    handler.holdNext = true;
    const CJob job = makeJob("MOTOR", "STATUS_LESEN", { "A" });
    publishFromWriter(*m_ring, job);
    QTRY_COMPARE(handler.entered.available(), 1);
    handler.entered.acquire();

    std::atomic_bool stopReturned{ false };
    std::atomic_bool endedAtReturn{ false };
    // The stop runs on a thread of its own, because it blocks until the held delivery is over and
    // the test thread is needed to open the latch.
    std::unique_ptr<QThread> stopper(QThread::create([&] {
        reader->setStopped(true);
        // Read right after the stop returns: if the stop had not waited, the handler would still
        // be held and the flag still false.
        endedAtReturn = handler.ended.load();
        stopReturned = true;
    }));
    stopper->start();
    // The flag is set before the barrier is taken, so from here the stopper waits on it.
    QTRY_VERIFY(reader->isStopped());
    // The delivery is still held here, so a stop that has already returned would not have waited
    // for it.
    QVERIFY(!stopReturned.load());
    handler.latch.release();
    QVERIFY(stopper->wait(10000));
    QVERIFY(endedAtReturn.load());

    const qint64 frozen = reader->receivedCount();
    QCOMPARE(frozen, 1);
    LogCollector log(QStringLiteral("datareceiver"), log4cplus::DEBUG_LOG_LEVEL);
    publishFromWriter(*m_ring, jobList({ job, job }));
    // A stopped reader still looks at the ring and logs what it skips. The two log lines prove
    // that both jobs were seen, so the unchanged counts below mean something.
    QTRY_COMPARE(log.count(QStringLiteral("stopped: job=STATUS_LESEN")), 2);
    QCOMPARE(reader->receivedCount(), frozen);
    QCOMPARE(handler.resultCount(), 1);
}

void TestDataReceiver::stopFromInsideTheHandlerDoesNotWaitForItself()
{
    RecordingHandler handler;
    DataReceiverHandle reader = makeReader(handler);
    DataReceiver* raw = reader.get();
    // This calls the stop on the receiver thread, inside the delivery that a stop from elsewhere
    // waits for. Waiting here would never end.
    handler.onResult = [raw] { raw->setStopped(true); };
    const CJob job = makeJob("MOTOR", "STATUS_LESEN", { "A" });
    // Both jobs go out together, so the second is already in line when the first one stops the
    // reader.
    publishFromWriter(*m_ring, jobList({ job, job }));
    QTRY_VERIFY(reader->isStopped());
    QTRY_VERIFY(handler.ended.load());
    // The second job of the same pass found the reader stopped.
    QCOMPARE(reader->receivedCount(), 1);
    QCOMPARE(handler.resultCount(), 1);
}

void TestDataReceiver::overrunIsCountedAndWarnedOnceAndReadingResumesInOrder()
{
    kovra::StatsRegistry::instance().addListener();
    // The guard removes the listener even when a failing check leaves the test early.
    const auto stopListening
        = qScopeGuard([] { kovra::StatsRegistry::instance().removeListener(); });
    LogCollector log(QStringLiteral("datareceiver"), log4cplus::WARN_LOG_LEVEL);
    RecordingHandler handler;
    // The name given here is part of the name of the statistics entry looked up at the end.
    DataReceiverHandle reader = makeReader(handler, 2, QStringLiteral("Overrun"));

    auto sequence = [](int from, int count) {
        QList<JobPtr> jobs;
        for (int i = from; i < from + count; ++i) {
            auto job = JobPtr::create(makeJob("MOTOR", "STATUS_LESEN", { "A" }));
            // The end time serves as a running number, which lets the test check the order and
            // find gaps.
            job->endTime = i;
            jobs << job;
        }
        return jobs;
    };
    const int capacity = static_cast<int>(JobResultRing::kCapacity);
    int next = 0;
    quint64 expectedLost = 0;
    // Two rounds lose jobs twice, so the single warning expected below shows that the later loss
    // is counted but not logged again.
    for (int round = 0; round < 2; ++round) {
        handler.holdNext = true;
        // One job alone is published first, so the reader is surely held on it before the flood
        // begins.
        publishFromWriter(*m_ring, sequence(next++, 1));
        QTRY_COMPARE(handler.entered.available(), 1);
        handler.entered.acquire();
        // While the reader is held, the writer laps it by 100 jobs.
        publishFromWriter(*m_ring, sequence(next, capacity + 100));
        next += capacity + 100;
        expectedLost += 100;
        handler.latch.release();
        // The held job and one full ring are read in each round. In the first, job 0 is held, jobs
        // 1 to 100 are overwritten, and reading resumes at 101 and ends at capacity + 100.
        QTRY_COMPARE(reader->receivedCount(), qint64(round + 1) * (capacity + 1));
        QCOMPARE(reader->lostCount(), expectedLost);
    }

    // What was read resumed at the oldest held job and stayed in order.
    const auto calls = handler.calls();
    qint64 previous = -1;
    int held = 0;
    for (const auto& call : calls) {
        if (call.kind != RecordingHandler::Result)
            continue;
        QVERIFY2(call.job->endTime > previous, qPrintable(QString::number(call.job->endTime)));
        previous = call.job->endTime;
        // The two held jobs carry the numbers 0 and capacity + 101: the first round used up 1 +
        // capacity + 100 numbers.
        held += call.job->endTime == 0 || call.job->endTime == capacity + 101 ? 1 : 0;
    }
    QCOMPARE(held, 2);
    // The newest job must have arrived as well; losses may affect the oldest jobs but not the end
    // of the sequence.
    QCOMPARE(previous, qint64(next - 1));

    QCOMPARE(
        log.count(QStringLiteral("fell behind the job-result ring"), log4cplus::WARN_LOG_LEVEL), 1);
    // Starts at -1 so that a missing entry cannot pass for a count of zero.
    qint64 metricCount = -1;
    for (const auto& s : kovra::StatsRegistry::instance().snapshot())
        if (s.name == QStringLiteral("Ring > Overrun: lost jobs"))
            metricCount = s.count;
    QCOMPARE(metricCount, qint64(expectedLost));
}

void TestDataReceiver::readersDroppedWhileAWriterFloodsAreDeletedSafely()
{
    std::atomic_bool flooding{ true };
    const auto flood = JobPtr::create(makeJob("MOTOR", "STATUS_LESEN", { "A", "B" }));
    std::unique_ptr<QThread> writer(QThread::create([&] {
        // At the runner's top rate, not faster than any reader could ever drain.
        while (flooding.load()) {
            // The same job is published over and over, so from the second one on the layout stays
            // the same and the load is plain deliveries.
            m_ring->publish(flood, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }));
    writer->start();

    // Atomic because the readers are destroyed on the receiver thread while the test thread reads
    // the count.
    std::atomic_int destroyed{ 0 };
    for (int i = 0; i < 20; ++i) {
        // The handler dies right after its reader is dropped: a delivery after the drop would
        // touch a dead view.
        auto handler = std::make_unique<RecordingHandler>();
        DataReceiverHandle reader = makeReader(*handler, 1);
        connect(reader.get(), &QObject::destroyed, [&destroyed] { ++destroyed; });
        // One delivery is awaited first, so the drop hits a reader that is working and not one
        // that has yet to begin.
        QTRY_VERIFY(handler->resultCount() > 0);
        // Dropping the handle ends deliveries before it returns, although the reader itself may be
        // deleted later. That order is what allows the handler to go right after it.
        reader.reset();
        QVERIFY(!reader);
        handler.reset();
    }
    // The flag has to fall before the wait, since the writer loops for as long as it is set.
    flooding = false;
    writer->wait();
    // The readers are deleted later on the receiver thread, so the count is polled until all 20
    // are gone.
    QTRY_COMPARE(destroyed.load(), 20);
}

void TestDataReceiver::aReaderDroppedDuringItsDrainPassGoesOnlyAfterThePass()
{
    // Deleted at once by its view, the reader used to be freed under its own running drain pass.
    struct HeldPass : DataReceiver::DrainPassObserver
    {
        // Called by the reader in the middle of a drain pass. It lets passes through until
        // holdNext is set, then holds one of them.
        void drainPassReading() override
        {
            if (!holdNext.exchange(false))
                return;
            // Set before entered is released, so a test that sees the permit also finds the pass
            // marked as open.
            open = true;
            entered.release();
            // The time limit of 60 seconds lets the receiver thread go on even if no permit ever
            // comes.
            release.tryAcquire(1, 60000);
            open = false;
        }
        std::atomic_bool holdNext{ false };
        std::atomic_bool open{ false };
        QSemaphore entered;
        QSemaphore release;
    };
    static HeldPass held; // outlives a pass that a failing check leaves behind
    RecordingHandler handler;
    // The hold is ordered during the delivery, so the pass stops after the job has reached the
    // view and while it is still reading.
    handler.onResult = [] { held.holdNext = true; };
    DataReceiverHandle reader = makeReader(handler);
    reader->setDrainPassObserver(&held);
    std::atomic_bool destroyed{ false };
    std::atomic_bool destroyedWhileOpen{ false };
    // The lambda runs where the reader is destroyed, so it notes at that very moment whether the
    // pass was still open; the test thread could look too late.
    connect(reader.get(), &QObject::destroyed, [&] {
        destroyedWhileOpen = held.open.load();
        destroyed = true;
    });
    // A reader already gone is not let go: its pass would go on in freed memory.
    auto letGo = qScopeGuard([&destroyed] {
        if (!destroyed.load())
            held.release.release();
    });

    publishFromWriter(*m_ring, makeJob("MOTOR", "STATUS_LESEN", { "A" }));
    // The drain timer ticks on this thread: wait with its events running.
    QTRY_COMPARE(held.entered.available(), 1);
    QVERIFY(held.open.load());
    // This has to return although the pass is still held, and it must neither free the reader nor
    // wait for the pass.
    reader.reset();
    QVERIFY2(!destroyed.load(), "the reader was deleted while its drain pass ran");
    // The permit is given by hand on the next line, so the guard is switched off to keep it from
    // giving a second one.
    letGo.dismiss();
    held.release.release();
    QTRY_VERIFY(destroyed.load());
    // The pass clears open before it goes on, so a deletion after the pass finds it false.
    QVERIFY(!destroyedWhileOpen.load());
    QCOMPARE(handler.resultCount(), 1);
}

void TestDataReceiver::aRingThatNeverEmptiesCannotHoldTheReceiverThread()
{
    // The busy reader's view publishes again for every job it gets, so the ring never empties
    // for it; the second reader shares its receiver thread and must still be drained.
    constexpr int kCap = 20000;
    std::atomic_int published{ 0 };
    RecordingHandler other;
    RecordingHandler busy;
    JobResultRing* ring = m_ring.get();
    const CJob job = makeJob("MOTOR", "STATUS_LESEN", { "A" });
    // This runs on the receiver thread during a delivery, so the new job is in the ring before the
    // busy reader looks for the next one. Publishing ends once the other reader has a result or
    // after kCap jobs, which keeps a failing run from going on forever.
    busy.onResult = [&] {
        if (other.resultCount() == 0 && published.fetch_add(1) < kCap)
            ring->publish(JobPtr::create(job), 0);
    };
    DataReceiverHandle busyReader = makeReader(busy, 2, QStringLiteral("Busy"));
    // One job from outside sets the chain going; after that each delivery publishes the next.
    publishFromWriter(*m_ring, job);
    QTRY_VERIFY(busy.resultCount() > 0);
    DataReceiverHandle otherReader = makeReader(other, 2, QStringLiteral("Other"));
    QTRY_VERIFY(other.resultCount() > 0);
    // Had one pass kept reading until the ring was empty, the busy reader would have used up all
    // 20000 jobs before the other reader had its turn.
    QVERIFY2(published.load() < kCap, "the busy reader's drain kept the thread to itself");
}

void TestDataReceiver::droppingAReaderAfterTheReceiverThreadStoppedReturnsAtOnce()
{
    RecordingHandler handler;
    DataReceiverHandle reader = makeReader(handler);
    // A QPointer turns null when its object is deleted, so it can tell that the reader is gone
    // while the handle is still held.
    QPointer<DataReceiver> watched = reader.get();
    publishFromWriter(*m_ring, makeJob("MOTOR", "STATUS_LESEN", { "A" }));
    QTRY_COMPARE(handler.resultCount(), 1);

    stopSharedReceiverThread(5000);
    // The thread took its readers with it when it ended.
    QVERIFY(watched.isNull());
    // The reader has already been deleted, so the handle must let go without touching it and
    // without waiting for a thread that no longer runs.
    reader.reset();
    QVERIFY(!reader);
}

QTEST_GUILESS_MAIN(TestDataReceiver)
#include "tst_datareceiver.moc"
