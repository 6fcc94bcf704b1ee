/*
 * Runs a complete module scan: it settles which vehicle is connected, chooses a way to search by
 * protocol family, completes what was found with topology data and returns a record. Quick scans
 * start with broadcasts on KWP2000 and UDS vehicles and fall back to probing groups, while legacy
 * vehicles are probed group by group. The current vehicle, the bus map and the job counter are
 * shared state that run resets before the search, because completing a module reads the first two.
 * Callbacks report modules during the scan, and one module may be reported several times as its
 * data grows. Cancellation is checked between jobs and keeps the results so far.
 */
#include "modulescan/modulescanengine.h"

#include "diagnostics/logformat.h"
#include "modulescan/ecubusreader.h"
#include "modulescan/groupnames.h"
#include "modulescan/jobresulthelpers.h"
#include "modulescan/modulescanconfig.h"
#include "modulescan/vehicleidentifier.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>

namespace {

const char kLoggerName[] = "modulescan";
constexpr int kModuleLineMaxLen = 300;

// The runner handed to the classes that run jobs for the engine, so that their jobs count into
// the engine's total as well.
class CountingRunner : public EdiabasJobRunner
{
public:
    // Both pointers are borrowed. The engine creates this runner as a local next to the class that
    // uses it, so it does not outlive the counter.
    CountingRunner(EdiabasJobRunner* inner, int* counter)
        : inner(inner)
        , counter(counter)
    {
    }

    JobOutcome run(const QString& sgbd, const QString& job, const QString& args,
                   int timeoutMs) override
    {
        // Counted before the job runs, so failed jobs are part of the total.
        ++*counter;
        return inner->run(sgbd, job, args, timeoutMs);
    }
    bool isCancelled() override { return inner->isCancelled(); }
    QString configValue(const QString& name) override { return inner->configValue(name); }

private:
    EdiabasJobRunner* inner = nullptr;
    int* counter = nullptr;
};

} // namespace

// The three pointers are kept, not copied, so their targets must outlive the engine. The runner
// and the configuration are used without a null check; only groupFiles may be null, which
// groupList turns into an empty list.
ModuleScanEngine::ModuleScanEngine(EdiabasJobRunner* runner, const ModuleScanConfig* config,
                                   const QStringList* groupFiles)
    : runner(runner)
    , config(config)
    , groupFiles(groupFiles)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

QString ModuleScanEngine::modeName(Mode mode)
{
    return mode == Full ? QStringLiteral("full") : QStringLiteral("quick");
}

// Works on members of the engine, so one engine can run only one scan at a time. The record is
// also filled after a cancel, with whatever was found by then.
VehicleScanRecord ModuleScanEngine::run(Mode mode, const VehicleInfo& given)
{
    QElapsedTimer clock;
    clock.start();
    jobCount = 0;
    VehicleScanRecord record;
    record.mode = modeName(mode);
    record.scannedAt = QDateTime::currentDateTime();

    KLOG_INFO(m_logger,
              "=== Module scan start: mode %S, %d group files, UDS table %d rows, timeouts "
              "functional/ident/probe %d/%d/%d ms",
              record.mode, groupList().size(), udsAssignments.size(), config->functionalTimeoutMs,
              config->identTimeoutMs, config->probeTimeoutMs);

    VehicleInfo v = given;
    if (!v.vin.isEmpty() || !v.series.isEmpty() || !v.gm.isEmpty()) {
        KLOG_INFO(m_logger, "Vehicle given by caller: %S, generation %S", logValue(v.displayName()),
                  vehicleFamilyName(v.family));
    }
    // Identification is skipped as soon as the caller gives a family or a VIN. A VIN without a
    // family is left to guessFamily in a quick scan.
    if (v.family == VehicleFamily::Unknown && v.vin.isEmpty()) {
        progress(QStringLiteral("Identifying vehicle"), 0, 0);
        CountingRunner counting(runner, &jobCount);
        VehicleIdentifier identifier(&counting, config);
        identifier.onProgress = [this](const QString& text) { progress(text, 0, 0); };
        v = identifier.identify();
    }
    vehicleIdentified(v);
    // Set before any probing, since completeModule passes this vehicle's series and family to the
    // topology lookup. The bus map is emptied with it, so that buses from an earlier scan are not
    // given to this vehicle's modules.
    vehicle = v;
    busByAddress.clear();

    QList<ModuleInfo> modules;
    if (!isCancelled()) {
        if (mode == Full) {
            KLOG_INFO(m_logger, "Scan method: full scan of every group file");
            modules = probeGroups(lessSkipGroups(groupList()), QStringLiteral("Full scan"));
        } else {
            KLOG_INFO(m_logger, "Scan method: quick scan for generation %S",
                      vehicleFamilyName(v.family));
            modules = quickScan(v);
        }
    }

    // The vehicle is reported again only if the engine text was filled in from the modules.
    if (fillEngineEcu(v, modules))
        vehicleIdentified(v);
    // Repeated for all modules at the end, because the family may have been found only during the
    // scan and the gateway's bus lists are read here.
    applyTopology(v, modules);
    ModuleScanParser::sortModules(modules);

    record.vehicle = v;
    // Groups without a module are left out of the record. logScanEnd still gets the full list, so
    // that it can count them.
    for (const ModuleInfo& module : std::as_const(modules)) {
        if (module.status != ModuleInfo::NotPresent)
            record.modules.append(module);
    }
    record.durationMs = clock.elapsed();
    logScanEnd(v, modules, record);
    return record;
}

