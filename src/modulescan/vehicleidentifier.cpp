/*
 * Builds a VehicleInfo step by step by running EDIABAS jobs named in the configuration. identify()
 * drives the order: a VIN gives the type key, a coding key is read only when it doesn't, and
 * decode() turns either key into model data and a protocol family. That family then decides
 * whether readVehicleOrder() runs. The steps share the one vehicle object, and the family
 * suggested by the source that answered is carried beside it as a hint. Failed jobs don't stop the
 * run: they are logged, the next source is tried, and gaps that matter to the user end up in the
 * notes.
 */
#include "modulescan/vehicleidentifier.h"

#include "diagnostics/logformat.h"
#include "modulescan/ediabasjobrunner.h"
#include "modulescan/jobresulthelpers.h"
#include "modulescan/modulescanconfig.h"
#include "modulescan/modulescanparser.h"

namespace {

const char kLoggerName[] = "modulescan";
// A coding key longer than this is tried again cut to it: the database often knows only the
// base key.
constexpr int kBaseCodingKeyLength = 4;

// Gives "sgbd/job", for example "A/B" for the SGBD A and the job B. Besides naming sources in the
// log it is stored as vinSource, so its format also reaches the saved record.
QString label(const QString& sgbd, const QString& job)
{
    return sgbd + QLatin1Char('/') + job;
}

} // namespace

// Neither pointer may be null: the methods dereference both without asking.
VehicleIdentifier::VehicleIdentifier(EdiabasJobRunner* runner, const ModuleScanConfig* config)
    : runner(runner)
    , config(config)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

VehicleInfo VehicleIdentifier::identify()
{
    VehicleInfo vehicle;
    VehicleFamily hint = VehicleFamily::Unknown;
    // False means cancelled, not "nothing found". The vehicle returned then may hold a VIN, but no
    // type key, and the hint hasn't been copied to its family.
    if (!readVin(vehicle, hint))
        return vehicle;

    // Only a full VIN yields a type key. A short one, say 7 characters, leaves it empty, which
    // adds the note and leads to the coding key below.
    vehicle.typeKey = typeKeyFromVin(vehicle.vin);
    if (!vehicle.vin.isEmpty() && vehicle.typeKey.isEmpty())
        vehicle.notes
            << QStringLiteral("Only a %1-character VIN was found").arg(vehicle.vin.size());

    // The coding key sources are asked only when there is no type key. Finding no coding key isn't
    // a reason to stop: readCodingKey() still returns true and decode() then has nothing to look
    // up.
    if (vehicle.typeKey.isEmpty() && !readCodingKey(vehicle, hint))
        return vehicle;

    if (!runner->isCancelled())
        decode(vehicle);
    // The family derived from the decoded series wins; the hint only fills the gap. This has to
    // come before the next test, since a vehicle the database doesn't know can qualify for the
    // vehicle order through its hint alone.
    if (vehicle.family == VehicleFamily::Unknown)
        vehicle.family = hint;
    if (vehicle.family == VehicleFamily::Uds && !runner->isCancelled())
        readVehicleOrder(vehicle);

    KLOG_INFO(m_logger, "Vehicle: %S, type key %S, GM %S, generation %S (hint from VIN source: %S)",
              logValue(vehicle.displayName()), logValue(vehicle.typeKey), logValue(vehicle.gm),
              vehicleFamilyName(vehicle.family), vehicleFamilyName(hint));
    if (!vehicle.notes.isEmpty())
        KLOG_INFO(m_logger, "Vehicle notes: %S", logValue(vehicle.notes.join(QLatin1String("; "))));
    return vehicle;
}

// Asks the sources in configured order and stops at the first full VIN. Cancellation is checked
// before each job, so one that arrives during the last job still gives true; identify() asks the
// runner again before going on.
bool VehicleIdentifier::readVin(VehicleInfo& vehicle, VehicleFamily& hint)
{
    for (const VinSource& source : config->vinSources) {
        if (runner->isCancelled())
            return false;
        const QString name = logValue(label(source.sgbd, source.job));
        progress(QStringLiteral("Reading VIN: %1 / %2").arg(source.sgbd, source.job));
        const JobOutcome outcome = runJob(source.sgbd, source.job, source.args);
        if (outcome.status != JobOutcome::OK) {
            KLOG_INFO(m_logger, "VIN source %S: no answer (%S)", name, logValue(outcome.message));
            continue;
        }
        const QString vin = firstResultText(outcome.resultSets, source.result).trimmed().toUpper();
        if (vin.isEmpty()) {
            KLOG_INFO(m_logger, "VIN source %S: answered, but result %S is empty", name,
                      logValue(source.result));
            continue;
        }
        const bool full = isValidVin(vin);
        // With a short VIN from source 1, another short one from source 2 and a full one from
        // source 3, the first is kept past source 2 and replaced at source 3. VIN, source label
        // and hint change together, so the hint belongs to the VIN that was kept.
        KLOG_INFO(m_logger, "VIN source %S: %S (%s)", name, logValue(vin), full ? "full" : "short");
        // A short VIN is kept only until a full one turns up.
        if (full || vehicle.vin.isEmpty()) {
            vehicle.vin = vin;
            vehicle.vinSource = label(source.sgbd, source.job);
            hint = source.family;
        }
        if (full)
            break;
    }
    return true;
}

