#pragma once

#include "modulescan/ediabasjobrunner.h"

#include <QString>

#include <log4cplus/logger.h>

#include <functional>
#include <optional>

// The bottom of the scan's runner chain: opens its own EDIABAS API session on the scan thread and
// runs one job at a time, polling its state, breaking jobs that take too long or are cancelled,
// and resetting a session that stays busy after the break. Lives on the scan thread; only the
// cancel check looks at another thread's doing.
class EdiabasApiJobRunner : public EdiabasJobRunner
{
public:
    // Every pause goes through this; empty means a real sleep of the thread.
    using Sleep = std::function<void(int ms)>;

    static constexpr int kOpenPauseMs = 500;
    static constexpr int kPollMs = 50;
    static constexpr int kPollsAfterBreak = 20;
    static constexpr int kResetEndPauseMs = 100;
    static constexpr int kResetInitPauseMs = 500;

    // `cancelCheck` may be empty (never cancelled).
    explicit EdiabasApiJobRunner(std::function<bool()> cancelCheck, Sleep sleep = {});
    ~EdiabasApiJobRunner() override;
    EdiabasApiJobRunner(const EdiabasApiJobRunner&) = delete;
    EdiabasApiJobRunner& operator=(const EdiabasApiJobRunner&) = delete;

    // Blocks 500 ms after a successful apiInit, so the interface settles before the first job.
    bool open();
    void close();
    bool isOpen() const { return m_open; }
    // The text of the last failed open.
    QString lastError() const { return m_lastError; }

    // Blocks until the job ends, about timeoutMs at most, plus up to one second for a break.
    JobOutcome run(const QString& sgbd, const QString& job, const QString& args,
                   int timeoutMs) override;
    bool isCancelled() override;
    QString configValue(const QString& name) override;

private:
    void pause(int ms);
    // Polls until the job is no longer busy, breaking it at the limit or on cancel (then
    // `broken` holds why); returns the last state read.
    int waitForJob(int timeoutMs, std::optional<JobOutcome::Status>& broken);
    void resetSession();

    std::function<bool()> m_cancelCheck;
    Sleep m_sleep;
    bool m_open = false;
    QString m_lastError;
    log4cplus::Logger m_logger;
};
