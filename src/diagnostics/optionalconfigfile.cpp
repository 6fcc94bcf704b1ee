/*
 * Opens configuration files that may be absent and chooses the log level of a failure by whether
 * the path exists at that moment. One mutex guards the set of paths already noted.
 */
#include "diagnostics/optionalconfigfile.h"

#include "diagnostics/logformat.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

OptionalConfigFile& OptionalConfigFile::instance()
{
    static OptionalConfigFile files;
    return files;
}

bool OptionalConfigFile::open(QFile& file, const log4cplus::Logger& logger,
                              const char* missingFormat)
{
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    noteUnopened(file.fileName(), logger, missingFormat);
    return false;
}

void OptionalConfigFile::noteUnopened(const QString& path, const log4cplus::Logger& logger,
                                      const char* missingFormat)
{
    if (QFileInfo::exists(path))
        KLOG(logger, log4cplus::ERROR_LOG_LEVEL, missingFormat, path);
    else if (firstNotice(QFileInfo(path).absoluteFilePath()))
        KLOG(logger, log4cplus::INFO_LOG_LEVEL, missingFormat, path);
}

bool OptionalConfigFile::firstNotice(const QString& path)
{
    // Lookup and insertion share one lock, so only one of several threads gets true.
    QMutexLocker lock(&m_mutex);
    if (m_noticed.contains(path))
        return false;
    m_noticed.insert(path);
    return true;
}
