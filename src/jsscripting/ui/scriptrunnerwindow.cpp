/*
 * Drives the script console window: it loads saved scripts and past runs into two lists, passes
 * editor text to the script service and prints what the runner reports. Editor and tree runs go
 * through the service, while prompt commands go straight to the runner, unrecorded; results come
 * back later through the runner's signals. Changes to scripts or runs are announced through the
 * service, and the lists are rebuilt on its scriptsChanged and historyChanged signals. The shared
 * state is m_currentScriptId, which decides where Save writes and must be updated before a script
 * change is announced.
 */
#include "jsscripting/ui/scriptrunnerwindow.h"

#include "ui_scriptrunnerwindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jsscripting/scriptconsoletexts.h"
#include "jsscripting/scriptingsettings.h"
#include "jsscripting/scriptlibrary.h"
#include "jsscripting/scriptnames.h"
#include "jsscripting/scriptrunner.h"
#include "jsscripting/scriptrunstore.h"
#include "jsscripting/scriptsourcetext.h"
#include "jsscripting/ui/savescriptdialog.h"
#include "jsscripting/ui/scriptprompts.h"
#include "jsscripting/ui/scriptservice.h"
#include "shell/appsettings.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidgetItem>
#include <QTextCursor>
#include <QTime>
#include <QTreeWidgetItem>

