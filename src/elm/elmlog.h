#pragma once

#include <log4cplus/logger.h>

// The one logger of the bridge, its service and the adapter probe.
namespace ElmLog {
const log4cplus::Logger& logger();
}
