#pragma once

#include "modulescan/assignmenttablereader.h"
#include "modulescan/ecutopology.h"
#include "modulescan/moduleinfo.h"
#include "modulescan/modulescanengine.h"
#include "modulescan/vehicleinfo.h"
#include "modulescan/vehiclescanrecord.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

struct ModuleScanConfig;

// One complete module scan: configuration, group files, its own EDIABAS API session, the runner
// chain, topology and assignment tables, the engine's run and the saved record. Moved to a thread
// of its own and started from that thread's started signal; the owner holds the borrowed EDIABAS
// session (EdiabasSessionGuard) for the thread's whole life and cancels through
// QThread::requestInterruption. Every signal is emitted from the scan thread.
class ModuleScanner : public QObject
{
    Q_OBJECT
public:
    explicit ModuleScanner(ModuleScanEngine::Mode mode, QObject* parent = nullptr);

    const ModuleScanEngine::Mode mode;
    // A vehicle the caller already knows, handed to the engine unchanged; empty by default.
    VehicleInfo vehicle;

public slots:
    // The whole scan; returns once `finished` has been emitted. Called once per object.
    void detect();

signals:
    void started();
    // `status` is always empty.
    void progress(int current, int total, QString grpName, QString status);
    void vehicleIdentified(VehicleInfo vehicle);
    void moduleFound(ModuleInfo info);
    void recordReady(VehicleScanRecord record);
    // Only when the EDIABAS API session cannot be opened.
    void failed(QString error);
    // The last signal of every scan: the record's present modules, every moduleFound emission
    // and whether the scan was cancelled; after `failed` it is (0, 0, false).
    void finished(int modulesFound, int totalScanned, bool cancelled);

private:
    // What describeSgbd found for one lower-case SGBD name.
    struct SgbdDescription
    {
        bool found = false;
        QString text;
    };
    using Descriptions = QHash<QString, SgbdDescription>;

    static SgbdDescription describe(const QString& ecuFolder, const QString& sgbd);
    void checkScanFiles(const ModuleScanConfig& config, const QString& ecuFolder);
    EcuTopology loadTopology();
    void loadAssignments(const ModuleScanConfig& config, const QString& ecuFolder,
                         ModuleScanEngine& engine);
    // The table's rows; a table that cannot be read is logged with what the scan does without.
    QList<AssignmentEntry> readAssignments(const QString& ecuFolder, const QString& sgbd,
                                           const QString& table, log4cplus::LogLevel rowsLevel,
                                           const char* lost);
    // `descriptions` and `reported` must outlive the engine's run.
    void setCallbacks(ModuleScanEngine& engine, const QString& ecuFolder,
                      Descriptions& descriptions, int& reported);
    void saveRecord(const VehicleScanRecord& record);

    log4cplus::Logger m_logger;
};
