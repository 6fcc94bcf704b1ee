/*
 * Turns the main window's menu actions into tool windows. The table kRows says how each window is
 * hosted, and provideTools() supplies the factory that builds it and, where needed, a step to run
 * on the new window. The constructor adds the rows first, since a factory is stored in the row
 * found for its action; an action stays disabled until one of its rows has a factory. A trigger
 * goes through launch() and launchRow(), which may raise an open dialog, ask for a file or show a
 * placeholder, and then to openWindow(), which builds the widget and hosts it or runs it as a
 * dialog.
 */
#include "app/toollaunchers.h"

#include "ui_mainwindow.h"

#include "aichat/ui/aichatpanel.h"
#include "app/jobcontrolpage.h"
#include "app/mainwindow.h"
#include "app/settingspages.h"
#include "customjobs/ui/customexpressionswindow.h"
#include "customjobs/ui/managecustomjobform.h"
#include "datalog/ui/csvanalysiswindow.h"
#include "datalog/ui/loggingwindow.h"
#include "diagnostics/logformat.h"
#include "diagnostics/ui/statswindow.h"
#include "extsources/ui/extloggersetupwindow.h"
#include "extsources/ui/innovateconfigform.h"
#include "extsources/ui/innovatetesterwindow.h"
#include "extsources/ui/plxconfigform.h"
#include "inpa/inpasessioncoordinator.h"
#include "inpa/ui/inpaenginewindow.h"
#include "jobdb/ui/jobhistorywindow.h"
#include "jobs/ediabassessionholder.h"
#include "jobservices/ui/jobtool.h"
#include "jsscripting/ui/scriptrunnerwindow.h"
#include "liveviews/ui/gpuviewcontainer.h"
#include "liveviews/ui/map3dwindow.h"
#include "liveviews/ui/nanobargraphwindow.h"
#include "modulescan/ui/ecudetectwindow.h"
#include "modulescan/ui/modulescanwindow.h"
#include "phonelink/ui/bargraphwindow.h"
#include "phonelink/ui/phonelinkwindow.h"
#include "phonelink/ui/webviewwindow.h"
#include "phonelink/websocketserver.h"
#include "plots/ui/basic2dchart.h"
#include "plots/ui/multicurveplotwindow.h"
#include "shell/ui/aboutdialog.h"
#include "shell/ui/loadingplaceholder.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/settingsdialog.h"
#include "shell/ui/windowhandle.h"
#include "translation/ui/descriptioneditordialog.h"
#include "translation/ui/translationmanagerwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace {

using Hosting = ToolLaunchers::Hosting;
using FormAction = QAction* Ui::MainWindow::*;

// One window an action opens, and how it is hosted. Texts are translated when they are shown.
struct RowSpec
{
    // A pointer to a member of the generated form class, so the table can be constant data built
    // before any main window exists. addRows() applies it to the real form to get the action.
    FormAction action = nullptr; // null: the description-translation action
    // A row that names only its action, like the one for actionTranslations, therefore opens as a
    // plain document without a dock toggle.
    Hosting hosting = Hosting::Document;
    // Read only for Hosting::Tool, where it is handed to the host together with the title.
    const char* id = nullptr; // tools
    // For a tool this goes to the host; for other hostings it replaces the title the widget gave
    // itself. The first bar graph row leaves it null, so the title set in its factory stays.
    const char* title = nullptr; // tools; for other windows the window's own title
    int dockArea = WindowOptions::Right;
    // With only one of the two set, finishFrame() leaves the size alone.
    int frameWidth = 0; // the frame's size when both are set
    int frameHeight = 0;
    // Worked out after the resize, so it uses the size given by frameWidth and frameHeight.
    bool centred = false; // the frame centred in the main window
    // The content and the frame are separate widgets, and each flag sets delete-on-close on its
    // own one.
    bool contentDeletesOnClose = false;
    bool frameDeletesOnClose = false;
    bool fixedFrame = false; // no rubber-band move or resize while the frame is a sub-window
    // This field alone switches the placeholder on; launchRow() then returns null, because the
    // tool does not exist yet.
    const char* loadingText = nullptr; // a placeholder tool stands in while the tool is built
    const char* loadingId = nullptr;
    const char* fileTitle = nullptr; // the user picks a file first; cancelling opens nothing
    // This field, not fileTitle, decides whether the user is asked for a file.
    const char* fileFilter = nullptr;
};

