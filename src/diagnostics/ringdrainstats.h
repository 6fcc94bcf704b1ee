#pragma once

#include "diagnostics/gaugemetric.h"
#include "diagnostics/timingmetric.h"

#include <QString>

// The drain time and backlog of one job-result ring reader, shown as
// "Ring > <reader>: drain" and "Ring > <reader>: backlog". Updated from the reader's thread.
class RingDrainStats
{
public:
    explicit RingDrainStats(const QString& readerName);

    // Once per drain pass: the jobs it took, how long it took, and how many jobs were waiting
    // for this reader when it began. The backlog gauge samples only on a change.
    void update(quint64 drained, qint64 drainNs, quint64 backlog);

    const kovra::TimingMetric& drainMetric() const { return m_drain; }
    const kovra::GaugeMetric& backlogMetric() const { return m_backlog; }

private:
    kovra::TimingMetric m_drain;
    kovra::GaugeMetric m_backlog;
    quint64 m_lastBacklog = ~quint64(0);
};