// Takes the first non-empty coding key. A job that fails and one that answers with an empty result
// both lead to the next source.
bool VehicleIdentifier::readCodingKey(VehicleInfo& vehicle, VehicleFamily& hint)
{
    for (const ZcsSource& source : config->zcsSources) {
        if (runner->isCancelled())
            return false;
        const QString name = logValue(label(source.sgbd, source.job));
        progress(QStringLiteral("Reading coding key: %1 / %2").arg(source.sgbd, source.job));
        const JobOutcome outcome = runJob(source.sgbd, source.job, QString());
        if (outcome.status != JobOutcome::OK) {
            KLOG_INFO(m_logger, "ZCS source %S: no answer (%S)", name, logValue(outcome.message));
            continue;
        }
        const QString gm = firstResultText(outcome.resultSets, source.result).trimmed();
        KLOG_INFO(m_logger, "ZCS source %S: %S=%S", name, logValue(source.result), logValue(gm));
        if (gm.isEmpty())
            continue;
        vehicle.gm = gm;
        // A short VIN may already have set the hint, and that one is kept. Legacy is assumed only
        // when no VIN source has suggested a family.
        if (hint == VehicleFamily::Unknown)
            hint = VehicleFamily::Legacy;
        break;
    }
    return true;
}

// Tries the type key first and falls back to the coding key if the job fails or the parser finds
// nothing. On success the parser has filled the vehicle, and the family is looked up from the
// series it wrote. That lookup may leave the family Unknown, in which case identify() puts in the
// hint.
bool VehicleIdentifier::decode(VehicleInfo& vehicle)
{
    const QString& fzgident = config->fzgidentSgbd;
    if (!vehicle.typeKey.isEmpty()) {
        // A copy, because the parser is handed the whole vehicle and the log line should name the
        // key that was asked for.
        const QString typeKey = vehicle.typeKey;
        progress(QStringLiteral("Decoding type key %1").arg(typeKey));
        const JobOutcome outcome = runJob(fzgident, config->typeKeyJob, typeKey);
        if (outcome.status == JobOutcome::OK
            && ModuleScanParser::parseFzgident(vehicle, outcome.resultSets)) {
            KLOG_INFO(m_logger, "fzgident type key %S: %S %S, %S", logValue(typeKey),
                      logValue(vehicle.series), logValue(vehicle.salesName),
                      logValue(vehicle.engine));
            vehicle.family = config->familyForSeries(vehicle.series);
            return true;
        }
        KLOG_INFO(m_logger, "fzgident type key %S: not found", logValue(typeKey));
    }

    if (!vehicle.gm.isEmpty()) {
        // An 8-character key "ABCD1234" is tried whole, then as "ABCD"; a key of 4 characters or
        // fewer is tried once. vehicle.gm keeps the full key whichever one matches.
        QStringList candidates{ vehicle.gm };
        if (vehicle.gm.size() > kBaseCodingKeyLength)
            candidates << vehicle.gm.left(kBaseCodingKeyLength);
        for (const QString& candidate : std::as_const(candidates)) {
            progress(QStringLiteral("Decoding coding key %1").arg(candidate));
            const JobOutcome outcome = runJob(fzgident, config->gmCodeJob, candidate);
            if (outcome.status == JobOutcome::OK
                && ModuleScanParser::parseFzgident(vehicle, outcome.resultSets)) {
                KLOG_INFO(m_logger, "fzgident GM %S: %S %S", logValue(candidate),
                          logValue(vehicle.series), logValue(vehicle.salesName));
                vehicle.family = config->familyForSeries(vehicle.series);
                return true;
            }
            KLOG_INFO(m_logger, "fzgident GM %S: not found", logValue(candidate));
        }
    }

    // Without any key nothing was looked up, so no note is added. readVehicleOrder() removes this
    // note by its exact text, so both strings must be changed together.
    if (!vehicle.typeKey.isEmpty() || !vehicle.gm.isEmpty())
        vehicle.notes << QStringLiteral("Type not found in %1").arg(fzgident);
    return false;
}

