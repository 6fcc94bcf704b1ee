#pragma once

#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <log4cplus/logger.h>

#include <memory>

class PRGTable;
template<typename T> class QFutureWatcher;

// The object every script sees as "jobRunner" and "ecu": runs EDIABAS jobs through the gateway
// and reads ECU description files. Lives on its script engine thread, which calls every method;
// none keeps state between calls, so other threads may call them too. Job and API calls block
// the caller until the job runner has answered (at most the gateway's call time-out). Failures
// are answered in-band ("ERROR: " texts, "error" members, empty lists, false), never thrown.
class JobRunner : public QObject
{
    Q_OBJECT

public:
    explicit JobRunner(QObject* parent = nullptr);
    ~JobRunner() override;

    // readTable's text of one table: compact JSON of "data" (every row's cells), "dataKeyed"
    // (header name to cell) and "meta" as the reader set it; "[]" when the text has no line.
    static QString tableToJson(const PRGTable& table);

signals:
    // After every job of runJob that reached the gateway, with its answer text; from
    // runJobAsync on the pool thread that ran the job.
    void jobCompleted(const QString& jobName, const QString& result);

public:
    // `priority` only appears in the log and the answer.
    Q_INVOKABLE QString runJob(const QString& ecu, const QString& jobName, int priority,
                               const QVariant& argument = QVariant());
    // Runs runJob's work on the global pool and returns at once; the callback is called with
    // ("", answer) on this object's thread once that thread dispatches posted events, and never
    // once this object is gone.
    Q_INVOKABLE void runJobAsync(const QString& ecu, const QString& jobName, int priority,
                                 const QVariant& argument, const QJSValue& callback);
    Q_INVOKABLE void simpleJob(const QString& message);
    Q_INVOKABLE int calculate(int a, int b);
    // Only the configuration names scripts may set; others are refused without an EDIABAS call.
    Q_INVOKABLE bool setConfig(const QString& key, const QString& value);
    Q_INVOKABLE int apiState();
    Q_INVOKABLE QString apiErrorText();
    // Both leave the session alone while the job runner owns it.
    Q_INVOKABLE void apiEnd();
    Q_INVOKABLE bool apiInit();

    // The ECU name with ".prg" unless it ends so; read from the ECU folder, never from EDIABAS.
    Q_INVOKABLE QStringList listTables(const QString& ecu);
    Q_INVOKABLE QString readTable(const QString& ecu, const QString& tableName);
    Q_INVOKABLE QStringList listJobs(const QString& ecu);
    Q_INVOKABLE QString readDescription(const QString& ecu);
    Q_INVOKABLE QString readEcuDescription(const QString& ecu);
    Q_INVOKABLE QJsonArray getJobInfos(const QString& ecu);
    Q_INVOKABLE QJsonObject getJobDescription(const QString& ecu, const QString& jobName);
    Q_INVOKABLE QJsonObject getAllJobDescriptions(const QString& ecu);
    // Any path the user may write (relative to the current folder); no folder is created. The
    // content goes out as UTF-8 with the platform's line ends; false when any step fails, and
    // then an existing file stays as it was.
    Q_INVOKABLE bool writeFile(const QString& path, const QString& content);

    Q_INVOKABLE QJsonObject execJob(const QString& ecu, const QString& jobName,
                                    const QVariant& argument = QVariant());

    // Cut by the destructor, so that async jobs still running learn that the object is gone.
    struct Link;

private:
    void onAsyncJobFinished(QFutureWatcher<QString>* watcher, const QJSValue& callback);

    log4cplus::Logger m_logger;
    std::shared_ptr<Link> m_link;
};
