/*
 * Keeps timer deadlines in a map under one mutex. The times come from the caller, so set and
 * expired must be given values of the same clock.
 */
#include "inpaengine/src/runtime/script_timer_table.h"

#include <QMutexLocker>

namespace Inpa {

bool ScriptTimerTable::set(int number, std::int64_t deadlineMs)
{
    const QMutexLocker lock(&m_mutex);
    const auto found = m_deadlines.find(number);
    if (found != m_deadlines.end()) {
        found->second = deadlineMs;
        return true;
    }
    // Reached only for a new number: a full table still lets its existing timers be set again.
    if (m_deadlines.size() >= kMaxTimers)
        return false;
    m_deadlines.emplace(number, deadlineMs);
    return true;
}

bool ScriptTimerTable::expired(int number, std::int64_t nowMs) const
{
    const QMutexLocker lock(&m_mutex);
    const auto found = m_deadlines.find(number);
    return found == m_deadlines.end() || nowMs >= found->second;
}

ScriptTimerTable& ScriptTimerTable::instance()
{
    static ScriptTimerTable table;
    return table;
}

} // namespace Inpa
