/*
 * Runs JavaScript scripts for the windows and shows each run in a result window. A run goes from
 * runScript, which picks the window by key, to the one runner; m_pendingRuns remembers which
 * window waits for which run id, and onRunnerFinished uses that entry to fill the window and tell
 * listeners. Stored runs skip the runner and come straight from the history, which may be absent.
 * The result windows delete themselves on close, so both maps hold them as QPointer and a deleted
 * one reads as null.
 */
#include "jsscripting/ui/scriptservice.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jsscripting/scriptlibrary.h"
#include "jsscripting/scriptresulttable.h"
#include "jsscripting/scriptrunner.h"
#include "jsscripting/scriptrunstore.h"
#include "jsscripting/ui/savescriptdialog.h"
#include "jsscripting/ui/scriptresultwindow.h"
#include "shell/ui/screenfit.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>

namespace {

constexpr char kLoggerName[] = "scripting.ui";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr int kMaxStoredRuns = 500;
// The prefixes keep unsaved names and stored rows from meeting in one key: an unsaved script named
// 7 gets "unsaved:7", stored row 7 gets "run:7".
constexpr char kUnsavedPrefix[] = "unsaved:";
constexpr char kStoredRunPrefix[] = "run:";
constexpr char kUnsavedRunName[] = "(unsaved script)";

QWidget* mainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget))
            return widget;
    }
    return nullptr;
}

