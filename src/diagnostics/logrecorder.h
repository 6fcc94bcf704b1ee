#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <log4cplus/appender.h>

#include <functional>

// Records the events of chosen loggers into a new time-stamped file, raising them to DEBUG
// while it runs. Used on the GUI thread; the file appender itself writes on the logging thread.
class LogRecorder
{
public:
    using Clock = std::function<QDateTime()>;

    static constexpr char kPattern[] = "%D{%Y-%m-%d %H:%M:%S,%q} [%t] %-5p %c: %m%n";
    static constexpr char kAppenderName[] = "recorder";

    // The clock names the file; tests pass a fixed one.
    explicit LogRecorder(Clock clock = {});
    ~LogRecorder();

    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // Ends any running recording first. error may be null.
    bool start(const QString& folder, const QString& prefix, const QStringList& loggers,
               const QString& header, QString* error);
    void stop();

    bool isRecording() const { return m_appender != nullptr; }
    // The current or last recording; kept after stop for sending it.
    QString filePath() const { return m_filePath; }

private:
    QString freeFileName(const QString& folder, const QString& prefix) const;

    Clock m_clock;
    log4cplus::SharedAppenderPtr m_appender;
    QHash<QString, int> m_savedLevels;
    QString m_filePath;
};
