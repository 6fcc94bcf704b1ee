/*
 * Runs one module scan from start to end on the calling thread: it loads the configuration and
 * topology, opens EDIABAS, lets a ModuleScanEngine do the scan and turns the engine's callbacks
 * into Qt signals. Jobs go from the engine through the alternatives runner to the EDIABAS runner,
 * all of them locals of detect(). A configuration, topology or assignment table that cannot be
 * read costs a warning and the scan goes on; EDIABAS failing to open ends it early. The record is
 * saved before it is emitted.
 */
#include "modulescan/modulescanner.h"

#include "diagnostics/logformat.h"
#include "diagnostics/tracescope.h"
#include "ediabas/prgutils.h"
#include "modulescan/assignmenttablereader.h"
#include "modulescan/ecutopology.h"
#include "modulescan/ediabasapijobrunner.h"
#include "modulescan/groupnames.h"
#include "modulescan/jobresulthelpers.h"
#include "modulescan/modulescanconfig.h"
#include "modulescan/modulescanmetatypes.h"
#include "modulescan/scannedvehiclestore.h"
#include "modulescan/sgbdalternativesrunner.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

namespace {

const char kLoggerName[] = "modulescan";
// Limit handed to logText for single values and short lists; the settings line and the file lists
// of checkScanFiles get the larger kListMaxLen.
constexpr int kTextMaxLen = 200;
constexpr int kListMaxLen = 600;

// The EDIABAS settings a scan log shows, so a report tells how the interface was set up.
constexpr const char* kConfigNames[]
    = { "Interface", "EcuPath",  "SimulationPath", "TracePath", "Trace",
        "IfhTrace",  "ApiTrace", "BipDebugLevel",  "RetryComm", "TaskPriority" };

// Joins first, so the limit applies to the whole list and not to each name.
QString listText(const QStringList& names)
{
    return logText(names.join(QLatin1Char(',')), kTextMaxLen);
}

int countOfKind(const QStringList& groups, GroupNameKind kind)
{
    return static_cast<int>(groupsOfKind(groups, kind).size());
}

// Every description file the configuration names, trimmed, lower-cased and without repeats.
QStringList filesTheScanUses(const ModuleScanConfig& config)
{
    QStringList names = config.functionalKwpSgbds + config.functionalUdsSgbds;
    names << config.expectedListSgbd << config.vehicleOrderSgbd << config.casSgbd
          << config.fzgidentSgbd << config.assignmentSgbd;
    for (const VinSource& source : config.vinSources)
        names << source.sgbd;
    for (const ZcsSource& source : config.zcsSources)
        names << source.sgbd;
    for (const QStringList& alternatives : config.sgbdAlternatives)
        names << alternatives;

    // The list keeps the order of first appearance and the set only answers whether a name was
    // seen: " D_Motor" and "d_motor" give one "d_motor". Empty names are settings left blank and
    // are dropped here, otherwise checkScanFiles would report them as missing.
    QStringList unique;
    QSet<QString> seen;
    for (const QString& name : std::as_const(names)) {
        const QString file = name.trimmed().toLower();
        if (file.isEmpty() || seen.contains(file))
            continue;
        seen.insert(file);
        unique << file;
    }
    return unique;
}

// Either kind of file satisfies a configured name; the .grp lookup runs only when no .prg was
// found.
bool hasDescriptionFile(const QString& folder, const QString& name)
{
    return !PRGUtils::prgFilePath(folder, name + QLatin1String(".prg")).isEmpty()
        || !PRGUtils::fileInFolder(folder, { name + QLatin1String(".grp") }).isEmpty();
}

// The unit the info block's first line names after "ECU:", without the line end: what a module
// list shows as the description.
QString descriptionText(QString line)
{
    // "ECU: MSD80\r\n" loses "\n", then "\r", then "ECU:", and the final trim takes the blank that
    // followed the colon, leaving "MSD80". A line without the prefix is kept whole.
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (line.startsWith(QLatin1String("ECU:")))
        line.remove(0, 4);
    return line.trimmed();
}

} // namespace

