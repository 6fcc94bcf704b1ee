/*
 * Three tables in memory count calls, resolved paths and started contexts, and a text report of
 * them is written to one file. Each record method locks the mutex, updates its table and then asks
 * flushIfDue, so the write happens on the recording thread and no timer triggers it. After the
 * last record only flush() brings the file up to date. The private helpers rely on the caller's
 * lock; the mutex is not recursive, so calling a public method from them would deadlock.
 */
#include "inpaengine/src/runtime/inpa_call_recorder.h"

#include "platform/wholefile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMutexLocker>

#include <algorithm>

namespace {

constexpr qint64 kDefaultFlushMs = 5000;
constexpr qsizetype kContextNameWidth = 36;

qint64 flushPeriodMs(int flushSeconds)
{
    // Widened before the multiplication, since 3000000 seconds give 3000000000 ms, which no longer
    // fits a 32-bit int.
    return flushSeconds > 0 ? qint64(flushSeconds) * 1000 : kDefaultFlushMs;
}

// Largest count first; equal counts by text so that snapshots do not shuffle between writes.
template<typename Hash, typename CountOf>
QList<typename Hash::const_iterator> byCount(const Hash& table, CountOf countOf)
{
    // Sorts iterators rather than copies of the entries. They are valid only while the table stays
    // unchanged, which the held mutex ensures during a snapshot.
    QList<typename Hash::const_iterator> order;
    order.reserve(table.size());
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        order.append(it);
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        const qint64 ca = countOf(a.value());
        const qint64 cb = countOf(b.value());
        // Keys are unique within a hash, so two entries never tie and the order is fully
        // determined.
        return ca != cb ? ca > cb : a.key() < b.key();
    });
    return order;
}

QString range(qint32 low, qint32 high)
{
    // Equal bounds print once: 12 and 12 give "12", 12 and 15 give "12..15".
    return low == high ? QString::number(low) : QStringLiteral("%1..%2").arg(low).arg(high);
}

} // namespace

const QString InpaCallRecorder::moreMarker = QStringLiteral("(...more...)");

InpaCallRecorder::InpaCallRecorder(const QString& path, int flushSeconds, Clock clock)
    : flushIntervalMs(flushPeriodMs(flushSeconds))
    , m_path(path)
    , m_clock(std::move(clock))
{
    // The timer has to run before now() can read it. The first period counts from here, so the
    // first record does not write at once.
    m_timer.start();
    m_lastSnapshotMs = now();
}

qint64 InpaCallRecorder::now() const
{
    return m_clock ? m_clock() : m_timer.elapsed();
}

void InpaCallRecorder::flush()
{
    QMutexLocker lock(&m_mutex);
    writeSnapshot();
}

void InpaCallRecorder::recordCall(const QString& name, const QString& argsText, bool handled)
{
    QMutexLocker lock(&m_mutex);
    CallStat& stat = callStats[name];
    stat.total += 1;
    stat.handled = handled;
    // Decided before the insertion below changes the table. Texts already present keep their own
    // counts when it is full, and only new ones go to the marker. The marker is an extra entry, so
    // 256 texts can become 257 entries.
    const bool full = stat.argCounts.size() >= kMaxArgTexts && !stat.argCounts.contains(argsText);
    stat.argCounts[full ? moreMarker : argsText] += 1;
    flushIfDue();
}

void InpaCallRecorder::recordContext(const QString& name, int localsSize, int globalSize)
{
    QMutexLocker lock(&m_mutex);
    ContextStat& stat = contextStats[name];
    // The first sample sets both bounds; starting from the default zeros would hold the minimum at
    // 0 for every positive size.
    if (stat.count == 0) {
        stat.minLocals = stat.maxLocals = localsSize;
        stat.minGlobal = stat.maxGlobal = globalSize;
    } else {
        stat.minLocals = std::min(stat.minLocals, localsSize);
        stat.maxLocals = std::max(stat.maxLocals, localsSize);
        stat.minGlobal = std::min(stat.minGlobal, globalSize);
        stat.maxGlobal = std::max(stat.maxGlobal, globalSize);
    }
    stat.count += 1;
    flushIfDue();
}

