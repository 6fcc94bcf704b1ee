/*
 * Answers lookups of recorded ECU results from JSON files, reading a file on first demand and
 * serving later calls from memory. ecu() loads and caches one record, and job(), findResult() and
 * the sibling search all go through it. The index names the ECUs the sibling search may try and
 * holds the family statistics. One non-recursive mutex guards the caches and the index, so code
 * that holds it must not call ecu(). The raw pointers handed out stay valid because ecuCache
 * shares ownership of the records and no entry is dropped or reloaded.
 */
#include "jobsim/recordedrunstore.h"

#include "ediabas/prgutils.h"
#include "jobsim/simjson.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSet>

namespace {

// The shortest common prefix that still counts as kinship between two ECU keys.
constexpr int kShortestPrefix = 3;

// The opened flag separates a file that cannot be opened from one that is empty: both give empty
// bytes, but only the second is passed on for parsing.
QByteArray readWholeFile(const QString& path, bool* opened)
{
    QFile file(path);
    *opened = file.open(QIODevice::ReadOnly);
    return *opened ? file.readAll() : QByteArray();
}

} // namespace

RecordedRunStore::RecordedRunStore(const QString& folder)
    : folder(folder)
{
}

QString RecordedRunStore::ecuKey(const QString& ecuName)
{
    // Upper-casing comes before the suffix test, so " abc.prg " and "ABC" both become "ABC". Only
    // one suffix goes: "abc.prg.prg" keeps "ABC.PRG".
    QString key = ecuName.trimmed().toUpper();
    if (key.endsWith(QLatin1String(".PRG")))
        key.chop(4);
    return key;
}

QSharedPointer<const RecordedEcu> RecordedRunStore::ecu(const QString& ecuName)
{
    const QString key = ecuKey(ecuName);
    if (key.isEmpty())
        return {};
    // Held through the file read as well, so two threads asking for the same ECU do not both load
    // it.
    QMutexLocker lock(&mutex);
    if (const auto cached = ecuCache.constFind(key); cached != ecuCache.constEnd())
        return *cached;
    QSharedPointer<const RecordedEcu> record;
    const QString fileName = key + QLatin1String(".json");
    // The key becomes part of a path, so a name with a folder part must not get as far as
    // QDir::filePath.
    if (PRGUtils::isBareFileName(fileName)) {
        bool opened = false;
        const QByteArray bytes = readWholeFile(QDir(folder).filePath(fileName), &opened);
        if (opened)
            record = RecordedEcu::fromJson(bytes);
    }
    // A null record is stored too; without it a missing file would be tried again on each lookup.
    ecuCache.insert(key, record);
    return record;
}

const RecordedJob* RecordedRunStore::job(const QString& ecuName, const QString& jobName)
{
    // This local reference ends with the call; the returned pointer relies on the one ecuCache
    // keeps.
    const QSharedPointer<const RecordedEcu> record = ecu(ecuName);
    if (!record)
        return nullptr;
    const auto found = record->jobs.constFind(jobName.trimmed().toUpper());
    return found == record->jobs.constEnd() ? nullptr : &*found;
}

const RecordedResult* RecordedRunStore::findResult(const QString& ecuName, const QString& jobName,
                                                   const QString& resultName)
{
    const QSharedPointer<const RecordedEcu> record = ecu(ecuName);
    if (!record)
        return nullptr;
    // ecu() has released the mutex by now, so job() can take it again. A named result without
    // statistics or texts does not end the search; the whole ECU is tried next.
    if (const RecordedJob* named = job(ecuName, jobName)) {
        const RecordedResult* result = named->result(resultName);
        if (result && result->hasStatsOrTexts())
            return result;
    }
    for (const RecordedResult* result : record->resultsNamed(resultName)) {
        if (result->hasStatsOrTexts())
            return result;
    }
    return nullptr;
}