ModuleScanner::ModuleScanner(ModuleScanEngine::Mode mode, QObject* parent)
    : QObject(parent)
    , mode(mode)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
    // Done in the constructor, so the types are registered before this object can emit a signal
    // that carries them.
    registerModuleScanMetaTypes();
}

// The found flag tells a missing file from one whose info block yields no text, since the text is
// empty in both cases. The path lookup also supplies the file name as it is spelled on disk, which
// is what the reader is given.
ModuleScanner::SgbdDescription ModuleScanner::describe(const QString& ecuFolder,
                                                       const QString& sgbd)
{
    const QString path = PRGUtils::prgFilePath(ecuFolder, sgbd + QLatin1String(".prg"));
    if (path.isEmpty())
        return {};
    return { true,
             descriptionText(PRGUtils::readEcuDescription(ecuFolder, QFileInfo(path).fileName())) };
}

// Blocks until the scan is over. `vehicle` has to be set before the call, and cancelling works by
// requesting an interruption of the thread that runs it. Both ways out end with finished, so a
// listener can rely on that signal alone to clean up; failed precedes it when EDIABAS does not
// open.
void ModuleScanner::detect()
{
    KLOG_SCOPE(m_logger, "ModuleScanner::detect");
    emit started();

    const QString configPath = ModuleScanConfig::defaultPath();
    QString configError;
    const ModuleScanConfig config = ModuleScanConfig::load(configPath, &configError);
    if (!configError.isEmpty())
        KLOG_WARN(m_logger, "modulescan.json: %S - using defaults",
                  logText(configError, kTextMaxLen));
    KLOG_INFO(m_logger, "Config %S: KWP broadcast %S, UDS broadcast %S, %d VIN sources, skip %S",
              logText(configPath, kTextMaxLen), listText(config.functionalKwpSgbds),
              listText(config.functionalUdsSgbds), config.vinSources.size(),
              listText(config.skipGroups));
    // Used for the log line only; the engine receives `vehicle` either way and decides for itself
    // what is known.
    const bool given = !vehicle.vin.isEmpty() || !vehicle.series.isEmpty() || !vehicle.gm.isEmpty();
    KLOG_DEBUG(m_logger, "Scan thread started, %s",
               given ? "vehicle given by caller" : "no vehicle given");

    const QString ecuFolder = PRGUtils::ecuPath();
    const QStringList groups = normalizeNames(listGroupFiles(ecuFolder));
    KLOG_INFO(m_logger,
              "Module scan started, mode %S, %d group files in %S (address %d, KWP %d, UDS %d)",
              ModuleScanEngine::modeName(mode), groups.size(), logText(ecuFolder, kTextMaxLen),
              countOfKind(groups, GroupNameKind::Address), countOfKind(groups, GroupNameKind::Kwp),
              countOfKind(groups, GroupNameKind::Uds));

    // The thread is taken once here, and the runner polls its interruption flag through the
    // lambda.
    QThread* const scanThread = QThread::currentThread();
    EdiabasApiJobRunner apiRunner([scanThread] { return scanThread->isInterruptionRequested(); });
    if (!apiRunner.open()) {
        const QString error = apiRunner.lastError();
        KLOG_ERROR(m_logger, "EDIABAS could not be started: %S", logText(error, kTextMaxLen));
        emit failed(tr("EDIABAS could not be started: %1").arg(error));
        emit finished(0, 0, false);
        return;
    }

    // An empty value is written as "(unset)", so the line names every setting. The two-argument
    // arg() fills both places in one pass, so a value that itself contains "%1" stays as it is.
    QStringList settings;
    for (const char* name : kConfigNames) {
        const QString value = apiRunner.configValue(QLatin1String(name));
        settings << (value.isEmpty() ? QStringLiteral("%1=(unset)").arg(QLatin1String(name))
                                     : QStringLiteral("%1=%2").arg(QLatin1String(name), value));
    }
    KLOG_DEBUG(m_logger, "EDIABAS config: %S",
               logText(settings.join(QLatin1String(", ")), kListMaxLen));
    checkScanFiles(config, ecuFolder);

    // Each object holds a pointer to those declared before it, so this order matters: destruction
    // runs backwards and the engine goes before the runners, the configuration and the group list
    // it points to.
    SgbdAlternativesRunner alternatives(&apiRunner, config.sgbdAlternatives);
    ModuleScanEngine engine(&alternatives, &config, &groups);
    engine.topology = loadTopology();
    loadAssignments(config, ecuFolder, engine);

    // The callbacks hold references to these two locals, which therefore have to stay alive until
    // run() returns.
    Descriptions descriptions;
    int reported = 0;
    setCallbacks(engine, ecuFolder, descriptions, reported);

    const VehicleScanRecord record = engine.run(mode, vehicle);
    apiRunner.close();
    // Read once after the run, so that the log line, the decision to save and the finished signal
    // agree. A request that arrives after the engine's last step still counts as cancelled. A
    // complete scan with no module present is saved, a cancelled one is not.
    const bool cancelled = scanThread->isInterruptionRequested();
    KLOG_INFO(m_logger, "Module scan finished: %d present, %d jobs, %lld ms%s",
              record.presentCount(), engine.jobCount, record.durationMs,
              cancelled ? " (cancelled)" : "");
    // A scan broken off before anything answered would only replace a good record with nothing.
    if (!cancelled || record.presentCount() > 0)
        saveRecord(record);

    // Sent whether or not the record was saved. In finished the first number counts present
    // modules and the second the reports made: five reported modules with three present give 3 and
    // 5.
    emit recordReady(record);
    emit finished(record.presentCount(), reported, cancelled);
}

