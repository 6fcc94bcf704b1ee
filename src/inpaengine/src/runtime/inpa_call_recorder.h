#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>

struct CallStat
{
    qint64 total = 0;
    bool handled = false; // of the most recent call
    QHash<QString, qint64> argCounts;
};

// Stack sizes seen when the context was started: its own stack and the shared global one.
struct ContextStat
{
    qint64 count = 0;
    qint32 minLocals = 0;
    qint32 maxLocals = 0;
    qint32 minGlobal = 0;
    qint32 maxGlobal = 0;
};

// Counts what a script asks of its environment (host-function and system-function calls with
// their argument texts, resolved paths, started menus and screens) and rewrites one readable
// snapshot file at most once per flush period while records arrive. It only counts; it never
// changes a call. Any thread: one mutex serialises every operation, snapshots included.
class InpaCallRecorder
{
public:
    // Monotonic milliseconds; tests pass their own to reach the flush period without waiting.
    using Clock = std::function<qint64()>;

    static constexpr int kMaxArgTexts = 256;
    static constexpr int kMaxPathKeys = 4000;
    // Counts every text or key that arrives once its table is full.
    static const QString moreMarker;

    // flushSeconds of 0 or less means 5. Writes nothing yet.
    InpaCallRecorder(const QString& path, int flushSeconds, Clock clock = {});

    InpaCallRecorder(const InpaCallRecorder&) = delete;
    InpaCallRecorder& operator=(const InpaCallRecorder&) = delete;

    // Writes the snapshot now.
    void flush();
    void recordCall(const QString& name, const QString& argsText, bool handled);
    void recordContext(const QString& name, int localsSize, int globalSize);
    void recordPathResolution(const QString& requested, const QString& resolved,
                              const QString& outcome);

    QString path() const { return m_path; }
    // Copies of the tables.
    QHash<QString, CallStat> calls() const;
    QHash<QString, qint64> paths() const;
    QHash<QString, ContextStat> contexts() const;

    const qint64 flushIntervalMs;

private:
    qint64 now() const;
    // These run with m_mutex held.
    void flushIfDue();
    void writeSnapshot();
    QByteArray snapshotText() const;

    const QString m_path;
    QElapsedTimer m_timer;
    const Clock m_clock;
    qint64 m_lastSnapshotMs = 0; // on now()'s scale
    mutable QMutex m_mutex;
    QHash<QString, CallStat> callStats;
    QHash<QString, qint64> pathStats;
    QHash<QString, ContextStat> contextStats;
};
