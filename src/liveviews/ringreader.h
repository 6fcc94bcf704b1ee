#pragma once

#include "jobs/jobresultring.h"

#include <QElapsedTimer>
#include <QString>

#include <log4cplus/logger.h>

#include <memory>
#include <utility>

class RingDrainStats;

namespace kovra {
class CounterMetric;
}

// One reader's cursor on the job-result ring, with what every reader keeps beside it: the
// drain time and backlog ("Ring > <name>: drain", "backlog") and the jobs the ring overwrote
// before the reader took them ("Ring > <name>: lost jobs", logged the first time). The cursor
// starts at the ring's current write position. Drained by one thread at a time.
class RingReader
{
public:
    struct Pass
    {
        quint64 taken = 0;
        quint64 lost = 0;
    };

    // The logger gets the one line about the first loss.
    RingReader(JobResultRing& ring, const QString& readerName, log4cplus::Logger logger);
    ~RingReader();
    RingReader(const RingReader&) = delete;
    RingReader& operator=(const RingReader&) = delete;

    // Takes every job that waited when the pass began, and no more, so a writer that outpaces
    // the reader cannot hold its thread here. deliver(JobPtr&&, int tag) returns false to end
    // the pass after that job.
    template<typename Deliver> Pass drain(Deliver&& deliver)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        const quint64 waiting = m_ring.backlog(m_cursor);
        quint64 taken = 0;
        JobPtr job;
        int tag = 0;
        while (taken < waiting && m_ring.tryRead(m_cursor, job, tag)) {
            ++taken;
            if (!deliver(std::move(job), tag))
                break;
        }
        return finish(taken, elapsed.nsecsElapsed(), waiting);
    }

    const QString& name() const { return m_name; }

private:
    Pass finish(quint64 taken, qint64 ns, quint64 waiting);

    JobResultRing& m_ring;
    JobResultRing::Cursor* m_cursor;
    QString m_name;
    log4cplus::Logger m_logger;
    std::unique_ptr<RingDrainStats> m_stats;
    std::unique_ptr<kovra::CounterMetric> m_lostMetric;
    bool m_lostReported = false;
};