// Only informs the log; missing files do not stop the scan. The conditional picks one of the two
// lists by reference, so the name is appended to the list itself and not to a copy.
void ModuleScanner::checkScanFiles(const ModuleScanConfig& config, const QString& ecuFolder)
{
    QStringList found;
    QStringList missing;
    for (const QString& name : filesTheScanUses(config))
        (hasDescriptionFile(ecuFolder, name) ? found : missing) << name;
    KLOG_DEBUG(m_logger, "Files the scan uses, found: %S",
               logText(found.join(QLatin1Char(',')), kListMaxLen));
    if (!missing.isEmpty())
        KLOG_WARN(m_logger, "Files the scan uses, MISSING in %S: %S",
                  logText(ecuFolder, kTextMaxLen),
                  logText(missing.join(QLatin1Char(',')), kListMaxLen));
}

EcuTopology ModuleScanner::loadTopology()
{
    const QString path = EcuTopology::defaultPath();
    QString error;
    EcuTopology topology = EcuTopology::load(path, &error);
    if (!error.isEmpty())
        KLOG_WARN(m_logger, "ecu_topology.json: %S - no short names or static buses",
                  logText(error, kTextMaxLen));
    KLOG_INFO(m_logger, "Topology %S: %d layers, %d bus list jobs on %S",
              logText(path, kTextMaxLen), topology.layers.size(), topology.busListJobs.size(),
              logText(topology.gatewaySgbd, kTextMaxLen));
    return topology;
}

// The UDS table is always tried, while an empty KWP table name leaves kwpAssignments empty without
// a warning. Has to run before the engine does.
void ModuleScanner::loadAssignments(const ModuleScanConfig& config, const QString& ecuFolder,
                                    ModuleScanEngine& engine)
{
    engine.udsAssignments = readAssignments(ecuFolder, config.assignmentSgbd,
                                            config.assignmentUdsTable, log4cplus::INFO_LOG_LEVEL,
                                            "missing UDS modules cannot be probed individually");
    if (!config.assignmentKwpTable.isEmpty())
        engine.kwpAssignments = readAssignments(
            ecuFolder, config.assignmentSgbd, config.assignmentKwpTable, log4cplus::DEBUG_LOG_LEVEL,
            "a thin E-series answer cannot be completed by address");
}

