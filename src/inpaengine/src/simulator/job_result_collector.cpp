/*
 * Collects what a script reads during a job into one record and hands it to the observer. A job
 * start opens the record, results join it while jobOpen is set, and both the next start and the
 * job end go through flush, which delivers the record and resets it.
 */
#include "inpaengine/src/simulator/job_result_collector.h"

#include "diagnostics/logformat.h"

#include <QDateTime>

namespace Inpa {

ResultRecord makeResultRecord(const QString& name, std::uint8_t type, const QString& text,
                              const QString& format)
{
    ResultRecord record;
    record.name = name.toStdString();
    record.type = type;
    record.text = text.toStdString();
    record.format = format.toStdString();
    bool ok = false;
    // The whole text must be a number: "12.5" gives 12.5 with hasValue set, while "12 V" gives 0.0
    // without it.
    const double value = text.toDouble(&ok);
    record.value = ok ? value : 0.0;
    record.hasValue = ok;
    return record;
}

void JobResultCollector::feedJobStart(const std::string& ecu, const std::string& job,
                                      const std::string& arg1, const std::string& arg2, int status)
{
    flush();
    current = EcuJobRecord();
    current.ecu = ecu;
    current.job = job;
    current.arg1 = arg1;
    current.arg2 = arg2;
    current.status = status;
    current.startMs = QDateTime::currentMSecsSinceEpoch();
    jobOpen = true;
    KLOG_DEBUG(m_logger, "[collector] jobStart ecu=%s job=%s", ecu, job);
}

void JobResultCollector::feedResult(const ResultRecord& record)
{
    if (jobOpen) {
        current.results.push_back(record);
        return;
    }
    KLOG_TRACE(m_logger, "[collector] feedResult with no open job — dropped: %s", record.name);
}

void JobResultCollector::feedJobEnd(int status)
{
    if (jobOpen)
        current.status = status;
    flush();
}

void JobResultCollector::flush()
{
    if (!jobOpen)
        return;
    // Cleared before the callback, so a flush reached from inside onJob returns at once instead of
    // delivering the same record again.
    jobOpen = false;
    if (observer) {
        KLOG_DEBUG(m_logger, "[collector] flush job=%s results=%d status=%d", current.job,
                   current.results.size(), current.status);
        observer->onJob(current);
    }
    current = EcuJobRecord();
}

} // namespace Inpa
