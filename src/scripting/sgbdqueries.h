#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <log4cplus/logger.h>

struct PrgTableCells;

// The scripting service's questions to an ECU's description file (<ecu>.prg in the ECU folder):
// its jobs, tables and their rows, job documentation and description text. Each call reads the
// file anew and answers the service's envelope (scriptinganswers.h); a missing file lists
// nothing rather than failing, except where a table or job was asked for by name. Touches
// neither EDIABAS nor the runner; any thread.
class SgbdQueries
{
public:
    static constexpr int kDefaultTableSearchRows = 50;
    static constexpr int kDefaultJobSearchResults = 30;

    // logger: the service's, so every line of one operation lands in one place.
    SgbdQueries(const QString& ecuFolder, const log4cplus::Logger& logger);

    // The ECU name with ".prg" unless it already ends so (any case).
    static QString prgFileName(const QString& ecu);
    // One {"name", "type", "unit", "description"} object per row of a measurement table, each
    // member only where the table has its column and the row reaches it; rows that stop before
    // the RESULTNAME column are left out.
    static QJsonArray measurementFields(const PrgTableCells& table);

    QJsonObject listJobs(const QString& ecu) const;
    // The whole MESSWERTETAB, whatever the job: the file ties no rows to a job.
    QJsonObject getJobDef(const QString& ecu, const QString& jobName) const;
    QJsonObject listTables(const QString& ecu) const;
    QJsonObject readTable(const QString& ecu, const QString& tableName) const;
    QJsonObject searchTable(const QString& ecu, const QString& tableName, const QString& keyword,
                            int maxRows) const;
    QJsonObject getJobDescription(const QString& ecu, const QString& jobName) const;
    QJsonObject getAllJobDescriptions(const QString& ecu) const;
    // Jobs in the file's job order, so a capped search gives the same jobs every time.
    QJsonObject searchJobDescriptions(const QString& ecu, const QString& keyword,
                                      int maxResults) const;
    QJsonObject readEcuDescription(const QString& ecu) const;

private:
    QString m_folder;
    log4cplus::Logger m_logger;
};
