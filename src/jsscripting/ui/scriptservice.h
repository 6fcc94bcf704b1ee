#pragma once

#include "jsscripting/scriptrun.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QWidget;
class ScriptResultWindow;
class ScriptRunStore;
class ScriptRunner;

// The owner of what the windows need to run and review JavaScript scripts: the library root, the
// run history, the one runner every interactive run executes on, and the result windows, one
// per key (a script id, "unsaved:" and a run name, or "run:" and a stored row id). GUI thread;
// a child of the application object.
class ScriptService : public QObject
{
    Q_OBJECT

public:
    // The process-wide service, made on first use below the current folder of that moment.
    static ScriptService* instance();

    // "config/scripts" and "data/script_runs.db" below the current folder; without a usable
    // database the service runs without history.
    explicit ScriptService(QObject* parent = nullptr);
    ~ScriptService() override;

    QString scriptsRoot() const { return m_scriptsRoot; }
    // Null when the history could not be opened.
    ScriptRunStore* store() const { return m_store; }
    ScriptRunner* runner() const { return m_runner; }

    // Starts the run and shows its window pending at once; the script id (may be empty) picks
    // the window, and "job" as the kind makes the result a job table.
    qint64 runScript(const QString& name, const QString& code, const QString& scriptId,
                     const QString& ecu, const QString& kind, const QVariantMap& params);
    // 0, with no window opened, when the script cannot be loaded. An empty ECU means the
    // script's own.
    qint64 runSavedScript(const QString& scriptId, const QString& ecu, const QVariantMap& params);
    // Does nothing when the history does not hold the row.
    void openStoredRun(qint64 rowId);
    // Runs the save dialog modally; the new script's id, empty when nothing was saved.
    QString saveRunAsScript(const ScriptRun& run, QWidget* parent);
    // The key's open window, or a new one that deletes itself on close.
    ScriptResultWindow* resultWindowFor(const QString& key);

signals:
    void runFinished(qlonglong runId, ScriptRun run);
    void scriptsChanged();
    void historyChanged();

public slots:
    void notifyScriptsChanged();
    void notifyHistoryChanged();

private:
    void onRunnerFinished(qlonglong runId, const ScriptRun& run);
    void runAgain(const ScriptRun& run);
    void saveFromWindow(ScriptResultWindow* window, const ScriptRun& run);

    QString m_scriptsRoot;
    ScriptRunStore* m_store = nullptr;
    ScriptRunner* m_runner = nullptr;
    QHash<QString, QPointer<ScriptResultWindow>> m_windows;
    QHash<qint64, QPointer<ScriptResultWindow>> m_pendingRuns;
};