// Marks a literal for the translation tools under the context "ToolLaunchers" but leaves it
// untranslated in the table. text() looks it up under the same context, so the two names must stay
// equal or the lookup finds nothing.
#define LAUNCHER_TEXT(text) QT_TRANSLATE_NOOP("ToolLaunchers", text)

// In menu order. An action opening two windows has two rows.
const RowSpec kRows[] = {
    { .action = &Ui::MainWindow::actionDetect_ECU },
    { .action = &Ui::MainWindow::actionModule_Scanner,
      .hosting = Hosting::DocumentWithDockToggle,
      .title = LAUNCHER_TEXT("Module Scanner"),
      .contentDeletesOnClose = true },
    { .action = &Ui::MainWindow::actionLogging,
      .hosting = Hosting::Tool,
      .id = "tool.logging",
      .title = LAUNCHER_TEXT("Logging") },
    { .action = &Ui::MainWindow::actionCustom_jobs, .hosting = Hosting::DocumentWithDockToggle },
    { .action = &Ui::MainWindow::actionJob_History,
      .hosting = Hosting::Tool,
      .id = "tool.jobhistory",
      .title = LAUNCHER_TEXT("Job history"),
      .dockArea = WindowOptions::LeftBottom,
      .fixedFrame = true },
    { .action = &Ui::MainWindow::actionAI_Chat,
      .hosting = Hosting::Tool,
      .id = "tool.aichat",
      .title = LAUNCHER_TEXT("AI Chat"),
      .contentDeletesOnClose = true,
      .loadingText = LAUNCHER_TEXT("Loading AI Chat..."),
      .loadingId = "tool.aichat.loading" },
    { .action = &Ui::MainWindow::actionScripts,
      .hosting = Hosting::Tool,
      .id = "tool.scripts",
      .title = LAUNCHER_TEXT("Scripting console") },
    { .action = &Ui::MainWindow::actionOpen_CSV,
      .contentDeletesOnClose = true,
      .fileTitle = LAUNCHER_TEXT("Open CSV"),
      .fileFilter = LAUNCHER_TEXT("CSV Files (*.csv)") },
    { .action = &Ui::MainWindow::actionChart2D,
      .hosting = Hosting::DocumentWithDockToggle,
      .frameDeletesOnClose = true },
    { .action = &Ui::MainWindow::actionMulti_plot_window,
      .frameWidth = 600,
      .frameHeight = 400,
      .centred = true },
    { .action = &Ui::MainWindow::actionMap3D, .hosting = Hosting::Call },
    { .action = &Ui::MainWindow::actionJob_Tool, .hosting = Hosting::DocumentWithDockToggle },
    { .action = &Ui::MainWindow::actionWeb_View,
      .title = LAUNCHER_TEXT("Web View"),
      .frameWidth = 800,
      .frameHeight = 600 },
    { .action = &Ui::MainWindow::actionCustom_expressions,
      .hosting = Hosting::DocumentWithDockToggle,
      .frameDeletesOnClose = true },
    { .action = &Ui::MainWindow::actionJob_Control, .hosting = Hosting::Call },
    { .action = &Ui::MainWindow::actionBar_Graph, .frameWidth = 900, .frameHeight = 700 },
    { .action = &Ui::MainWindow::actionBar_Graph,
      .title = LAUNCHER_TEXT("Bar Graph"),
      .frameWidth = 900,
      .frameHeight = 700 },
    { .action = &Ui::MainWindow::actionINPA_Engine,
      .hosting = Hosting::DocumentWithDockToggle,
      .title = LAUNCHER_TEXT("INPA Engine"),
      .contentDeletesOnClose = true },
    { .action = &Ui::MainWindow::actionStats,
      .hosting = Hosting::Tool,
      .id = "tool.stats",
      .title = LAUNCHER_TEXT("Kovra Stats"),
      .contentDeletesOnClose = true },
    { .action = &Ui::MainWindow::actionPhone_Link,
      .hosting = Hosting::Tool,
      .id = "tool.phonelink",
      .title = LAUNCHER_TEXT("Phone Link"),
      .contentDeletesOnClose = true },
    { .action = &Ui::MainWindow::actionSerial_Port_2,
      .hosting = Hosting::SingleDialog,
      .title = LAUNCHER_TEXT("Settings") },
    { .action = &Ui::MainWindow::actionTranslations },
    { .action = &Ui::MainWindow::actionExternal_source },
    { .action = &Ui::MainWindow::actionPLX_Config },
    { .action = &Ui::MainWindow::actionInnovate_Config },
    { .action = &Ui::MainWindow::actionInnovate },
    { .action = &Ui::MainWindow::actionDonate, .hosting = Hosting::ModalDialog },
    { .action = nullptr, .hosting = Hosting::Call },
};