namespace {

// A named array because a string literal cannot be a template argument; fileLogger needs an object
// with static storage.
constexpr char kLoggerName[] = "scripting.ui";
constexpr auto logger = &fileLogger<kLoggerName>;

// Console colours go unchanged into the style attribute built by appendConsoleLine, so each must
// be a valid CSS colour.
constexpr char kGrey[] = "#aaaaaa";
constexpr char kBlue[] = "#66b3ff";
constexpr char kOrange[] = "#ffaa66";
constexpr char kTeal[] = "#4ec9b0";
constexpr char kLightBlue[] = "#99ccff";
constexpr char kGreen[] = "#66ff66";
constexpr char kNearWhite[] = "#eeeeee";
constexpr char kLightGrey[] = "#d4d4d4";
constexpr char kRed[] = "#ff6666";

// Passed as the query's limit each time refreshHistory rebuilds the table.
constexpr int kHistoryLimit = 200;
constexpr int kSplitLeft = 240;
constexpr int kSplitRight = 740;

// The order must match the header labels set in the constructor. Counting starts at 0, so Columns
// comes out as 5, the number of real columns, and has to stay last.
enum HistoryColumn { TimeColumn, EcuColumn, ScriptColumn, ResultColumn, DurationColumn, Columns };

// Falls back to the system's fixed-width font where the preferred family is not installed; the
// point size applies to either.
QFont monoFont(int pointSize)
{
    static const QString family = QStringLiteral("Cascadia Mono");
    QFont font = QFontDatabase::hasFamily(family)
        ? QFont(family)
        : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(pointSize);
    return font;
}

// Below one second the value stays in whole milliseconds, above it is rounded to one decimal: 999
// gives "999 ms", 1000 gives "1.0 s", 1540 gives "1.5 s". A free function has no tr() of its own,
// so it borrows the window's translation context.
QString durationText(qint64 ms)
{
    if (ms < 1000)
        return ScriptRunnerWindow::tr("%1 ms").arg(ms);
    return ScriptRunnerWindow::tr("%1 s").arg(
        QString::number(static_cast<double>(ms) / 1000.0, 'f', 1));
}

// Empty for a null item, as when a click hits blank space, and for the ECU group rows, which carry
// no id. Callers take an empty id as "not a script" and do nothing.
QString itemScriptId(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// The instance is dereferenced unchecked, so it must exist before a console is constructed: the
// constructor already reads from it.
AppSettings& settings()
{
    return *AppSettings::instance();
}

} // namespace

ScriptRunnerWindow::ScriptRunnerWindow(QWidget* parent)
    : QWidget(parent)
    , m_form(std::make_unique<Ui::ScriptRunnerWindow>())
{
    m_form->setupUi(this);
    KLOG_INFO(logger(), "ScriptRunnerWindow created");

    m_form->plainTextEdit->setFont(monoFont(11));
    m_form->textOutput->setFont(monoFont(10));
    QFont promptFont = monoFont(10);
    promptFont.setWeight(QFont::Bold);
    m_form->lblPrompt->setFont(promptFont);
    m_form->lineRepl->setFont(monoFont(10));
    // The reference is put into the editor itself, so it counts as unsaved script text until
    // something replaces it.
    m_form->plainTextEdit->setPlainText(ScriptConsoleTexts::apiReference());

    // Both objects are shared with other consoles and not owned here. They must be set before the
    // refresh calls below, which use them; Qt drops the connections when this window is destroyed.
    m_service = ScriptService::instance();
    m_runner = m_service->runner();
    connect(m_runner, &ScriptRunner::scriptCompleted, this, &ScriptRunnerWindow::onScriptCompleted);
    connect(m_runner, &ScriptRunner::scriptFailed, this, &ScriptRunnerWindow::onScriptFailed);
    connect(m_runner, &ScriptRunner::jobCompleted, this, &ScriptRunnerWindow::onJobCompleted);
    connect(m_runner, &ScriptRunner::consoleOutput, this, &ScriptRunnerWindow::onConsoleOutput);

    appendConsoleLine(QStringLiteral("Script engine ready."), kGrey);

    // Extra width goes to the right pane when the window grows; the left one keeps its size. The
    // pixel sizes only set the starting split.
    m_form->splitMain->setStretchFactor(0, 0);
    m_form->splitMain->setStretchFactor(1, 1);
    m_form->splitMain->setSizes({ kSplitLeft, kSplitRight });
    QTableWidget* table = m_form->tableHistory;
    table->setColumnCount(Columns);
    table->setHorizontalHeaderLabels(
        { tr("Time"), tr("ECU"), tr("Script"), tr("Result"), tr("Duration") });
    table->horizontalHeader()->setStretchLastSection(true);

    connect(m_form->pushButton, &QPushButton::clicked, this, &ScriptRunnerWindow::onRun);
    connect(m_form->btnSave, &QPushButton::clicked, this, &ScriptRunnerWindow::onSave);
    connect(m_form->btnSaveAs, &QPushButton::clicked, this, &ScriptRunnerWindow::onSaveAs);
    connect(m_form->btnNewScript, &QPushButton::clicked, this, &ScriptRunnerWindow::onNewScript);
    connect(m_form->btnDeleteScript, &QPushButton::clicked, this,
            &ScriptRunnerWindow::onDeleteScript);
    connect(m_form->treeScripts, &QTreeWidget::itemDoubleClicked, this,
            &ScriptRunnerWindow::onTreeDoubleClicked);
    connect(m_form->treeScripts, &QWidget::customContextMenuRequested, this,
            &ScriptRunnerWindow::onTreeContextMenu);
    connect(table, &QTableWidget::cellDoubleClicked, this,
            &ScriptRunnerWindow::onHistoryDoubleClicked);
    connect(table, &QWidget::customContextMenuRequested, this,
            &ScriptRunnerWindow::onHistoryContextMenu);
    connect(m_form->chkOnlyFailed, &QCheckBox::toggled, this, &ScriptRunnerWindow::refreshHistory);
    connect(m_service, &ScriptService::scriptsChanged, this, &ScriptRunnerWindow::refreshScripts);
    connect(m_service, &ScriptService::historyChanged, this, &ScriptRunnerWindow::refreshHistory);
    connect(m_form->cmbRunEcu, &QComboBox::currentTextChanged, this,
            &ScriptRunnerWindow::storeLastEcu);

    // Read into a local before the field is filled, because storeLastEcu is already connected and
    // writes every reported change over this setting. Restoring the text afterwards at most stores
    // the same value again.
    const QString lastEcu
        = settings().value(ScriptingSettings::kGroup, ScriptingSettings::kLastEcuKey).toString();
    refreshScripts();
    m_form->cmbRunEcu->setCurrentText(lastEcu);
    refreshHistory();
    setCurrentScript(QString());

    connect(m_form->btnClear, &QPushButton::clicked, this, &ScriptRunnerWindow::onClearOutput);
    connect(m_form->btnExample, &QPushButton::clicked, this, &ScriptRunnerWindow::onLoadExample);
    connect(m_form->lineRepl, &QLineEdit::returnPressed, this, &ScriptRunnerWindow::onReplSubmit);
    connect(m_form->btnReplRun, &QPushButton::clicked, this, &ScriptRunnerWindow::onReplSubmit);

    const QString stored = settings()
                               .value(ScriptingSettings::kGroup, ScriptingSettings::kReplHistoryKey)
                               .toString();
    // The counterpart of the join in onReplSubmit: one command per line. Empty parts are skipped,
    // so "a", a blank line and "b" give two entries.
    if (!stored.isEmpty())
        m_form->lineRepl->setHistory(stored.split(QLatin1Char('\n'), Qt::SkipEmptyParts));

    m_form->lineRepl->setFocus();

    appendConsoleLine(QStringLiteral("Script console ready. Type JavaScript and click Run."),
                      kGrey);
    appendConsoleLine(
        QStringLiteral(
            "Quick commands: type into the >>> prompt at the bottom (Up/Down for history)."),
        kGrey);
    appendConsoleLine(QStringLiteral("Available globals: jobRunner, ecu, scripting"), kGrey);
    appendConsoleLine(QStringLiteral("Try: scripting.listJobs('D50M57A0') or "
                                     "ecu.getJobDescription('D50M57A0', 'STATUS_RAILDRUCK_IST')"),
                      kGrey);
}

// Defined here, where the generated form class is complete; the header only declares it, and the
// unique_ptr cannot delete an incomplete type.
ScriptRunnerWindow::~ScriptRunnerWindow()
{
    KLOG_INFO(logger(), "ScriptRunnerWindow destroyed");
}

// Replaces the editor's text without asking.
void ScriptRunnerWindow::loadScript(const QString& scriptId)
{
    ScriptEntry entry;
    if (!loadScriptEntry(m_service->scriptsRoot(), scriptId, &entry)) {
        appendConsoleLine(QStringLiteral("Cannot load script %1").arg(scriptId), kRed);
        return;
    }
    m_form->plainTextEdit->setPlainText(entry.source);
    // A script shared by all ECUs leaves the chosen ECU alone. Otherwise the field changes, and
    // through storeLastEcu the remembered ECU changes with it.
    if (!entry.ecu.isEmpty())
        m_form->cmbRunEcu->setCurrentText(entry.ecu);
    setCurrentScript(entry.id);
    KLOG_INFO(logger(), "Loaded script %S", entry.id);
}

// Runs the text as it stands in the editor, saved or not. The ECU comes from the field, not from
// the saved script's own entry.
void ScriptRunnerWindow::onRun()
{
    const QString code = m_form->plainTextEdit->toPlainText();
    if (code.trimmed().isEmpty()) {
        KLOG_WARN(logger(), "Run clicked but script is empty");
        return;
    }
    KLOG_INFO(logger(), "Run clicked, script length=%d", code.size());

    const QString ecuText = m_form->cmbRunEcu->currentText();
    const QString ecu = normalizeEcuName(ecuText);
    // Warns only if something was typed that does not normalise to a name; a blank field is a
    // deliberate run without ECU. In both cases the run goes on with an empty ECU.
    if (!ecuText.trimmed().isEmpty() && ecu.isEmpty()) {
        appendConsoleLine(
            QStringLiteral("'%1' is not an ECU name: the script runs without ECU").arg(ecuText),
            kOrange);
    }
    appendConsoleLine(QStringLiteral("--- Running script ---"), kBlue);

    // The saved script lends the run its name only. If it can no longer be read the default name
    // stays, yet its id is still passed on.
    QString name = tr("Console script");
    ScriptEntry entry;
    if (!m_currentScriptId.isEmpty()
        && loadScriptEntry(m_service->scriptsRoot(), m_currentScriptId, &entry))
        name = entry.name;
    m_service->runScript(name, code, m_currentScriptId, ecu, QString(), {});
}

// A script that returns nothing reports the text "undefined", which is logged but kept out of the
// console. A returned string with that same text is dropped too.
void ScriptRunnerWindow::onScriptCompleted(const QString& result)
{
    KLOG_INFO(logger(), "Script completed, result=%S", result);
    if (result != QLatin1String("undefined"))
        appendConsoleLine(result, kLightGrey);
}

void ScriptRunnerWindow::onScriptFailed(const QString& error)
{
    KLOG_ERROR(logger(), "Script failed: %S", error);
    appendConsoleLine(QStringLiteral("Script error:"), kRed);
    appendConsoleLine(error, kRed);
}

void ScriptRunnerWindow::onJobCompleted(const QString& jobName, const QString& result)
{
    KLOG_INFO(logger(), "Job '%S' completed, result length=%d", jobName, result.size());
    appendConsoleLine(QStringLiteral("Job '%1' completed:").arg(jobName), kGreen);
    appendConsoleLine(result, kNearWhite);
}

void ScriptRunnerWindow::onConsoleOutput(const QString& text)
{
    KLOG_DEBUG(logger(), "JS console: %S", text);
    appendConsoleLine(QStringLiteral("[JS] ") + text, kLightBlue);
}

void ScriptRunnerWindow::onClearOutput()
{
    KLOG_DEBUG(logger(), "Clear output clicked");
    m_form->textOutput->clear();
}

void ScriptRunnerWindow::onLoadExample()
{
    KLOG_INFO(logger(), "Load example clicked");
    // The current script stays: a following Save writes the example into it.
    m_form->plainTextEdit->setPlainText(ScriptConsoleTexts::exampleScript());
    KLOG_DEBUG(logger(), "Example loaded into editor");
}

// Runs one command outside the service, with recording off. Text that is not an ECU name becomes
// an empty ECU here without the warning onRun gives.
void ScriptRunnerWindow::onReplSubmit()
{
    const QString command = m_form->lineRepl->text().trimmed();
    if (command.isEmpty())
        return;
    KLOG_INFO(logger(), "REPL submit: %S", command);
    appendConsoleLine(QStringLiteral(">>> %1").arg(command), kTeal);

    ScriptRunRequest request;
    request.ecu = normalizeEcuName(m_form->cmbRunEcu->currentText());
    request.record = false;
    m_runner->runScript(command, request);

    m_form->lineRepl->addHistory(command);
    // The whole history is rewritten after each command, so it does not depend on the window being
    // closed properly. The constructor splits on the same newline.
    settings().setValue(ScriptingSettings::kGroup, ScriptingSettings::kReplHistoryKey,
                        m_form->lineRepl->history().join(QLatin1Char('\n')));
    m_form->lineRepl->clear();
    m_form->lineRepl->setFocus();
}

// Name and ECU come from the saved entry, not from the ECU field, so picking another ECU and
// pressing Save does not move the script; Save As does use the field. With no current script, or
// one that can no longer be read, this turns into Save As.
void ScriptRunnerWindow::onSave()
{
    ScriptEntry entry;
    if (m_currentScriptId.isEmpty()
        || !loadScriptEntry(m_service->scriptsRoot(), m_currentScriptId, &entry)) {
        onSaveAs();
        return;
    }
    QString id;
    QString error;
    if (!saveScript(m_service->scriptsRoot(), entry.ecu, entry.name,
                    m_form->plainTextEdit->toPlainText(), &id, &error, true)) {
        QMessageBox::warning(this, tr("Save script"), error, QMessageBox::Ok);
        return;
    }
    appendConsoleLine(QStringLiteral("Saved %1").arg(m_currentScriptId), kGrey);
    m_service->notifyScriptsChanged();
}

// Cancelling the dialog leaves editor, current script and lists untouched. The dialog does the
// writing, so afterwards the script is only read back.
void ScriptRunnerWindow::onSaveAs()
{
    const QString root = m_service->scriptsRoot();
    const QString source = m_form->plainTextEdit->toPlainText();
    SaveScriptRequest request;
    ScriptEntry entry;
    if (!m_currentScriptId.isEmpty() && loadScriptEntry(root, m_currentScriptId, &entry))
        request.name = entry.name;
    request.description = scriptDescription(source);
    request.ecu = normalizeEcuName(m_form->cmbRunEcu->currentText());
    request.source = source;

    SaveScriptDialog dialog(root, request, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString savedId = dialog.savedScriptId();
    // Set before the change is announced, so that a refresh of the tree already looks for the new
    // id.
    setCurrentScript(savedId);
    ScriptEntry saved;
    // What was written (the dialog may have set the description line) is the editor's text now.
    if (loadScriptEntry(root, savedId, &saved))
        m_form->plainTextEdit->setPlainText(saved.source);
    appendConsoleLine(QStringLiteral("Saved %1").arg(savedId), kGrey);
    m_service->notifyScriptsChanged();
}

// Clearing the current script makes the next Save ask for a name instead of overwriting the script
// edited before. The ECU field keeps its text.
void ScriptRunnerWindow::onNewScript()
{
    m_form->plainTextEdit->setPlainText(ScriptConsoleTexts::newScriptTemplate());
    setCurrentScript(QString());
    m_form->plainTextEdit->setFocus();
}

// Acts on the row selected in the tree, which need not be the script in the editor.
void ScriptRunnerWindow::onDeleteScript()
{
    const QString id = itemScriptId(m_form->treeScripts->currentItem());
    if (!id.isEmpty())
        confirmDeleteScript(id);
}

void ScriptRunnerWindow::onTreeDoubleClicked(QTreeWidgetItem* item)
{
    const QString id = itemScriptId(item);
    if (!id.isEmpty())
        loadScript(id);
}

// The position is in viewport coordinates, which itemAt expects too, so the menu must be mapped
// from the viewport and not from the tree widget.
void ScriptRunnerWindow::onTreeContextMenu(const QPoint& pos)
{
    QTreeWidget* tree = m_form->treeScripts;
    const QString id = itemScriptId(tree->itemAt(pos));
    if (id.isEmpty())
        return;
    switch (execScriptMenu(this, tr("Load into editor"), tree->viewport()->mapToGlobal(pos))) {
    case ScriptMenuChoice::Run:
        runScriptFromTree(id);
        break;
    // Second is the entry whose label is passed in above, here "Load into editor".
    case ScriptMenuChoice::Second:
        loadScript(id);
        break;
    case ScriptMenuChoice::Rename:
        promptRenameScript(id);
        break;
    case ScriptMenuChoice::Delete:
        confirmDeleteScript(id);
        break;
    case ScriptMenuChoice::None:
        break;
    }
}

// Rebuilds the ECU list and the tree from the scripts folder, keeping the text in the ECU field.
void ScriptRunnerWindow::refreshScripts()
{
    const QString root = m_service->scriptsRoot();
    QComboBox* ecuField = m_form->cmbRunEcu;
    const QString typed = ecuField->currentText();
    {
        // Clearing and refilling the field changes its text on the way, for instance to the first
        // ECU listed. Unblocked, those changes would reach storeLastEcu and overwrite the
        // remembered ECU.
        const QSignalBlocker blocker(ecuField);
        ecuField->clear();
        ecuField->addItems(listScriptEcus(root));
        ecuField->setCurrentText(typed);
    }

    QTreeWidget* tree = m_form->treeScripts;
    tree->clear();
    // Created only when a script without ECU turns up, so there is never an empty group. It has no
    // owner until the tree takes it after the loop.
    QTreeWidgetItem* shared = nullptr;
    QHash<QString, QTreeWidgetItem*> groups;
    const auto newGroup = [](const QString& text) {
        auto* group = new QTreeWidgetItem(QStringList{ text });
        QFont font = group->font(0);
        font.setWeight(QFont::Bold);
        group->setFont(0, font);
        return group;
    };
    for (const ScriptEntry& entry : listAllScriptEntries(root)) {
        QTreeWidgetItem* group = nullptr;
        if (entry.ecu.isEmpty()) {
            if (!shared)
                shared = newGroup(tr("All ECUs"));
            group = shared;
        } else {
            // Groups are added when their first script appears, so their order follows that of the
            // listed entries, and later scripts of the same ECU find the group in the hash.
            group = groups.value(entry.ecu);
            if (!group) {
                group = newGroup(entry.ecu);
                tree->addTopLevelItem(group);
                groups.insert(entry.ecu, group);
            }
        }
        auto* item = new QTreeWidgetItem(group, QStringList{ entry.name });
        item->setData(0, Qt::UserRole, entry.id);
        item->setToolTip(0,
                         entry.description.isEmpty()
                             ? entry.id
                             : entry.description + QLatin1Char('\n') + entry.id);
        if (!m_currentScriptId.isEmpty() && entry.id == m_currentScriptId)
            tree->setCurrentItem(item);
    }
    // The shared scripts come last, after every ECU's.
    if (shared)
        tree->addTopLevelItem(shared);
    tree->expandAll();

    // The current script may have been deleted or renamed elsewhere. Only the link to it is
    // dropped: the editor keeps its text, and Save then goes through Save As.
    if (!m_currentScriptId.isEmpty() && !loadScriptEntry(root, m_currentScriptId))
        setCurrentScript(QString());
}

// The table is emptied before the store is checked, so without a store it shows no rows rather
// than old ones.
void ScriptRunnerWindow::refreshHistory()
{
    QTableWidget* table = m_form->tableHistory;
    table->setRowCount(0);
    ScriptRunStore* store = m_service->store();
    if (!store)
        return;
    ScriptRunFilter filter;
    // 0 asks for failed runs only; -1 is passed when the box is off and no outcome is singled out.
    filter.ok = m_form->chkOnlyFailed->isChecked() ? 0 : -1;
    filter.limit = kHistoryLimit;
    const QList<ScriptRun> runs = store->queryRuns(filter);
    table->setRowCount(static_cast<int>(runs.size()));
    for (int row = 0; row < runs.size(); ++row) {
        const ScriptRun& run = runs.at(row);
        auto* time
            = new QTableWidgetItem(run.started.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // The run's id travels with the time cell. Row numbers cannot stand for a run, since every
        // refresh rebuilds the rows.
        time->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(run.id));
        table->setItem(row, TimeColumn, time);
        table->setItem(row, EcuColumn, new QTableWidgetItem(run.ecu));
        table->setItem(row, ScriptColumn, new QTableWidgetItem(run.scriptName));
        auto* result = new QTableWidgetItem(run.ok ? tr("OK") : tr("FAILED"));
        result->setForeground(QColor(QLatin1String(run.ok ? "#2e7d32" : "#c62828")));
        result->setToolTip(run.reason);
        table->setItem(row, ResultColumn, result);
        table->setItem(row, DurationColumn, new QTableWidgetItem(durationText(run.durationMs)));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
}

void ScriptRunnerWindow::onHistoryDoubleClicked()
{
    const QTableWidget* table = m_form->tableHistory;
    const int row = table->currentRow();
    if (row < 0 || !table->item(row, TimeColumn))
        return;
    m_service->openStoredRun(table->item(row, TimeColumn)->data(Qt::UserRole).toLongLong());
}

void ScriptRunnerWindow::onHistoryContextMenu(const QPoint& pos)
{
    QTableWidget* table = m_form->tableHistory;
    ScriptRunStore* store = m_service->store();
    const int row = table->rowAt(pos.y());
    const QTableWidgetItem* cell = row >= 0 ? table->item(row, TimeColumn) : nullptr;
    if (!cell || !store)
        return;
    // Copied out before the menu opens: exec runs an event loop, and a history refresh in that
    // time would delete the cell. Nothing after the menu may use the cell.
    const qint64 id = cell->data(Qt::UserRole).toLongLong();
    QMenu menu(this);
    QAction* open = menu.addAction(tr("Open result"));
    QAction* saveAs = menu.addAction(tr("Save as script..."));
    menu.addSeparator();
    QAction* remove = menu.addAction(tr("Delete run"));
    QAction* chosen = menu.exec(table->viewport()->mapToGlobal(pos));
    // A dismissed menu returns null, which equals none of the three actions, so nothing happens.
    if (chosen == open) {
        m_service->openStoredRun(id);
    } else if (chosen == saveAs) {
        ScriptRun run;
        // The run may be gone from the store by now; then the choice has no effect.
        if (store->findRun(id, &run))
            m_service->saveRunAsScript(run, this);
    } else if (chosen == remove) {
        store->deleteRun(id);
        // Every console shows the same history, whatever the store answered.
        m_service->notifyHistoryChanged();
    }
}

// Escaping makes script output show as text, so "a<b" is not read as a tag, and pre-wrap keeps its
// spaces and line breaks. All three values are filled in by one arg() call, so a "%1" inside the
// text stays as it is.
void ScriptRunnerWindow::appendConsoleLine(const QString& text, const char* colour)
{
    const QString fragment
        = QStringLiteral("<span style=\"color:%1; white-space: pre-wrap;\">[%2] %3</span><br>")
              .arg(QLatin1String(colour), QTime::currentTime().toString(QStringLiteral("hh:mm:ss")),
                   text.toHtmlEscaped());
    QTextEdit* console = m_form->textOutput;
    // Lines go at the end whatever the user selected or where the cursor stands.
    QTextCursor cursor(console->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(fragment);
    // ensureCursorVisible follows the widget's own cursor, so the console must take over the
    // inserting cursor before it can scroll to the new line.
    console->setTextCursor(cursor);
    console->ensureCursorVisible();
}

// The one place that changes the current id, which keeps the label and its path tooltip in step
// with it. The editor's text is not touched.
void ScriptRunnerWindow::setCurrentScript(const QString& id)
{
    m_currentScriptId = id;
    m_form->lblCurrent->setText(id.isEmpty() ? tr("(unsaved)") : id);
    m_form->lblCurrent->setToolTip(id.isEmpty() ? QString()
                                                : m_service->scriptsRoot() + QLatin1Char('/') + id);
}

void ScriptRunnerWindow::confirmDeleteScript(const QString& id)
{
    // The leading :: is needed: this method hides the free function of the same name. Any answer
    // other than Done ends here without an announcement.
    if (::confirmDeleteScript(this, m_service->scriptsRoot(), id) != ScriptPromptResult::Done)
        return;
    if (id == m_currentScriptId)
        setCurrentScript(QString());
    m_service->notifyScriptsChanged();
}

void ScriptRunnerWindow::promptRenameScript(const QString& id)
{
    QString newId;
    if (::promptRenameScript(this, m_service->scriptsRoot(), id, &newId)
        != ScriptPromptResult::Done)
        return;
    // Must come before the announcement: refreshScripts drops a current id that no longer loads,
    // so with the old id still set the renamed script would turn into "(unsaved)".
    if (id == m_currentScriptId)
        setCurrentScript(newId);
    m_service->notifyScriptsChanged();
}

// Runs the saved file, not the editor's text, even if that script is open with edits.
void ScriptRunnerWindow::runScriptFromTree(const QString& id)
{
    ScriptEntry entry;
    if (!loadScriptEntry(m_service->scriptsRoot(), id, &entry))
        return;
    // The script's own ECU wins over the field. One stored under D50M57A0 runs for it whatever the
    // field says; a shared script takes the field's ECU.
    const QString ecu
        = entry.ecu.isEmpty() ? normalizeEcuName(m_form->cmbRunEcu->currentText()) : entry.ecu;
    m_service->runSavedScript(id, ecu, {});
}

// Stores the raw text so that the field comes back as it was left; it is normalised only where a
// run or Save As uses it.
void ScriptRunnerWindow::storeLastEcu(const QString& text)
{
    settings().setValue(ScriptingSettings::kGroup, ScriptingSettings::kLastEcuKey, text);
}
