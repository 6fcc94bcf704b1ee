#pragma once

#include "jobs/cjob.h"

#include <QList>

namespace testsupport {

// Publishes the jobs into the process-wide result ring from a thread of its own, as the runner
// does, and returns once they are in.
void publishFromWorker(const QList<JobPtr>& jobs, int tag = 0);
inline void publishFromWorker(const JobPtr& job, int tag = 0)
{
    publishFromWorker(QList<JobPtr>{ job }, tag);
}

} // namespace testsupport