void bringUp(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

ScriptService* ScriptService::instance()
{
    // The application object owns the service and deletes it at its own end; the QPointer turns
    // null then instead of dangling.
    static QPointer<ScriptService> service;
    if (!service)
        service = new ScriptService(QCoreApplication::instance());
    return service;
}

ScriptService::ScriptService(QObject* parent)
    : QObject(parent)
    , m_scriptsRoot(QDir::current().absoluteFilePath(QStringLiteral("config/scripts")))
{
    // Made without a parent, so the service has to delete it itself. When the database does not
    // open, m_store stays null, which users of the history have to check for.
    auto* store = new ScriptRunStore(
        QDir::current().absoluteFilePath(QStringLiteral("data/script_runs.db")), kMaxStoredRuns);
    if (store->isOpen()) {
        m_store = store;
    } else {
        KLOG_WARN(logger(), "ScriptService runs without a run history");
        delete store;
    }
    m_runner = new ScriptRunner(this);
    m_runner->setRunStore(m_store);
    connect(m_runner, &ScriptRunner::runFinished, this, &ScriptService::onRunnerFinished);
}

ScriptService::~ScriptService()
{
    // The runner goes with the children, after this: a run it still announces finds no store.
    m_runner->setRunStore(nullptr);
    delete m_store;
    m_store = nullptr;
    m_windows.clear();
    m_pendingRuns.clear();
}

qint64 ScriptService::runScript(const QString& name, const QString& code, const QString& scriptId,
                                const QString& ecu, const QString& kind, const QVariantMap& params)
{
    const QString key = scriptId.isEmpty() ? QLatin1String(kUnsavedPrefix) + name : scriptId;
    ScriptResultWindow* window = resultWindowFor(key);
    // Read before this run is inserted, or every run would count as queued behind itself.
    const bool queued = !m_pendingRuns.isEmpty();

    ScriptRunRequest request;
    request.scriptId = scriptId;
    request.scriptName = name;
    request.ecu = ecu;
    request.kind = kind;
    request.params = params;
    request.record = true;
    const qint64 runId = m_runner->runScript(code, request);
    // Two runs of one script share a window, which ends up showing the one that finished last.
    m_pendingRuns.insert(runId, window);

    window->showPending(name, ecu, queued);
    bringUp(window);
    return runId;
}

qint64 ScriptService::runSavedScript(const QString& scriptId, const QString& ecu,
                                     const QVariantMap& params)
{
    ScriptEntry entry;
    if (!loadScriptEntry(m_scriptsRoot, scriptId, &entry)) {
        KLOG_WARN(logger(), "ScriptService: cannot load the script %S", scriptId);
        return 0;
    }
    return runScript(entry.name, entry.source, entry.id, ecu.isEmpty() ? entry.ecu : ecu, QString(),
                     params);
}

void ScriptService::openStoredRun(qint64 rowId)
{
    ScriptRun run;
    if (!m_store || !m_store->findRun(rowId, &run))
        return;
    ScriptResultWindow* window
        = resultWindowFor(QLatin1String(kStoredRunPrefix) + QString::number(rowId));
    window->showRun(run);
    bringUp(window);
}

QString ScriptService::saveRunAsScript(const ScriptRun& run, QWidget* parent)
{
    SaveScriptRequest request;
    request.name = run.scriptName == QLatin1String(kUnsavedRunName) ? QString() : run.scriptName;
    request.ecu = run.ecu;
    request.source = run.source;
    if (run.kind == QLatin1String("job")) {
        // When the result yields no valid call, isJob is false and the dialog still gets the
        // source.
        const ScriptJobCall call = ScriptResults::jobCallFromRun(run.resultJson);
        request.isJob = call.valid;
        request.jobEcu = call.ecu;
        request.jobName = call.jobName;
        request.jobArguments = call.params;
        if (call.valid && request.ecu.isEmpty())
            request.ecu = call.ecu;
    }
    SaveScriptDialog dialog(m_scriptsRoot, request, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    emit scriptsChanged();
    return dialog.savedScriptId();
}

ScriptResultWindow* ScriptService::resultWindowFor(const QString& key)
{
    // Closing takes the delete-on-close flag off a window and deletes it later: one that lacks
    // the flag is on its way out and must not be shown again.
    ScriptResultWindow* open = m_windows.value(key);
    if (open && open->testAttribute(Qt::WA_DeleteOnClose))
        return open;
    auto* window = new ScriptResultWindow(mainWindow());
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own: left to the window system it would open at the screen's corner.
    ScreenFit::centreOnOwner(window);
    connect(window, &ScriptResultWindow::runAgainRequested, this, &ScriptService::runAgain);
    connect(window, &ScriptResultWindow::saveAsScriptRequested, this,
            [this, window](const ScriptRun& run) { saveFromWindow(window, run); });
    // Replaces the entry of a window that was closed or is closing under this key.
    m_windows.insert(key, window);
    return window;
}

void ScriptService::notifyScriptsChanged()
{
    emit scriptsChanged();
}

void ScriptService::notifyHistoryChanged()
{
    emit historyChanged();
}

void ScriptService::onRunnerFinished(qlonglong runId, const ScriptRun& run)
{
    // Null for a run that was not started through runScript here, or whose window is gone by now;
    // the signals below go out regardless.
    if (const QPointer<ScriptResultWindow> window = m_pendingRuns.take(runId))
        window->showRun(run);
    if (run.id > 0)
        emit historyChanged();
    emit runFinished(runId, run);
}

// A saved script runs with its present source, not the one recorded in the run, and on the run's
// ECU if it has one. A script that was never saved or can no longer be loaded runs again from the
// recorded source, with its kind kept. Parameters of the earlier run are not carried over in
// either case.
void ScriptService::runAgain(const ScriptRun& run)
{
    ScriptEntry entry;
    if (!run.scriptId.isEmpty() && loadScriptEntry(m_scriptsRoot, run.scriptId, &entry)) {
        const qint64 runId = runScript(entry.name, entry.source, entry.id,
                                       run.ecu.isEmpty() ? entry.ecu : run.ecu, QString(), {});
        if (runId != 0)
            return;
    }
    runScript(run.scriptName, run.source, run.scriptId, run.ecu, run.kind, {});
}

void ScriptService::saveFromWindow(ScriptResultWindow* window, const ScriptRun& run)
{
    const QString id = saveRunAsScript(run, window);
    if (!id.isEmpty())
        window->setNotice(tr("Saved as %1 - find it in the Scripts tab").arg(id));
}
