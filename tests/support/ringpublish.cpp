#include "support/ringpublish.h"

#include "jobs/jobresultring.h"

#include <thread>

namespace testsupport {

void publishFromWorker(const QList<JobPtr>& jobs, int tag)
{
    std::thread writer([&] {
        for (const JobPtr& job : jobs)
            JobResultRing::instance()->publish(job, tag);
    });
    writer.join();
}

} // namespace testsupport