#undef LAUNCHER_TEXT

// A null source gives an empty string, so optional table texts can be passed without a check.
QString text(const char* source)
{
    return source ? QCoreApplication::translate("ToolLaunchers", source) : QString();
}

// The engine's real-mode scripts borrow EDIABAS from the job runner; the coordinator gives it
// back once its runner thread has ended. A borrow it never gave back (a thread that would not
// end may still be inside a library call) is kept until the program ends.
void lendEdiabasToInpa(InpaSessionCoordinator& coordinator, QRunnerThread* runner)
{
    // Without a runner there is nothing to borrow from, and the coordinator's hooks stay as they
    // were.
    if (!runner)
        return;
    // Both hooks below share this holder, so it lives until the last of them is destroyed. The
    // custom deleter then decides its fate: a holder that no longer holds EDIABAS is deleted,
    // while one still holding it is deliberately kept, because a thread may still be using it.
    const std::shared_ptr<EdiabasSessionHolder> holder(
        new EdiabasSessionHolder(runner), [](EdiabasSessionHolder* held) {
            if (!held->isHeld()) {
                delete held;
                return;
            }
            KLOG_WARN(log4cplus::Logger::getInstance("toollaunchers"),
                      "INPA engine closed without giving EDIABAS back; it stays lent");
        });
    // The result of take() is passed on to the coordinator, so it learns whether the borrow
    // succeeded.
    coordinator.beforeStart = [holder] { return holder->take(); };
    coordinator.afterRelease = [holder] { holder->release(); };
}

} // namespace

// Opens a 3D surface window for a job and returns its frame, or null when the host gave it none.
// It hosts and sizes the window itself, which is why the row for actionMap3D uses Hosting::Call
// and its factory returns no widget for openWindow() to host a second time.
QWidget* ToolLaunchers::openSurfaceWindow(ToolHost& host, const CJob& job)
{
    auto* window = new Map3DWindow;
    window->setStyleSheet(host.mainStyleSheet());
    window->ensureDataReceiver();
    CJob copy(job);
    window->setJob(&copy);
    const QString key = job.key();
    // A job without a key, such as the default one from the menu action, gets the plain title.
    window->setWindowTitle(key.isEmpty() ? tr("3D Surface") : tr("3D Surface: %1").arg(key));
    host.openInHost(window, {}, false);
    // The frame exists only once the host has taken the window, so it is looked up after
    // openInHost().
    WindowHandle* handle = WindowHandle::forWidget(window);
    QWidget* frame = handle ? handle->frame() : nullptr;
    if (!frame)
        return nullptr;
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->resize(900, 650);
    window->show();
    frame->show();
    return frame;
}

// A table entry at run time: the fixed spec plus what the program adds to it. Rows are appended
// only during construction and later changed in place, so an index or reference to one stays valid
// while dialogs and timers run.
struct ToolLaunchers::Row
{
    RowSpec spec;
    // Guarded, so a row whose action has been deleted holds null and matches no live action.
    QPointer<QAction> action;
    // Empty until provideFactory() fills it; launchRow() skips a row without a factory.
    Factory make;
    // Optional. Hosted windows get it after they are shown, dialogs before.
    Step after;
    QPointer<QWidget> dialog; // the open single-instance dialog
};

