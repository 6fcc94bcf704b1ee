/*
 * Logs ">" with the name on construction and "<" with it on destruction, bracketing what runs in
 * between.
 */
#include "diagnostics/tracescope.h"

TraceScope::TraceScope(const log4cplus::Logger& logger, const char* name, const char* file,
                       int line, const char* function, log4cplus::LogLevel level)
    : m_logger(logger)
    , m_name(name)
    , m_file(file)
    , m_line(line)
    , m_function(function)
    , m_level(level)
{
    if (m_logger.isEnabledFor(m_level))
        m_logger.forcedLog(m_level, std::string(">") + m_name, m_file, m_line, m_function);
}

TraceScope::~TraceScope()
{
    // Tested afresh, so a level change inside the scope can leave only one of the two lines.
    if (m_logger.isEnabledFor(m_level))
        m_logger.forcedLog(m_level, std::string("<") + m_name, m_file, m_line, m_function);
}
