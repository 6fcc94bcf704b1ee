#pragma once

#include "adx/adxsource.h"
#include "jobs/cjob.h"
#include "jobs/jobqueue.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <log4cplus/logger.h>

#include <functional>
#include <memory>

// Connects the job queue with the ADX source: every queued job whose ECU stands for an ADX
// definition is polled by the source, and every reply goes into the job-result ring as a copy of
// the queued job. Lives on the GUI thread; replies are handled on the source thread.
class AdxSourceManager : public QObject
{
public:
    static constexpr int kRingTagOk = 0;
    static constexpr int kRingTagFailed = 119;
    static constexpr int kStopWaitMs = AdxSource::kStopWaitMs;

    // Registers the external names and reads the period; the thread starts with start().
    explicit AdxSourceManager(QObject* parent = nullptr);
    // Past kStopWaitMs the source thread is left to process exit, with what its replies need.
    ~AdxSourceManager() override;

    // Its callables are the creator's to set before start().
    AdxSource& source() { return *m_source; }
    // Connects to the queue, takes the jobs queued so far and starts the thread.
    void start();

    void onQueueChanged(JobQueue::Event event, const CJob& job);
    // The source's reply handler; any thread.
    void onReply(const AdxSource::Reply& reply);

    // Run on every successful ADX job before it is published, on the source thread; taken at
    // start(), so it must stay callable for as long as the thread may run (hold what it uses by
    // shared ownership).
    std::function<void(CJob&)> jobHook;

private:
    struct Publisher;

    std::shared_ptr<Publisher> m_publisher; // shared with the source's reply handler
    std::unique_ptr<AdxSource> m_source;
    QPointer<JobQueue> m_queue;
    log4cplus::Logger m_logger;
};

// The definition file serving an ECU name: its "adx" INI entry taken as written, else the file
// in "config/adx" whose job name it is; empty when neither.
QString adxFileForEcu(const QString& ecu);
// Empties the job's results and fills them, its times and its error text from the reply.
void applyAdxReply(CJob& job, const AdxSource::Reply& reply);