// Returns an empty list on failure, so callers can assign the result unchecked; `lost` is the
// consequence the warning then names.
QList<AssignmentEntry> ModuleScanner::readAssignments(const QString& ecuFolder, const QString& sgbd,
                                                      const QString& table,
                                                      log4cplus::LogLevel rowsLevel,
                                                      const char* lost)
{
    const QString sgbdText = logText(sgbd, kTextMaxLen);
    const QString tableText = logText(table, kTextMaxLen);
    // The file is found without regard to case, and only as a bare name inside the folder.
    const QString path = PRGUtils::prgFilePath(ecuFolder, sgbd + QLatin1String(".prg"));
    // With no path the reader is not called at all, so a missing file and an unreadable table both
    // end as null in the one branch below.
    const std::unique_ptr<PRGTable> read = path.isEmpty()
        ? nullptr
        : PRGUtils::readTable(ecuFolder, QFileInfo(path).fileName(), table);
    if (!read) {
        KLOG_WARN(m_logger, "Assignment table %S.prg/%S not readable: %s", sgbdText, tableText,
                  lost);
        return {};
    }
    QList<AssignmentEntry> entries = AssignmentTableReader::parse(read->text);
    KLOG(m_logger, rowsLevel, "Assignment table %S/%S: %d rows", sgbdText, tableText,
         entries.size());
    return entries;
}

void ModuleScanner::setCallbacks(ModuleScanEngine& engine, const QString& ecuFolder,
                                 Descriptions& descriptions, int& reported)
{
    // The engine asks again for every module it completes, so each file is read once per scan.
    engine.describeSgbd = [&descriptions, ecuFolder](const QString& sgbd, QString* fileName) {
        // Lower-casing makes "D_MOTOR" and "d_motor" share one entry, and the reported file name
        // is then "d_motor.prg".
        const QString name = sgbd.toLower();
        // A file that was not found is stored too, so its lookup is not repeated either.
        auto it = descriptions.constFind(name);
        if (it == descriptions.cend())
            it = descriptions.insert(name, describe(ecuFolder, name));
        // Leaves `fileName` untouched when there is no file; a file without description text still
        // reports its name.
        if (!it->found)
            return QString();
        if (fileName)
            *fileName = name + QLatin1String(".prg");
        return it->text;
    };
    // The signal takes the numbers before the text, and its last argument stays empty here.
    engine.onProgress = [this](const QString& text, int current, int total) {
        emit progress(current, total, text, QString());
    };
    engine.onVehicleIdentified = [this](const VehicleInfo& v) { emit vehicleIdentified(v); };
    engine.onModuleFound = [this, &reported](const ModuleInfo& module) {
        // Counts reports, including those of modules that turned out not to be present.
        ++reported;
        emit moduleFound(module);
    };
}

// Loads, merges and then saves, because writing without loading would drop the other vehicles. A
// failure is only logged, and the caller still emits the record.
void ModuleScanner::saveRecord(const VehicleScanRecord& record)
{
    ScannedVehicleStore store(ScannedVehicleStore::defaultPath());
    const QString path = logText(store.path(), kTextMaxLen);
    // The store keeps an unreadable file aside whole before the save replaces it.
    if (!store.load())
        KLOG_WARN(m_logger, "Saved scans %S not readable (%S): kept aside, saving this scan alone",
                  path, logText(store.lastError(), kTextMaxLen));
    store.upsert(record);
    if (store.save()) {
        KLOG_INFO(m_logger, "Saved scan of %S to %S (%d vehicles)",
                  logText(record.vehicle.vinKey(), kTextMaxLen), path, store.records().size());
    } else {
        KLOG_WARN(m_logger, "Saving %S failed: %S", path, logText(store.lastError(), kTextMaxLen));
    }
}