// The URL opener and file chooser start with the desktop's own and can be replaced through the
// setters. Rows must be added before the tools are provided: a factory for an action without a row
// is refused with a warning.
ToolLaunchers::ToolLaunchers(ToolHost& host, WindowHost* windowHost, const Ui::MainWindow& ui,
                             QAction* descriptionTranslations, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_hosting(windowHost)
    , m_urlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , m_fileChooser([](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    })
    , m_logger(log4cplus::Logger::getInstance("toollaunchers"))
{
    addRows(ui, descriptionTranslations);
    provideTools(ui, descriptionTranslations);
}

// Defined here because Row is complete only in this file, and destroying the rows needs its full
// definition.
ToolLaunchers::~ToolLaunchers() = default;

// Each tool registers here with one line, its hosting being its row's in kRows:
//     provide(ui.actionChart2D, [](ToolHost& host) { return new Basic2DChart(&host); });
// with an after-open step where the tool needs one:
//     provide(ui.actionChart2D, [](ToolHost& host) { return new Basic2DChart(&host); },
//             [](Basic2DChart& chart, ToolHost& host) { chart.setMainWindow(&host); });
void ToolLaunchers::provideTools(const Ui::MainWindow& ui, QAction* descriptionTranslations)
{
    // This factory only calls a method and yields no window, so the launch ends once the page has
    // been handed over.
    provide(ui.actionJob_Control, [this](ToolHost&) { openJobControlPage(); });
    provide(descriptionTranslations,
            [](ToolHost& host) { showDescriptionEditorDialog(host.hostWidget()); });
    provide(ui.actionExternal_source,
            [](ToolHost& host) { return new ExtLoggerSetupWindow(&host, host.hostWidget()); });
    provide(ui.actionPLX_Config,
            [](ToolHost& host) { return new PLXConfigForm(host.hostWidget()); });
    provide(ui.actionInnovate_Config,
            [](ToolHost& host) { return new InnovateConfigForm(host.hostWidget()); });
    provide(ui.actionInnovate,
            [](ToolHost& host) { return new InnovateTesterWindow(host.hostWidget()); });
    provide(ui.actionJob_Tool,
            [](ToolHost& host) { return new JobTool(host.hostWidget(), &host); });
    provide(ui.actionDonate, [](ToolHost& host) { return new AboutDialog(host.hostWidget()); });
    provide(
        ui.actionDetect_ECU,
        [](ToolHost& host) { return new EcuDetectWindow(host.hostWidget(), &host); },
        [](EcuDetectWindow& window, ToolHost& host) {
            // The window is the context object, so the connection ends with it. The host is
            // captured by reference and must outlive the window, as it must for the other steps
            // that capture it.
            QObject::connect(&window, &EcuDetectWindow::ecuDetected, &window,
                             [&host](const QString& ecu) { host.showEcuJobs(ecu); });
        });
    // Kept in a local so the step below can capture the action itself rather than the form;
    // closeOpenDialog() later finds the dialog's row by it.
    QAction* settings = ui.actionSerial_Port_2;
    provide(
        settings, [](ToolHost& host) { return new SettingsDialog(host.hostWidget()); },
        [this, settings](SettingsDialog& dialog, ToolHost& host) {
            // The dialog is deleted on close, so each new one reads the host's current workers
            // here. Raising a dialog that is already open does not run this step again.
            dialog.setWebSocketServer(host.webSocketServer());
            dialog.setDatabaseWorker(host.databaseWorker());
            dialog.setRunnerThread(host.runnerThread());
            dialog.setLoggingService(host.loggingService());
            dialog.setMcpServer(host.mcpServer(), host.mcpStartFailure());
            connect(&dialog, &SettingsDialog::webSocketStartRequested, &dialog,
                    [&host](quint16 port) { host.startWebSocketServer(port); });
            connect(&dialog, &SettingsDialog::webSocketStopRequested, &dialog,
                    [&host] { host.stopWebSocketServer(); });
            connect(&dialog, &SettingsDialog::databaseStartRequested, &dialog,
                    [&host] { host.startDatabaseWorker(); });
            connect(&dialog, &SettingsDialog::databaseStopRequested, &dialog,
                    [&host] { host.stopDatabaseWorker(); });
            connect(&dialog, &SettingsDialog::mcpStartRequested, &dialog,
                    [&dialog, &host](quint16 port) {
                        // Starting changes both the server pointer and the failure text, so the
                        // dialog is given the two again after the call; otherwise it would keep
                        // the values from when it opened.
                        host.startMcpServer(port);
                        dialog.setMcpServer(host.mcpServer(), host.mcpStartFailure());
                    });
            connect(&dialog, &SettingsDialog::mcpStopRequested, &dialog, [&dialog, &host] {
                host.stopMcpServer();
                dialog.setMcpServer(host.mcpServer());
            });
            // Comes after the workers are set and before the dialog is shown, since openDialog()
            // runs this step before show().
            SettingsPages::addTo(dialog);
            // What the main window's on_settings_applied does: the dialog closes and goes.
            connect(&dialog, &SettingsDialog::settingsApplied, this,
                    [this, settings] { closeOpenDialog(settings); });
        });
    provide(ui.actionCustom_jobs,
            [](ToolHost& host) { return new ManageCustomJobForm(host, host.hostWidget()); });
    provide(
        ui.actionOpen_CSV, [](ToolHost& host) { return new CsvAnalysisWindow(&host); },
        [](CsvAnalysisWindow& window, ToolHost&, const QString& file) { window.loadCsv(file); });
    provide(ui.actionCustom_expressions,
            [](ToolHost& host) { return new CustomExpressionsWindow(host.hostWidget()); });
    // No parent: the tool host takes it, and it goes when closed.
    provide(ui.actionAI_Chat, [](ToolHost&) { return new AIChatPanel(nullptr); });
    provide(ui.actionScripts,
            [](ToolHost& host) { return new ScriptRunnerWindow(host.hostWidget()); });
    provide(ui.actionJob_History,
            [](ToolHost& host) { return new JobHistoryWindow(&host, host.hostWidget()); });
    provide(ui.actionModule_Scanner,
            [](ToolHost& host) { return new ModuleScanWindow(host.hostWidget(), &host); });
    provide(ui.actionMap3D, [](ToolHost& host) { openSurfaceWindow(host, CJob()); });
    provide(ui.actionMulti_plot_window,
            [](ToolHost& host) { return new MultiCurvePlotWindow(host.hostWidget()); });
    provide(
        ui.actionChart2D, [](ToolHost& host) { return new Basic2DChart(host.hostWidget()); },
        [](Basic2DChart& chart, ToolHost& host) { chart.setMainWindow(host.hostWidget()); });
    // This action has two rows, so the row is named by number. Row 0 is the GPU graph, whose
    // window is wrapped in a container widget; focus policy and title are therefore set on the
    // container, the widget that gets hosted.
    provideRow(ui.actionBar_Graph, 0, [](ToolHost&) {
        QWidget* container = createGpuViewContainer(new NanoBarGraphWindow);
        container->setFocusPolicy(Qt::StrongFocus);
        container->setWindowTitle(tr("GPU Bar Graph"));
        return container;
    });
    // No parent: the tool host takes it, and it goes when closed.
    // No parent: each use opens one more window, which goes when closed.
    provide(ui.actionStats, [](ToolHost&) { return new kovra::StatsWindow(nullptr); });
    // The server is read from the host at each launch, so a window opened after a server restart
    // gets the new one.
    provide(ui.actionPhone_Link,
            [](ToolHost& host) { return new PhoneLinkWindow(host.webSocketServer(), nullptr); });
    // webPageSetup() runs inside the factory, so a program folder or URL opener set after
    // construction still applies to windows opened later.
    provide(ui.actionWeb_View, [this](ToolHost& host) {
        return new WebViewWindow(webPageSetup(), host.hostWidget());
    });
    // Its second row: the first is the GPU bar graph's.
    provideRow(ui.actionBar_Graph, 1, [this](ToolHost& host) {
        return new BarGraphWindow(webPageSetup(), host.hostWidget());
    });
    provide(
        ui.actionLogging, [](ToolHost& host) { return new LoggingWindow(host, host.hostWidget()); },
        [](LoggingWindow& window, ToolHost& host) {
            // Only the real main window has this signal. With another host the cast gives null and
            // the logging window opens without the connection.
            if (auto* main = dynamic_cast<MainWindow*>(&host))
                connect(main, &MainWindow::plotWidgetStatusChanged, &window,
                        &LoggingWindow::plotWidgetStatusChanged);
        });
    provide(ui.actionTranslations, [](ToolHost& host) {
        auto* main = dynamic_cast<MainWindow*>(&host);
        // With a host that is not the main window, the manager gets a null documents area.
        return new TranslationManagerWindow(main ? main->documentsArea() : nullptr,
                                            host.hostWidget());
    });
    provide(
        ui.actionINPA_Engine,
        [](ToolHost& host) { return new InpaEngineWindow(host.hostWidget()); },
        [](InpaEngineWindow& window, ToolHost& host) {
            lendEdiabasToInpa(*window.sessionCoordinator(), host.runnerThread());
        });
}

// Builds the run-time rows in table order. An action with two rows is connected only once:
// launch() walks all rows of the action, so a second connection would open four bar graph windows
// per trigger instead of two.
void ToolLaunchers::addRows(const Ui::MainWindow& ui, QAction* descriptionTranslations)
{
    QList<QAction*> connected;
    for (const RowSpec& spec : kRows) {
        QAction* action = spec.action ? ui.*(spec.action) : descriptionTranslations;
        // Without a description-translation action its row is left out, and provideFactory() later
        // logs a warning for it and returns.
        if (!action)
            continue;
        m_rows.append(Row{ spec, action, {}, {}, {} });
        if (connected.contains(action))
            continue;
        connected.append(action);
        // Stays disabled until provideFactory() supplies a tool, so the menu offers no entry that
        // would do nothing.
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, action] { launch(action); });
    }
}

