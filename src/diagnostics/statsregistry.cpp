/*
 * Keeps the list of live metrics and a timer that runs only while someone listens. A snapshot pass
 * sorts the metrics by name, reads each one and folds those of equal name into one entry. The
 * listener count does double duty: it starts and stops the timer here, and metrics read it to
 * decide whether to record. The list has its own mutex, taken before a metric's mutex during a
 * pass; code holding a metric's mutex must not call in here, or the two could deadlock.
 */
#include "diagnostics/statsregistry.h"

#include "diagnostics/metricclock.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace kovra {

StatsRegistry& StatsRegistry::instance()
{
    // A static local is initialised once even when several threads arrive together, so the move to
    // the GUI thread also happens once. Without an application object the registry stays on the
    // creating thread.
    static StatsRegistry* const s_instance = [] {
        auto* registry = new StatsRegistry;
        // Its timer must tick on the GUI thread even when a worker made the first metric.
        if (QCoreApplication* app = QCoreApplication::instance();
            app && registry->thread() != app->thread())
            registry->moveToThread(app->thread());
        return registry;
    }();
    return *s_instance;
}

// The timer is a child of the registry because moveToThread() takes only children along.
StatsRegistry::StatsRegistry()
    : m_timer(this)
{
    m_timer.setInterval(m_intervalMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StatsRegistry::onTick);
}

StatsRegistry::~StatsRegistry() = default;

void StatsRegistry::registerMetric(StatMetric* metric)
{
    if (!metric)
        return;
    QMutexLocker lock(&m_mutex);
    if (!m_metrics.contains(metric))
        m_metrics.append(metric);
}

void StatsRegistry::unregisterMetric(StatMetric* metric)
{
    if (!metric)
        return;
    QMutexLocker lock(&m_mutex);
    // Does nothing for a metric that is not in the list.
    m_metrics.removeAll(metric);
}

int StatsRegistry::metricCount() const
{
    QMutexLocker lock(&m_mutex);
    // Counts objects, so metrics sharing a name make this larger than the size of a snapshot.
    return static_cast<int>(m_metrics.size());
}

QList<MetricSnapshot> StatsRegistry::snapshot() const
{
    // Both clocks are read once, so all metrics in a pass are measured against the same moment.
    return snapshotAt(MetricClock::nowMs(), MetricClock::epochNowMs());
}

QList<MetricSnapshot> StatsRegistry::snapshotAt(qint64 nowMs, qint64 epochNowMs) const
{
    QList<MetricSnapshot> snapshots;
    {
        // Held for the whole pass: a metric's destructor unregisters under this lock, so no
        // metric is read during or after its destruction. Recording never takes it.
        QMutexLocker lock(&m_mutex);
        QList<StatMetric*> metrics = m_metrics;
        // Stable, so metrics of equal name stay in registration order and the first registered
        // supplies the merged entry's type and unit.
        std::stable_sort(
            metrics.begin(), metrics.end(),
            [](const StatMetric* a, const StatMetric* b) { return a->name() < b->name(); });
        snapshots.reserve(metrics.size());
        for (const StatMetric* metric : std::as_const(metrics))
            snapshots.append(metric->snapshotAt(nowMs, epochNowMs));
    }
    return mergeByName(snapshots);
}

QList<MetricSnapshot> StatsRegistry::mergeByName(const QList<MetricSnapshot>& sorted)
{
    QList<MetricSnapshot> out;
    // Holds positions rather than pointers, since append() may move the entries.
    QHash<QString, qsizetype> indexByName;
    for (const MetricSnapshot& n : sorted) {
        const auto found = indexByName.constFind(n.name);
        if (found == indexByName.cend()) {
            indexByName.insert(n.name, out.size());
            out.append(n);
            continue;
        }
        MetricSnapshot& e = out[*found];
        const qint64 c = e.count + n.count;
        // Weighted by count, and done before e.count changes: 3 samples averaging 2.0 and 1 of 6.0
        // give 3.0.
        if (c > 0)
            e.avg = (static_cast<double>(e.count) * e.avg + static_cast<double>(n.count) * n.avg)
                / static_cast<double>(c);
        e.count = c;
        const double r = e.ratePerSec + n.ratePerSec;
        // Weighted by rate: 10/s averaging 2 and 30/s averaging 4 give 3.5. If both rates are 0,
        // the first entry's average stays.
        if (r > 0)
            e.windowAvg = (n.windowAvg * n.ratePerSec + e.ratePerSec * e.windowAvg) / r;
        e.ratePerSec = r;
        // Only figures backed by samples in the window take part; an idle twin's 0 is no
        // minimum.
        if (n.windowCount > 0) {
            if (e.windowCount == 0) {
                e.min = n.min;
                e.max = n.max;
            } else {
                e.min = std::min(e.min, n.min);
                e.max = std::max(e.max, n.max);
            }
            e.windowCount += n.windowCount;
        }
        // The most recently updated metric supplies last and value; on a tie the earlier entry
        // keeps its own.
        if (n.lastUpdateMs > e.lastUpdateMs) {
            e.lastUpdateMs = n.lastUpdateMs;
            e.last = n.last;
            e.value = n.value;
        }
    }
    return out;
}

void StatsRegistry::addListener()
{
    // Only the step from 0 to 1 starts the timer. QTimer must be started and stopped on its own
    // thread.
    if (m_listenerCount.fetch_add(1, std::memory_order_relaxed) + 1 == 1)
        m_timer.start();
}

void StatsRegistry::removeListener()
{
    if (m_listenerCount.fetch_sub(1, std::memory_order_relaxed) - 1 <= 0) {
        // A surplus call would leave -1, and the next addListener() would then reach 0 rather than
        // 1 and not start the timer.
        m_listenerCount.store(0, std::memory_order_relaxed);
        m_timer.stop();
    }
}

void StatsRegistry::setInterval(int ms)
{
    // Requests below the minimum are raised, so 10 becomes 50. A running timer restarts with the
    // new interval.
    m_intervalMs = std::max(ms, kMinIntervalMs);
    m_timer.setInterval(m_intervalMs);
}

void StatsRegistry::onTick()
{
    // The signal carries no figures; a receiver has to ask for a snapshot itself.
    if (isSignalConnected(QMetaMethod::fromSignal(&StatsRegistry::metricsUpdated)))
        emit metricsUpdated();
}

} // namespace kovra
