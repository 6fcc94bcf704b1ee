#pragma once

#include <log4cplus/logger.h>

namespace Inpa {

// The one logger of the INPA engine.
inline log4cplus::Logger engineLogger()
{
    return log4cplus::Logger::getInstance("inpaengine");
}

} // namespace Inpa
