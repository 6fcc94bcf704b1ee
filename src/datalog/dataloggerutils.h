#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Reading and writing the logger presets. GUI thread.
class DataLoggerUtils : public QObject
{
    Q_OBJECT
public:
    static constexpr char kPresetsPath[] = "config/datalogger.json";

    explicit DataLoggerUtils(QObject* parent = nullptr);

    // Sets the target's properties from the members of the file's top-level object. A file
    // that cannot be opened or parsed leaves the target as it was; false then.
    static bool loadPresets(QObject* target);
    // The source's properties as the file's top-level object (less "objectName"), indented.
    static QByteArray presetsJson(const QObject* source);
    // Replaces the file whole: on any failure the old file stays as it was, the error is logged
    // and returned. The folder "config" must exist.
    static bool savePresets(const QObject* source, QString* error = nullptr);

    // Each member into the target's property of that name; members the target has no writable
    // property for are skipped. Returns the number of properties set.
    static int setProperties(QObject* target, const QJsonObject& object);
    // The readable properties of the source, less the excluded names.
    static QVariantMap properties(const QObject* source, const QStringList& excluded);
};
