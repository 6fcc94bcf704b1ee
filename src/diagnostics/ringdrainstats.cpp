/*
 * Feeds two metrics per reader: the time of drains that moved something, and the backlog.
 */
#include "diagnostics/ringdrainstats.h"

RingDrainStats::RingDrainStats(const QString& readerName)
    : m_drain(QStringLiteral("Ring > %1: drain").arg(readerName))
    , m_backlog(QStringLiteral("Ring > %1: backlog").arg(readerName), QStringLiteral("jobs"))
{
}

void RingDrainStats::update(quint64 drained, qint64 drainNs, quint64 backlog)
{
    if (drained != 0)
        m_drain.record(drainNs);
    // Only changes are recorded, so a steady backlog adds no samples.
    if (backlog != m_lastBacklog) {
        m_lastBacklog = backlog;
        m_backlog.recordValue(static_cast<double>(backlog));
    }
}
