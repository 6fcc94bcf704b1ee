#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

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
    // Each member into the target's property of that name; members the target has no writable
    // property for are skipped. Returns the number of properties set.
    static int setProperties(QObject* target, const QJsonObject& object);
};
