#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>

// What a ring reader's thread hands a window between two passes of the window's event loop, so
// that one queued call takes the lot and the plot appends it in one batch. Any thread.
template<typename Entry> class PendingDeliveries
{
public:
    // True for the first entry since the last take: the caller posts the one call that takes.
    bool add(Entry entry)
    {
        QMutexLocker lock(&m_mutex);
        m_entries.append(std::move(entry));
        return m_entries.size() == 1;
    }
    QList<Entry> take()
    {
        QList<Entry> entries;
        QMutexLocker lock(&m_mutex);
        entries.swap(m_entries);
        return entries;
    }

private:
    QMutex m_mutex;
    QList<Entry> m_entries;
};
