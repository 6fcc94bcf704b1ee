#pragma once

#include "scripting/sessionqueries.h"
#include "scripting/sgbdqueries.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <log4cplus/logger.h>

// The process-wide JSON interface through which scripts, the MCP server and the AI chat work
// with the car. Every invokable answers one envelope (see scriptinganswers.h). It keeps no
// state and has no thread of its own: each call runs on its caller's thread, and those that
// reach EDIABAS block it until the job runner has answered (at most the "scripting" /
// "callTimeoutMs" limit). Calls from several threads may run at once.
class ScriptingService : public QObject
{
    Q_OBJECT

public:
    // Created on the first call from any thread; lives until the process ends.
    static ScriptingService* instance();

    ScriptingService();
    ~ScriptingService() override;
    ScriptingService(const ScriptingService&) = delete;
    ScriptingService& operator=(const ScriptingService&) = delete;

    // The ECU argument is the description file's name with or without ".prg"; answers echo it
    // as given. These read the file in the ECU folder and never touch EDIABAS.
    Q_INVOKABLE QJsonObject listJobs(const QString& ecu);
    Q_INVOKABLE QJsonObject getJobDef(const QString& ecu, const QString& jobName);
    Q_INVOKABLE QJsonObject listTables(const QString& ecu);
    Q_INVOKABLE QJsonObject readTable(const QString& ecu, const QString& tableName);
    Q_INVOKABLE QJsonObject searchTable(const QString& ecu, const QString& tableName,
                                        const QString& keyword,
                                        int maxRows = SgbdQueries::kDefaultTableSearchRows);
    Q_INVOKABLE QJsonObject getJobDescription(const QString& ecu, const QString& jobName);
    Q_INVOKABLE QJsonObject getAllJobDescriptions(const QString& ecu);
    Q_INVOKABLE QJsonObject searchJobDescriptions(const QString& ecu, const QString& keyword,
                                                  int maxResults
                                                  = SgbdQueries::kDefaultJobSearchResults);
    Q_INVOKABLE QJsonObject readEcuDescription(const QString& ecu);

    // `argument`: a string or number; several job arguments ';'-separated in one string.
    Q_INVOKABLE QJsonObject execJob(const QString& ecu, const QString& jobName,
                                    const QVariant& argument = QVariant());
    // FS_LESEN_DETAIL first when detailed, falling back to FS_LESEN; up to two job calls.
    Q_INVOKABLE QJsonObject readFaultCodes(const QString& ecu, bool detailed = true);
    Q_INVOKABLE QJsonObject clearFaultCodes(const QString& ecu);
    Q_INVOKABLE QJsonObject getApiState();
    Q_INVOKABLE QJsonObject setConfig(const QString& key, const QString& value);
    // Leave EDIABAS alone while the job runner owns the session.
    Q_INVOKABLE QJsonObject apiInit();
    Q_INVOKABLE QJsonObject apiEnd();

    // Runs the code on a script runner of its own and waits for its end in a local event loop
    // that leaves user input alone, at most ScriptRunCall::kLimitMs; other events of the
    // calling thread, requests to this service among them, are served meanwhile.
    Q_INVOKABLE QJsonObject runScript(const QString& code);
    Q_INVOKABLE QJsonObject runScriptFile(const QString& filePath);

    // The logged job sessions of the day databases, read-only (see SessionQueries). Session IDs
    // restart every day, so a session is named by its ID and its day.
    Q_INVOKABLE QJsonObject getSession(const QString& ecu, const QString& jobName,
                                       const QString& fieldName = QString(),
                                       int limit = SessionQueries::kDefaultSampleLimit);
    Q_INVOKABLE QJsonObject listSessions(const QString& ecu, const QString& jobName,
                                         int limit = SessionQueries::kDefaultSessionLimit,
                                         const QString& nameFilter = QString(),
                                         const QString& at = QString());
    Q_INVOKABLE QJsonObject getSessionById(int sessionId, const QString& date = QString(),
                                           const QString& fieldName = QString(),
                                           int limit = SessionQueries::kDefaultSampleLimit,
                                           const QString& from = QString(),
                                           const QString& to = QString());

    // The custom jobs of "config/customjobs.xml", read afresh at every call. An empty ECU lists
    // every one; otherwise the ECU name must match exactly.
    Q_INVOKABLE QJsonObject getCustomJobs(const QString& ecu = QString());
    Q_INVOKABLE QJsonObject addCustomJob(const QString& ecu, const QString& jobname,
                                         const QString& virtualname, const QString& comment,
                                         const QString& argument);
    Q_INVOKABLE QJsonObject deleteCustomJob(const QString& ecu, const QString& jobname,
                                            const QString& virtualname);
    // Records the service settings of the JSON object in the "services" group; never fails.
    Q_INVOKABLE QJsonObject applyConfig(const QJsonObject& config);

private:
    SgbdQueries sgbd() const;

    log4cplus::Logger m_logger;
};
