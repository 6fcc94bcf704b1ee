/*
 * Measures what a publish into JobResultRing costs with different numbers of writers and readers,
 * and the same for MutexQueue. Both go through publishNs, which runs the threads and takes the
 * publish and drain steps as callables, so the two figures differ only in the queue behind them.
 * Two more checks use the ring alone: draining it after filling it, and counting lost entries at a
 * fixed publishing rate.
 */
#include "jobs/jobresultring.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Ring publish and drain costs beside a plain mutex-guarded deque doing the same work.
namespace {

// Each reader keeps its own position, as ring readers do; everything happens under one lock.
struct MutexQueue
{
    std::mutex mutex;
    std::deque<JobPtr> items;
    // Subtracting it from a reader's position gives the index into items: with first at 5,
    // position 7 is items[2].
    uint64_t first = 0; // sequence number of items.front()
    void publish(JobPtr job)
    {
        std::scoped_lock lock(mutex);
        items.push_back(std::move(job));
        // Over capacity the oldest job goes, and first moves up with it, so the positions held by
        // readers still mean the same jobs.
        if (items.size() > JobResultRing::kCapacity) {
            items.pop_front();
            ++first;
        }
    }
    int drain(uint64_t& position, std::vector<JobPtr>& out)
    {
        std::scoped_lock lock(mutex);
        // A reader that was overtaken continues at the oldest job still held; those dropped in
        // between are skipped without being counted.
        if (position < first)
            position = first;
        int n = 0;
        for (; position < first + items.size(); ++position, ++n)
            out.push_back(items[position - first]);
        return n;
    }
};

template<typename Publish, typename Drain>
double publishNs(int writers, int readers, int perWriter, Publish publish, Drain drain)
{
    // Raised only after the writers are joined, so the readers keep draining through the whole
    // measured time.
    std::atomic<bool> stop{ false };
    std::vector<std::thread> readerThreads;
    for (int r = 0; r < readers; ++r)
        readerThreads.emplace_back([&, r] {
            while (!stop.load())
                drain(r);
        });
    // Distinct jobs per writer, as the runner and the sensors publish them.
    std::vector<std::vector<JobPtr>> pools(static_cast<size_t>(writers));
    // Filled before the timer starts, so creating the jobs isn't measured. The pool size is a
    // power of two, which lets the writers wrap with a mask: i = 4096 gives index 0 again.
    for (auto& pool : pools)
        for (int i = 0; i < 4096; ++i)
            pool.push_back(JobPtr::create("MSV70", "STATUS"));
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> writerThreads;
    for (int w = 0; w < writers; ++w)
        writerThreads.emplace_back([&, w] {
            const auto& pool = pools[static_cast<size_t>(w)];
            for (int i = 0; i < perWriter; ++i)
                publish(pool[static_cast<size_t>(i) & 4095]);
        });
    for (auto& t : writerThreads)
        t.join();
    // Taken before the readers are stopped, so their last sleep isn't included; starting and
    // joining the writer threads is.
    const double ns = static_cast<double>(timer.nsecsElapsed());
    stop.store(true);
    for (auto& t : readerThreads)
        t.join();
    // Wall time over the publishes of all writers together: 4 writers with 100,000 each divide by
    // 400,000. With several writers this is the inverse of throughput, not the duration of one
    // call.
    return ns / (static_cast<double>(writers) * perWriter);
}

// Readers drain every millisecond, as a busy view timer would, taking copies into a batch.
double ringPublish(int writers, int readers, int perWriter)
{
    JobResultRing ring;
    std::vector<JobResultRing::Cursor*> cursors;
    for (int r = 0; r < readers; ++r)
        cursors.push_back(ring.registerReader());
    // Capturing the local ring and cursors by reference works because publishNs joins its threads
    // before it returns. Each reader thread uses only the cursor at its own index.
    return publishNs(
        writers, readers, perWriter, [&](const JobPtr& j) { ring.publish(j, 0); },
        [&](int r) {
            std::vector<JobPtr> batch;
            JobPtr job;
            int tag = 0;
            while (ring.tryRead(cursors[static_cast<size_t>(r)], job, tag))
                batch.push_back(job);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
}

double mutexPublish(int writers, int readers, int perWriter)
{
    MutexQueue queue;
    std::vector<uint64_t> positions(static_cast<size_t>(readers), 0);
    return publishNs(
        writers, readers, perWriter, [&](const JobPtr& j) { queue.publish(j); },
        [&](int r) {
            std::vector<JobPtr> batch;
            queue.drain(positions[static_cast<size_t>(r)], batch);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
}

// Registers the reader first, publishes kCapacity entries and times one pass of tryRead until it
// returns false. The printed count is what was really read.
void drainFull()
{
    JobResultRing ring;
    JobResultRing::Cursor* cursor = ring.registerReader();
    const JobPtr job = JobPtr::create("MSV70", "STATUS");
    for (uint64_t i = 0; i < JobResultRing::kCapacity; ++i)
        ring.publish(job, 0);
    QElapsedTimer timer;
    timer.start();
    JobPtr out;
    int tag = 0;
    int n = 0;
    while (ring.tryRead(cursor, out, tag))
        ++n;
    std::printf("jobresultring drain of %d entries: %.1f us\n", n, timer.nsecsElapsed() / 1000.0);
}

void sustainedRate()
{
    // 20,000 jobs/s for two seconds, readers draining every 50 ms.
    JobResultRing ring;
    constexpr int kReaders = 6;
    std::vector<JobResultRing::Cursor*> cursors;
    for (int r = 0; r < kReaders; ++r)
        cursors.push_back(ring.registerReader());
    std::atomic<bool> stop{ false };
    std::vector<std::thread> readers;
    std::vector<uint64_t> taken(kReaders, 0);
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            JobPtr job;
            int tag = 0;
            for (;;) {
                // Read before the drain, not after it. Once stop is seen, one more full drain
                // follows, so jobs published just before the flag are still picked up.
                const bool last = stop.load();
                while (ring.tryRead(cursors[static_cast<size_t>(r)], job, tag))
                    ++taken[static_cast<size_t>(r)];
                if (last)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    const JobPtr job = JobPtr::create("MSV70", "STATUS");
    const auto start = std::chrono::steady_clock::now();
    constexpr int kTotal = 40000;
    for (int i = 0; i < kTotal; ++i) {
        ring.publish(job, 0);
        // Due times are counted from the start, so a late wake-up is made good by the next
        // publishes: 40,000 steps of 50 µs end at two seconds.
        std::this_thread::sleep_until(start + std::chrono::microseconds(50) * (i + 1));
    }
    stop.store(true);
    for (auto& t : readers)
        t.join();
    uint64_t lost = 0;
    // Summed over the readers, so one job missed by all six counts six times. The readers are
    // joined by now and no longer use their cursors.
    for (auto* c : cursors)
        lost += JobResultRing::takeLost(c);
    std::printf("jobresultring 20000 jobs/s, 6 readers every 50 ms: %d published, %llu lost\n",
                kTotal, static_cast<unsigned long long>(lost));
}

} // namespace

int main()
{
    constexpr int kPerWriter = 400000;
    const double ring1 = ringPublish(1, 6, kPerWriter);
    const double mutex1 = mutexPublish(1, 6, kPerWriter);
    std::printf(
        "jobresultring publish, 1 writer, 6 readers: %.1f ns (mutex deque %.1f ns, %.1fx)\n", ring1,
        mutex1, mutex1 / ring1);
    // A quarter per writer keeps the total at 400,000 publishes, as in the run with one writer.
    const double ring4 = ringPublish(4, 6, kPerWriter / 4);
    const double mutex4 = mutexPublish(4, 6, kPerWriter / 4);
    std::printf(
        "jobresultring publish, 4 writers, 6 readers: %.1f ns (mutex deque %.1f ns, %.1fx)\n",
        ring4, mutex4, mutex4 / ring4);
    // With no readers there are no cursors and the drain callable is never run.
    const double ring0 = ringPublish(1, 0, kPerWriter);
    std::printf("jobresultring publish uncontended: %.1f ns\n", ring0);
    drainFull();
    sustainedRate();
    return 0;
}
