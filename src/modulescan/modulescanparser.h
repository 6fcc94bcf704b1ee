#pragma once

#include "modulescan/ediabasjobrunner.h"
#include "modulescan/moduleinfo.h"
#include "modulescan/vehicleinfo.h"

#include <QHash>
#include <QList>
#include <QString>

struct EcuTopology;

// Turns the answers of the scan's EDIABAS jobs into module and vehicle records, and merges,
// sorts and labels module lists. Stateless and reentrant: any thread, no log lines. Results are
// read by their exact names; every text filled passes through cleanValue unless said otherwise.
namespace ModuleScanParser {

// One module the gateway's vehicle configuration (its SVT) names.
struct ExpectedEcu
{
    QString address; // two upper-case hex digits, never empty
    QString name; // cleaned; may be empty

    bool operator==(const ExpectedEcu&) const = default;
};

// Trimmed; "", "-", "--", "???..." and "unbek"/"unbekannt" in any case mean no value.
QString cleanValue(const QString& text);
// "E089" in any case gives "E89"; anything else comes back only trimmed.
QString normalizeSeries(const QString& text);

// Fills only fields that are still empty, so the first identification that names one wins.
void parseIdent(ModuleInfo& info, const ResultSets& sets);
QString parseVariant(const ResultSets& sets);
// One present module of source Functional per data set with a usable address.
QList<ModuleInfo> parseEcuList(const ResultSets& sets);
// One entry per address; the first set of an address wins.
QList<ExpectedEcu> parseExpectedList(const ResultSets& sets);

// Marks present modules that the list leaves out NotInSvt, adds an ExpectedNoAnswer module for
// each listed address no module has, and returns the listed modules no present one answers for.
QList<ExpectedEcu> applyExpectedList(QList<ModuleInfo>& modules,
                                     const QList<ExpectedEcu>& expected);
// Matches by ModuleInfo::key: empty fields are filled and an absent module is upgraded by a
// present one; nothing filled is overwritten. New keys are appended.
void mergeModules(QList<ModuleInfo>& into, const QList<ModuleInfo>& from);
// Stable: modules with an address first by its hex value, then the others by group name.
void sortModules(QList<ModuleInfo>& modules);

// Sets label (the topology's name, else fallbackLabel) and bus (the gateway's bus list, else the
// topology's); true when either changed.
bool applyTopology(ModuleInfo& info, const EcuTopology& topology, const QString& series,
                   VehicleFamily family, const QHash<QString, QString>& busByAddress);
QString fallbackLabel(const ModuleInfo& info);

// Each returns whether the answer held what it is read for; when not, nothing changes.
bool parseFzgident(VehicleInfo& vehicle, const ResultSets& sets);
bool parseVehicleOrder(VehicleInfo& vehicle, const ResultSets& sets);
// The CAS's binary vehicle order written as hex: 6-bit characters after a leading byte.
bool parseVehicleOrderHex(VehicleInfo& vehicle, const QString& hex);
bool parseILevel(VehicleInfo& vehicle, const ResultSets& sets);

} // namespace ModuleScanParser
