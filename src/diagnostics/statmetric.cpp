/*
 * Collects samples into a ring of one-second buckets plus running totals, and turns them into a
 * MetricSnapshot on request. The recording calls end in addLocked(), which picks the bucket
 * through bucketFor() and must run under m_mutex. snapshotAt() copies that state under the same
 * mutex and calculates afterwards, so recorders wait only for the copy. The registry holds a plain
 * pointer to the metric from construction to destruction.
 */
#include "diagnostics/statmetric.h"

#include "diagnostics/metricclock.h"
#include "diagnostics/statsregistry.h"

#include <QMutexLocker>

#include <algorithm>

namespace kovra {

StatMetric::StatMetric(const QString& name, int type, const QString& unit)
    : m_name(name)
    , m_type(type)
    , m_unit(unit)
    , m_registry(&StatsRegistry::instance())
    , m_listeners(&m_registry->listenerCounter())
    , m_lastUpdateMs(MetricClock::nowMs())
{
    // Last step, once all members are set: from here on a snapshot pass on another thread may read
    // this metric.
    m_registry->registerMetric(this);
}

StatMetric::~StatMetric()
{
    // Blocks while a registry pass is running, and the members are destroyed only after this
    // returns.
    m_registry->unregisterMetric(this);
}

void StatMetric::recordNow(qint64 value)
{
    const qint64 now = MetricClock::nowMs();
    QMutexLocker lock(&m_mutex);
    addLocked(static_cast<double>(value), now);
}

void StatMetric::recordAt(qint64 value, qint64 nowMs)
{
    // Tested here because this call does not come through the inline record(), which has its own
    // test.
    if (!recording())
        return;
    QMutexLocker lock(&m_mutex);
    addLocked(static_cast<double>(value), nowMs);
}

void StatMetric::recordValueNow(double value)
{
    QMutexLocker lock(&m_mutex);
    addLocked(value, MetricClock::nowMs());
    // Only the recordValue calls set m_value; record() leaves it at 0.
    m_value = value;
}

void StatMetric::recordValueAt(double value, qint64 nowMs)
{
    if (!recording())
        return;
    QMutexLocker lock(&m_mutex);
    addLocked(value, nowMs);
    m_value = value;
}

// Returns the bucket for the stamp's second, opening the next slot when the second changes; 12345
// belongs to second 12000. Only the current bucket is compared, so stamps should come in rising
// order. Seconds without samples get no bucket, so the ring can reach back further than 60
// seconds.
StatMetric::Bucket& StatMetric::bucketFor(qint64 stampMs)
{
    const qint64 second = (stampMs / 1000) * 1000;
    Bucket& current = m_buckets[static_cast<size_t>(m_currentBucket)];
    // The count test keeps a never-used bucket, whose secondMs is 0, from passing as the clock's
    // first second.
    if (current.secondMs == second && current.count > 0)
        return current;
    m_currentBucket = (m_currentBucket + 1) % kBucketCount;
    Bucket& next = m_buckets[static_cast<size_t>(m_currentBucket)];
    next = Bucket{};
    next.secondMs = second;
    return next;
}

void StatMetric::addLocked(double x, qint64 stampMs)
{
    Bucket& b = bucketFor(stampMs);
    b.count += 1;
    b.sum += x;
    b.min = std::min(b.min, x);
    b.max = std::max(b.max, x);
    b.last = x;
    m_totalCount += 1;
    m_totalSum += x;
    m_lastValue = x;
    m_lastUpdateMs = stampMs;
}

MetricSnapshot StatMetric::snapshot() const
{
    return snapshotAt(MetricClock::nowMs(), MetricClock::epochNowMs());
}

MetricSnapshot StatMetric::snapshotAt(qint64 nowMs, qint64 epochNowMs) const
{
    std::array<Bucket, kBucketCount> buckets;
    int currentBucket;
    qint64 totalCount;
    double totalSum, value, lastValue;
    qint64 lastUpdateMs;
    {
        QMutexLocker lock(&m_mutex);
        buckets = m_buckets;
        currentBucket = m_currentBucket;
        totalCount = m_totalCount;
        totalSum = m_totalSum;
        value = m_value;
        lastValue = m_lastValue;
        lastUpdateMs = m_lastUpdateMs;
    }

    const bool counter = m_type == static_cast<int>(MetricType::Counter);
    // Timing samples are nanoseconds, so 2500000 becomes 2.5 ms.
    const double scale = m_type == static_cast<int>(MetricType::Timing) ? 1e-6 : 1.0;

    MetricSnapshot s;
    s.name = m_name;
    s.type = m_type;
    s.unit = m_unit;
    // A counter counts the sum of its increments, not the calls: record(5) and record(3) give 8.
    s.count = counter ? static_cast<qint64>(totalSum) : totalCount;
    s.avg = totalCount >= 1 ? totalSum / static_cast<double>(totalCount) * scale : 0.0;
    s.value = value;
    s.last = lastValue * scale;
    s.lastUpdateMs = MetricClock::toEpochMs(lastUpdateMs, nowMs, epochNowMs);

    qint64 n = 0;
    double sum = 0.0;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const Bucket& b : buckets) {
        // The ring may still hold old seconds, so age decides. At nowMs 75400 the limit is 15400:
        // bucket 15000 is left out and 16000 counts.
        if (b.count == 0 || b.secondMs < nowMs - kWindowMs)
            continue;
        n += b.count;
        sum += b.sum;
        lo = std::min(lo, b.min);
        hi = std::max(hi, b.max);
    }
    // Without samples the snapshot keeps its zeros, and the infinities in lo and hi never get out.
    if (n > 0) {
        s.windowCount = n;
        s.windowAvg = sum / static_cast<double>(n) * scale;
        s.min = lo * scale;
        s.max = hi * scale;
    }

    // Rate over the newest run of seconds with samples, at most 5 s back.
    qint64 rateCount = 0;
    qint64 oldest = 0;
    qint64 newestEnd = 0;
    bool seenSamples = false;
    for (int i = 0; i < kBucketCount; ++i) {
        // Adding kBucketCount keeps the index from going negative: current 2 and i 5 give slot 57.
        const Bucket& b
            = buckets[static_cast<size_t>((currentBucket - i + kBucketCount) % kBucketCount)];
        if (b.secondMs == 0 || b.secondMs < nowMs - kRateSpanMs)
            break;
        if (b.count == 0) {
            if (seenSamples)
                break;
            continue;
        }
        if (!seenSamples) {
            newestEnd = b.secondMs + 1000;
            seenSamples = true;
        }
        rateCount += counter ? static_cast<qint64>(b.sum) : b.count;
        oldest = b.secondMs;
    }
    // 20, 30 and 10 samples in seconds 10000, 9000 and 8000 give 60 over 11000 - 8000 ms, or 20
    // per second. The newest second counts as a full one even while it is still running. The lower
    // limit of 1000 ms rules out a zero or negative span.
    if (rateCount > 0)
        s.ratePerSec = static_cast<double>(rateCount) * 1000.0
            / static_cast<double>(std::max<qint64>(newestEnd - oldest, 1000));
    return s;
}

} // namespace kovra
