#pragma once

#include "diagnostics/statmetric.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <atomic>

namespace kovra {

// Every live metric of the process, and the tick that drives the stats window. Lives on the
// GUI thread, which adds and removes listeners; metrics register from any thread.
class StatsRegistry : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultIntervalMs = 500;
    static constexpr int kMinIntervalMs = 50;

    // Created on first use and never deleted, so metrics owned by other long-lived objects
    // can still unregister while the process ends.
    static StatsRegistry& instance();

    StatsRegistry();
    ~StatsRegistry() override;

    void registerMetric(StatMetric* metric);
    void unregisterMetric(StatMetric* metric);

    // One entry per distinct name, in name order. Runs on a pool thread; a metric being
    // destroyed meanwhile waits in unregisterMetric until the pass is done.
    QList<MetricSnapshot> snapshot() const;
    QList<MetricSnapshot> snapshotAt(qint64 nowMs, qint64 epochNowMs) const;
    // Folds entries of the same name into the first of them; the input must be in name order.
    static QList<MetricSnapshot> mergeByName(const QList<MetricSnapshot>& sorted);

    void addListener();
    void removeListener();
    int listenerCount() const { return m_listenerCount.load(std::memory_order_relaxed); }
    // Read by metrics on every sample without a lock; only the GUI thread changes it.
    const std::atomic_int& listenerCounter() const { return m_listenerCount; }
    void setInterval(int ms);
    int interval() const { return m_intervalMs; }
    bool isTicking() const { return m_timer.isActive(); }
    int metricCount() const;

signals:
    void metricsUpdated();

private:
    void onTick();

    mutable QMutex m_mutex;
    QList<StatMetric*> m_metrics;
    QTimer m_timer;
    int m_intervalMs = kDefaultIntervalMs;
    std::atomic_int m_listenerCount{ 0 };
};

} // namespace kovra
