#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <log4cplus/logger.h>

#include <functional>
#include <memory>

namespace kovra {
class TimingMetric;
}

// A named call timer: callers add one duration per call, and at most once per report interval
// a sample writes a summary line to the logger "perf". Samples come from any thread.
class PerfTimer
{
public:
    // Milliseconds on a monotonic base; tests pass their own.
    using Clock = std::function<qint64()>;

    PerfTimer(const QString& name, int reportIntervalMs, bool withMetric, Clock clock = {});
    ~PerfTimer();

    PerfTimer(const PerfTimer&) = delete;
    PerfTimer& operator=(const PerfTimer&) = delete;

    void addSample(qint64 ns);

    QString name() const { return m_name; }
    // Null unless made withMetric.
    kovra::TimingMetric* metric() const { return m_metric.get(); }

private:
    void maybeReport();

    const QString m_name;
    const int m_reportIntervalMs;
    const Clock m_clock;
    qint64 m_totalNs = 0;
    qint64 m_count = 0;
    qint64 m_lastReportMs = 0;
    QMutex m_mutex;
    log4cplus::Logger m_logger;
    std::unique_ptr<kovra::TimingMetric> m_metric;
};

// Times the enclosing scope into a PerfTimer; a null timer makes it a no-op.
class PerfTimerScope
{
public:
    explicit PerfTimerScope(PerfTimer* timer);
    ~PerfTimerScope();

    PerfTimerScope(const PerfTimerScope&) = delete;
    PerfTimerScope& operator=(const PerfTimerScope&) = delete;

private:
    PerfTimer* m_timer;
    QElapsedTimer m_elapsed;
};
