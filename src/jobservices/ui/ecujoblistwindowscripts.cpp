// The ECU job list's "Scripts" page, running a job once as a script, and the script console.

#include "jobservices/ui/ecujoblistwindow.h"

#include "diagnostics/logformat.h"
#include "jobservices/ui/jobargumentdialog.h"
#include "jsscripting/scriptlibrary.h"
#include "jsscripting/scriptnames.h"
#include "jsscripting/scriptsourcetext.h"
#include "jsscripting/ui/scriptprompts.h"
#include "jsscripting/ui/scriptrunnerwindow.h"
#include "jsscripting/ui/scriptservice.h"
#include "shell/ui/toolhost.h"

#include "ui_ecujoblistwindow.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Lists the saved scripts for the selected ECU, runs them or a single job through ScriptService,
// and opens the script console. Each list item carries its script id, and running, editing,
// renaming and deleting all work from that id. A rename or delete is announced through the
// service, whose scriptsChanged signal leads back to refreshScripts. buildScriptsTab has to run
// before the other Scripts page methods, as it creates the list they use. The console is shared by
// the whole process, not owned by the page.
constexpr int kScriptIdRole = Qt::UserRole;
constexpr int kSharedScriptRole = Qt::UserRole + 1;

// One console per process; empties itself when the console goes.
QPointer<ScriptRunnerWindow>& scriptConsole()
{
    // Returned by reference so that openScriptConsole can store a new window in it. It reads as
    // null both before the first console and after one is destroyed.
    static QPointer<ScriptRunnerWindow> console;
    return console;
}

} // namespace

void EcuJobListWindow::buildScriptsTab()
{
    // Created without a parent; insertTab below hands it to the tab widget, which then owns it
    // along with the list and buttons.
    m_scriptsTab = new QWidget;
    m_scriptsTab->setObjectName(QStringLiteral("tabScripts"));
    auto* layout = new QVBoxLayout(m_scriptsTab);
    layout->setContentsMargins(2, 2, 2, 2);
    m_scriptsList = new QListWidget(m_scriptsTab);
    m_scriptsList->setObjectName(QStringLiteral("scriptsList"));
    m_scriptsList->setFrameShape(QFrame::WinPanel);
    m_scriptsList->setFrameShadow(QFrame::Sunken);
    m_scriptsList->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_scriptsList, 1);

    auto* buttons = new QHBoxLayout;
    auto* run = new QPushButton(tr("Run"), m_scriptsTab);
    run->setObjectName(QStringLiteral("btnRunScript"));
    auto* once = new QPushButton(tr("Run job once..."), m_scriptsTab);
    once->setObjectName(QStringLiteral("btnRunJobOnce"));
    once->setToolTip(tr("Runs the job selected in \"ECU jobs\" once with an argument and shows the "
                        "result; save it from there as a script."));
    auto* console = new QPushButton(tr("Script console"), m_scriptsTab);
    console->setObjectName(QStringLiteral("btnScriptConsole"));
    buttons->addWidget(run);
    buttons->addWidget(once);
    buttons->addStretch();
    buttons->addWidget(console);
    layout->addLayout(buttons);

    // Taking the index of the Recent page puts Scripts directly before it and moves Recent up by
    // one, so code that needs a tab has to look it up by widget.
    const int at = m_ui->tabJobs->indexOf(m_ui->tabRecentJobs);
    m_ui->tabJobs->insertTab(at, m_scriptsTab, tr("Scripts"));

    connect(m_scriptsList, &QListWidget::itemDoubleClicked, this, &EcuJobListWindow::runScriptItem);
    connect(m_scriptsList, &QWidget::customContextMenuRequested, this,
            &EcuJobListWindow::showScriptMenu);
    // The current item is read at the time of the click; it may be null, which runScriptItem
    // ignores.
    connect(run, &QPushButton::clicked, this,
            [this] { runScriptItem(m_scriptsList->currentItem()); });
    connect(once, &QPushButton::clicked, this, &EcuJobListWindow::runSelectedJobOnce);
    connect(console, &QPushButton::clicked, this, [this] { openScriptConsole(QString()); });
    connect(ScriptService::instance(), &ScriptService::scriptsChanged, this,
            &EcuJobListWindow::refreshScripts);
}

void EcuJobListWindow::refreshScripts()
{
    // clear() deletes the items, so the selection is remembered by script id and must not be used
    // through this pointer afterwards.
    const QListWidgetItem* current = m_scriptsList->currentItem();
    const QString currentId = current ? current->data(kScriptIdRole).toString() : QString();
    m_scriptsList->clear();

    const QString ecu = normalizeEcuName(m_selectedEcu);
    const QColor sharedColour = palette().color(QPalette::Disabled, QPalette::Text);
    int own = 0;
    for (const ScriptEntry& entry :
         listScriptEntries(ScriptService::instance()->scriptsRoot(), ecu)) {
        // An entry without an ECU is shared by all of them.
        const bool shared = entry.ecu.isEmpty();
        // Passing the list to the constructor appends the item at once, which setCurrentItem below
        // relies on.
        auto* item = new QListWidgetItem(
            shared ? entry.name + QLatin1String("  (all ECUs)") : entry.name, m_scriptsList);
        item->setData(kScriptIdRole, entry.id);
        item->setData(kSharedScriptRole, shared);
        item->setToolTip(entry.description.isEmpty()
                             ? entry.id
                             : entry.description + QLatin1Char('\n') + entry.id);
        // Only the ECU's own scripts count for the tab title: with two own and three shared
        // scripts it reads "Scripts (2)".
        if (shared)
            item->setForeground(sharedColour);
        else
            ++own;
        // If the remembered script is gone or now has another id, no item is selected here.
        if (!currentId.isEmpty() && entry.id == currentId)
            m_scriptsList->setCurrentItem(item);
    }
    m_ui->tabJobs->setTabText(m_ui->tabJobs->indexOf(m_scriptsTab), tr("Scripts (%1)").arg(own));
}

