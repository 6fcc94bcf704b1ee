#pragma once

#include <QMetaType>
#include <QMutex>
#include <QString>

#include <array>
#include <atomic>
#include <limits>

namespace kovra {

class StatsRegistry;

enum class MetricType : int { Timing = 0, Counter = 1, Gauge = 2 };

// What the stats window shows of one metric; timing figures are in milliseconds.
struct MetricSnapshot
{
    QString name;
    int type = static_cast<int>(MetricType::Timing);
    QString unit;
    qint64 count = 0;
    double avg = 0.0;
    double windowAvg = 0.0;
    double min = 0.0;
    double max = 0.0;
    double ratePerSec = 0.0;
    double value = 0.0;
    double last = 0.0;
    qint64 lastUpdateMs = 0; // ms since the epoch
    qint64 windowCount = 0; // samples behind windowAvg, min and max
};

// Per-second statistics of one recorded quantity, registered in the registry for its whole
// life. Recording is thread-safe and does nothing while no stats window listens.
class StatMetric
{
public:
    static constexpr int kBucketCount = 60;
    static constexpr qint64 kWindowMs = 60000;
    static constexpr qint64 kRateSpanMs = 5000;

    StatMetric(const QString& name, int type, const QString& unit);
    virtual ~StatMetric();

    StatMetric(const StatMetric&) = delete;
    StatMetric& operator=(const StatMetric&) = delete;

    // Timing: nanoseconds; counter: an increment. Inline so that an inert metric costs one
    // load on the caller's path.
    void record(qint64 value)
    {
        if (recording())
            recordNow(value);
    }
    // A reading; it also becomes the metric's value.
    void recordValue(double value)
    {
        if (recording())
            recordValueNow(value);
    }
    MetricSnapshot snapshot() const;

    // The same, at a given MetricClock time; the plain forms read the clock.
    void recordAt(qint64 value, qint64 nowMs);
    void recordValueAt(double value, qint64 nowMs);
    MetricSnapshot snapshotAt(qint64 nowMs, qint64 epochNowMs) const;

    QString name() const { return m_name; }
    int type() const { return m_type; }
    QString unit() const { return m_unit; }

private:
    struct Bucket
    {
        qint64 secondMs = 0; // 0 = never used
        qint64 count = 0;
        double sum = 0.0;
        double min = std::numeric_limits<double>::infinity();
        double max = -std::numeric_limits<double>::infinity();
        double last = 0.0;
    };

    bool recording() const { return m_listeners->load(std::memory_order_relaxed) > 0; }
    void recordNow(qint64 value);
    void recordValueNow(double value);
    Bucket& bucketFor(qint64 stampMs);
    void addLocked(double x, qint64 stampMs);

    const QString m_name;
    const int m_type;
    const QString m_unit;
    StatsRegistry* const m_registry;
    const std::atomic_int* const m_listeners; // the registry's listener count

    mutable QMutex m_mutex;
    std::array<Bucket, kBucketCount> m_buckets{};
    int m_currentBucket = 0;
    qint64 m_totalCount = 0;
    double m_totalSum = 0.0;
    double m_value = 0.0;
    double m_lastValue = 0.0;
    qint64 m_lastUpdateMs; // MetricClock time
};

} // namespace kovra

Q_DECLARE_METATYPE(kovra::MetricSnapshot)
