#pragma once

#include <QHash>
#include <QString>

#include <functional>

// Lets a failure that can repeat at rate (every poll of an unplugged device, say) reach the log
// the first time, then at most once per interval with the number of repeats held back since its
// last line. Failures are told apart by a key of the caller's choice; a new text under a key is
// news and is logged at once. Used by one thread at a time.
class RepeatedFailureLog
{
public:
    using Clock = std::function<qint64()>; // milliseconds, never going back
    static constexpr qint64 kDefaultIntervalMs = 60000;

    // Without a clock, a monotonic one of its own.
    explicit RepeatedFailureLog(qint64 intervalMs = kDefaultIntervalMs, Clock clock = {});

    // True when this occurrence is to be logged; *repeats then holds the occurrences held back
    // since the key's last line.
    bool admit(const QString& key, const QString& failure, int* repeats);
    // The key works again; returns the occurrences held back since its last line.
    int clear(const QString& key);

    // " (N more since the last report)" for a positive count, else empty: the line's tail.
    static QString repeatNote(int repeats);

private:
    struct Entry
    {
        QString failure;
        qint64 loggedAtMs = 0;
        int heldBack = 0;
    };

    // Keys may carry texts from peers: beyond this many the oldest knowledge is dropped.
    static constexpr int kMaxKeys = 256;

    qint64 m_intervalMs;
    Clock m_clock;
    QHash<QString, Entry> m_entries;
};
