#pragma once

#include "inpa/inpabridgeconfig.h"
#include "inpaengine/src/simulator/job_result_collector.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

class CJobResult;

// Turns the jobs a script runs into application jobs: each finished record is queued once
// under its key, published on the job-result ring and its ECU name marked as an external
// source, so plots, logs and the job monitor see it while the application's runner leaves it
// alone. One per script start; lives on the INPA runner thread, which alone calls it.
class InpaRingBridge final : public Inpa::IJobObserver
{
public:
    explicit InpaRingBridge(const InpaBridgeConfig& config);
    ~InpaRingBridge() override;

    InpaRingBridge(const InpaRingBridge&) = delete;
    InpaRingBridge& operator=(const InpaRingBridge&) = delete;

    void onJob(const Inpa::EcuJobRecord& record) override;
    // Takes back from the queue and the registry what this bridge put there, and nothing that
    // another part of the application had put there first. Published ring entries stay.
    void withdrawJobs();

    // The result as published: format, value field and texts by the record's type code.
    static CJobResult toJobResult(const Inpa::ResultRecord& record);

    const bool enabled;
    const bool whitelist;
    const QStringList jobFilter;
    const bool includeJobStatus;
    const QString sourceComment;
    // "Simulator" or "Real", set by the creator.
    QString mode;
    // ECU name + "|" + job name of each job this bridge added to the queue.
    QSet<QString> publishedKeys;
    // ECU names this bridge made external sources.
    QSet<QString> registeredNames;

private:
    log4cplus::Logger m_logger;
};
