/*
 * Captures log4cplus events in memory so that tests can query them. An appender hooked to a logger
 * turns each event into a CapturedLine under a mutex, and the query methods work on a copy of that
 * list. The collector's constructor and destructor bracket the capture, changing the logger's
 * level and putting it back.
 */
#include "support/logcollector.h"

#include <QMutexLocker>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>

namespace testsupport {

namespace {
void ensureInitialised()
{
    // A function-local static initialises log4cplus once, at the first collector, and keeps it up
    // until the program exits rather than per collector.
    static log4cplus::Initializer s_init;
}

log4cplus::Logger loggerFor(const QString& name)
{
    return name.isEmpty() ? log4cplus::Logger::getRoot()
                          : log4cplus::Logger::getInstance(name.toStdString());
}
} // namespace

// The mutex guards the list because events can arrive from other threads while the test reads it.
class LogCollector::Appender : public log4cplus::Appender
{
public:
    // log4cplus needs this call in the most derived destructor: it ends in the virtual close(),
    // which the base destructor could no longer reach.
    ~Appender() override { destructorImpl(); }
    void close() override { closed = true; }

    QList<CapturedLine> snapshot() const
    {
        QMutexLocker lock(&mutex);
        return captured;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        captured.clear();
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        // The strings are converted before the lock is taken, which keeps the locked part down to
        // the append.
        CapturedLine line{ event.getLogLevel(), QString::fromStdString(event.getLoggerName()),
                           QString::fromStdString(event.getMessage()) };
        QMutexLocker lock(&mutex);
        captured.append(line);
    }

private:
    mutable QMutex mutex;
    QList<CapturedLine> captured;
};

LogCollector::LogCollector(const QString& logger, log4cplus::LogLevel level)
    : m_loggerName(logger)
{
    ensureInitialised();
    m_appender = log4cplus::SharedAppenderPtr(new Appender);
    log4cplus::Logger l = loggerFor(m_loggerName);
    // Saved before the change so the destructor can restore it. Collectors that overlap on one
    // logger must end in reverse order, or an earlier level comes back too soon.
    m_previousLevel = l.getLogLevel();
    l.setLogLevel(level);
    l.addAppender(m_appender);
}

LogCollector::~LogCollector()
{
    log4cplus::Logger l = loggerFor(m_loggerName);
    l.removeAppender(m_appender);
    l.setLogLevel(m_previousLevel);
}

QList<CapturedLine> LogCollector::lines() const
{
    // The cast holds because the constructor is the only place that sets m_appender, and it stores
    // an Appender.
    return static_cast<Appender*>(m_appender.get())->snapshot();
}

int LogCollector::count(const QString& text, log4cplus::LogLevel minLevel,
                        const QString& logger) const
{
    int n = 0;
    for (const CapturedLine& line : lines()) {
        // An empty logger name matches every logger; otherwise the name must be equal, so a child
        // such as "a.b" does not count for "a".
        if (line.level >= minLevel && line.message.contains(text)
            && (logger.isEmpty() || line.logger == logger))
            ++n;
    }
    return n;
}

bool LogCollector::hasMessage(const QString& message) const
{
    const QList<CapturedLine> captured = lines();
    return std::any_of(captured.begin(), captured.end(),
                       [&message](const CapturedLine& line) { return line.message == message; });
}

QStringList LogCollector::messages(log4cplus::LogLevel minLevel) const
{
    QStringList out;
    for (const CapturedLine& line : lines()) {
        if (line.level >= minLevel)
            out << line.logger + QStringLiteral(": ") + line.message;
    }
    return out;
}

void LogCollector::clear()
{
    static_cast<Appender*>(m_appender.get())->clear();
}

} // namespace testsupport