void EcuJobListWindow::showScriptMenu(const QPoint& pos)
{
    QListWidgetItem* item = m_scriptsList->itemAt(pos);
    if (!item)
        return;
    // Copied out because a rename or delete ends in a rebuild of the list, which deletes the item.
    const QString id = item->data(kScriptIdRole).toString();
    ScriptService* service = ScriptService::instance();
    switch (execScriptMenu(this, tr("Edit in script console"),
                           m_scriptsList->viewport()->mapToGlobal(pos))) {
    case ScriptMenuChoice::Run:
        runScriptItem(item);
        break;
    case ScriptMenuChoice::Second:
        openScriptConsole(id);
        break;
    // The list is rebuilt after every attempt, failed ones too.
    case ScriptMenuChoice::Rename:
        if (promptRenameScript(this, service->scriptsRoot(), id) != ScriptPromptResult::Cancelled)
            service->notifyScriptsChanged();
        break;
    case ScriptMenuChoice::Delete:
        if (confirmDeleteScript(this, service->scriptsRoot(), id) != ScriptPromptResult::Cancelled)
            service->notifyScriptsChanged();
        break;
    case ScriptMenuChoice::None:
        break;
    }
}

// Runs the saved script on the selected ECU; a null item, as from the Run button with nothing
// selected, is ignored.
void EcuJobListWindow::runScriptItem(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString id = item->data(kScriptIdRole).toString();
    const QString ecu = normalizeEcuName(m_selectedEcu);
    KLOG_INFO(m_logger, "Scripts tab: run %S on %S", id, ecu);
    // A result of 0 means the script could not be loaded. The list is then read again, so an entry
    // that no longer exists disappears. The rebuild deletes the item, so it must not be used after
    // that.
    if (ScriptService::instance()->runSavedScript(id, ecu, {}) == 0) {
        QMessageBox::warning(this, tr("Run script"), tr("Cannot load the script %1.").arg(id));
        refreshScripts();
    }
}

// Builds a script from the selected job and the typed argument and runs it without saving it. It
// needs both a selected ECU and a current item in the "ECU jobs" list; cancelling the argument
// dialog stops before anything runs.
void EcuJobListWindow::runSelectedJobOnce()
{
    const QString ecu = normalizeEcuName(m_selectedEcu);
    const QListWidgetItem* item = m_ui->listJobs->currentItem();
    if (ecu.isEmpty() || !item) {
        QMessageBox::information(this, tr("Run job once"),
                                 tr("Select a job in the \"ECU jobs\" tab first."));
        return;
    }
    // The visible text can be an English name, so the job name comes from the item's data. It is
    // copied before the dialog starts its own event loop, and the item is not used again.
    const QString job = item->data(JobNameRole).toString();
    JobArgumentDialog dialog(this, QString());
    dialog.setWindowTitle(tr("Arguments for %1").arg(job));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Input of blanks only counts as no argument. For job IDENT, the input " 5 " becomes "5" and
    // the run is named "IDENT 5"; with empty input it is just "IDENT".
    const QString argument = dialog.argument().trimmed();
    const QString runName = argument.isEmpty() ? job : job + QLatin1Char(' ') + argument;
    KLOG_INFO(m_logger, "Run job once: %S %S arg='%S'", ecu, job, argument);
    const QString source = buildJobScriptSource({ QString(), ecu, job, argument });
    ScriptService::instance()->runScript(runName, source, QString(), ecu, QStringLiteral("job"),
                                         {});
}

// Brings the existing console to the front or creates one, then loads the script in either case.
// An empty id leaves the content of an open console alone.
void EcuJobListWindow::openScriptConsole(const QString& scriptId)
{
    QPointer<ScriptRunnerWindow>& console = scriptConsole();
    if (console) {
        // A hosted console may sit inside an MDI sub-window. The walk up the parents finds the
        // nearest one and activates it in its area; raising window() afterwards brings the
        // top-level window forward, which alone would not switch sub-windows.
        for (QWidget* parent = console->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto* sub = qobject_cast<QMdiSubWindow*>(parent)) {
                if (QMdiArea* area = sub->mdiArea())
                    area->setActiveSubWindow(sub);
                break;
            }
        }
        console->window()->raise();
        console->window()->activateWindow();
    } else {
        // Without a host the console has no parent and deletes itself on close, which clears the
        // shared pointer, so the next call creates a new one.
        console = new ScriptRunnerWindow(m_host ? m_host->hostWidget() : nullptr);
        if (m_host) {
            m_host->addToolWindow(console, QStringLiteral("tool.scripts"), tr("Scripting console"));
        } else {
            // Shown on its own when no main window hosts tools.
            console->setAttribute(Qt::WA_DeleteOnClose);
            console->setWindowTitle(tr("Scripting console"));
            console->show();
        }
    }
    if (!scriptId.isEmpty())
        console->loadScript(scriptId);
}
