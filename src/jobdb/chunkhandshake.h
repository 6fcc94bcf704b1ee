#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <atomic>

// Keeps at most one unacknowledged chunk between a loader's worker thread and its window. The
// window (GUI thread) calls chunkConsumed and requestStop, the loader's start operation calls
// reset; the worker calls beginExecute and waitForChunkConsumed and polls isStopped.
class ChunkHandshake
{
public:
    // Start operation, before the start signal: a new load is not stopped. The acknowledgement
    // an earlier load may be waiting for is left alone.
    void reset() { m_stop.store(false); }
    // Worker, when an execute call begins: forgets acknowledgements of earlier loads.
    void beginExecute();
    // Worker, after an emission the window must acknowledge: blocks until it does or a stop is
    // requested. An acknowledgement that came first is not lost.
    void waitForChunkConsumed();
    void chunkConsumed();
    // Wakes a waiting worker and makes it end at its next check.
    void requestStop();
    bool isStopped() const { return m_stop.load(std::memory_order_relaxed); }

private:
    QMutex m_mutex;
    QWaitCondition m_condition;
    bool m_consumed = false; // guarded by m_mutex
    std::atomic_bool m_stop{ false };
};
