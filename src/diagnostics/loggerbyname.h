#pragma once

#include <QString>

#include <log4cplus/logger.h>

// Logger names are plain ASCII in practice, but a name typed by a user may not be; the UTF-8
// form keeps the lookup lossless.
inline log4cplus::Logger loggerByName(const QString& name)
{
    return log4cplus::Logger::getInstance(name.toStdString());
}
