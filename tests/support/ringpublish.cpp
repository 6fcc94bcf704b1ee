/*
 * Publishes jobs into a result ring from a short-lived thread; the overloads here end in the one
 * that takes a ring and job pointers.
 */
#include "support/ringpublish.h"

#include "jobs/jobresultring.h"

#include <thread>

namespace testsupport {

void publishFromWorker(const QList<JobPtr>& jobs, int tag)
{
    publishFromWorker(*JobResultRing::instance(), jobs, tag);
}

void publishFromWorker(JobResultRing& ring, const QList<JobPtr>& jobs, int tag)
{
    // The thread uses the arguments by reference, so it is joined before they go out of scope.
    std::thread writer([&] {
        for (const JobPtr& job : jobs)
            ring.publish(job, tag);
    });
    writer.join();
}

void publishFromWorker(JobResultRing& ring, const QList<CJob>& jobs, int tag)
{
    QList<JobPtr> shared;
    for (const CJob& job : jobs)
        shared.append(JobPtr::create(job));
    publishFromWorker(ring, shared, tag);
}

} // namespace testsupport
