/*
 * Builds a script's objects, ties them to the widget and takes them apart in the right order. A
 * start creates the screen model, the VM on top of it and the scheduler on top of the VM, then
 * gives the program to the widget and starts the scheduler. Changes in the model come back as
 * queued, merged snapshots for the graphic screen. A stop, a script exit and the widget's end all
 * lead to one deletion routine, which the first two reach only when no script block is executing.
 * Queued calls can arrive late, so a run number and null checks decide whether they still apply.
 */
#include "inpaengine/src/ui/inpa_widget_host.h"

#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_program.h"
#include "inpaengine/src/runtime/main_scheduler.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/vm.h"
#include "inpaengine/src/simulator/ediabas_simulator.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "inpaengine/src/ui/inpa_widget.h"

#include "diagnostics/logformat.h"

#include <QFileInfo>

#include <exception>

namespace Inpa {

InpaWidgetHost::InpaWidgetHost(InpaWidget* widget, QObject* parent)
    : QObject(parent)
    , m_widget(widget)
{
    Q_ASSERT(widget && parent != widget);
    registerFrameMetaType();
    connect(widget, &QObject::destroyed, this, &InpaWidgetHost::onWidgetDestroyed);
}

// The widget forgets its pointers before their targets go. The objects then go from user to used:
// scheduler, VM, model. Nothing is emitted on this path.
InpaWidgetHost::~InpaWidgetHost()
{
    if (m_widget)
        m_widget->unbindScript();
    m_scheduler.reset();
    m_vm.reset();
    m_ui.reset();
}

void InpaWidgetHost::setSimulatorDefinition(const QString& path)
{
    m_simulatorMode = true;
    m_definitionPath = path;
}

bool InpaWidgetHost::openFile(const QString& path, QString* error)
{
    const QString name = QFileInfo(path).fileName();
    const auto fail = [&](const QString& message) {
        KLOG_WARN(engineLogger(), "%s", message);
        if (m_widget)
            m_widget->setStatusText(message);
        if (error)
            *error = message;
        return false;
    };
    // The file is loaded before the running script is touched, so a file that does not load leaves
    // that script going.
    IpoProgram program;
    try {
        program = loadIpoFile(path.toStdString());
    } catch (const std::exception& e) {
        return fail(tr("Cannot load %1: %2").arg(name, QString::fromUtf8(e.what())));
    }
    if (!m_widget)
        return fail(tr("Cannot start %1: its window is gone").arg(name));
    // start makes the same check; made here first, it gives a message that names the file.
    if (m_vm && m_vm->executeDepth > 0)
        return fail(tr("Cannot start %1 while the running script is inside a block").arg(name));
    // Set only around start, so the imports setup sees the file's path, while a program started
    // directly gives it an empty one.
    m_scriptPath = path;
    const bool started = start(std::move(program), name);
    m_scriptPath.clear();
    if (!started)
        return fail(tr("Cannot start %1: %2").arg(name, m_startError));
    return true;
}

bool InpaWidgetHost::start(IpoProgram program, const QString& name)
{
    if (!m_widget)
        return false;
    m_startError.clear();
    if (m_vm && m_vm->executeDepth > 0) {
        KLOG_WARN(engineLogger(), "A new script was refused while the running one is in a block");
        m_startError = tr("the running script is inside a block");
        return false;
    }
    // The simulator is built and its definition loaded before stop(), so a definition that fails
    // leaves the running script and its simulator in place.
    std::unique_ptr<EdiabasSimulator> simulator;
    if (m_simulatorMode) {
        simulator = std::make_unique<EdiabasSimulator>();
        if (!m_definitionPath.isEmpty() && !simulator->loadDefinition(m_definitionPath)) {
            m_startError = tr("the simulator definition %1 does not load: %2")
                               .arg(m_definitionPath, simulator->errorText);
            KLOG_WARN(engineLogger(), "INPA widget host: %s", m_startError);
            if (m_widget)
                m_widget->setStatusText(m_startError);
            return false;
        }
    }

    stop();

    // On the heap the program keeps its address when ownership later moves to the widget, so the
    // pointer given to the VM stays valid.
    auto owned = std::make_unique<IpoProgram>(std::move(program));
    m_ui = std::make_unique<UIProvider>();
    m_vm = std::make_unique<VM>(owned.get(), m_ui.get());
    m_vm->dialogParent = m_widget;
    if (m_importsSetup && m_vm->hostImports)
        m_importsSetup(*m_vm->hostImports, m_scriptPath);
    // The former simulator is deleted only here, after stop() has removed the VM whose bindings
    // pointed at it.
    m_simulator = std::move(simulator);
    if (m_simulator)
        installSimulatorOverrides(m_vm.get(), m_simulator.get());
    m_scheduler = std::make_unique<MainScheduler>(m_vm.get());
    m_scheduler->bindMenuAndScreenRequests();

    UIProvider* const ui = m_ui.get();
    InpaWidget* const widget = m_widget;
    for (const auto changed : { &UIProvider::needsRepaint, &UIProvider::scrollChanged,
                                &UIProvider::menuChanged, &UIProvider::screenChanged })
        connect(ui, changed, this, &InpaWidgetHost::scheduleSnapshot);
    // Queued: the VM does not wait for a box, so it opens after the block that asked for it.
    connect(ui, &UIProvider::showMessageBox, widget, &InpaWidget::onShowMessageBox,
            Qt::QueuedConnection);
    connect(ui, &UIProvider::showInfoBox, widget, &InpaWidget::onShowInfoBox, Qt::QueuedConnection);
    // Queued: deleting the script's objects inside its own exit signal would free code on the
    // stack. An exit that arrives after a newer script started is not that script's end.
    const std::uint64_t run = ++m_run;
    // The run number is copied into the handler. If this is run 1 and a new start follows, stop()
    // makes the counter 2 and the start makes it 3, so a late exit of run 1 is ignored.
    connect(
        m_scheduler.get(), &MainScheduler::scriptExited, this,
        [this, run] {
            if (run == m_run)
                onScriptExitedMainThread();
        },
        Qt::QueuedConnection);
    connect(m_scheduler.get(), &MainScheduler::error, this,
            &InpaWidgetHost::onScriptErrorMainThread);

    widget->bindScript(std::move(owned), ui, m_scheduler.get());
    // Set before the scheduler starts, so an error text that comes up during the start is not
    // overwritten by "Running".
    widget->setStatusText(name.isEmpty() ? tr("Running") : tr("Running %1").arg(name));
    KLOG_DEBUG(engineLogger(), "INPA widget host: starting %s", name);
    m_scheduler->start();
    // Asks for a first frame even if the script has signalled no change yet.
    scheduleSnapshot();
    return true;
}

// Raising the run number first makes an exit signal already in the queue stale. The VM can be used
// without a check because it is created and deleted together with the scheduler.
void InpaWidgetHost::stop()
{
    if (!m_scheduler)
        return;
    ++m_run;
    m_vm->cancelRequested = true;
    m_scheduler->stop();
    if (m_widget) {
        m_widget->unbindScript();
        m_widget->setStatusText(tr("Stopped"));
    }
    releaseScript();
}

// The flag merges requests: of three changes in one block, the first queues a call and the other
// two return at once.
void InpaWidgetHost::scheduleSnapshot()
{
    if (m_snapshotPending)
        return;
    m_snapshotPending = true;
    QMetaObject::invokeMethod(
        this, [this] { takeSnapshot(); }, Qt::QueuedConnection);
}

void InpaWidgetHost::takeSnapshot()
{
    // Cleared first, so a change signalled from here on queues a new snapshot. A call that arrives
    // after teardown finds no model and leaves the last frame as it is.
    m_snapshotPending = false;
    if (!m_ui)
        return;
    m_frame = m_ui->snapshot();
    ++m_snapshots;
    if (m_widget)
        m_widget->graphicScreen()->setFrame(m_frame);
}

// The widget drops its pointers before releaseScript deletes what they point at.
void InpaWidgetHost::onScriptExitedMainThread()
{
    if (m_widget) {
        m_widget->onScriptExited();
        m_widget->unbindScript();
    }
    releaseScript();
}

void InpaWidgetHost::onScriptErrorMainThread(const QString& message)
{
    KLOG_WARN(engineLogger(), "%s", message);
    if (m_widget)
        m_widget->setStatusText(message);
}

void InpaWidgetHost::releaseScript()
{
    if (!m_scheduler && !m_vm && !m_ui)
        return;
    // A script dialog's event loop may run this while a block of the script is below it.
    if (m_vm && m_vm->executeDepth > 0) {
        // Tries again in a later turn of the event loop, until the block has returned. The flag
        // keeps repeated calls from queuing more than one retry.
        if (!m_releasePending) {
            m_releasePending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_releasePending = false;
                    releaseScript();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // The last picture stays on the screen.
    if (m_snapshotPending)
        takeSnapshot();
    deleteScriptObjects();
}

void InpaWidgetHost::onWidgetDestroyed()
{
    // The widget has stopped the scheduler and deleted the program; nothing of it may be touched.
    m_snapshotPending = false;
    if (m_scheduler || m_vm || m_ui)
        deleteScriptObjects();
}

// The model is disconnected first, so nothing it signals while being deleted can ask for a
// snapshot. Each object goes before the one it points at. The signal comes last, when isRunning()
// is already false.
void InpaWidgetHost::deleteScriptObjects()
{
    if (m_ui)
        disconnect(m_ui.get(), nullptr, this, nullptr);
    m_scheduler.reset();
    m_vm.reset();
    m_ui.reset();
    emit tornDown();
}

} // namespace Inpa
