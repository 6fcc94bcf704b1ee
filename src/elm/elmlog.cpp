/*
 * Fetches the log4cplus logger by name once and reuses it.
 */
#include "elm/elmlog.h"

namespace ElmLog {

const log4cplus::Logger& logger()
{
    static const log4cplus::Logger s_logger = log4cplus::Logger::getInstance("elmbridge");
    return s_logger;
}

} // namespace ElmLog