// Stores a factory in one row of the action. A row number of 0 or more picks exactly that row; a
// negative one takes the first row still without a factory. If all are filled, the action's first
// row is overwritten with a warning.
void ToolLaunchers::provideFactory(QAction* action, int rowOfAction, Factory make, Step after)
{
    Row* first = nullptr;
    Row* target = nullptr;
    int index = 0;
    for (Row& row : m_rows) {
        // The null check matters because a row whose action was deleted also holds null and would
        // otherwise match a null argument.
        if (!action || row.action != action)
            continue;
        if (!first)
            first = &row;
        // The index counts only this action's rows, because others were skipped above. For row 1
        // of actionBar_Graph the first match compares 0 with 1 and moves on, and the second
        // compares 1 with 1 and is taken.
        if (rowOfAction >= 0 ? index++ == rowOfAction : !row.make) {
            target = &row;
            break;
        }
    }
    if (!first) {
        KLOG_WARN(m_logger, "provide: no launcher for the action '%S'",
                  action ? action->objectName() : QString());
        return;
    }
    if (!target && rowOfAction >= 0) {
        KLOG_WARN(m_logger, "provide: '%S' has no launcher row %d", action->objectName(),
                  rowOfAction);
        return;
    }
    if (!target) {
        KLOG_WARN(m_logger, "provide: '%S' has its tool already; the new one replaces it",
                  action->objectName());
        target = first;
    }
    target->make = std::move(make);
    target->after = std::move(after);
    // A match was found, so the action is not null here. One filled row is enough to enable an
    // action that has two.
    action->setEnabled(true);
}

