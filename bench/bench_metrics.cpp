/*
 * Runs one loop length over several ways of recording a number and prints nanoseconds per call.
 * The order matters: the inert figure has to be taken before addListener, and the listened-to
 * figures, including the contended one and PerfTimer, before removeListener. The single-threaded
 * metric runs and the threaded run share one metric object.
 */
#include "diagnostics/perftimer.h"
#include "diagnostics/statsregistry.h"
#include "diagnostics/timingmetric.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

// Cost of recording a metric on the runner's path, inert and listened to, beside a plain
// relaxed atomic increment measured in the same run.
namespace {

constexpr int kSamples = 5'000'000;

// The loop and the call of f are part of the figure, alike for each single-threaded case.
template<typename F> double nsPerCall(int calls, F&& f)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        f(i);
    return static_cast<double>(timer.nsecsElapsed()) / calls;
}

// Wall time, including starting and joining the threads, over the calls of all threads together.
// With 4 threads of 1,250,000 calls that divides by 5,000,000, so perfect scaling would show a
// quarter of the single-thread cost. The cast comes before the product so that it cannot overflow
// int.
double threadedNsPerCall(int threads, int perThread, kovra::TimingMetric& metric)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&metric, perThread] {
            for (int i = 0; i < perThread; ++i)
                metric.record(i);
        });
    for (std::thread& w : workers)
        w.join();
    return static_cast<double>(timer.nsecsElapsed()) / (static_cast<double>(threads) * perThread);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kovra::StatsRegistry& registry = kovra::StatsRegistry::instance();
    kovra::TimingMetric metric(QStringLiteral("bench"));

    std::atomic<qint64> counter{ 0 };
    const double atomicNs = nsPerCall(
        kSamples, [&counter](int i) { counter.fetch_add(i, std::memory_order_relaxed); });
    const double inertNs = nsPerCall(kSamples, [&metric](int i) { metric.record(i); });

    registry.addListener();
    const double liveNs = nsPerCall(kSamples, [&metric](int i) { metric.record(i); });
    const double contendedNs = threadedNsPerCall(4, kSamples / 4, metric);

    PerfTimer perf(QStringLiteral("bench perf"), 2000, true);
    const double perfNs = nsPerCall(kSamples, [&perf](int i) { perf.addSample(i); });
    registry.removeListener();

    std::printf("relaxed atomic increment: %.2f ns/op\n", atomicNs);
    std::printf("metric record, no listener: %.2f ns/op (%.1fx atomic)\n", inertNs,
                inertNs / atomicNs);
    std::printf("metric record, listener: %.2f ns/op (%.1fx atomic)\n", liveNs, liveNs / atomicNs);
    std::printf("metric record, listener, 4 threads: %.2f ns/op\n", contendedNs);
    std::printf("perf timer addSample with metric, listener: %.2f ns/op\n", perfNs);
    // Printing the counter gives the atomic loop a visible result, so its sum has to be computed.
    std::printf("(checksum %lld)\n", static_cast<long long>(counter.load()));
    return 0;
}
