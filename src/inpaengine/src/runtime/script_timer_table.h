#pragma once

#include <QMutex>

#include <cstdint>
#include <map>

namespace Inpa {

// The script timers of settimer and testtimer: timer number to deadline on the engine clock's
// monotonic scale. One table serves the whole process, so a timer outlives the script run that
// set it; every engine window runs its scripts on a thread of its own, hence the lock.
class ScriptTimerTable
{
public:
    // Numbers a script may keep at once; a new number beyond them is not kept and tests as
    // expired.
    static constexpr std::size_t kMaxTimers = 4096;

    // False when the table is full and number is new.
    bool set(int number, std::int64_t deadlineMs);
    // True when number was never set or its deadline has come.
    bool expired(int number, std::int64_t nowMs) const;

    static ScriptTimerTable& instance();

private:
    mutable QMutex m_mutex;
    std::map<int, std::int64_t> m_deadlines;
};

} // namespace Inpa
