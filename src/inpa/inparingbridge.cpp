/*
 * Filters finished script job records, converts their results to the application's types and
 * passes them on. A record first claims its ECU name and queue key, then receives its results and
 * goes to the result ring. The two sets remember which claims succeeded, and withdrawJobs undoes
 * exactly those.
 */
#include "inpa/inparingbridge.h"

#include "diagnostics/logformat.h"
#include "inpaengine/src/base/engine_logger.h"
#include "jobs/cjob.h"
#include "jobs/ediabastext.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// withdrawJobs splits a key at the first separator, so a job name may contain this character but
// an ECU name must not.
constexpr QLatin1Char kKeySeparator('|');

QString decoded(const std::string& text)
{
    return decodeEdiabasText(text.data(), static_cast<qsizetype>(text.size()));
}

// Converting NaN or an out-of-range double to an integer is undefined: NaN gives 0 and values
// beyond the 64-bit range saturate before the low bits are taken.
std::int64_t toInt64Saturated(double value)
{
    if (std::isnan(value))
        return 0;
    // A double holds 2^63 exactly but not the largest 64-bit integer, which is one less. Hence the
    // upper test includes the limit, while -2^63 itself still fits and passes the lower one.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Drops the fraction and keeps the low 32 bits in two's complement: -1.0 gives 4294967295 and
// 4294967297.0 gives 1.
std::uint32_t low32(double value)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(toInt64Saturated(value)));
}

// The comparison is case-sensitive; onJob leaves out these results unless includeJobStatus is set.
bool isStatusResult(const std::string& name)
{
    return name == "JOB_STATUS" || name.starts_with("_TEL_");
}

} // namespace

InpaRingBridge::InpaRingBridge(const InpaBridgeConfig& config)
    : enabled(config.enabled)
    , whitelist(config.whitelist)
    , jobFilter(config.jobFilter)
    , includeJobStatus(config.includeJobStatus)
    , sourceComment(config.sourceComment)
    , m_logger(Inpa::engineLogger())
{
}

// Withdraws nothing by itself: withdrawJobs has to run first, or the queued jobs and registered
// names outlive the only record of who added them.
InpaRingBridge::~InpaRingBridge() = default;

CJobResult InpaRingBridge::toJobResult(const Inpa::ResultRecord& record)
{
    CJobResult result;
    result.name = decoded(record.name).toStdString();
    result.displayName = result.name;
    result.unit = decoded(record.unit).toStdString();
    result.numberFormat = record.format;
    result.text = decoded(record.text);

    const double value = record.value;
    switch (record.type) {
    case 1:
        result.format = CJobResult::FormatInteger;
        // A NaN is not 0.
        result.intValue = value != 0.0 ? 1 : 0;
        break;
    case 2:
        result.format = CJobResult::FormatByte;
        // Wraps instead of clamping: 300 is stored as 44.
        result.byteValue = static_cast<std::uint8_t>(low32(value));
        break;
    case 3:
        result.format = CJobResult::FormatInteger;
        result.wordValue = static_cast<std::uint16_t>(low32(value));
        // Both views of the same 16 bits are kept: 40000 gives wordValue 40000 and intValue
        // -25536.
        result.intValue = static_cast<std::int16_t>(result.wordValue);
        break;
    case 4:
        result.format = CJobResult::FormatLong;
        // Reads the low 32 bits as signed, so 3000000000 becomes -1294967296; type 7 keeps it
        // unsigned.
        result.longValue = static_cast<std::int32_t>(low32(value));
        break;
    case 5:
        result.format = CJobResult::FormatReal;
        result.realValue = value;
        break;
    case 7:
        result.format = CJobResult::FormatDWord;
        result.dwordValue = low32(value);
        break;
    default:
        // A type code without a case is still published as a number if the record carries one,
        // otherwise as text.
        if (record.hasValue) {
            result.format = CJobResult::FormatReal;
            result.realValue = value;
        } else {
            result.format = CJobResult::FormatText;
        }
        break;
    }
    result.formatName = CJobResult::formatNameFor(result.format);
    return result;
}

void InpaRingBridge::onJob(const Inpa::EcuJobRecord& record)
{
    if (!enabled)
        return;
    const QString jobName = QString::fromStdString(record.job);
    // Names must match the filter exactly, including case. A skipped job leaves no trace in the
    // registry, the queue or the ring.
    if (whitelist && !jobFilter.contains(jobName)) {
        KLOG_TRACE(m_logger, "[bridge] skip (not in whitelist): %s", jobName);
        return;
    }
    const QString ecu = QString::fromStdString(record.ecu);

    CJob job(record.ecu, record.job);
    job.displayName = record.job;
    // With the default source comment and mode "Real" this reads "source=INPA; mode=Real".
    job.comment = (sourceComment + QLatin1String("; mode=") + mode).toStdString();
    job.endTime = record.startMs;
    job.argument = record.arg1;

    // A name another source registered first stays theirs, and so does its removal.
    ExternalSourceRegistry* const registry = ExternalSourceRegistry::instance();
    if (!registeredNames.contains(ecu) && !ecu.isEmpty() && !registry->isExternal(ecu)) {
        registry->registerName(ecu, ExternalSourceRegistry::FreeRunning);
        registeredNames.insert(ecu);
    }
    // Queued before the results are added: the queue clears the job it is given. A key queued
    // already belongs to whoever queued it (a user's view of the same job).
    if (JobQueue::instance()->addJob(job))
        publishedKeys.insert(ecu + kKeySeparator + jobName);

    int added = 0;
    for (const Inpa::ResultRecord& result : record.results) {
        if (!includeJobStatus && isStatusResult(result.name))
            continue;
        job.addResult(toJobResult(result));
        ++added;
    }
    // Runs whether or not addJob accepted the key, so repeated runs of a job still deliver their
    // new results.
    JobResultRing::instance()->publish(JobPtr::create(job), record.status);
    KLOG_DEBUG(m_logger, "[bridge] published job=%s prg=%s results=%d/%d status=%d", jobName, ecu,
               added, static_cast<int>(record.results.size()), record.status);
}

void InpaRingBridge::withdrawJobs()
{
    JobQueue* const queue = JobQueue::instance();
    for (const QString& key : std::as_const(publishedKeys)) {
        // For "ABC|STATUS" the separator is at 3: the ECU is "ABC" and the job, from position 4,
        // "STATUS".
        const qsizetype separator = key.indexOf(kKeySeparator);
        CJob job(key.left(separator).toStdString(), key.mid(separator + 1).toStdString());
        queue->removeJob(job);
    }
    // With both sets emptied, a second call removes nothing that others may have added under the
    // same names since.
    publishedKeys.clear();
    ExternalSourceRegistry* const registry = ExternalSourceRegistry::instance();
    for (const QString& name : std::as_const(registeredNames))
        registry->unregisterName(name);
    registeredNames.clear();
}
