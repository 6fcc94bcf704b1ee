#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// The demo vehicle the build generated (KOVR0_DEMO_DIR): the stand-in scenario, empty when the
// folder is not there.
QByteArray demoScenario();
// Makes the demo ECU folder the process-wide one and returns it; empty when that fails.
QString useDemoEcuFolder();

} // namespace testsupport
