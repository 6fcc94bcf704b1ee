/*
 * Registers one reader cursor on a job-result ring and, at each take(), appends whatever is
 * readable to a growing list.
 */
#include "support/ringrecorder.h"

namespace testsupport {

RingRecorder::RingRecorder(JobResultRing* ring)
    : m_ring(ring ? ring : JobResultRing::instance())
    , m_cursor(m_ring->registerReader())
{
}

int RingRecorder::take()
{
    JobPtr job;
    int tag = 0;
    while (m_ring->tryRead(m_cursor, job, tag))
        m_entries.append({ job, tag });
    return int(m_entries.size());
}

} // namespace testsupport
