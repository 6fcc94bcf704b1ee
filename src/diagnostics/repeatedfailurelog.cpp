/*
 * Keeps, per key, the last logged text, its time and a count of suppressed repeats.
 */
#include "diagnostics/repeatedfailurelog.h"

#include <QElapsedTimer>

#include <memory>
#include <utility>

RepeatedFailureLog::RepeatedFailureLog(qint64 intervalMs, Clock clock)
    : m_intervalMs(intervalMs)
    , m_clock(std::move(clock))
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
}

bool RepeatedFailureLog::admit(const QString& key, const QString& failure, int* repeats)
{
    const qint64 now = m_clock();
    auto it = m_entries.find(key);
    // With an interval of 60000, a failure logged at 0 and repeated at 1000 and 2000 is held back
    // twice; at 60000 it is admitted with *repeats = 2.
    if (it == m_entries.end() || it->failure != failure || now - it->loggedAtMs >= m_intervalMs) {
        const int held = it == m_entries.end() || it->failure != failure ? 0 : it->heldBack;
        // Only a new key can trigger this; every key then counts as unseen.
        if (it == m_entries.end() && m_entries.size() >= kMaxKeys)
            m_entries.clear();
        m_entries.insert(key, Entry{ failure, now, 0 });
        if (repeats)
            *repeats = held;
        return true;
    }
    ++it->heldBack;
    return false;
}

int RepeatedFailureLog::clear(const QString& key)
{
    // An unknown key yields a default Entry, hence 0.
    return m_entries.take(key).heldBack;
}

QString RepeatedFailureLog::repeatNote(int repeats)
{
    return repeats > 0 ? QStringLiteral(" (%1 more since the last report)").arg(repeats)
                       : QString();
}
