/*
 * Starts a job runner on its own thread, installs it in the gateway, and tears everything down in
 * a fixed order.
 */
#include "support/gatewayrunner.h"

#include "ediabas/prgutils.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabasgateway.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"

namespace testsupport {

GatewayRunner::GatewayRunner()
{
    registerJobMetaTypes();
    m_harness = std::make_unique<RunnerThreadHarness>();
    EdiabasGateway::setRunner(m_harness->runner());
    m_harness->start();
}

GatewayRunner::~GatewayRunner()
{
    // Must come before the reset, or the gateway would keep a pointer to a destroyed runner.
    EdiabasGateway::setRunner(nullptr);
    m_harness.reset();
    JobScheduler::destroyInstance();
    JobQueue::destroy();
    apiEnd();
}

bool useEcuFolder(const QString& folder)
{
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = folder;
    // Compares the result, since the folder is only the last resort among the inputs.
    return PRGUtils::resolveEcuPath(inputs) == folder;
}

} // namespace testsupport
