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
// ModuleInfo::key of each module, in order.
QStringList moduleKeys(const QList<ModuleInfo>& modules);
// A probe answer naming the variant.
JobOutcome variantOutcome(const QString& variant);
// The CAS's vehicle order as hex, as the car stores it: a leading byte, then 6-bit characters
// (code - 32), most significant bit first: five 4-character fields, 4 pad bits, then 3-character
// option codes. A `bytes` of 0 or more cuts the data to that many bytes.
QString sixBitOrder(const QStringList& fields, const QStringList& options, int bytes = -1);

} // namespace testsupport
