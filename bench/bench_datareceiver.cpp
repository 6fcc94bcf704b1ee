#include "benchsupport.h"

#include "diagnostics/statsregistry.h"
#include "jobs/jobresultring.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/datareceiver.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

// Ring readers draining every 2 ms on the shared receiver thread while a writer publishes jobs
// of 20 results at the runner's top rate; the reader's cost per job beside the ring's own
// publish cost per job in the same run.
namespace {

constexpr int kJobsPerSecond = 20000;
constexpr int kSeconds = 3;

class CountingHandler : public QObject, public DataReceiverJobHandler
{
public:
    void handleJobResult(QSharedPointer<CJob>) override
    {
        count.fetch_add(1, std::memory_order_relaxed);
    }
    QObject* handlerObject() override { return this; }
    std::atomic<qint64> count{ 0 };
};

struct Figures
{
    double publishNsPerJob = 0;
    double drainNsPerJobPerReader = 0;
    qint64 published = 0;
    qint64 delivered = 0; // summed over readers
    quint64 lost = 0;
};

Figures run(int readers, int runIndex)
{
    JobResultRing ring;
    std::vector<std::unique_ptr<CountingHandler>> handlers;
    std::vector<DataReceiverHandle> receivers;
    for (int r = 0; r < readers; ++r) {
        handlers.push_back(std::make_unique<CountingHandler>());
        DataReceiverHandle::Options options;
        options.drainIntervalMs = 2;
        options.readerName = QStringLiteral("Bench %1.%2").arg(runIndex).arg(r);
        options.ring = &ring;
        receivers.push_back(DataReceiverHandle::create(*handlers.back(), options));
    }

    // Result names as long as real ones, so that they live outside the string objects.
    CJob model("MSV70", "STATUS_MESSWERTBLOCK_LESEN");
    for (int k = 0; k < 20; ++k) {
        CJobResult result;
        result.name = "STAT_MESSWERT_" + std::to_string(k) + "_WERT";
        result.format = CJobResult::FormatReal;
        result.realValue = k;
        model.addResult(result);
    }

    std::atomic<qint64> publishNs{ 0 };
    std::atomic<qint64> published{ 0 };
    std::thread writer([&] {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        const int perMs = kJobsPerSecond / 1000;
        QElapsedTimer t;
        qint64 n = 0;
        for (int ms = 0; ms < kSeconds * 1000; ++ms) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
            for (int i = 0; i < perMs; ++i, ++n) {
                // A new job per run, as the runner makes them; only the publish is timed.
                JobPtr job = JobPtr::create(model);
                job->endTime = n;
                t.start();
                ring.publish(std::move(job), 0);
                publishNs.fetch_add(t.nsecsElapsed(), std::memory_order_relaxed);
            }
        }
        published.store(n);
    });

    QEventLoop loop;
    QTimer done;
    QElapsedTimer sinceWritten;
    QObject::connect(&done, &QTimer::timeout, &loop, [&] {
        if (published.load() == 0)
            return;
        if (!sinceWritten.isValid())
            sinceWritten.start();
        qint64 delivered = 0;
        for (const auto& h : handlers)
            delivered += h->count.load();
        // Lost jobs never arrive: give up waiting for them after a while.
        if (delivered == published.load() * readers || sinceWritten.elapsed() > 2000)
            loop.quit();
    });
    done.start(20);
    // The drain timers live on this thread: it runs its loop until every job has arrived.
    loop.exec();
    writer.join();

    Figures f;
    f.published = published.load();
    for (size_t r = 0; r < receivers.size(); ++r) {
        f.delivered += handlers[r]->count.load();
        f.lost += receivers[r]->lostCount();
    }
    double drainNs = 0;
    const QString prefix = QStringLiteral("Ring > Bench %1.").arg(runIndex);
    for (const auto& s : kovra::StatsRegistry::instance().snapshot())
        if (s.name.startsWith(prefix) && s.name.endsWith(QStringLiteral(": drain")))
            drainNs += s.avg * 1e6 * static_cast<double>(s.count);
    f.publishNsPerJob = static_cast<double>(publishNs.load()) / static_cast<double>(f.published);
    f.drainNsPerJobPerReader = drainNs / static_cast<double>(f.delivered);
    // The readers go on the receiver thread; the ring must outlive them.
    std::vector<QPointer<DataReceiver>> going;
    for (auto& r : receivers) {
        going.emplace_back(r.get());
        r.reset();
    }
    for (const auto& p : going)
        while (!p.isNull())
            std::this_thread::yield();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;
    // Drain times are recorded only while someone listens.
    kovra::StatsRegistry::instance().addListener();

    int runIndex = 0;
    for (int readers : { 1, 10 }) {
        const Figures f = run(readers, runIndex++);
        std::printf("datareceiver drain, %d reader(s), 20 results, %d jobs/s: %.0f ns/job/reader "
                    "(ring publish: %.0f ns/job, ratio %.1f), %lld jobs, lost %llu\n",
                    readers, kJobsPerSecond, f.drainNsPerJobPerReader, f.publishNsPerJob,
                    f.drainNsPerJobPerReader / f.publishNsPerJob,
                    static_cast<long long>(f.published), static_cast<unsigned long long>(f.lost));
    }
    kovra::StatsRegistry::instance().removeListener();
    stopSharedReceiverThread(5000);
    return 0;
}
