#pragma once

#include <QList>
#include <QMutex>
#include <QString>

#include <log4cplus/appender.h>
#include <log4cplus/loglevel.h>

#include <memory>

namespace testsupport {

struct CapturedLine
{
    log4cplus::LogLevel level;
    QString logger;
    QString message;
};

// Collects log records while alive. Installs itself on the root logger (or a named one) and
// opens that logger down to the given level.
class LogCollector
{
public:
    explicit LogCollector(const QString& logger = QString(),
                          log4cplus::LogLevel level = log4cplus::TRACE_LOG_LEVEL);
    ~LogCollector();

    QList<CapturedLine> lines() const;
    // Lines at or above minLevel whose message contains the text.
    int count(const QString& text, log4cplus::LogLevel minLevel = log4cplus::TRACE_LOG_LEVEL,
              const QString& logger = QString()) const;
    bool contains(const QString& text, log4cplus::LogLevel minLevel = log4cplus::TRACE_LOG_LEVEL,
                  const QString& logger = QString()) const
    {
        return count(text, minLevel, logger) > 0;
    }
    // A line whose message is exactly this one.
    bool hasMessage(const QString& message) const;
    // Messages at or above minLevel, for failure output.
    QStringList messages(log4cplus::LogLevel minLevel = log4cplus::TRACE_LOG_LEVEL) const;
    void clear();

private:
    class Appender;
    log4cplus::SharedAppenderPtr m_appender;
    QString m_loggerName;
    log4cplus::LogLevel m_previousLevel;
};

} // namespace testsupport
