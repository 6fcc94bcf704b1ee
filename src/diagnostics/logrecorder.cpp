/*
 * Records chosen loggers into a new file, at DEBUG level, between start and stop. start writes the
 * header through QFile, then hands the path to a log4cplus appender that is added to each logger.
 * The former levels are kept in m_savedLevels, and stop uses its keys to find the loggers to
 * detach and restore.
 */
#include "diagnostics/logrecorder.h"

#include "diagnostics/loggerbyname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <log4cplus/fileappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>

// An empty clock falls back to the current local time; the clock supplies the time stamp in file
// names.
LogRecorder::LogRecorder(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

LogRecorder::~LogRecorder()
{
    stop();
}

bool LogRecorder::start(const QString& folder, const QString& prefix, const QStringList& loggers,
                        const QString& header, QString* error)
{
    // Ends a running recording first, so the saved levels are the real ones and not the DEBUG set
    // by the previous start.
    stop();

    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }

    const QString path = freeFileName(dir.absolutePath(), prefix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    QByteArray head = header.toUtf8();
    if (!head.endsWith('\n'))
        head.append('\n');
    if (file.write(head) != head.size()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        file.close();
        return false;
    }
    // Closed before the appender opens the same path; append mode then keeps the header at the
    // top.
    file.close();

    // The last two arguments flush after each event and leave out directory creation, which mkpath
    // has already done.
    m_appender = log4cplus::SharedAppenderPtr(
        new log4cplus::FileAppender(QFile::encodeName(QDir::toNativeSeparators(path)).toStdString(),
                                    std::ios_base::app, true, false));
    m_appender->setName(kAppenderName);
    m_appender->setLayout(std::make_unique<log4cplus::PatternLayout>(kPattern));

    for (const QString& name : loggers) {
        log4cplus::Logger logger = loggerByName(name);
        // A name listed twice must not record our own DEBUG as the level to restore.
        if (!m_savedLevels.contains(name))
            m_savedLevels.insert(name, logger.getLogLevel());
        logger.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
        logger.addAppender(m_appender);
    }
    // Set only on success; stop does not clear it, so the path of the last recording remains.
    m_filePath = path;
    return true;
}

void LogRecorder::stop()
{
    // Without an appender nothing is attached, which makes repeated calls harmless.
    if (!m_appender)
        return;
    for (auto it = m_savedLevels.cbegin(); it != m_savedLevels.cend(); ++it) {
        log4cplus::Logger logger = loggerByName(it.key());
        logger.removeAppender(m_appender);
        logger.setLogLevel(it.value());
    }
    m_savedLevels.clear();
    // Closed only after every logger has let go of it.
    m_appender->close();
    m_appender = log4cplus::SharedAppenderPtr();
}

QString LogRecorder::freeFileName(const QString& folder, const QString& prefix) const
{
    const QString stamp = m_clock().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QDir dir(folder);
    QString path = dir.filePath(QStringLiteral("%1_%2.log").arg(prefix, stamp));
    // The first name has no number: "run_20250102_030405.log" is followed by
    // "run_20250102_030405_2.log" if it already exists.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1_%2_%3.log").arg(prefix, stamp).arg(n));
    return path;
}