void InpaCallRecorder::recordPathResolution(const QString& requested, const QString& resolved,
                                            const QString& outcome)
{
    QMutexLocker lock(&m_mutex);
    // The outcome is part of the key, so one path resolved with two outcomes makes two entries.
    QString key = requested + QLatin1String("  ->  ") + resolved + QLatin1String("  [") + outcome
        + QLatin1Char(']');
    if (pathStats.size() >= kMaxPathKeys && !pathStats.contains(key))
        key = moreMarker;
    pathStats[key] += 1;
    flushIfDue();
}

QHash<QString, CallStat> InpaCallRecorder::calls() const
{
    // The copy is made before the lock is released. Qt shares the data until the next record
    // writes, which then detaches the recorder's table and leaves the caller's copy as it was.
    QMutexLocker lock(&m_mutex);
    return callStats;
}

QHash<QString, qint64> InpaCallRecorder::paths() const
{
    QMutexLocker lock(&m_mutex);
    return pathStats;
}

QHash<QString, ContextStat> InpaCallRecorder::contexts() const
{
    QMutexLocker lock(&m_mutex);
    return contextStats;
}

void InpaCallRecorder::flushIfDue()
{
    // With a period of 5000 and the last snapshot at 1000, a record at 5999 does not write and one
    // at 6000 does.
    if (now() - m_lastSnapshotMs >= flushIntervalMs)
        writeSnapshot();
}

void InpaCallRecorder::writeSnapshot()
{
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    // This failure leaves the snapshot time alone too, so each later record tries again until a
    // write succeeds.
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        qWarning().noquote() << "InpaCallRecorder: failed to create directory" << folder;
        return;
    }
    // The old snapshot stays whole when this one cannot be written; the clock is not reset, so
    // the next record tries again.
    QString error;
    if (!WholeFile::writeText(m_path, snapshotText(), &error)) {
        qWarning().noquote() << "InpaCallRecorder: failed to open" << m_path << error;
        return;
    }
    // Read again after the write, so the time spent writing is not taken from the next period.
    m_lastSnapshotMs = now();
}

QByteArray InpaCallRecorder::snapshotText() const
{
    QString out;
    out += QLatin1String("# INPA call log  (snapshot ")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + QLatin1String(")\n\n");

    out += QLatin1String("== Calls (external/CALLE + EDIABAS sysfuncs), by count ==\n");
    for (const auto& call : byCount(callStats, [](const CallStat& s) { return s.total; })) {
        out += QLatin1Char('\n') + call.key() + QLatin1String("   total=")
            + QString::number(call->total) + QLatin1String("   handled=")
            + QLatin1String(call->handled ? "yes" : "NO") + QLatin1Char('\n');
        for (const auto& arg : byCount(call->argCounts, [](qint64 n) { return n; }))
            out += QLatin1String("    ") + arg.key() + QLatin1String("   x")
                + QString::number(arg.value()) + QLatin1Char('\n');
    }

    out += QLatin1String("\n== Path resolutions (requested -> resolved [outcome]) ==\n");
    for (const auto& entry : byCount(pathStats, [](qint64 n) { return n; }))
        out += QLatin1String("  ") + entry.key() + QLatin1String("   x")
            + QString::number(entry.value()) + QLatin1Char('\n');

    out += QLatin1String(
        "\n== Execution contexts (own stack per menu / screen, globals shared) ==\n");
    QStringList names = contextStats.keys();
    std::sort(names.begin(), names.end());
    bool leaks = false;
    for (const QString& name : names) {
        const ContextStat stat = contextStats.value(name);
        // Padding only lengthens: a name over 36 characters is kept whole and shifts its columns
        // to the right.
        out += QLatin1String("  ") + name.leftJustified(kContextNameWidth)
            + QLatin1String(" created x") + QString::number(stat.count)
            + QLatin1String("   locals ") + range(stat.minLocals, stat.maxLocals)
            + QLatin1String("   global stack ") + range(stat.minGlobal, stat.maxGlobal)
            + QLatin1Char('\n');
        // Compared within one name: a single context seen with 10..12 sets the flag, while two
        // names at 10 and 12 do not.
        leaks = leaks || stat.minGlobal != stat.maxGlobal;
    }
    if (leaks)
        out += QLatin1String("  !! global stack size changed between contexts: something leaks\n");
    return out.toUtf8();
}