// Takes the vehicle by reference because guessFamily writes the detected family into it.
QList<ModuleInfo> ModuleScanEngine::quickScan(VehicleInfo& v)
{
    switch (v.family) {
    case VehicleFamily::Legacy:
        return scanLegacy(v.series);
    case VehicleFamily::Kwp:
        return scanKwp(true, v.series);
    case VehicleFamily::Uds:
        return scanUds(true);
    case VehicleFamily::Unknown:
        return guessFamily(v);
    }
    return {};
}

// Tries one family after the other until a module answers; each attempt replaces the list of the
// one before. The broadcasts are called with "known" as false, so a silent bus leads on to the
// next family instead of a long probe of all its groups. If nothing answers, the family stays
// Unknown and the list of the last attempt is returned.
QList<ModuleInfo> ModuleScanEngine::guessFamily(VehicleInfo& v)
{
    KLOG_INFO(m_logger,
              "Generation unknown: trying the KWP2000 broadcast, then UDS, then address groups");
    VehicleFamily found = VehicleFamily::Unknown;
    QList<ModuleInfo> modules = scanKwp(false, QString());
    if (countPresent(modules) > 0) {
        found = VehicleFamily::Kwp;
    } else if (!isCancelled()) {
        modules = scanUds(false);
        if (countPresent(modules) > 0) {
            found = VehicleFamily::Uds;
        } else if (!isCancelled()) {
            modules = scanLegacy(QString());
            // The list alone would prove nothing here, because probeGroups also returns the groups
            // that stayed silent.
            if (countPresent(modules) > 0)
                found = VehicleFamily::Legacy;
        }
    }
    if (found != VehicleFamily::Unknown) {
        v.family = found;
        v.notes << QStringLiteral("Generation detected from the module answers");
        vehicleIdentified(v);
    }
    return modules;
}

// Compares the broadcast answers with the gateway's expected list and probes the modules that are
// expected but silent. The groups are probed one by one only if both sources leave the list empty
// and the family is certain.
QList<ModuleInfo> ModuleScanEngine::scanUds(bool knownUds)
{
    QList<ModuleInfo> modules = functionalScan(
        config->functionalUdsSgbds, config->functionalArgument, config->functionalTimeoutMs);
    if (isCancelled())
        return modules;

    const QList<ModuleScanParser::ExpectedEcu> silent
        = ModuleScanParser::applyExpectedList(modules, readExpectedList());
    if (!silent.isEmpty()) {
        QStringList addresses;
        for (const ModuleScanParser::ExpectedEcu& entry : silent)
            addresses << entry.address;
        KLOG_INFO(m_logger, "Expected but silent: %S", logValue(addresses.join(QLatin1Char(' '))));
    }
    // functionalScan has reported these modules already; they are sent again because the expected
    // list has been applied to them since.
    for (const ModuleInfo& module : std::as_const(modules))
        moduleFound(module);
    probeSilentModules(silent, modules);

    if (modules.isEmpty() && knownUds && !isCancelled()) {
        KLOG_INFO(m_logger,
                  "No UDS broadcast answer and no expected list: probing the UDS groups instead");
        modules = probeGroups(lessSkipGroups(groupsOfKind(groupList(), GroupNameKind::Uds)),
                              QStringLiteral("No functional answer, probing UDS groups"));
    }
    return modules;
}

