#pragma once

#include "support/runnerthreadharness.h"

#include <QString>

#include <memory>

namespace testsupport {

// A running job runner installed in the EDIABAS gateway while alive, so scripting calls reach
// the bound library through the runner thread as in the program. Its destructor takes it out of
// the gateway, stops it and ends the job queue, the scheduler and the API session it used.
class GatewayRunner
{
public:
    GatewayRunner();
    ~GatewayRunner();
    GatewayRunner(const GatewayRunner&) = delete;
    GatewayRunner& operator=(const GatewayRunner&) = delete;

    RunnerThreadHarness& harness() { return *m_harness; }

private:
    std::unique_ptr<RunnerThreadHarness> m_harness;
};

// Makes the folder the process-wide ECU folder, as a chosen installation would; true when it
// took.
bool useEcuFolder(const QString& folder);

} // namespace testsupport
