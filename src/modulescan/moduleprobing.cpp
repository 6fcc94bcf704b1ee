// The probing operations of ModuleScanEngine: the jobs that find modules and how their answers
// are read. The engine's state, counting runner and topology pass are in modulescanengine.cpp.

#include "modulescan/modulescanengine.h"

#include "diagnostics/logformat.h"
#include "modulescan/groupnames.h"
#include "modulescan/jobresulthelpers.h"
#include "modulescan/modulescanconfig.h"

#include <QElapsedTimer>
#include <QPair>
#include <QSet>

#include <algorithm>

namespace {

constexpr int kAddressListMaxLen = 400;
constexpr int kGroupListMaxLen = 600;

// The address is compared as text, so pass it in the normalised form the modules carry. A module
// that is in the list but did not answer does not count, which leaves its address open for a
// probe.
bool hasPresentAddress(const QList<ModuleInfo>& modules, const QString& address)
{
    return std::any_of(modules.cbegin(), modules.cend(),
                       [&](const ModuleInfo& m) { return m.present && m.address == address; });
}

bool containsIgnoringCase(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

} // namespace

// Asks the SGBDs one after the other and merges their answers into one list. An SGBD that gives no
// answer is skipped rather than ending the scan, so an empty result means that none of them
// reported a module or that the scan was cancelled early.
QList<ModuleInfo> ModuleScanEngine::functionalScan(const QStringList& sgbds,
                                                   const QString& argument, int timeoutMs)
{
    QList<ModuleInfo> result;
    for (const QString& sgbd : sgbds) {
        if (isCancelled())
            break;
        progress(QStringLiteral("Functional identification (%1)").arg(sgbd), 0, 0);
        const JobOutcome outcome = runJob(sgbd, config->functionalJob, argument, timeoutMs);
        if (outcome.status != JobOutcome::OK) {
            KLOG_INFO(m_logger, "Functional ident %S(%S): no answer (%S)", logValue(sgbd),
                      logValue(argument), logValue(outcome.message));
            continue;
        }
        QList<ModuleInfo> found = ModuleScanParser::parseEcuList(outcome.resultSets);
        KLOG_INFO(m_logger, "Functional ident %S(%S): %d module(s) answered", logValue(sgbd),
                  logValue(argument), found.size());
        // Completed before the merge, so that each answer goes into it with its category,
        // description and topology filled in.
        for (ModuleInfo& module : found)
            completeModule(module);
        ModuleScanParser::mergeModules(result, found);
    }
    // Reported only after the last merge, so listeners get the combined entries. This also runs
    // after a cancel, for the modules gathered up to then.
    for (const ModuleInfo& module : std::as_const(result))
        moduleFound(module);
    return result;
}

// Repeats the broadcast to catch modules that missed the first one: first with each alternative
// argument, then with the normal argument again. With one alternative and repeatPasses at 2 that
// makes 3 passes at most: pass 1 uses the alternative, passes 2 and 3 the normal argument.
void ModuleScanEngine::extraFunctionalPasses(const QStringList& sgbds, QList<ModuleInfo>& modules)
{
    QStringList alternatives;
    for (const QString& argument : config->functionalAltArguments) {
        // The normal argument has already been used by the caller's first broadcast and comes back
        // in the repeats, so it is not taken as an alternative too.
        if (argument != config->functionalArgument)
            alternatives << argument;
    }
    // The repeats are counted, not listed: the count comes from the configuration file, and
    // every pass but the last must bring a new address, so few of them ever run.
    const qint64 passes = alternatives.size() + qint64(std::max(config->repeatPasses, 0));
    if (passes == 0)
        return;

    // Holds only the addresses that answered. A module that is listed but silent therefore counts
    // as new once it answers.
    QSet<QString> known;
    for (const ModuleInfo& module : std::as_const(modules)) {
        if (module.present)
            known.insert(module.address);
    }

    for (qint64 pass = 1; pass <= passes; ++pass) {
        if (isCancelled())
            break;
        // Passes count from 1 and the list from 0, hence the minus one. Past the end of the
        // alternatives every pass falls back to the normal argument.
        const QString& argument
            = pass <= alternatives.size() ? alternatives.at(pass - 1) : config->functionalArgument;
        progress(QStringLiteral("More functional passes (%1/%2)").arg(pass).arg(passes), 0, 0);
        KLOG_INFO(m_logger, "Functional pass %d/%d, argument '%S', %d module(s) so far", pass,
                  passes, logValue(argument), known.size());
        const QList<ModuleInfo> found
            = functionalScan(sgbds, argument, config->functionalRetryTimeoutMs);
        int fresh = 0;
        for (const ModuleInfo& module : found) {
            // The address goes into the set at once, so two answers from one address in the same
            // pass count as one new module.
            if (module.present && !known.contains(module.address)) {
                known.insert(module.address);
                ++fresh;
            }
        }
        // Merged before the stop check below, so the answers of the last pass are kept even if it
        // brought no new address.
        ModuleScanParser::mergeModules(modules, found);
        KLOG_INFO(m_logger, "Functional pass %d: %d new module(s)", pass, fresh);
        if (fresh == 0)
            break;
    }
}

// Returns an empty list both when no SGBD is configured and when the job fails, so the caller
// cannot tell the two apart and goes on with the broadcast answers alone.
QList<ModuleScanParser::ExpectedEcu> ModuleScanEngine::readExpectedList()
{
    const QString& sgbd = config->expectedListSgbd;
    if (sgbd.isEmpty())
        return {};
    progress(QStringLiteral("Reading expected module list (%1)").arg(sgbd), 0, 0);
    const JobOutcome outcome
        = runJob(sgbd, config->expectedListJob, QString(), config->identTimeoutMs);
    if (outcome.status != JobOutcome::OK) {
        KLOG_INFO(m_logger, "Expected list %S: no answer (%S)", logValue(sgbd),
                  logValue(outcome.message));
        return {};
    }
    const QList<ModuleScanParser::ExpectedEcu> expected
        = ModuleScanParser::parseExpectedList(outcome.resultSets);
    QStringList addresses;
    for (const ModuleScanParser::ExpectedEcu& entry : expected)
        addresses << entry.address;
    KLOG_INFO(m_logger, "Expected list (SVT): %d module(s): %S", expected.size(),
              logText(addresses.join(QLatin1Char(' ')), kAddressListMaxLen));
    return expected;
}

// Runs the probe job on one group and, if a variant comes back, the ident job as well. Zero or a
// negative timeoutMs selects the configured probe timeout. The chosen timeout applies to each of
// the two jobs, so one call can wait about twice that long. A result is returned in either case;
// without a module its error field says why.
ModuleInfo ModuleScanEngine::probeGroup(const QString& group, int timeoutMs)
{
    const int timeout = timeoutMs > 0 ? timeoutMs : config->probeTimeoutMs;
    ModuleInfo module;
    module.grp = group.trimmed().toUpper();
    // Derived from the group name alone. Callers that know the address from an assignment table
    // overwrite it afterwards.
    module.address = addressOfGroup(group);

    const JobOutcome probe = runJob(group, config->probeJob, QString(), timeout);
    if (probe.status != JobOutcome::OK) {
        module.error = probe.message;
    } else {
        module.variant = ModuleScanParser::parseVariant(probe.resultSets);
        // A job that ends well but names no variant still counts as no module.
        if (module.variant.isEmpty()) {
            module.error = QStringLiteral("No VARIANTE");
        } else {
            module.setStatus(ModuleInfo::Present);
            if (config->identifyFoundModules && !isCancelled()) {
                // The ident data is an extra: if this job fails, the module stays present with its
                // variant only.
                const JobOutcome ident = runJob(group, config->identJob, QString(), timeout);
                if (ident.status == JobOutcome::OK)
                    ModuleScanParser::parseIdent(module, ident.resultSets);
            }
        }
    }
    // Also done for a group without an answer, so that its entry gets a category too.
    completeModule(module);

    if (module.present) {
        KLOG_DEBUG(m_logger, "Probe %S: variant %S", logValue(group), logValue(module.variant));
    } else {
        KLOG_DEBUG(m_logger, "Probe %S: no module (%S)", logValue(group), logValue(module.error));
    }
    return module;
}

// Probes the groups in the given order and keeps an entry for each one probed, answered or not.
// Callers must therefore look at the present flag or countPresent; a list that is not empty does
// not mean that a module was found. Entries are appended, not merged by address.
QList<ModuleInfo> ModuleScanEngine::probeGroups(const QStringList& groups, const QString& label)
{
    const int total = static_cast<int>(groups.size());
    KLOG_INFO(m_logger, "%S: probing %d group(s): %S", logValue(label), total,
              logText(groups.join(QLatin1Char(' ')), kGroupListMaxLen));
    QElapsedTimer timer;
    timer.start();

    QList<ModuleInfo> result;
    int present = 0;
    for (int i = 0; i < total; ++i) {
        if (isCancelled())
            break;
        const QString& group = groups.at(i);
        progress(QStringLiteral("%1: %2").arg(label, group), i + 1, total);
        const ModuleInfo module = probeGroup(group, 0);
        if (module.present)
            ++present;
        moduleFound(module);
        result.append(module);
    }
    KLOG_INFO(m_logger, "%S: %d probed, %d present, %d ms", logValue(label), result.size(), present,
              timer.elapsed());
    return result;
}

// Asks the modules configured for this series directly, through their own SGBD instead of a group.
// A series without entries yields an empty list, so nothing runs.
void ModuleScanEngine::probeExtraModules(const QString& series, QList<ModuleInfo>& modules)
{
    const QList<ExtraProbe> entries = config->extraProbes.value(series.trimmed().toUpper());
    for (const ExtraProbe& entry : entries) {
        if (isCancelled())
            break;
        // The built-in entries are copied from their table as written, so the address is
        // normalised here before it is compared.
        const QString address = normalizeAddress(entry.address);
        // Each answer is merged into modules below, so a later entry for the same address is
        // skipped once an earlier one has answered.
        if (address.isEmpty() || entry.sgbd.isEmpty() || hasPresentAddress(modules, address))
            continue;

        progress(QStringLiteral("Checking module 0x%1 (%2)").arg(address, entry.sgbd), 0, 0);
        const JobOutcome outcome
            = runJob(entry.sgbd, config->identJob, QString(), config->extraProbeTimeoutMs);
        const bool ok = outcome.status == JobOutcome::OK;
        const QString jobStatus
            = ok ? firstResultText(outcome.resultSets, QStringLiteral("JOB_STATUS")) : QString();
        // A job can run without error and still report a failure in JOB_STATUS, so both are
        // checked. A missing JOB_STATUS is accepted as an answer.
        if (!ok || !(jobStatus.isEmpty() || jobStatus == QLatin1String("OKAY"))) {
            KLOG_INFO(m_logger, "Extra probe 0x%S %S: no answer (%S)", address,
                      logValue(entry.sgbd), logValue(ok ? jobStatus : outcome.message));
            continue;
        }

        ModuleInfo module;
        module.address = address;
        // No variant is asked for here: the entry names the SGBD that answered, and that name
        // stands as the variant.
        module.variant = entry.sgbd.toUpper();
        module.grp = entry.group.toUpper();
        module.shortName = entry.label;
        module.source = ModuleInfo::Individual;
        module.setStatus(ModuleInfo::Present);
        ModuleScanParser::parseIdent(module, outcome.resultSets);
        // Must follow the group assignment, because the category comes from it. For an entry
        // without a group, such as address 96 of the E72, completeModule uses the group name made
        // from the address.
        completeModule(module);
        KLOG_INFO(m_logger, "Extra probe 0x%S %S: answered, missed the broadcast", address,
                  logValue(entry.sgbd));
        ModuleScanParser::mergeModules(modules, { module });
        moduleFound(module);
    }
}

// Last attempt for a thin KWP2000 answer: each expected address that is still silent is translated
// into a group by the assignment table and that group is probed. Without the table there is no way
// from address to group, so nothing is done.
void ModuleScanEngine::probeExpectedAddresses(QList<ModuleInfo>& modules)
{
    if (kwpAssignments.isEmpty() || config->expectedProbeMax <= 0) {
        KLOG_DEBUG(m_logger, "Expected addresses not probed: %s",
                   kwpAssignments.isEmpty() ? "no KWP assignment table" : "disabled");
        return;
    }

    // Collected before the first probe so that the total is known for the progress display.
    QList<QPair<QString, QString>> candidates; // (address, group)
    for (const QString& expected : config->expectedAddresses) {
        const QString address = normalizeAddress(expected);
        if (address.isEmpty() || hasPresentAddress(modules, address))
            continue;
        const QString group = AssignmentTableReader::groupForAddress(kwpAssignments, address);
        // An empty group list means that nothing is known about the group files, so membership is
        // then not required. Groups on the skip list stay out in either case.
        const bool usable = !group.isEmpty()
            && (groupList().isEmpty() || containsName(groupList(), group))
            && !containsIgnoringCase(config->skipGroups, group);
        if (!usable) {
            KLOG_DEBUG(m_logger, "Expected 0x%S: no usable group (%S), not probed", address,
                       logValue(group));
            continue;
        }
        candidates.append({ address, group });
        // The limit counts addresses to probe, not answers. With the default limit of 12, the nine
        // default addresses all fit.
        if (candidates.size() >= config->expectedProbeMax)
            break;
    }

    QStringList described;
    for (const auto& [address, group] : std::as_const(candidates))
        described << QStringLiteral("0x%1=%2").arg(address, group);
    const int total = static_cast<int>(candidates.size());
    KLOG_INFO(m_logger, "Thin answer (%d of at least %d): probing %d expected address(es): %S",
              countPresent(modules), config->minModules, total,
              logText(described.join(QLatin1Char(' ')), kGroupListMaxLen));

    int answered = 0;
    for (int i = 0; i < total; ++i) {
        if (isCancelled())
            break;
        const auto& [address, group] = candidates.at(i);
        progress(QStringLiteral("Checking expected module 0x%1 (%2)").arg(address, group), i + 1,
                 total);
        ModuleInfo module = probeGroup(group, config->extraProbeTimeoutMs);
        // A silent address is dropped without an entry or a report.
        if (!module.present)
            continue;
        // The address from the table replaces the one probeGroup derived from the group name. The
        // module is then completed again, because the first completion looked up the topology with
        // the derived address.
        module.address = address;
        module.source = ModuleInfo::Individual;
        completeModule(module);
        ++answered;
        ModuleScanParser::mergeModules(modules, { module });
        moduleFound(module);
    }
    KLOG_INFO(m_logger, "Expected addresses: %d of %d answered", answered, total);
}
