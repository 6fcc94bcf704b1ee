#pragma once

#include "extsources/devicedef.h"
#include "extsources/deviceinputconfig.h"
#include "extsources/sensordef.h"
#include "extsources/unitconverter.h"

#include <QHash>
#include <QObject>
#include <QString>

struct InputConfigItem;

// What the system knows of Innovate MTS devices ("config/DeviceDefs.xml"), of their sensor
// functions ("config/SensorDefs.xml") and what the user configured per device in the chain
// ("config/InputConfigs.xml"), all relative to the current directory. Writes only the input
// configuration, and tells of each write through inputConfigChanged(). GUI thread, no lock: the
// process-wide instance is shared by the Innovate source and its configuration form.
class InnovateMTSExtConfig : public QObject
{
    Q_OBJECT
public:
    static constexpr char kInputConfigsPath[] = "config/InputConfigs.xml";
    static constexpr char kSensorDefsPath[] = "config/SensorDefs.xml";
    static constexpr char kDeviceDefsPath[] = "config/DeviceDefs.xml";

    // Created empty on first use and kept to the end of the process; nothing is loaded.
    static InnovateMTSExtConfig* instance();

    explicit InnovateMTSExtConfig(QObject* parent = nullptr);

    // Replaces everything with the three files' content. Every record pointer handed out before
    // is dangling afterwards: keep none across a load.
    void load();

    // Null when there is no such record.
    const SensorDef* sensorDef(const QString& function) const;
    const DeviceInputConfig* inputConfig(const QString& sensorPrefix) const;
    const DeviceDef* deviceDef(const QString& devType) const;
    bool hasInputConfig(const QString& sensorPrefix) const;
    const QHash<QString, DeviceDef>& deviceDefs() const { return m_deviceDefs; }
    const QHash<QString, DeviceInputConfig>& inputConfigs() const { return m_inputConfigs; }

    // Appends the default configuration of a new device (each channel of its type with its
    // default function) to the input configuration file. Neither edit reloads: callers load().
    // Both are false, and announce nothing, when the file was not written: a device of that
    // name is configured already, the file does not parse, or the write failed (the old file
    // stays whole). All of it is logged.
    bool addNewConfig(const QString& name, const QString& devType);
    // Rewrites the input of changed's prefix and number; only changed is read.
    bool updateSensorConfg(const InputConfigItem& item, const InputConfigItem& changed);
    // Announces a change and writes nothing.
    void announceInputConfigChange();

signals:
    void inputConfigChanged();

private:
    bool saveInputConfigs(const QByteArray& content);

    QHash<QString, SensorDef> m_sensorDefs;
    QHash<QString, DeviceInputConfig> m_inputConfigs;
    QHash<QString, DeviceDef> m_deviceDefs;
    QString m_inputConfigsPath;
    QString m_sensorDefsPath;
    QString m_deviceDefsPath;
    UnitConverter m_units;
};
