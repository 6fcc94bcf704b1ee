#pragma once

#include <QMutex>
#include <QSet>
#include <QString>

#include <log4cplus/logger.h>

class QFile;

// The program's optional configuration files (custom jobs and expressions, sensor definitions and
// configurations, ...). A fresh install has none, which is their normal empty state: an absent
// file is noted at INFO once per path, however often it is looked for. A file that exists but
// cannot be opened is an ERROR each time. Any thread.
class OptionalConfigFile
{
public:
    // The process-wide record of the paths already noted.
    static OptionalConfigFile& instance();

    // Opens the file read-only as text. On failure logs `missingFormat` (one "%S" for the path)
    // as above and returns false.
    bool open(QFile& file, const log4cplus::Logger& logger, const char* missingFormat);
    // For a reader that opens the file itself: logs the failure to open it as above.
    void noteUnopened(const QString& path, const log4cplus::Logger& logger,
                      const char* missingFormat);

private:
    // True the first time the path is passed.
    bool firstNotice(const QString& path);

    QMutex m_mutex;
    QSet<QString> m_noticed;
};
