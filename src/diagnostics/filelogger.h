#pragma once

#include <log4cplus/logger.h>

// The logger of a file or component, looked up once: every lookup by name takes log4cplus's
// lock. The name is a constant of the file:
//
//     constexpr char kLoggerName[] = "ediabas";
//     constexpr auto logger = &fileLogger<kLoggerName>;
//     ...
//     KLOG_INFO(logger(), "...");
template<const char* Name> const log4cplus::Logger& fileLogger()
{
    static const log4cplus::Logger s_logger = log4cplus::Logger::getInstance(Name);
    return s_logger;
}
