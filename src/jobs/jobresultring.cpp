#include "jobs/jobresultring.h"

#include <QMutexLocker>

#include <thread>

JobResultRing* JobResultRing::instance()
{
    // Never destroyed: an exit() from a library (Qt's on a lost display connection) runs the
    // static destructors while drain threads still read the ring.
    static JobResultRing* const s_ring = new JobResultRing;
    return s_ring;
}

JobResultRing::JobResultRing()
    : m_slots(std::make_unique<std::array<Slot, kCapacity>>())
{
}

JobResultRing::~JobResultRing()
{
    qDeleteAll(m_cursors);
}

void JobResultRing::lockSlot(Slot& slot)
{
    // Contended only when a reader copies the very slot a writer refills: a few instructions.
    int spins = 0;
    while (slot.busy.test_and_set(std::memory_order_acquire)) {
        if (++spins > 64)
            std::this_thread::yield();
    }
}

void JobResultRing::publish(JobPtr job, int tag)
{
    const uint64_t n = m_writeCounter.fetch_add(1, std::memory_order_seq_cst);
    Slot& slot = (*m_slots)[n & kMask];
    JobPtr previous;
    lockSlot(slot);
    // A writer a whole lap ahead may have filled the slot first; the newer publication stays.
    if (slot.sequence.load(std::memory_order_relaxed) < n + 1) {
        previous.swap(slot.job);
        slot.job = std::move(job);
        slot.tag = tag;
        slot.sequence.store(n + 1, std::memory_order_release);
    }
    unlockSlot(slot);
    // The old job is freed, if this was its last reference, outside the slot lock.
}

JobResultRing::Cursor* JobResultRing::registerReader()
{
    auto* cursor = new Cursor;
    QMutexLocker lock(&m_mutex);
    cursor->next = m_writeCounter.load(std::memory_order_acquire);
    m_cursors.append(cursor);
    return cursor;
}

bool JobResultRing::tryRead(Cursor* cursor, JobPtr& job, int& tag)
{
    if (!cursor)
        return false;
    for (;;) {
        const uint64_t c = cursor->next;
        Slot& slot = (*m_slots)[c & kMask];
        const uint64_t seq = slot.sequence.load(std::memory_order_acquire);
        if (seq < c + 1)
            return false;
        if (seq == c + 1) {
            lockSlot(slot);
            const bool still = slot.sequence.load(std::memory_order_relaxed) == c + 1;
            if (still) {
                job = slot.job;
                tag = slot.tag;
            }
            unlockSlot(slot);
            if (still) {
                cursor->next = c + 1;
                return true;
            }
            // Overwritten between the check and the lock: fall through to the overrun path.
        }
        // Overrun: the slot already holds a later lap. Resume at the oldest publication held.
        const uint64_t written = m_writeCounter.load(std::memory_order_acquire);
        const uint64_t oldest = written > kCapacity ? written - kCapacity : 0;
        const uint64_t resume = oldest > c ? oldest : c + 1;
        const uint64_t skipped = resume - c;
        cursor->lost.fetch_add(skipped, std::memory_order_relaxed);
        m_totalLost.fetch_add(skipped, std::memory_order_relaxed);
        cursor->next = resume;
    }
}

uint64_t JobResultRing::backlog(const Cursor* cursor) const
{
    if (!cursor)
        return 0;
    const uint64_t w = m_writeCounter.load(std::memory_order_acquire);
    return w > cursor->next ? w - cursor->next : 0;
}

uint64_t JobResultRing::takeLost(Cursor* cursor)
{
    return cursor ? cursor->lost.exchange(0, std::memory_order_relaxed) : 0;
}
