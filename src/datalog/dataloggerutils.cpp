/*
 * Moves presets between a JSON file and a QObject through Qt's property system, so the property
 * names are the JSON member names. Loading parses the file and hands its top-level object to
 * setProperties; saving collects the readable properties, turns them into indented JSON and has
 * WholeFile replace the file. The work is done in static functions that keep no state between
 * calls.
 */
#include "datalog/dataloggerutils.h"

#include "diagnostics/logformat.h"
#include "platform/wholefile.h"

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
    // A top-level array parses without an error, so the object check is needed too: object() would
    // be empty and the load would report success with nothing set.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        KLOG_WARN(logger(), "logger presets %S do not parse: %S", path,
                  error.error != QJsonParseError::NoError ? error.errorString()
                                                          : QStringLiteral("not an object"));
        return false;
    }
    setProperties(target, document.object());
    return true;
}

QByteArray DataLoggerUtils::presetsJson(const QObject* source)
{
    // QObject itself declares objectName and properties() includes inherited properties, so
    // without the exclusion it would land in the file.
    const QVariantMap members = properties(source, { QStringLiteral("objectName") });
    return QJsonDocument(QJsonObject::fromVariantMap(members)).toJson(QJsonDocument::Indented);
}

bool DataLoggerUtils::savePresets(const QObject* source, QString* error)
{
    const QString path = QString::fromLatin1(kPresetsPath);
    QString failure;
    const WholeFile::Status status = WholeFile::replaceText(path, presetsJson(source), &failure);
    if (status == WholeFile::Status::Written)
        return true;
    // A failed open gets this line as well as the general one below, which adds the reason.
    if (status == WholeFile::Status::OpenFailed)
        KLOG_ERROR(logger(), "can't open file error: %S", path);
    KLOG_ERROR(logger(), "cannot write the logger presets %S: %S", path, failure);
    if (error)
        *error = failure;
    return false;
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
        // A nested JSON object arrives as a QVariantMap. write() returns false for a value it
        // cannot convert to the property's type, and such a member is not counted.
        if (meta->property(index).write(target, it.value().toVariant()))
            ++set;
    }
    return set;
}

QVariantMap DataLoggerUtils::properties(const QObject* source, const QStringList& excluded)
{
    QVariantMap members;
    if (!source)
        return members;
    const QMetaObject* meta = source->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        if (!property.isReadable() || excluded.contains(name))
            continue;
        members.insert(name, property.read(source));
    }
    return members;
}
