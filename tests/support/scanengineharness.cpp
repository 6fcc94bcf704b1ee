#include "support/scanengineharness.h"

namespace testsupport {

ScanEngineHarness::ScanEngineHarness()
{
    engine.describeSgbd = [this](const QString& sgbd, QString* fileName) {
        described << sgbd;
        const QString key = sgbd.toLower();
        const auto it = descriptions.constFind(key);
        if (it == descriptions.cend())
            return QString();
        if (fileName)
            *fileName = key + QLatin1String(".prg");
        return it.value();
    };
    engine.onProgress = [this](const QString& text, int current, int total) {
        progress.append({ text, current, total });
    };
    engine.onVehicleIdentified = [this](const VehicleInfo& vehicle) { identified << vehicle; };
    engine.onModuleFound = [this](const ModuleInfo& module) { found << module; };
}

void ScanEngineHarness::unsetCallbacks()
{
    engine.describeSgbd = nullptr;
    engine.onProgress = nullptr;
    engine.onVehicleIdentified = nullptr;
    engine.onModuleFound = nullptr;
}

JobOutcome ecuListOutcome(std::initializer_list<std::pair<const char*, const char*>> modules)
{
    JobOutcome outcome = okOutcome();
    int set = 1;
    for (const auto& [address, sgbd] : modules) {
        outcome.resultSets.insert(set++,
                                  resultSet({ { "ECU_ADR", QString::fromLatin1(address) },
                                              { "ECU_SGBD", QString::fromLatin1(sgbd) },
                                              { "JOB_STATUS", QStringLiteral("OKAY") } }));
    }
    return outcome;
}

JobOutcome variantOutcome(const QString& variant)
{
    return okOutcome({ resultSet({ { "VARIANTE", variant }, { "JOB_STATUS", "OKAY" } }) });
}

} // namespace testsupport
