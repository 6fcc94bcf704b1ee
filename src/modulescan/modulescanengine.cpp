#include "modulescan/modulescanengine.h"

#include "diagnostics/logformat.h"
#include "modulescan/ecubusreader.h"
#include "modulescan/groupnames.h"
#include "modulescan/jobresulthelpers.h"
#include "modulescan/modulescanconfig.h"

#include <algorithm>

namespace {

const char kLoggerName[] = "modulescan";
constexpr int kLogMaxLen = 200;

// The runner handed to the classes that run jobs for the engine, so that their jobs count into
// the engine's total as well.
class CountingRunner : public EdiabasJobRunner
{
public:
    CountingRunner(EdiabasJobRunner* inner, int* counter)
        : inner(inner)
        , counter(counter)
    {
    }

    JobOutcome run(const QString& sgbd, const QString& job, const QString& args,
                   int timeoutMs) override
    {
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

bool ModuleScanEngine::completeModule(ModuleInfo& module)
{
    if (module.category.isEmpty()) {
        const QString key = module.grp.isEmpty() ? addressGroupName(module.address) : module.grp;
        module.category = config->categoryForGroup(key);
    }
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

    if (vehicle.family == VehicleFamily::Uds && !topology.busListJobs.isEmpty()
        && countPresent(modules) > 0 && !isCancelled()) {
        progress(QStringLiteral("Reading bus lists (%1)").arg(topology.gatewaySgbd), 0, 0);
        CountingRunner counting(runner, &jobCount);
        busByAddress = EcuBusReader(&counting, &topology, config->identTimeoutMs).read();
    }

    int withBus = 0;
    for (ModuleInfo& module : modules) {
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
              logText(layers, kLogMaxLen), withBus, modules.size(), busByAddress.size());
}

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

void ModuleScanEngine::moduleFound(const ModuleInfo& module) const
{
    if (onModuleFound)
        onModuleFound(module);
}

const QStringList& ModuleScanEngine::groupList() const
{
    static const QStringList kNone;
    return groupFiles ? *groupFiles : kNone;
}

int countPresent(const QList<ModuleInfo>& modules)
{
    return static_cast<int>(std::count_if(modules.cbegin(), modules.cend(),
                                          [](const ModuleInfo& m) { return m.present; }));
}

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
