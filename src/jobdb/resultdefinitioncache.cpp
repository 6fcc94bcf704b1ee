/*
 * Serves definition lists from a mutex-guarded hash and goes to the database on a miss or a forced
 * reload. Both routes read without the lock and pass the result to store, which takes the lock
 * again and decides whether the entry is kept or removed. Keys use the absolute path, so
 * dropDatabase, which resolves its argument the same way, finds every entry of a file.
 */
#include "jobdb/resultdefinitioncache.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobdb/sqlerrortext.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

namespace {

constexpr char kLoggerName[] = "jobexecutionsloader";
constexpr auto logger = &fileLogger<kLoggerName>;

// The writer numbers a job's results from 0 in the order met; a larger idx is a damaged row and
// would make the list grow without bound.
constexpr qint64 kMaxIndex = 65535;

} // namespace

ResultDefinitionCache& ResultDefinitionCache::instance()
{
    // Built on first use; C++ lets only one thread run the initialisation.
    static ResultDefinitionCache s_cache;
    return s_cache;
}

ResultDefinitionCache::Key ResultDefinitionCache::keyOf(const QString& path, int jobId)
{
    // Callers name one file in several spellings (relative, absolute).
    return { QFileInfo(path).absoluteFilePath(), jobId };
}

ResultDefinitions ResultDefinitionCache::definitions(QSqlDatabase& db, const QString& path,
                                                     int jobId)
{
    const Key key = keyOf(path, jobId);
    {
        // Held only for the lookup; the returned copy stays valid when another thread replaces the
        // entry.
        QMutexLocker lock(&m_mutex);
        const auto it = m_entries.constFind(key);
        if (it != m_entries.constEnd())
            return *it;
    }
    const ResultDefinitions read = ResultDefinitionCache::read(db, jobId);
    store(key, read);
    return read;
}

ResultDefinitions ResultDefinitionCache::reload(QSqlDatabase& db, const QString& path, int jobId)
{
    const ResultDefinitions read = ResultDefinitionCache::read(db, jobId);
    store(keyOf(path, jobId), read);
    return read;
}

void ResultDefinitionCache::dropDatabase(const QString& path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    QMutexLocker lock(&m_mutex);
    m_entries.removeIf([&file](const auto& entry) { return entry.key().first == file; });
}

void ResultDefinitionCache::store(const Key& key, const ResultDefinitions& definitions)
{
    QMutexLocker lock(&m_mutex);
    // A reload that finds nothing, or fails, also removes an older entry, so the next lookup reads
    // again.
    if (definitions.isEmpty())
        m_entries.remove(key);
    else
        m_entries.insert(key, definitions);
}

ResultDefinitions ResultDefinitionCache::read(QSqlDatabase& db, int jobId)
{
    ResultDefinitions definitions;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool ok = query.prepare(QStringLiteral(
        "SELECT idx, name, unit FROM result_definitions WHERE jobId = ? ORDER BY idx"));
    if (ok) {
        query.addBindValue(jobId);
        ok = query.exec();
    }
    if (!ok) {
        KLOG_WARN(logger(), "Failed to fetch result definitions for jobId %d: %S", jobId,
                  sqlErrorText(query.lastError()));
        // To the caller a failure looks like a job without definitions, and store keeps neither.
        return definitions;
    }
    while (query.next()) {
        const qint64 idx = query.value(0).toLongLong();
        // An absurd idx would make the list grow without bound.
        if (idx < 0 || idx > kMaxIndex)
            continue;
        // Gaps are filled with empty pairs: idx 0 followed by idx 3 gives a size of 4, with 1 and
        // 2 empty.
        if (definitions.size() <= idx)
            definitions.resize(idx + 1);
        definitions[idx] = { query.value(1).toString(), query.value(2).toString() };
    }
    return definitions;
}
