/*
 * Sums call durations and logs them as one line when a sample arrives after the report interval
 * has passed. There is no timer behind it: without samples nothing is written, and the next one
 * closes the longer interval.
 */
#include "diagnostics/perftimer.h"

#include "diagnostics/logformat.h"
#include "diagnostics/metricclock.h"
#include "diagnostics/timingmetric.h"

#include <QMutexLocker>

#include <algorithm>

namespace {
const char kPerfLogger[] = "perf";
}

PerfTimer::PerfTimer(const QString& name, int reportIntervalMs, bool withMetric, Clock clock)
    : m_name(name)
    , m_reportIntervalMs(reportIntervalMs)
    , m_clock(clock ? std::move(clock) : Clock(&kovra::MetricClock::nowMs))
    , m_logger(log4cplus::Logger::getInstance(kPerfLogger))
    , m_metric(withMetric ? std::make_unique<kovra::TimingMetric>(name) : nullptr)
{
    m_lastReportMs = m_clock();
}

PerfTimer::~PerfTimer() = default;

void PerfTimer::addSample(qint64 ns)
{
    // Recorded before the lock is taken, so m_mutex covers only the totals of this class.
    if (m_metric)
        m_metric->record(ns);
    QMutexLocker lock(&m_mutex);
    m_totalNs += ns;
    m_count += 1;
    maybeReport();
}

// Called with m_mutex held.
void PerfTimer::maybeReport()
{
    const qint64 now = m_clock();
    const qint64 elapsed = now - m_lastReportMs;
    if (elapsed < m_reportIntervalMs)
        return;
    // 200 calls totalling 50,000,000 ns over 10,000 ms give avg 250 us, total 50 ms and 20 calls
    // per second.
    const double avgUs = m_count >= 1 ? static_cast<double>(m_totalNs) / 1000.0 / m_count : 0.0;
    const double totalMs = static_cast<double>(m_totalNs) / 1e6;
    // The lower bound of 1 avoids dividing by zero when the interval is 0.
    const double rate = static_cast<double>(m_count) * 1000.0 / std::max<qint64>(elapsed, 1);
    KLOG_INFO(m_logger, "[timing] %s: calls=%llu, avg=%.3f us, total=%.3f ms, rate=%.1f/sec",
              m_name, m_count, avgUs, totalMs, rate);
    m_totalNs = 0;
    m_count = 0;
    m_lastReportMs = now;
}

PerfTimerScope::PerfTimerScope(PerfTimer* timer)
    : m_timer(timer)
{
    m_elapsed.start();
}

PerfTimerScope::~PerfTimerScope()
{
    if (m_timer)
        m_timer->addSample(m_elapsed.nsecsElapsed());
}
