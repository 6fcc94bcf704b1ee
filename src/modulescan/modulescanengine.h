#pragma once

#include "modulescan/assignmenttablereader.h"
#include "modulescan/ecutopology.h"
#include "modulescan/ediabasjobrunner.h"
#include "modulescan/moduleinfo.h"
#include "modulescan/modulescanparser.h"
#include "modulescan/vehicleinfo.h"
#include "modulescan/vehiclescanrecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

#include <functional>

struct ModuleScanConfig;

// Finds every control unit of one vehicle over the scan's job runner chain. Lives on the scan
// thread: the scanner fills the fields below, then one scan runs; every callback is called
// synchronously on that thread, and an unset one is skipped.
class ModuleScanEngine
{
public:
    enum Mode { Quick = 0, Full = 1 };

    // None of the three is owned. `groupFiles` holds upper-case names without extension, sorted;
    // a null list counts as empty.
    ModuleScanEngine(EdiabasJobRunner* runner, const ModuleScanConfig* config,
                     const QStringList* groupFiles);

    // "quick" or "full", as a scan record stores it.
    static QString modeName(Mode mode);

    EdiabasJobRunner* runner = nullptr;
    const ModuleScanConfig* config = nullptr;
    const QStringList* groupFiles = nullptr;
    QList<AssignmentEntry> udsAssignments;
    QList<AssignmentEntry> kwpAssignments;
    EcuTopology topology;
    VehicleInfo vehicle; // the scan's vehicle; completeModule reads its series and family
    QHash<QString, QString> busByAddress; // address to bus, from the gateway's bus lists
    std::function<void(const QString& text, int current, int total)> onProgress;
    std::function<void(const VehicleInfo& vehicle)> onVehicleIdentified;
    std::function<void(const ModuleInfo& module)> onModuleFound;
    // The SGBD's description text, empty without a description file, whose name goes to
    // `fileName`.
    std::function<QString(const QString& sgbd, QString* fileName)> describeSgbd;
    int jobCount = 0; // jobs started during the current scan, by every class that runs them

    // The whole scan: identifies the vehicle when nothing is known of it, runs the strategy of
    // its protocol family (or every group file in full mode), completes, labels and sorts the
    // modules. Always returns a record, also when cancelled; modules that answered nothing are
    // left out of it.
    VehicleScanRecord run(Mode mode, const VehicleInfo& given);

    // The strategies by protocol family. The flag is false while the family is being guessed:
    // it turns off the fall-backs that probe every group of the family and, for KWP2000, the
    // probes of a thin answer.
    QList<ModuleInfo> scanUds(bool knownUds);
    QList<ModuleInfo> scanKwp(bool knownKwp, const QString& series);
    QList<ModuleInfo> scanLegacy(const QString& series);
    // Fills the vehicle's engine ECU from the present module at the engine address unless the
    // engine is already known; true when it did.
    bool fillEngineEcu(VehicleInfo& v, const QList<ModuleInfo>& modules);
    // The functional SGBDs of a KWP2000 vehicle of the series, and the groups of a legacy one.
    QStringList functionalSgbdsFor(const QString& series) const;
    QStringList legacyGroupsFor(const QString& series) const;

    // Category, description file and description where empty, then label and bus; true when
    // label or bus changed.
    bool completeModule(ModuleInfo& module);

    // Every operation below asks the runner before each step whether the scan is cancelled and
    // then returns what it has; a failed job only narrows the result.
    QList<ModuleInfo> functionalScan(const QStringList& sgbds, const QString& argument,
                                     int timeoutMs);
    // Repeats the functional identification with further arguments until a pass brings no new
    // address.
    void extraFunctionalPasses(const QStringList& sgbds, QList<ModuleInfo>& modules);
    // The gateway's list of expected modules (its SVT); empty when none is configured or it
    // does not answer.
    QList<ModuleScanParser::ExpectedEcu> readExpectedList();
    // timeoutMs 0 or less takes the configured probe time-out.
    ModuleInfo probeGroup(const QString& group, int timeoutMs);
    // Every group's module is reported and returned, present or not.
    QList<ModuleInfo> probeGroups(const QStringList& groups, const QString& label);
    // The configured per-series SGBDs that often miss the broadcast.
    void probeExtraModules(const QString& series, QList<ModuleInfo>& modules);
    // Expected addresses that no module has, probed through the KWP2000 assignment table's
    // groups.
    void probeExpectedAddresses(QList<ModuleInfo>& modules);

    // Takes the final vehicle, reads the gateway's bus lists for a UDS vehicle with a present
    // module, and gives every module its label and bus.
    void applyTopology(const VehicleInfo& finalVehicle, QList<ModuleInfo>& modules);

private:
    // The engine's own jobs are counted here; other classes get a counting runner.
    JobOutcome runJob(const QString& sgbd, const QString& job, const QString& args, int timeoutMs);
    bool isCancelled() const;
    void progress(const QString& text, int current, int total) const;
    void vehicleIdentified(const VehicleInfo& v) const;
    void moduleFound(const ModuleInfo& module) const;
    const QStringList& groupList() const;
    // The names less the configured skip groups, compared without regard to case.
    QStringList lessSkipGroups(const QStringList& groups) const;
    // The strategy of the family, or the guessing sequence, which may set the family.
    QList<ModuleInfo> quickScan(VehicleInfo& v);
    QList<ModuleInfo> guessFamily(VehicleInfo& v);
    void probeSilentModules(const QList<ModuleScanParser::ExpectedEcu>& silent,
                            QList<ModuleInfo>& modules);
    void logScanEnd(const VehicleInfo& v, const QList<ModuleInfo>& modules,
                    const VehicleScanRecord& record);

    log4cplus::Logger m_logger;
};

// Modules with `present` set.
int countPresent(const QList<ModuleInfo>& modules);
// "0x12 D_MOTOR MSD80 present (functional) part 123": one module in a scan's log. The texts are
// raw; the caller makes the line safe for the log.
QString moduleLogLine(const ModuleInfo& module);
