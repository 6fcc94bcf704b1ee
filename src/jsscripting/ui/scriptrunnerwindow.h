#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>

class QTreeWidgetItem;
class ScriptRunner;
class ScriptService;

namespace Ui {
class ScriptRunnerWindow;
}

// The script console: the saved scripts by ECU and the stored runs on the left; the editor, the
// ECU a run is for, the actions, a console of coloured, time-stamped lines and a one-line prompt
// on the right. Runs go through the script service and its one runner, whose reports every open
// console prints, whoever started the run. The editor belongs to at most one saved script, the
// current one; nothing tracks unsaved edits. GUI thread.
class ScriptRunnerWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ScriptRunnerWindow(QWidget* parent = nullptr);
    ~ScriptRunnerWindow() override;

    // Puts a saved script into the editor and makes it the current one; a script that cannot be
    // read leaves everything as it was and says so in the console.
    void loadScript(const QString& scriptId);

private slots:
    void onRun();
    void onScriptCompleted(const QString& result);
    void onScriptFailed(const QString& error);
    void onJobCompleted(const QString& jobName, const QString& result);
    void onConsoleOutput(const QString& text);
    void onClearOutput();
    void onLoadExample();
    void onReplSubmit();
    void onSave();
    void onSaveAs();
    void onNewScript();
    void onDeleteScript();
    void onTreeDoubleClicked(QTreeWidgetItem* item);
    void onTreeContextMenu(const QPoint& pos);
    void refreshScripts();
    void refreshHistory();
    void onHistoryDoubleClicked();
    void onHistoryContextMenu(const QPoint& pos);

private:
    void appendConsoleLine(const QString& text, const char* colour);
    void setCurrentScript(const QString& id);
    void confirmDeleteScript(const QString& id);
    void promptRenameScript(const QString& id);
    void runScriptFromTree(const QString& id);
    void storeLastEcu(const QString& text);

    std::unique_ptr<Ui::ScriptRunnerWindow> m_form;
    ScriptService* m_service = nullptr;
    ScriptRunner* m_runner = nullptr;
    QString m_currentScriptId; // empty while the editor holds an unsaved script
};
