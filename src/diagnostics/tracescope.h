#pragma once

#include "diagnostics/logformat.h"

// Writes ">name" on entry and "<name" on every way out of a scope. Trace lines that carry values
// or mark one of several exits are written by hand with the same marks.
class TraceScope
{
public:
    TraceScope(const log4cplus::Logger& logger, const char* name, const char* file, int line,
               const char* function, log4cplus::LogLevel level = log4cplus::DEBUG_LOG_LEVEL);
    ~TraceScope();

    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

private:
    const log4cplus::Logger& m_logger;
    const char* m_name;
    const char* m_file;
    int m_line;
    const char* m_function;
    log4cplus::LogLevel m_level;
};

#define KLOG_SCOPE(logger, name)                                                                   \
    TraceScope klogScope_(logger, name, __FILE__, __LINE__, LOG4CPLUS_MACRO_FUNCTION())
