/*
 * Passes scan requests to a worker thread by a queued signal and relays the worker's answer as its
 * own loaded signal; both sides share one stop flag.
 */
#include "jobdb/recentjobsloader.h"

#include "diagnostics/filelogger.h"
#include "jobdb/jobdatabasecatalogue.h"
#include "jobdb/recentjobsscan.h"

namespace {

constexpr char kLoggerName[] = "recentjobs";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

RecentJobsLoader::RecentJobsLoader()
    : m_stop(std::make_shared<std::atomic_bool>(false))
    , m_scan(new RecentJobsScan(m_stop))
    , m_thread(m_scan, QStringLiteral("RecentJobsLoader"))
{
    registerJobDataMetaTypes();
    // Queued, so the scan runs on the worker thread and the caller returns at once.
    connect(this, &RecentJobsLoader::startScan, m_scan, &RecentJobsScan::executeScan,
            Qt::QueuedConnection);
    connect(m_scan, &RecentJobsScan::loaded, this, &RecentJobsLoader::loaded);
}

RecentJobsLoader::~RecentJobsLoader()
{
    disconnect(m_scan, nullptr, this, nullptr);
    // Shared ownership keeps the flag alive for a scan that outlasts the wait below.
    m_stop->store(true);
    m_thread.shutDown(logger(), "RecentJobsLoader: thread did not quit");
}

void RecentJobsLoader::startScanAll(int maxRows)
{
    emit startScan(jobDatabasePaths(), maxRows);
}

void RecentJobsLoader::startScanOne(const QString& dbPath, int maxRows)
{
    emit startScan(QStringList{ dbPath }, maxRows);
}
