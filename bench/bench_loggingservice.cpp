// The logging service with two sessions of 20 columns, fed through the real job-result ring,
// beside the same jobs handed straight to one DataLogger in the same run. Ten minutes of job time
// at 1,000 jobs/s, compressed: the jobs are published in bursts paced so that the ring never
// holds more than kMaxBacklog of them for the service, well inside its 8192.
#include "benchsupport.h"
#include "csvlogjobs.h"
#include "datalog/datalogger.h"
#include "datalog/loggingservice.h"
#include "datalog/loggingstartparams.h"
#include "diagnostics/statsregistry.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobservices/jobservice.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>

namespace {

constexpr int kJobs = 600000;
constexpr int kColumns = 20;
constexpr int kDistinctJobs = 1000;
constexpr int kBurst = 1000;
constexpr quint64 kMaxBacklog = 6000;

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

LoggingStartParams paramsFor(const std::vector<CJob>& jobs, const QString& folder,
                             const QString& prefix)
{
    LoggingStartParams params = csvlogjobs::logParams(jobs, folder);
    params.prefix = prefix;
    params.startImmediately = true;
    return params;
}

// The baseline: the same jobs, in passes of one burst, with one write and flush per pass.
double straightIntoLogger(std::vector<CJob>& jobs, const QString& folder, qint64 start, int* rows)
{
    DataLogger logger;
    logger.configure(paramsFor(jobs, folder, QStringLiteral("straight")));
    logger.startNewFile();
    logger.setStartTime(start);
    const QString path = logger.fileName();
    QElapsedTimer timer;
    timer.start();
    csvlogjobs::feedInPasses(logger, jobs, start, kJobs, kBurst);
    logger.stopFile();
    const double elapsed = seconds(timer);
    *rows = csvlogjobs::rowsIn(path);
    return elapsed;
}

struct ServiceFigures
{
    double seconds = 0;
    QList<int> rows;
    qint64 lost = -1;
    double p99PassMs = 0;
    double maxPassMs = 0;
    int passes = 0;
};

qint64 lostJobs()
{
    for (const kovra::MetricSnapshot& s : kovra::StatsRegistry::instance().snapshot()) {
        if (s.name == QLatin1String("Ring > Logging: lost jobs"))
            return s.count;
    }
    return -1;
}

bool throughService(std::vector<CJob>& jobs, const QString& folder, qint64 start,
                    ServiceFigures* figures)
{
    JobResultRing ring;
    JobQueue queue;
    JobService jobService(&queue);
    LoggingService service(&ring, &jobService);

    QMutex passMutex;
    std::vector<double> passMs;
    passMs.reserve(size_t(kJobs / 100));
    service.setDrainObserver([&](quint64, qint64 ns) {
        QMutexLocker lock(&passMutex);
        passMs.push_back(double(ns) / 1e6);
    });
    const QStringList ids{ service.startSession(paramsFor(jobs, folder, QStringLiteral("a"))),
                           service.startSession(paramsFor(jobs, folder, QStringLiteral("b"))) };
    // Both loggers exist once a posted call has run behind their starts.
    if (!service.runOnServiceThread([] {}, 5000))
        return false;

    auto fewestRows = [&] {
        int fewest = kJobs;
        for (const QString& id : ids)
            fewest = std::min(fewest, service.sessionInfo(id).totalLines);
        return fewest;
    };
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kJobs; i += kBurst) {
        // The rows written bound what was drained from below; ask the service only when they
        // leave too little room.
        while (quint64(i - fewestRows()) + kBurst > kMaxBacklog
               && service.pendingJobs() + kBurst > kMaxBacklog)
            QThread::usleep(200);
        for (int k = i; k < i + kBurst; ++k) {
            auto job = JobPtr::create(jobs[size_t(k % kDistinctJobs)]);
            job->endTime = start + k;
            ring.publish(std::move(job), 0);
        }
    }
    while (fewestRows() < kJobs && timer.elapsed() < 600000)
        QThread::usleep(500);
    figures->seconds = seconds(timer);

    for (const QString& id : ids)
        service.stopSession(id);
    for (const QString& id : ids) {
        while (service.sessionInfo(id).state != LoggingService::State::Stopped)
            QThread::usleep(500);
        int rows = 0;
        for (const QString& file : service.sessionInfo(id).files)
            rows += csvlogjobs::rowsIn(file);
        figures->rows.append(rows);
    }
    service.setDrainObserver(nullptr);
    figures->lost = lostJobs();
    QMutexLocker lock(&passMutex);
    figures->passes = int(passMs.size());
    if (!passMs.empty()) {
        figures->p99PassMs = benchsupport::percentile(passMs, 0.99);
        figures->maxPassMs = *std::max_element(passMs.begin(), passMs.end());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchsupport::DroppedLogs logs(log4cplus::INFO_LOG_LEVEL);
    registerJobMetaTypes();
    // The counters record only while someone listens.
    kovra::StatsRegistry::instance().addListener();
    // Three logs of over 100 MB each: in the current (build) folder.
    QTemporaryDir work(QDir::current().filePath(QStringLiteral("bench_loggingservice-XXXXXX")));
    if (!work.isValid())
        return 1;
    std::vector<CJob> jobs = csvlogjobs::makeJobs(kDistinctJobs, kColumns);
    // Jobs that ended before a session started are not written: these end after it.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 60000;

    int straightRows = 0;
    const double straightSeconds = straightIntoLogger(jobs, work.path(), start, &straightRows);
    ServiceFigures service;
    if (!throughService(jobs, work.path(), start, &service)) {
        std::fprintf(stderr, "the logging service did not answer\n");
        return 1;
    }

    const double straightRate = kJobs / straightSeconds;
    const double serviceRate = kJobs / service.seconds;
    std::printf("loggingservice %d jobs x %d results, 2 sessions of %d columns: %.0f k jobs/s "
                "wall time (%.0f x the 1,000 jobs/s of job time)\n",
                kJobs, kColumns, kColumns, serviceRate / 1e3, serviceRate / 1000.0);
    std::printf("one DataLogger fed straight, same jobs, passes of %d: %.0f k jobs/s "
                "(service: %.0f %%, writing every job twice)\n",
                kBurst, straightRate / 1e3, 100.0 * serviceRate / straightRate);
    std::printf("rows per session file: %d and %d (must be %d; straight logger: %d)\n",
                service.rows.value(0), service.rows.value(1), kJobs, straightRows);
    std::printf("ring lost jobs: %lld (must be 0)\n", static_cast<long long>(service.lost));
    std::printf("drain passes with jobs: %d, 99th percentile %.2f ms, longest %.2f ms\n",
                service.passes, service.p99PassMs, service.maxPassMs);
    const bool met
        = service.rows.value(0) == kJobs && service.rows.value(1) == kJobs && service.lost == 0;
    std::printf("no loss at 1,000 jobs/s for 10 minutes: %s\n", met ? "met" : "NOT met");
    return 0;
}