// For an action with several rows, one factory is enough to answer true.
bool ToolLaunchers::isProvided(const QAction* action) const
{
    for (const Row& row : m_rows) {
        if (row.action == action && row.make)
            return true;
    }
    return false;
}

// Opens every row of the action in table order and returns the first window that came up. The
// result is null when none did, and also for modal dialogs, tools behind a placeholder and rows
// whose factory yields no window.
QWidget* ToolLaunchers::launch(QAction* action)
{
    KLOG_DEBUG(m_logger, "launch %S", action ? action->objectName() : QString());
    QWidget* first = nullptr;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!action || m_rows[i].action != action)
            continue;
        QWidget* opened = launchRow(i);
        if (!first)
            first = opened;
    }
    return first;
}

QWidget* ToolLaunchers::launchRow(qsizetype index)
{
    Row& row = m_rows[index];
    if (!row.make)
        return nullptr;
    // An open single-instance dialog is brought forward instead of building a second one. The
    // pointer is null again once the dialog is deleted, and the launch then goes on to build a new
    // one.
    if (row.spec.hosting == Hosting::SingleDialog && row.dialog) {
        // The dialog stays above its parent, so raising the parent brings both up.
        if (QWidget* parent = row.dialog->parentWidget()) {
            parent->show();
            parent->raise();
        }
        row.dialog->show();
        row.dialog->raise();
        row.dialog->activateWindow();
        return row.dialog;
    }
    QString file;
    if (row.spec.fileFilter) {
        // Asked before anything is built, so a cancelled choice leaves no window or placeholder
        // behind.
        file = m_fileChooser(m_host.hostWidget(), text(row.spec.fileTitle),
                             text(row.spec.fileFilter));
        if (file.isEmpty())
            return nullptr;
    }
    if (row.spec.loadingText) {
        openBehindPlaceholder(index, file);
        return nullptr;
    }
    return openWindow(row, file);
}