// Every silent module is probed through the group the UDS assignment table gives its address.
void ModuleScanEngine::probeSilentModules(const QList<ModuleScanParser::ExpectedEcu>& silent,
                                          QList<ModuleInfo>& modules)
{
    const int total = static_cast<int>(silent.size());
    for (int i = 0; i < total; ++i) {
        if (isCancelled())
            break;
        const QString& address = silent.at(i).address;
        const QString group = AssignmentTableReader::groupForAddress(udsAssignments, address);
        // Without a group there is nothing to probe, so the entry is passed over and keeps the
        // state the expected list gave it.
        if (group.isEmpty()) {
            KLOG_INFO(m_logger, "Missing 0x%S: no group in the UDS assignment table, not probed",
                      logValue(address));
            continue;
        }
        progress(QStringLiteral("Checking missing module 0x%1 (%2)").arg(address, group), i + 1,
                 total);
        ModuleInfo probe = probeGroup(group, 0);
        // Set to the expected address before the merge, so the result meets the entry for that
        // address even if the group name suggests another one.
        probe.address = address;
        if (probe.present) {
            KLOG_INFO(m_logger, "Missing 0x%S via %S: answered, variant %S", logValue(address),
                      logValue(group), logValue(probe.variant));
            probe.source = ModuleInfo::Individual;
        } else {
            KLOG_INFO(m_logger, "Missing 0x%S via %S: still no answer (%S)", logValue(address),
                      logValue(group), logValue(probe.error));
        }
        ModuleScanParser::mergeModules(modules, { probe });
        // Merging is by list, so the entry is looked up again by its address. Only an empty group
        // or error is filled in, which keeps what the entry already holds, and it is reported
        // whether or not the probe was answered.
        for (ModuleInfo& module : modules) {
            if (module.address != address)
                continue;
            if (module.grp.isEmpty())
                module.grp = group;
            if (!module.present && module.error.isEmpty())
                module.error = probe.error;
            completeModule(module);
            moduleFound(module);
        }
    }
}

// Starts with the broadcast and adds steps only while the result looks thin: more passes, the
// extra probes of the series, then the expected addresses. Group probing replaces all of this when
// not one module is listed.
QList<ModuleInfo> ModuleScanEngine::scanKwp(bool knownKwp, const QString& series)
{
    const QStringList sgbds = functionalSgbdsFor(series);
    QList<ModuleInfo> modules
        = functionalScan(sgbds, config->functionalArgument, config->functionalTimeoutMs);
    if (isCancelled())
        return modules;

    const int present = countPresent(modules);
    // With the default minimum of 5, three answers lead to more passes and five do not. No answer
    // at all does so only if the family is known; otherwise guessFamily should move on to UDS
    // without delay.
    if (present < config->minModules && (present > 0 || knownKwp)) {
        extraFunctionalPasses(sgbds, modules);
        if (isCancelled())
            return modules;
    }

    if (!modules.isEmpty()) {
        probeExtraModules(series, modules);
        // Counted afresh, since the passes and extra probes may have brought the number up to the
        // minimum.
        if (knownKwp && countPresent(modules) < config->minModules && !isCancelled())
            probeExpectedAddresses(modules);
    } else if (knownKwp && !isCancelled()) {
        KLOG_INFO(m_logger,
                  "No module answered the KWP2000 broadcast: probing the KWP2000 groups instead");
        modules = probeGroups(lessSkipGroups(groupsOfKind(groupList(), GroupNameKind::Kwp)),
                              QStringLiteral("No functional answer, probing KWP2000 groups"));
    }
    return modules;
}

QList<ModuleInfo> ModuleScanEngine::scanLegacy(const QString& series)
{
    if (config->seriesGroups.contains(series.trimmed().toUpper()))
        KLOG_INFO(m_logger, "Using the configured group list for series %S", logValue(series));
    return probeGroups(legacyGroupsFor(series), QStringLiteral("Probing address groups"));
}