const RecordedResult* RecordedRunStore::findSiblingResult(const QString& ecuName,
                                                          const QString& resultName,
                                                          QString* siblingEcu)
{
    const QString key = ecuKey(ecuName);
    // The result name is upper-cased but not trimmed, so "abc.prg" with "n" is cached as "ABC|N".
    const QString cacheKey = key + QLatin1Char('|') + resultName.toUpper();
    QStringList indexed;
    {
        // The lock covers the cache check and the index load, then ends with this block, because
        // searchSiblings() calls ecu(), which locks the same mutex.
        QMutexLocker lock(&mutex);
        if (const auto cached = siblingCache.constFind(cacheKey);
            cached != siblingCache.constEnd()) {
            if (siblingEcu)
                *siblingEcu = cached->ecu;
            return cached->result;
        }
        ensureIndex();
        // A copy, so the search can walk the names without the lock.
        indexed = indexEcus;
    }
    // Two threads may both miss and search for the same key. They reach the same answer, since the
    // index and the records do not change once loaded, so the second insert does no harm. A search
    // without a hit is cached as well.
    const SiblingResultHit hit = searchSiblings(key, resultName, indexed);
    QMutexLocker lock(&mutex);
    siblingCache.insert(cacheKey, hit);
    if (siblingEcu)
        *siblingEcu = hit.ecu;
    return hit.result;
}

// Shortens the prefix one character at a time and stops after the first length that gives a hit.
// For key "ABCDE" it tries "ABCD", then "ABC"; a key of three characters or fewer has no sibling.
SiblingResultHit RecordedRunStore::searchSiblings(const QString& key, const QString& resultName,
                                                  const QStringList& indexed)
{
    SiblingResultHit candidate;
    bool candidateRuns = false;
    const QString running = QStringLiteral("running");
    QSet<QString> visited;
    for (qsizetype length = key.size() - 1; length >= kShortestPrefix && !candidate.result;
         --length) {
        const QString prefix = key.left(length);
        for (const QString& other : indexed) {
            // An ECU that matched a longer prefix matches the shorter ones too; visited keeps it
            // from being examined again.
            if (other == key || visited.contains(other) || !other.startsWith(prefix))
                continue;
            visited.insert(other);
            // The index is outside input too: its names are opened only as bare file names,
            // which ecu() checks.
            const QSharedPointer<const RecordedEcu> record = ecu(other);
            if (!record)
                continue;
            for (const RecordedResult* result : record->resultsNamed(resultName)) {
                if (result->stats.isEmpty())
                    continue;
                const bool runs = result->stats.contains(running);
                // The first hit in index order stays unless a later one has "running" statistics
                // and it has not. The loop over the names therefore runs to its end before the
                // length is judged.
                if (!candidate.result || (runs && !candidateRuns)) {
                    candidate = { result, ecuKey(other) };
                    candidateRuns = runs;
                }
            }
        }
    }
    return candidate;
}

RecordedFamilyStats RecordedRunStore::familyStats(const QString& jobName)
{
    QMutexLocker lock(&mutex);
    ensureIndex();
    return familyIndex.value(jobName.toUpper());
}

void RecordedRunStore::ensureIndex()
{
    if (indexLoaded)
        return;
    // Set before the read, so a missing index is not tried again.
    indexLoaded = true;
    bool opened = false;
    const QByteArray bytes
        = readWholeFile(QDir(folder).filePath(QStringLiteral("index.json")), &opened);
    if (!opened)
        return;
    // Invalid JSON reads as an empty object: no families and no ECUs.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    familyIndex = readFamilyIndex(root);
    const QJsonObject ecus = root.value(QLatin1String("ecus")).toObject();
    for (auto it = ecus.constBegin(); it != ecus.constEnd(); ++it)
        indexEcus.append(it.key().toUpper());
}

QHash<QString, RecordedFamilyStats> RecordedRunStore::readFamilyIndex(const QJsonObject& root)
{
    QHash<QString, RecordedFamilyStats> families;
    const QJsonObject members = root.value(QLatin1String("families")).toObject();
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        const QJsonObject object = it.value().toObject();
        RecordedFamilyStats stats;
        stats.runs = readJsonInt(object.value(QLatin1String("runs")), 0);
        stats.values = readJsonInt(object.value(QLatin1String("values")), 0);
        stats.valueWert = readJsonInt(object.value(QLatin1String("valueWert")), 0);
        // Runs without values, or values without runs, leave the family unusable.
        stats.usable = stats.runs > 0 && stats.values > 0;
        // The keys are upper-cased below; two that differ only in case end as one entry, the later
        // one in key order.
        const QMap<QString, int> suffixes
            = readCountMap(object.value(QLatin1String("suffixes")).toObject());
        for (auto s = suffixes.constBegin(); s != suffixes.constEnd(); ++s)
            stats.suffixes.insert(s.key().toUpper(), s.value());
        stats.extras = readCountMap(object.value(QLatin1String("extras")).toObject());
        families.insert(it.key().toUpper(), stats);
    }
    return families;
}
