#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

// The chunks a loader's worker has emitted and its loader has not yet passed on. A loader that
// goes while one still waits in its event queue leaves it here, and it is deleted with the last
// owner of this set instead of leaking. Any thread.
template<typename Chunk> class InFlightChunks
{
public:
    InFlightChunks() = default;
    InFlightChunks(const InFlightChunks&) = delete;
    InFlightChunks& operator=(const InFlightChunks&) = delete;
    ~InFlightChunks() { qDeleteAll(m_chunks); }

    // Worker, right before it emits the chunk.
    void add(Chunk* chunk)
    {
        QMutexLocker lock(&m_mutex);
        m_chunks.insert(chunk);
    }
    // Loader, when the chunk arrives: from now on its receiver owns it.
    void take(Chunk* chunk)
    {
        QMutexLocker lock(&m_mutex);
        m_chunks.remove(chunk);
    }

private:
    QMutex m_mutex;
    QSet<Chunk*> m_chunks;
};
