#include "benchsupport.h"
#include "diagnostics/statsregistry.h"
#include "jobs/ediabasapi.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobs/qrunnerthread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

// How long a borrower waits for an idle runner to give EDIABAS up, and how many jobs per second
// go through queue, runner thread and ring when the stand-in answers at once.
namespace {

constexpr int kLends = 40;
constexpr qint64 kThroughputMs = 2000;

const QByteArray kDescription = R"({ "ecus": { "MOTOR": { "jobs": {
  "BENCH": { "sets": [[ { "name": "STAT_WERT", "format": "real", "value": 12.5 },
                         { "name": "STAT_EINH", "format": "text", "value": "rpm" } ]] }
} } } })";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;
    if (!benchsupport::bindStandin(argc, argv, bench.work, kDescription))
        return 1;

    auto host = std::make_unique<benchsupport::RunnerOnThread>();
    QRunnerThread* runner = host->runner();

    // Lends on an idle runner; a return sends it back through its lent wait first.
    std::vector<double> lendMs;
    QElapsedTimer timer;
    for (int i = 0; i < kLends; ++i) {
        timer.restart();
        if (!runner->lendEdiabas(5000)) {
            std::fprintf(stderr, "lend %d was not confirmed\n", i);
            return 1;
        }
        lendMs.push_back(timer.nsecsElapsed() / 1e6);
        runner->returnEdiabas();
        QThread::msleep(5); // let the runner reach its idle wait again
    }

    // The metric records only while listened to, as with the metrics window open.
    kovra::StatsRegistry::instance().addListener();
    JobResultRing* ring = JobResultRing::instance();
    JobResultRing::Cursor* reader = ring->registerReader();
    CJob job("MOTOR", "BENCH");
    JobQueue::instance()->addJob(job);
    timer.restart();
    qint64 published = 0;
    qint64 failed = 0;
    JobPtr entry;
    int tag = 0;
    while (timer.elapsed() < kThroughputMs) {
        while (ring->tryRead(reader, entry, tag)) {
            ++published;
            if (tag != 0)
                ++failed;
        }
        QThread::msleep(10);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    JobQueue::instance()->removeJob(job);
    kovra::StatsRegistry::instance().removeListener();

    host.reset();

    std::printf("runner lend confirmation, idle runner (%d lends): median %.3f ms, p90 %.3f ms, "
                "max %.3f ms\n",
                kLends, benchsupport::percentile(lendMs, 0.5),
                benchsupport::percentile(lendMs, 0.9), benchsupport::percentile(lendMs, 1.0));
    std::printf("queue -> runner thread -> ring: %.0f jobs/s (%lld failed)\n", published / seconds,
                static_cast<long long>(failed));
    return failed == 0 ? 0 : 1;
}
