#pragma once

#include "jobs/cjob.h"

#include <QList>

class JobResultRing;

namespace testsupport {

// Publishes the jobs into the process-wide result ring from a thread of its own, as the runner
// does, and returns once they are in.
void publishFromWorker(const QList<JobPtr>& jobs, int tag = 0);
inline void publishFromWorker(const JobPtr& job, int tag = 0)
{
    publishFromWorker(QList<JobPtr>{ job }, tag);
}
// The same into a ring of the test's own.
void publishFromWorker(JobResultRing& ring, const QList<JobPtr>& jobs, int tag = 0);
// Each job copied into the ring, in order.
void publishFromWorker(JobResultRing& ring, const QList<CJob>& jobs, int tag = 0);

} // namespace testsupport