bool VehicleIdentifier::readVehicleOrder(VehicleInfo& vehicle)
{
    const QString& sgbd = config->vehicleOrderSgbd;
    // Must be taken before the jobs run, because the parsers below write the series into the
    // vehicle.
    const bool seriesMissing = vehicle.series.isEmpty();
    const QString interfaceName = runner->configValue(QStringLiteral("Interface"));
    bool skip = false;
    // Entries match as a part of the interface name, ignoring case. Empty entries have to be
    // passed over: every string contains the empty string, so one of them would skip the gateway
    // on all interfaces.
    for (const QString& skipped : config->skipInterfaces) {
        if (!skipped.isEmpty() && interfaceName.contains(skipped, Qt::CaseInsensitive))
            skip = true;
    }
    const bool gatewaySet = !sgbd.isEmpty() && !config->vehicleOrderJob.isEmpty();

    // The SGBD that supplied the order, empty as long as none has. The CAS fallback, the notes and
    // the return value all depend on it.
    QString source;
    if (!gatewaySet) {
        // Nothing to ask.
    } else if (skip) {
        KLOG_INFO(m_logger, "Vehicle order %S: skipped on interface %S", logValue(sgbd),
                  logValue(interfaceName));
    } else {
        progress(
            QStringLiteral("Reading vehicle order: %1 / %2").arg(sgbd, config->vehicleOrderJob));
        const JobOutcome outcome = runJob(sgbd, config->vehicleOrderJob, QString());
        if (outcome.status == JobOutcome::OK
            && ModuleScanParser::parseVehicleOrder(vehicle, outcome.resultSets))
            source = sgbd;
        else
            KLOG_INFO(m_logger, "Vehicle order %S: %S", logValue(sgbd),
                      outcome.status != JobOutcome::OK ? logValue(outcome.message)
                                                       : QStringLiteral("no series in the answer"));
    }

    // The CAS is asked whenever the gateway gave no order: not configured, skipped, failed or not
    // parsed. Its answer is a single hex text and needs a parser of its own.
    if (source.isEmpty() && !config->casSgbd.isEmpty() && !config->casJob.isEmpty()
        && !runner->isCancelled()) {
        progress(
            QStringLiteral("Reading vehicle order: %1 / %2").arg(config->casSgbd, config->casJob));
        const JobOutcome outcome = runJob(config->casSgbd, config->casJob, QString());
        if (outcome.status == JobOutcome::OK
            && ModuleScanParser::parseVehicleOrderHex(
                vehicle, firstResultText(outcome.resultSets, config->casResult)))
            source = config->casSgbd;
        else
            KLOG_INFO(m_logger, "Vehicle order %S: %S", logValue(config->casSgbd),
                      outcome.status != JobOutcome::OK ? logValue(outcome.message)
                                                       : QStringLiteral("answer not understood"));
    }

    if (source.isEmpty()) {
        if (skip)
            vehicle.notes << QStringLiteral("Vehicle order not available over %1 (try ENET)")
                                 .arg(interfaceName);
        else if (gatewaySet)
            vehicle.notes << QStringLiteral("Vehicle order not available");
    } else {
        KLOG_INFO(m_logger,
                  "Vehicle order %S: series %S, type key %S, time criterion %S, paint %S, "
                  "upholstery %S, %d SA codes",
                  logValue(source), logValue(vehicle.series), logValue(vehicle.typeKey),
                  logValue(vehicle.productionDate), logValue(vehicle.paintCode),
                  logValue(vehicle.upholsteryCode), vehicle.options.size());
        // removeAll() compares whole strings, so the note goes only if it equals the one decode()
        // added. The family is looked up again because until now it rested on the hint.
        if (seriesMissing) {
            // The order has supplied the series the type-key database did not know.
            vehicle.notes.removeAll(
                QStringLiteral("Type not found in %1").arg(config->fzgidentSgbd));
            vehicle.family = config->familyForSeries(vehicle.series);
        }
        if (skip)
            vehicle.notes << QStringLiteral(
                                 "Vehicle order read from the CAS (the gateway doesn't give it "
                                 "over %1)")
                                 .arg(interfaceName);
    }

    // Asked whether or not an order was read. The outcome is only logged and doesn't affect the
    // return value.
    if (!sgbd.isEmpty() && !config->iLevelJob.isEmpty() && !runner->isCancelled()) {
        const JobOutcome outcome = runJob(sgbd, config->iLevelJob, QString());
        if (outcome.status == JobOutcome::OK
            && ModuleScanParser::parseILevel(vehicle, outcome.resultSets))
            KLOG_INFO(m_logger, "I-level %S: factory %S, current %S", logValue(sgbd),
                      logValue(vehicle.iLevelFactory), logValue(vehicle.iLevelCurrent));
        else
            KLOG_INFO(m_logger, "I-level %S: %S", logValue(sgbd),
                      outcome.status != JobOutcome::OK ? logValue(outcome.message)
                                                       : QStringLiteral("empty"));
    }
    return !source.isEmpty();
}

// The jobs of all steps go through here, so they share one timeout from the configuration.
JobOutcome VehicleIdentifier::runJob(const QString& sgbd, const QString& job, const QString& args)
{
    return runner->run(sgbd, job, args, config->identTimeoutMs);
}

// The callback is optional; calling an empty std::function would throw. It runs on the thread that
// called identify().
void VehicleIdentifier::progress(const QString& text) const
{
    if (onProgress)
        onProgress(text);
}
