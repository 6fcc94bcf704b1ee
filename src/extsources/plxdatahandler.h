#pragma once

#include "extsources/extsourcedatahandler.h"
#include "extsources/plxframeassembler.h"
#include "extsources/plxsensorconf.h"
#include "extsources/plxsensorconfigmanager.h"
#include "jobs/serialportsettings.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <atomic>
#include <string>

// Decodes the byte stream of a PLX sensor chain into one job per frame ("PLX" /
// "PLX_SERIAL_REALTIME"), one real result per sensor, named and scaled by the PLX sensor
// configuration. Lives on the GUI thread, where its file watcher reports; onDataReceived runs on
// the runner's worker thread, and the two share only atomic flags.
class PLXDataHandler : public QObject, public ExtSourceDataHandler
{
    Q_OBJECT
public:
    static constexpr char kEcuName[] = "PLX";
    static constexpr char kJobName[] = "PLX_SERIAL_REALTIME";

    explicit PLXDataHandler(QObject* parent = nullptr);

    void setSerialSettings(const SerialPortSettings& settings);
    SerialPortSettings& serialSettings() override { return portSettings; }
    // Of several frames completed in one block only the last is decoded; a frame begun after it
    // is kept for the next block.
    void onDataReceived(QByteArray& data, CJob& job, bool& ready) override;

public slots:
    void fileChanged(const QString& path);

private:
    // What a sensor's results carry, worked out once per configuration.
    struct SensorLabels
    {
        std::string name;
        std::string displayName;
        std::string unit;
        int unitNum = 0;
    };

    void reloadConfig();
    const SensorLabels& labelsFor(int address, int instance);
    void decodeFrame(const QByteArray& frame, CJob& job);
    CJobResult fillJobResult(const char* record);
    double convert(int address, int unitNum, int raw);
    void writeFirstConfig();
    // GUI thread: the watcher drops a path whose file was replaced or removed.
    void watchConfigFile();

    SerialPortSettings portSettings;
    PLXFrameAssembler frameAssembler;
    PLXSensorConfigManager configManager;
    QFileSystemWatcher configWatcher;
    std::atomic_bool reloadPending{ false };
    std::atomic_bool createConfig{ false };
    // Worker thread only from here on.
    QList<PLXSensorConf> pendingConfigs;
    QHash<qint64, SensorLabels> labels;
    QSet<qint64> unlistedConversionsLogged;
    bool droppedFramesLogged = false;
};
