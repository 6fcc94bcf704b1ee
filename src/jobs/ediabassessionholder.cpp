/*
 * Lends out the EDIABAS session by keeping a guard object alive between calls. take() creates the
 * guard, release() destroys it, and isHeld() asks the guard itself, so no separate flag can
 * disagree with it.
 */
#include "jobs/ediabassessionholder.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/qrunnerthread.h"
#include "jobs/runnerlink.h"

#include <log4cplus/logger.h>

EdiabasSessionHolder::EdiabasSessionHolder(QRunnerThread* runner)
    : m_runner(runner ? runner->link() : nullptr)
    , m_hasRunner(runner != nullptr)
{
}

// Defaulted here because the header only forward-declares the guard, and deleting it needs the
// full type.
EdiabasSessionHolder::~EdiabasSessionHolder() = default;

bool EdiabasSessionHolder::take(int timeoutMs)
{
    if (isHeld())
        return true;
    m_guard.reset();
    // Remembered from construction: tells "never had a runner" from "the runner has since gone",
    // which both give a null pointer.
    if (!m_hasRunner) {
        m_guard = std::make_unique<EdiabasSessionGuard>(nullptr, timeoutMs);
    } else {
        const RunnerLink::Use use(m_runner.get());
        // Without its runner the session is being shut down, not lent.
        if (!use.runner()) {
            KLOG_WARN(log4cplus::Logger::getInstance("ediabas.handoff"),
                      "the runner has gone; no EDIABAS session to take");
            return false;
        }
        m_guard = std::make_unique<EdiabasSessionGuard>(use.runner(), timeoutMs);
    }
    if (!m_guard->ok())
        m_guard.reset();
    return isHeld();
}

void EdiabasSessionHolder::release()
{
    m_guard.reset();
}

bool EdiabasSessionHolder::isHeld() const
{
    return m_guard && m_guard->ok();
}
