#pragma once

#include "jobs/cjob.h"

#include <QList>
#include <QMutex>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The process-wide ring of the last 8192 finished jobs. Writers publish from any thread without
// waiting on readers; each reader owns one cursor and drains it on its own thread.
class JobResultRing
{
public:
    static constexpr uint64_t kCapacity = 8192;
    static constexpr uint64_t kMask = kCapacity - 1;

    // A reader's position. Owned by the ring, which keeps it until the process ends.
    struct Cursor
    {
        uint64_t next = 0; // sequence number of the next publication to take
        std::atomic<uint64_t> lost{ 0 }; // publications overwritten before this reader took them
    };

    static JobResultRing* instance();

    JobResultRing();
    ~JobResultRing();
    JobResultRing(const JobResultRing&) = delete;
    JobResultRing& operator=(const JobResultRing&) = delete;

    void publish(JobPtr job, int tag);
    // Starts at the current write counter: the reader sees only what is published later.
    Cursor* registerReader();
    // Takes the next publication. A reader that fell more than kCapacity behind is moved to the
    // oldest publication still held, and the skipped count is added to its lost counter.
    bool tryRead(Cursor* cursor, JobPtr& job, int& tag);
    uint64_t backlog(const Cursor* cursor) const;
    // Returns and clears the reader's lost count.
    static uint64_t takeLost(Cursor* cursor);

    uint64_t writeCounter() const { return m_writeCounter.load(std::memory_order_acquire); }
    uint64_t totalLost() const { return m_totalLost.load(std::memory_order_relaxed); }

private:
    // One cache line each, so writers filling neighbouring slots do not contend.
    struct alignas(64) Slot
    {
        std::atomic<uint64_t> sequence{ 0 }; // n + 1 once publication n filled it
        std::atomic_flag busy; // held only while the pointer is copied or swapped
        JobPtr job;
        int tag = 0;
    };

    void lockSlot(Slot& slot);
    static void unlockSlot(Slot& slot) { slot.busy.clear(std::memory_order_release); }

    std::atomic<uint64_t> m_writeCounter{ 0 };
    std::atomic<uint64_t> m_totalLost{ 0 };
    std::unique_ptr<std::array<Slot, kCapacity>> m_slots;
    QList<Cursor*> m_cursors;
    QMutex m_mutex;
};
