/*
 * Runs the topology's bus-list jobs on the gateway one after another and merges the answers into
 * one map from address to bus. The order of the jobs decides conflicts, since an address that is
 * already in the map is not overwritten. A job without an answer costs only its own bus, and a
 * cancelled scan returns what was gathered so far.
 */
#include "modulescan/ecubusreader.h"

#include "diagnostics/logformat.h"
#include "modulescan/ecutopology.h"
#include "modulescan/ediabasjobrunner.h"
#include "modulescan/jobresulthelpers.h"
#include "modulescan/modulescanparser.h"

#include <QStringList>

namespace {

const char kLoggerName[] = "modulescan";
constexpr int kNameMaxLen = 200;
constexpr int kListMaxLen = 400;

} // namespace

EcuBusReader::EcuBusReader(EdiabasJobRunner* runner, const EcuTopology* topology, int timeoutMs)
    : runner(runner)
    , topology(topology)
    , timeoutMs(timeoutMs)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

QHash<QString, QString> EcuBusReader::read()
{
    QHash<QString, QString> busByAddress;
    const QString& gateway = topology->gatewaySgbd;
    // Without a gateway name there is nothing to ask, so no job runs and the map is empty.
    if (gateway.isEmpty())
        return busByAddress;

    for (const auto& [job, bus] : topology->busListJobs) {
        if (runner->isCancelled())
            break;
        const JobOutcome outcome = runner->run(gateway, job, QString(), timeoutMs);
        const QString busText = logText(bus, kNameMaxLen);
        if (outcome.status != JobOutcome::OK) {
            KLOG_INFO(m_logger, "Bus list %S (%S): no answer (%S)", busText,
                      logText(job, kNameMaxLen), logText(outcome.message, kNameMaxLen));
            continue;
        }

        QStringList listed;
        QStringList alreadyKnown;
        for (const ModuleScanParser::ExpectedEcu& entry :
             ModuleScanParser::parseExpectedList(outcome.resultSets)) {
            const auto known = busByAddress.constFind(entry.address);
            if (known == busByAddress.cend()) {
                busByAddress.insert(entry.address, bus);
                listed << entry.address;
            } else {
                // If the FlexRay list and then the K-CAN list name 12, the map keeps FlexRay and
                // the K-CAN pass logs "12=FlexRay".
                alreadyKnown << entry.address + QLatin1Char('=') + known.value();
            }
        }
        KLOG_INFO(m_logger, "Bus list %S: %d module(s): %S", busText, listed.size(),
                  logText(listed.join(QLatin1Char(' ')), kListMaxLen));
        if (!alreadyKnown.isEmpty()) {
            KLOG_DEBUG(m_logger, "Bus list %S: also listed on an earlier bus, kept: %S", busText,
                       logText(alreadyKnown.join(QLatin1Char(' ')), kListMaxLen));
        }
    }
    return busByAddress;
}
