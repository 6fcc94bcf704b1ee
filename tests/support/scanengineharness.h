#pragma once

#include "modulescan/modulescanconfig.h"
#include "modulescan/modulescanengine.h"
#include "support/scriptedjobrunner.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace testsupport {

struct ProgressStep
{
    QString text;
    int current = 0;
    int total = 0;

    bool operator==(const ProgressStep&) const = default;
};

// A module scan engine over the built-in scan configuration and a scripted runner, with every
// callback recorded. Change `config` and `groupFiles` in place: the engine points at them.
struct ScanEngineHarness
{
    ScanEngineHarness();
    ScanEngineHarness(const ScanEngineHarness&) = delete;
    ScanEngineHarness& operator=(const ScanEngineHarness&) = delete;

    void unsetCallbacks();

    ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    QStringList groupFiles;
    ScriptedJobRunner runner;
    ModuleScanEngine engine{ &runner, &config, &groupFiles };

    // describeSgbd answers from here, by the lower-case SGBD, with "<sgbd>.prg" as the file.
    QHash<QString, QString> descriptions;
    QStringList described; // every SGBD describeSgbd was asked about
    QList<ProgressStep> progress;
    QList<VehicleInfo> identified;
    QList<ModuleInfo> found;
};

// A functional identification answer: one data set per module, by address and SGBD.
JobOutcome ecuListOutcome(std::initializer_list<std::pair<const char*, const char*>> modules);
// A probe answer naming the variant.
JobOutcome variantOutcome(const QString& variant);

} // namespace testsupport