void ToolLaunchers::openBehindPlaceholder(qsizetype rowIndex, const QString& file)
{
    const RowSpec& spec = m_rows[rowIndex].spec;
    // Guarded because the user may close the placeholder before the timer fires; the tool still
    // opens then.
    QPointer<WindowHandle> placeholder
        = m_hosting.addToolWindow(new LoadingPlaceholder(text(spec.loadingText)),
                                  QString::fromLatin1(spec.loadingId), text(spec.title));
    // The launchers go first when the main window ends, taking the pending step with them.
    QTimer::singleShot(m_loadingDelayMs, this, [this, rowIndex, file, placeholder] {
        // The tool is opened before the placeholder is closed. The row is looked up again by
        // index, and the file chosen earlier travels along in the capture.
        openWindow(m_rows[rowIndex], file);
        if (placeholder)
            placeholder->close();
    });
}

// Builds the row's widget and brings it up. Dialogs branch off to their own methods; everything
// else is hosted, then sized and shown, and only then given its after-open step, so a CSV file is
// loaded into a window that is already on screen. The file is empty for rows that ask for none.
QWidget* ToolLaunchers::openWindow(Row& row, const QString& file)
{
    QWidget* widget = row.make(m_host);
    // Rows hosted as Call end here, their factories having done the work themselves.
    if (!widget)
        return nullptr;
    if (row.spec.contentDeletesOnClose)
        widget->setAttribute(Qt::WA_DeleteOnClose);
    if (row.spec.title && row.spec.hosting != Hosting::Tool)
        widget->setWindowTitle(text(row.spec.title));
    switch (row.spec.hosting) {
    case Hosting::ModalDialog:
        return runModal(row, widget, file);
    case Hosting::SingleDialog:
        return openDialog(row, widget, file);
    default:
        break;
    }
    // Hosting and showing can run code that deletes the widget. The guarded pointer then turns
    // null, the after step is skipped and the caller gets null instead of a dangling pointer.
    QPointer<QWidget> window = widget;
    WindowHandle* handle = hostWindow(row, widget);
    if (!handle)
        return nullptr;
    finishFrame(row, handle);
    if (row.after && window)
        row.after(window, m_host, file);
    return window;
}

// Only tools pass an id, a title and a dock area; documents keep the title already set on the
// widget. The last argument of openDocument() is the only difference between the two kinds of
// document.
WindowHandle* ToolLaunchers::hostWindow(const Row& row, QWidget* widget)
{
    switch (row.spec.hosting) {
    case Hosting::Tool:
        return m_hosting.addToolWindow(widget, QString::fromLatin1(row.spec.id),
                                       text(row.spec.title), row.spec.dockArea);
    case Hosting::DocumentWithDockToggle:
        return m_hosting.openDocument(widget, {}, true);
    default:
        return m_hosting.openDocument(widget, {}, false);
    }
}

// Applies the row's frame settings after hosting, since the frame does not exist earlier. The
// order matters: the size is set before the centring, which reads it.
void ToolLaunchers::finishFrame(const Row& row, WindowHandle* handle)
{
    QWidget* content = handle->content();
    QWidget* frame = handle->frame();
    if (frame && row.spec.frameDeletesOnClose)
        frame->setAttribute(Qt::WA_DeleteOnClose);
    if (QMdiSubWindow* sub = handle->subWindow(); sub && row.spec.fixedFrame) {
        sub->setOption(QMdiSubWindow::RubberBandMove, false);
        sub->setOption(QMdiSubWindow::RubberBandResize, false);
    }
    if (frame && row.spec.frameWidth > 0 && row.spec.frameHeight > 0)
        frame->resize(row.spec.frameWidth, row.spec.frameHeight);
    if (content)
        content->show();
    // A tool was activated, which shows it wherever the host put it.
    if (frame && row.spec.hosting != Hosting::Tool)
        frame->show();
    if (frame && row.spec.centred) {
        const QWidget* main = m_host.hostWidget();
        // Half the main window minus half the frame. With a main window of 1200 by 800 and a frame
        // of 600 by 400 this gives 300 and 200; a frame larger than the main window gets negative
        // coordinates.
        frame->move(main->width() / 2 - frame->width() / 2,
                    main->height() / 2 - frame->height() / 2);
    }
}

