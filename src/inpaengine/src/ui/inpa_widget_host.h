#pragma once

#include "inpaengine/src/runtime/inpa_frame.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace Inpa {

struct IpoProgram;
class EdiabasSimulator;
class INpaHostImports;
class InpaWidget;
class MainScheduler;
class UIProvider;
class VM;

// Runs one IPO script on the GUI thread and shows it in an InpaWidget: makes the screen model,
// the VM and the scheduler, binds them to the widget, and hands the graphic screen one
// snapshot per event-loop turn however many changes came in it. Never a child of its widget: the
// widget may go first, and then the script's objects go as soon as it has stopped the
// scheduler. GUI thread only.
class InpaWidgetHost : public QObject
{
    Q_OBJECT

public:
    explicit InpaWidgetHost(InpaWidget* widget, QObject* parent = nullptr);
    ~InpaWidgetHost() override;

    InpaWidgetHost(const InpaWidgetHost&) = delete;
    InpaWidgetHost& operator=(const InpaWidgetHost&) = delete;

    // Called for every script start with the VM's host imports and the script's file (empty for
    // a program started directly), before its start block runs: where a session sets up its
    // path aliases and INPA root.
    using ImportsSetup = std::function<void(INpaHostImports& imports, const QString& scriptPath)>;
    void setImportsSetup(ImportsSetup setup) { m_importsSetup = std::move(setup); }
    // Simulator mode: every later start answers the script's EDIABAS jobs from this JSON
    // definition (an empty path: from no definition, so every job reports not found). A
    // definition that does not load refuses the start.
    void setSimulatorDefinition(const QString& path);
    bool simulatorMode() const { return m_simulatorMode; }
    EdiabasSimulator* simulator() const { return m_simulator.get(); }

    // Loads the IPO file and starts its script. On failure nothing runs, the message goes to
    // error and to the status line, and a script already running goes on.
    bool openFile(const QString& path, QString* error = nullptr);
    // Starts program after stopping any script of before. Refused while the running script is
    // inside a block (a script dialog's event loop may call here), and in simulator mode when
    // the definition does not load.
    bool start(IpoProgram program, const QString& name = QString());
    // Stops the script and tears it down; the last frame stays on the screen.
    void stop();

    bool isRunning() const { return m_scheduler != nullptr; }
    // The newest snapshot handed to the graphic screen.
    const InpaFrame& frame() const { return m_frame; }
    std::uint64_t snapshotsTaken() const { return m_snapshots; }
    UIProvider* screenModel() const { return m_ui.get(); }
    VM* vm() const { return m_vm.get(); }
    MainScheduler* scheduler() const { return m_scheduler.get(); }

signals:
    // The script's objects are gone, after its exit or a stop.
    void tornDown();

private:
    void scheduleSnapshot();
    void takeSnapshot();
    void onScriptExitedMainThread();
    void onScriptErrorMainThread(const QString& message);
    // Deletes the script's objects once no block of it is on the stack.
    void releaseScript();
    void onWidgetDestroyed();
    void deleteScriptObjects();

    const QPointer<InpaWidget> m_widget;
    // Before the VM, whose bindings point at it: it outlives them. Replaced at each start.
    std::unique_ptr<EdiabasSimulator> m_simulator;
    std::unique_ptr<UIProvider> m_ui;
    std::unique_ptr<VM> m_vm;
    std::unique_ptr<MainScheduler> m_scheduler;
    ImportsSetup m_importsSetup;
    bool m_simulatorMode = false;
    QString m_definitionPath;
    QString m_scriptPath; // of the file being opened
    QString m_startError; // why the last start was refused
    InpaFrame m_frame;
    bool m_snapshotPending = false;
    bool m_releasePending = false;
    std::uint64_t m_snapshots = 0;
    std::uint64_t m_run = 0; // counts the scripts started
};

} // namespace Inpa
