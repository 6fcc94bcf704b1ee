#pragma once

#include "extsources/plxsensorconf.h"
#include "extsources/plxsensordef.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

// Reads the PLX sensor definitions ("config/PLXSensors.xml") and the user's unit choices
// ("config/PLXSensorsConfig.xml"), both relative to the current directory, and rewrites the
// latter. Each user (the PLX data handler, the configuration form) holds its own instance on its
// own thread; they meet only through the file.
class PLXSensorConfigManager : public QObject
{
    Q_OBJECT
public:
    static constexpr char kConfigPath[] = "config/PLXSensorsConfig.xml";
    static constexpr char kDefsPath[] = "config/PLXSensors.xml";

    explicit PLXSensorConfigManager(QObject* parent = nullptr);
    ~PLXSensorConfigManager() override;

    // Frees every definition and configuration (pointers handed out before are dangling), then
    // reads the definitions and the configurations, in that order.
    void reload();
    void readDefs();
    void readConfigs();

    // Rewrites the unit of the first entry in the file with conf's address and instance; the
    // lists here change only at the next reload(). False when nothing was written: no such entry,
    // an unreadable file or a failed write (logged; the old file stays whole).
    bool updateSensorConf(const PLXSensorConf* conf, int unitNum);
    // Replaces the configuration file with the listed sensors; false when it was not written.
    bool writeConfig(QList<PLXSensorConf> configs);
    // A missing file is no error.
    bool removeConfigFile();

    const QHash<int, PLXSensorDef*>& sensorDefs() const { return m_defs; }
    const QList<PLXSensorConf*>& sensorConfigs() const { return m_configs; }
    // The first configuration of that address and instance, or null.
    const PLXSensorConf* findConf(int address, int instance) const;
    // The definition's name for the address; "Sensor_<address>" when it has none.
    QString sensorName(int address) const;

private:
    void clear();
    bool saveConfigFile(const QByteArray& content);

    QHash<int, PLXSensorDef*> m_defs; // owned
    QList<PLXSensorConf*> m_configs; // owned, in file order
    log4cplus::Logger logger;
    QString m_configPath;
    QString m_defsPath;
};