// Runs the dialog to its end and deletes it, so it returns null even on success. A widget that is
// not a dialog has no exec(); it is deleted and logged as an error.
QWidget* ToolLaunchers::runModal(Row& row, QWidget* widget, const QString& file)
{
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(widget);
    if (!dialog) {
        KLOG_ERROR(m_logger, "launch %S: a modal launcher needs a dialog, got %s",
                   row.action ? row.action->objectName() : QString(),
                   widget->metaObject()->className());
        delete widget;
        return nullptr;
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    // Must come before exec(), which returns only when the dialog has closed.
    if (row.after)
        row.after(dialog, m_host, file);
    if (dialog)
        dialog->exec();
    // The dialog may have been deleted while its own event loop ran. The guarded pointer is null
    // in that case, and deleting null does nothing.
    delete dialog.data();
    return nullptr;
}

QWidget* ToolLaunchers::openDialog(Row& row, QWidget* widget, const QString& file)
{
    QPointer<QWidget> dialog = widget;
    // The guarded pointer forgets the dialog when it goes, so the next trigger makes a new one.
    widget->setAttribute(Qt::WA_DeleteOnClose);
    widget->setWindowModality(Qt::NonModal);
    // Recorded before the after step, because that step connects signals that end in
    // closeOpenDialog(), which finds the dialog through this field.
    row.dialog = widget;
    if (row.after)
        row.after(widget, m_host, file);
    // The after step may already have closed and deleted the dialog, so the guarded copy is
    // checked before it is shown.
    if (dialog)
        dialog->show();
    return dialog;
}

// Closes the open single-instance dialog of an action; rows without one are passed over.
void ToolLaunchers::closeOpenDialog(QAction* action)
{
    for (Row& row : m_rows) {
        if (row.action != action || !row.dialog)
            continue;
        const QPointer<QWidget> dialog = row.dialog;
        // Cleared before the close because delete-on-close only schedules the deletion. A trigger
        // arriving in between then builds a new dialog instead of raising the one that is going
        // away.
        row.dialog = nullptr;
        dialog->close();
    }
}

void ToolLaunchers::setUrlOpener(UrlOpener opener)
{
    m_urlOpener = std::move(opener);
}

// The replacement must return an empty string when the user cancels, since launchRow() takes that
// as the signal to open nothing.
void ToolLaunchers::setFileChooser(FileChooser chooser)
{
    m_fileChooser = std::move(chooser);
}

// An empty folder makes openJobControlPage() fall back to the executable's folder.
void ToolLaunchers::setProgramFolder(const QString& folder)
{
    m_programFolder = folder;
}

// Read when a placeholder is opened, so a change does not affect a tool already waiting.
void ToolLaunchers::setLoadingDelay(int ms)
{
    m_loadingDelayMs = ms;
}

// Built afresh on each call from the current folder and opener. Port and secret are not filled in
// here; openJobControlPage() gets them by calling resolved() on the result.
WebPages::Setup ToolLaunchers::webPageSetup() const
{
    WebPages::Setup setup;
    setup.programFolder = m_programFolder;
    setup.launcher = m_urlOpener;
    return setup;
}

// Looks for the page using the program folder and the current directory, then hands it to the URL
// opener. Either failure is logged and shown to the user, with a different message for a missing
// page than for a browser that did not take it.
void ToolLaunchers::openJobControlPage()
{
    const QString programFolder
        = m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
    const QString path = JobControlPage::find(programFolder, QDir::currentPath());
    QWidget* parent = m_host.hostWidget();
    if (path.isEmpty()) {
        KLOG_WARN(m_logger, "job-control page not found");
        QMessageBox::warning(parent, tr("Job Control"),
                             tr("Could not find jobcontrol.html.\nExpected location: "
                                "www/jobcontrol.html next to the executable."));
        return;
    }
    // A file URL, not a shell command line: folder names may hold &, ^ or %. Its fragment
    // pairs the page, as for the other pages.
    const WebPages::Setup pages = webPageSetup().resolved();
    if (openInBrowser(path, WebPages::fragment(pages.port, pages.secret), m_urlOpener)) {
        KLOG_INFO(m_logger, "opened job-control page %S", path);
        return;
    }
    KLOG_WARN(m_logger, "no browser took the job-control page %S", path);
    QMessageBox::warning(parent, tr("Job Control"),
                         tr("Could not open jobcontrol.html in browser.\nPath: %1")
                             .arg(QDir::toNativeSeparators(path)));
}