// Returns true only if it changed the vehicle, which tells run to report it again. An engine that
// is already known is left alone. The text is the variant, followed by " - " and the description
// if there is one.
bool ModuleScanEngine::fillEngineEcu(VehicleInfo& v, const QList<ModuleInfo>& modules)
{
    if (!v.engine.isEmpty() || config->engineAddress.isEmpty())
        return false;
    for (const ModuleInfo& module : modules) {
        if (module.address != config->engineAddress || module.status != ModuleInfo::Present
            || module.variant.isEmpty())
            continue;
        v.engineEcu = module.description.isEmpty()
            ? module.variant
            : module.variant + QLatin1String(" - ") + module.description;
        KLOG_INFO(m_logger, "Engine ECU (0x%S): %S", logValue(module.address),
                  logValue(v.engineEcu));
        return true;
    }
    return false;
}

// The general SGBDs come first, then those of the series that are not yet in the list, whatever
// their case. A series without an entry gets the general list only.
QStringList ModuleScanEngine::functionalSgbdsFor(const QString& series) const
{
    QStringList sgbds = config->functionalKwpSgbds;
    for (const QString& entry : config->seriesFunctionalSgbds.value(series.trimmed().toUpper())) {
        const QString sgbd = entry.trimmed();
        if (!sgbd.isEmpty() && !sgbds.contains(sgbd, Qt::CaseInsensitive))
            sgbds << sgbd;
    }
    return sgbds;
}

// A configured list keeps its own order and loses the groups that have no group file. If no group
// files are known, that check is dropped and the configured list is used in full. Without a
// configured list all address groups are taken.
QStringList ModuleScanEngine::legacyGroupsFor(const QString& series) const
{
    const QStringList configured = config->seriesGroups.value(series.trimmed().toUpper());
    if (configured.isEmpty())
        return lessSkipGroups(groupsOfKind(groupList(), GroupNameKind::Address));
    QStringList groups;
    for (const QString& entry : configured) {
        if (groupList().isEmpty() || containsName(groupList(), entry))
            groups << entry.trimmed().toUpper();
    }
    return lessSkipGroups(groups);
}

void ModuleScanEngine::logScanEnd(const VehicleInfo& v, const QList<ModuleInfo>& modules,
                                  const VehicleScanRecord& record)
{
    // The status is used as the index, so NotPresent must stay the highest value; a status added
    // after it would write past the end of the array.
    int byStatus[ModuleInfo::NotPresent + 1] = {};
    for (const ModuleInfo& module : modules)
        ++byStatus[module.status];
    KLOG_INFO(m_logger,
              "=== Module scan end%s: %S, generation %S; present %d, not in SVT %d, "
              "expected-no-answer %d, not present %d; %d jobs in %lld ms",
              isCancelled() ? " (cancelled)" : "", logValue(v.displayName()),
              vehicleFamilyName(v.family), byStatus[ModuleInfo::Present],
              byStatus[ModuleInfo::NotInSvt], byStatus[ModuleInfo::ExpectedNoAnswer],
              byStatus[ModuleInfo::NotPresent], jobCount, record.durationMs);
    for (const ModuleInfo& module : record.modules)
        KLOG_INFO(m_logger, "  %S", logText(moduleLogLine(module), kModuleLineMaxLen));
}

// Category, file name and description are filled only where empty, so the function can be called
// again after a module has changed without losing earlier data. The return value is that of the
// topology lookup.
bool ModuleScanEngine::completeModule(ModuleInfo& module)
{
    if (module.category.isEmpty()) {
        // The group decides the category; the address stands in for it when a module came without
        // a group.
        const QString key = module.grp.isEmpty() ? addressGroupName(module.address) : module.grp;
        module.category = config->categoryForGroup(key);
    }
    // describeSgbd is optional, and it is not asked without a variant because it looks up by that
    // name.
    if (!module.variant.isEmpty() && describeSgbd) {
        QString fileName;
        const QString text = describeSgbd(module.variant, &fileName);
        if (module.prg.isEmpty())
            module.prg = fileName;
        if (module.description.isEmpty())
            module.description = text;
    }
    return ModuleScanParser::applyTopology(module, topology, vehicle.series, vehicle.family,
                                           busByAddress);
}

