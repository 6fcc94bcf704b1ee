#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

class QSqlDatabase;

// A job row's result definitions as (name, unit) by idx; an idx the file lacks is an empty pair.
using ResultDefinitions = QList<QPair<QString, QString>>;

// The result definitions of the jobs the executions loaders have read, by day file and job id,
// so that a job opened again is not read again. Any thread; the lock is never held while a
// statement runs, so two loaders that miss together both read and the later store wins.
class ResultDefinitionCache
{
public:
    // The process-wide cache of the executions loaders.
    static ResultDefinitionCache& instance();

    // The cached list, else the one read through db (an open connection to path). A list read
    // as empty is not kept: the writer may add definitions to a job of today's file later.
    ResultDefinitions definitions(QSqlDatabase& db, const QString& path, int jobId);
    // Reads the list again and keeps it: a stored row holds more values than the cached list.
    ResultDefinitions reload(QSqlDatabase& db, const QString& path, int jobId);
    // Forgets every job of the file, once the file is deleted.
    void dropDatabase(const QString& path);

private:
    using Key = QPair<QString, int>;
    static Key keyOf(const QString& path, int jobId);
    static ResultDefinitions read(QSqlDatabase& db, int jobId);
    void store(const Key& key, const ResultDefinitions& definitions);

    QMutex m_mutex;
    QHash<Key, ResultDefinitions> m_entries;
};
