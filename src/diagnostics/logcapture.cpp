#include "diagnostics/logcapture.h"

#include "diagnostics/loggerbyname.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>

namespace {

// Hands each event to its capture. The capture disowns it before it goes away, so an event
// racing with the capture's destruction finds no target and is dropped.
class SignalAppender : public log4cplus::Appender
{
public:
    explicit SignalAppender(LogCapture* capture)
        : m_capture(capture)
    {
    }
    ~SignalAppender() override { destructorImpl(); }

    void close() override { closed = true; }

    void disown()
    {
        QMutexLocker lock(&m_mutex);
        m_capture.clear();
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        QString line = QString::fromStdString(formatEvent(event));
        qsizetype end = line.size();
        while (end > 0 && (line.at(end - 1) == u'\n' || line.at(end - 1) == u'\r'))
            --end;
        line.truncate(end);

        LogCapture* capture = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_capture)
                return;
            capture = m_capture.data();
            if (capture->thread() != QThread::currentThread()) {
                // Posted while the capture is known alive; the queued call dies with it.
                QMetaObject::invokeMethod(
                    capture, [capture, line] { emit capture->lineLogged(line); },
                    Qt::QueuedConnection);
                return;
            }
        }
        // On the capture's own thread it cannot go away under us; emitting outside the lock
        // lets a connected slot log without deadlocking on this appender.
        emit capture->lineLogged(line);
    }

private:
    QMutex m_mutex;
    QPointer<LogCapture> m_capture;
};

} // namespace

LogCapture::LogCapture(QObject* parent)
    : QObject(parent)
{
}

LogCapture::~LogCapture()
{
    detach();
}

void LogCapture::attach(const QStringList& loggers)
{
    detach();

    m_appender = log4cplus::SharedAppenderPtr(new SignalAppender(this));
    m_appender->setName(kAppenderName);
    m_appender->setLayout(std::make_unique<log4cplus::PatternLayout>(kPattern));

    for (const QString& name : loggers) {
        // A repeated name must not record our own DEBUG as the level to restore.
        if (m_savedLevels.contains(name))
            continue;
        log4cplus::Logger logger = loggerByName(name);
        m_savedLevels.insert(name, logger.getLogLevel());
        logger.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);

        const bool ancestorListed
            = std::any_of(loggers.cbegin(), loggers.cend(), [&name](const QString& other) {
                  return name.size() > other.size() + 1 && name.startsWith(other)
                      && name.at(other.size()) == QLatin1Char('.');
              });
        if (ancestorListed)
            continue;
        logger.addAppender(m_appender);
        m_attached << name;
    }
}

void LogCapture::detach()
{
    if (!m_appender)
        return;
    static_cast<SignalAppender*>(m_appender.get())->disown();
    for (const QString& name : std::as_const(m_attached))
        loggerByName(name).removeAppender(m_appender);
    for (auto it = m_savedLevels.cbegin(); it != m_savedLevels.cend(); ++it)
        loggerByName(it.key()).setLogLevel(it.value());
    m_attached.clear();
    m_savedLevels.clear();
    m_appender->close();
    m_appender = log4cplus::SharedAppenderPtr();
}
