#include "datalog/dataloggerutils.h"

#include "diagnostics/logformat.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaObject>
#include <QMetaProperty>

#include <log4cplus/logger.h>

namespace {

log4cplus::Logger logger()
{
    return log4cplus::Logger::getInstance("datalogger");
}

} // namespace

DataLoggerUtils::DataLoggerUtils(QObject* parent)
    : QObject(parent)
{
}

bool DataLoggerUtils::loadPresets(QObject* target)
{
    const QString path = QString::fromLatin1(kPresetsPath);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KLOG_DEBUG(logger(), "logger presets %S: %S", path, file.errorString());
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        KLOG_WARN(logger(), "logger presets %S do not parse: %S", path,
                  error.error != QJsonParseError::NoError ? error.errorString()
                                                          : QStringLiteral("not an object"));
        return false;
    }
    setProperties(target, document.object());
    return true;
}

int DataLoggerUtils::setProperties(QObject* target, const QJsonObject& object)
{
    if (!target)
        return 0;
    const QMetaObject* meta = target->metaObject();
    int set = 0;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const int index = meta->indexOfProperty(it.key().toUtf8().constData());
        if (index < 0 || !meta->property(index).isWritable())
            continue;
        if (meta->property(index).write(target, it.value().toVariant()))
            ++set;
    }
    return set;
}