void ModuleScanEngine::applyTopology(const VehicleInfo& finalVehicle, QList<ModuleInfo>& modules)
{
    vehicle = finalVehicle;
    if (modules.isEmpty())
        return;

    // The bus lists come from the gateway, so its jobs are run only for a UDS vehicle on which at
    // least one module has answered.
    if (vehicle.family == VehicleFamily::Uds && !topology.busListJobs.isEmpty()
        && countPresent(modules) > 0 && !isCancelled()) {
        progress(QStringLiteral("Reading bus lists (%1)").arg(topology.gatewaySgbd), 0, 0);
        CountingRunner counting(runner, &jobCount);
        busByAddress = EcuBusReader(&counting, &topology, config->identTimeoutMs).read();
    }

    int withBus = 0;
    for (ModuleInfo& module : modules) {
        // Only modules for which the lookup returns true are reported again; the others would send
        // listeners the same data twice.
        if (ModuleScanParser::applyTopology(module, topology, vehicle.series, vehicle.family,
                                            busByAddress))
            moduleFound(module);
        if (!module.bus.isEmpty())
            ++withBus;
    }
    const QString layers = topology.layerChain(vehicle.series, vehicle.family).join(" > ");
    KLOG_INFO(m_logger,
              "Topology layers %S: %d of %d module(s) with a bus (%d addresses from the "
              "gateway's bus lists)",
              logValue(layers), withBus, modules.size(), busByAddress.size());
}

// Counts a job the engine starts itself. CountingRunner wraps the plain runner and not this
// method, so no job is counted twice.
JobOutcome ModuleScanEngine::runJob(const QString& sgbd, const QString& job, const QString& args,
                                    int timeoutMs)
{
    ++jobCount;
    return runner->run(sgbd, job, args, timeoutMs);
}

bool ModuleScanEngine::isCancelled() const
{
    return runner->isCancelled();
}

void ModuleScanEngine::progress(const QString& text, int current, int total) const
{
    if (onProgress)
        onProgress(text, current, total);
}

void ModuleScanEngine::vehicleIdentified(const VehicleInfo& v) const
{
    if (onVehicleIdentified)
        onVehicleIdentified(v);
}

void ModuleScanEngine::moduleFound(const ModuleInfo& module) const
{
    if (onModuleFound)
        onModuleFound(module);
}

const QStringList& ModuleScanEngine::groupList() const
{
    // Static, so the reference returned for a missing list stays valid after the call.
    static const QStringList kNone;
    return groupFiles ? *groupFiles : kNone;
}

// Keeps the order of the groups, which is also the order in which they are probed. Case does not
// matter in the comparison.
QStringList ModuleScanEngine::lessSkipGroups(const QStringList& groups) const
{
    QStringList kept;
    for (const QString& group : groups) {
        if (!config->skipGroups.contains(group, Qt::CaseInsensitive))
            kept << group;
    }
    return kept;
}

// Counts by the present flag, so modules known only from the expected list do not make a thin
// answer look complete.
int countPresent(const QList<ModuleInfo>& modules)
{
    return static_cast<int>(std::count_if(modules.cbegin(), modules.cend(),
                                          [](const ModuleInfo& m) { return m.present; }));
}

// The first four parts are always written, with dashes for missing values, so the lines start
// alike. Part number, error and description follow only if they are set.
QString moduleLogLine(const ModuleInfo& module)
{
    const auto orDash = [](const QString& text, const char* dash) {
        return text.isEmpty() ? QString::fromLatin1(dash) : text;
    };
    QStringList parts{
        module.address.isEmpty() ? QStringLiteral("--") : QLatin1String("0x") + module.address,
        orDash(module.grp, "-"),
        orDash(module.variant, "-"),
        moduleStatusName(module.status) + QLatin1String(" (") + moduleSourceName(module.source)
            + QLatin1Char(')'),
    };
    if (!module.partNumber.isEmpty())
        parts << QLatin1String("part ") + module.partNumber;
    if (!module.error.isEmpty())
        parts << QLatin1String("error: ") + module.error;
    if (!module.description.isEmpty())
        parts << QLatin1String("- ") + module.description;
    return parts.join(QLatin1Char(' '));
}
