#pragma once

#include "support/sqlitefile.h"

#include <QString>
#include <QStringList>

namespace testsupport {

// A day database for reader tests: the real schema set up on the file, filled through a
// connection of its own with the rows a test names.
class JobDayFile
{
public:
    explicit JobDayFile(const QString& path);

    bool isOpen() const { return m_file.isOpen(); }
    QString lastError() const { return m_file.lastError(); }
    SqliteFile& file() { return m_file; }

    struct Job
    {
        QString prgName = QStringLiteral("D_MOTOR");
        QString name = QStringLiteral("STATUS");
        qint64 startTime = 1000;
        qint64 endTime = 0;
        QString virtualName;
        QString displayName;
        qint64 id = 0; // 0: the next free id
    };
    // The new row's id, -1 when the insert failed.
    qint64 addJob(const Job& job);
    bool addDefinitions(qint64 jobId, const QStringList& names, const QStringList& units = {});
    bool addDefinition(qint64 jobId, int idx, const QString& name, const QString& unit = {});
    // count runs with jobNum and ts counting up from firstJobNum, in one transaction.
    bool addExecutions(qint64 jobId, int count, const QString& vals, int firstJobNum = 0);

private:
    SqliteFile m_file;
};

} // namespace testsupport
