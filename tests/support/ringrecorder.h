#pragma once

#include "jobs/cjob.h"
#include "jobs/jobresultring.h"

#include <QList>

namespace testsupport {

// A reader of the job-result ring for tests: registered at construction, so it sees only what is
// published later, and collecting what each take() finds. GUI thread.
class RingRecorder
{
public:
    struct Entry
    {
        JobPtr job;
        int tag = 0;
    };

    // The process-wide ring unless another is given.
    explicit RingRecorder(JobResultRing* ring = nullptr);

    // Drains the ring into the list and returns the number of entries collected so far, so that
    // QTRY_COMPARE(recorder.take(), n) waits for publications.
    int take();
    QList<Entry> entries() const { return m_entries; }
    Entry last() const { return m_entries.isEmpty() ? Entry{} : m_entries.last(); }

private:
    JobResultRing* m_ring;
    JobResultRing::Cursor* m_cursor;
    QList<Entry> m_entries;
};

} // namespace testsupport
