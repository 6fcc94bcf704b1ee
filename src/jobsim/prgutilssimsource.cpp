/*
 * Serves job descriptions and tables of ECU files from a cache that is filled on demand. Both
 * public methods lock the mutex, let loadEcu read the job descriptions and table names on first
 * use, and then look up the normalised name. Table contents are read one table at a time when
 * first asked for. Answers are returned by value, so no reference into the cache leaves the lock.
 */
#include "jobsim/prgutilssimsource.h"

#include "ediabas/prgutils.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace {

QString nameKey(const QString& name)
{
    return name.trimmed().toUpper();
}

} // namespace

PrgEcuEntry& PrgUtilsSimSource::loadEcu(const QString& ecu)
{
    // Creates the entry on first use. The reference stays valid for the caller's work because ecus
    // cannot gain another entry while the mutex is held.
    PrgEcuEntry& entry = ecus[ecu.toUpper()];
    if (entry.loaded)
        return entry;
    entry.loaded = true;
    const QString folder = PRGUtils::ecuPath();
    const QString path = PRGUtils::prgFilePath(folder, ecu);
    // Without a file the entry keeps its empty maps, so later lookups for this ECU simply miss.
    if (path.isEmpty())
        return entry;
    entry.folder = folder;
    entry.prgFileName = QFileInfo(path).fileName();
    const QHash<QString, PrgJobInfo> jobs
        = PRGUtils::readJobDescriptions(folder, entry.prgFileName);
    for (auto it = jobs.constBegin(); it != jobs.constEnd(); ++it)
        entry.jobs.insert(nameKey(it.key()), it.value());
    const QStringList tableNames = PRGUtils::listTableNames(folder, entry.prgFileName);
    for (const QString& name : tableNames)
        entry.tableNames.insert(nameKey(name), name);
    return entry;
}

std::optional<PrgJobInfo> PrgUtilsSimSource::jobInfo(const QString& ecu, const QString& job)
{
    QMutexLocker lock(&mutex);
    const PrgEcuEntry& entry = loadEcu(ecu);
    const auto found = entry.jobs.constFind(nameKey(job));
    if (found == entry.jobs.constEnd())
        return std::nullopt;
    return *found;
}

SimPrgTable PrgUtilsSimSource::table(const QString& ecu, const QString& tableName)
{
    QMutexLocker lock(&mutex);
    PrgEcuEntry& entry = loadEcu(ecu);
    const QString key = nameKey(tableName);
    if (const auto cached = entry.tables.constFind(key); cached != entry.tables.constEnd())
        return *cached;
    SimPrgTable table;
    // A name the file does not list gives an empty string here, which skips the read and leaves
    // the table empty.
    const QString listed = entry.tableNames.value(key);
    if (!listed.trimmed().isEmpty()) {
        if (const auto read = PRGUtils::readTable(entry.folder, entry.prgFileName, listed))
            table = SimPrgTable::fromPrgText(listed.trimmed(), read->text);
    }
    entry.tables.insert(key, table);
    return table;
}
