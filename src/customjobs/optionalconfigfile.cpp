/*
 * Opens configuration files that are allowed to be absent. A file that exists but cannot be opened
 * is logged as an error at each attempt, while a missing one is logged as information once per
 * absolute path.
 */
#include "customjobs/optionalconfigfile.h"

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
    const QString path = file.fileName();
    if (QFileInfo::exists(path)) {
        KLOG(logger, log4cplus::ERROR_LOG_LEVEL, missingFormat, path);
        return false;
    }
    if (firstNotice(QFileInfo(path).absoluteFilePath()))
        KLOG(logger, log4cplus::INFO_LOG_LEVEL, missingFormat, path);
    return false;
}

// Lookup and insert share one lock, so of two threads reporting the same path just one gets true.
bool OptionalConfigFile::firstNotice(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    if (m_noticed.contains(path))
        return false;
    m_noticed.insert(path);
    return true;
}
