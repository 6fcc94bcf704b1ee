/*
 * Keeps the text files of one resource folder in a process-wide hash, keyed by file name without
 * its extension. The public functions take the registry's mutex and then go through tablesLocked,
 * which loads the hash when it is absent; readBuiltinDataTables itself touches no shared state and
 * needs no lock.
 */
#include "jobs/builtindatatables.h"

#include "diagnostics/logformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace {
constexpr char kResourceFolder[] = ":/ecudata";

struct Registry
{
    QMutex mutex;
    // Null means not loaded, which differs from loaded but empty: an empty hash is not read again.
    std::unique_ptr<QHash<QString, QString>> tables;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Caller holds the registry's mutex.
const QHash<QString, QString>& tablesLocked(Registry& r)
{
    if (!r.tables)
        r.tables = std::make_unique<QHash<QString, QString>>(readBuiltinDataTables());
    return *r.tables;
}
} // namespace

QHash<QString, QString> readBuiltinDataTables()
{
    const log4cplus::Logger logger = log4cplus::Logger::getInstance("datatable");
    QHash<QString, QString> tables;
    const QDir dir(QString::fromLatin1(kResourceFolder));
    for (const QFileInfo& entry : dir.entryInfoList({ QStringLiteral("*.txt") }, QDir::Files)) {
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            KLOG_ERROR(logger, "cannot read built-in table %S", entry.filePath());
            // One unreadable file costs only its own table; the others still load.
            continue;
        }
        // Only the last suffix is dropped: "A.B.txt" is stored as "A.B".
        tables.insert(entry.completeBaseName(), QString::fromUtf8(file.readAll()));
    }
    return tables;
}

void registerBuiltinDataTables()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    tablesLocked(r);
}

void destroyBuiltinDataTables()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.tables.reset();
}

QHash<QString, QString> builtinDataTables()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // The copy is made before the lock is released, so it stays valid after
    // destroyBuiltinDataTables.
    return tablesLocked(r);
}

QString builtinDataTableText(const QString& name)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return tablesLocked(r).value(name);
}

bool hasBuiltinDataTable(const QString& name)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return tablesLocked(r).contains(name);
}
