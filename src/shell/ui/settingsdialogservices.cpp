/*
 * Ties the service rows of the settings dialog to the running services and to the stored settings.
 * State reaches a row by signal (web socket server, runner) or by a timer, and each path ends in
 * an update method that has ServiceStatus word the line and showServiceRow display it. The buttons
 * only emit requests; nothing here starts or stops a service. setUpServicePage must run before
 * setWebSocketServer and setMcpServer, because these use the pairing row and the failure label
 * without a null check.
 */
#include "shell/ui/settingsdialog.h"

// The Service page: the live state of the background workers, their Start/Stop requests, the
// port fields and the keys that say which services start with the program.

#include "ui_settingsdialog.h"

#include "datalog/loggingservice.h"
#include "jobdb/databaseworker.h"
#include "jobdb/jobdbsettings.h"
#include "jobs/qrunnerthread.h"
#include "jobservices/jobservice.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/ui/pairingsecretrow.h"
#include "phonelink/websocketserver.h"
#include "scripting/mcpserver.h"
#include "scripting/mcpsettings.h"
#include "shell/appsettings.h"
#include "shell/serviceports.h"
#include "shell/servicestatus.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

// Milliseconds between polls, so a database, logging or MCP row can lag behind its service by
// about a second.
constexpr int kPollMs = 1000;

// Returns the QVariant unconverted, so the caller picks the type: toBool for the check boxes,
// toString for the ports, which also turns a numeric default into field text.
QVariant stored(const char* group, const char* key, const QVariant& fallback)
{
    return AppSettings::instance()->value(QLatin1String(group), QLatin1String(key), fallback);
}

} // namespace

// Cutting the connections here matters because QObject's own destructor would do it only after ui
// is gone, and the slots write to ui. A connection that was never made is harmless to disconnect.
SettingsDialog::~SettingsDialog()
{
    // The workers outlive the dialog and keep emitting from their threads.
    disconnect(wsCountConnection);
    disconnect(wsListeningConnection);
    disconnect(runnerStatusConnection);
}

void SettingsDialog::setUpServicePage()
{
    loadServiceSettings();
    // Beside the port, before the row's spacer: what a page or phone needs to pair.
    pairingRow = new PairingSecretRow(ui->servicesBox);
    // Evaluated at each call, so a port typed but not yet applied counts. It is the same
    // expression the Start button uses, which keeps both on one port.
    pairingRow->setFallbackPort([this] {
        return ServicePorts::forStart(ui->wsPortEdit->text(), PhoneLinkSettings::kDefaultPort);
    });
    // Looking up the Apply button keeps the place right if the form's row changes: with the button
    // at index 2, the pairing row goes in at 3. Stretch 1 gives it the spare width.
    ui->wsPortRow->insertWidget(ui->wsPortRow->indexOf(ui->wsApplyBtn) + 1, pairingRow, 1);
    // The row would squeeze the port field below its five digits.
    ui->wsPortEdit->setMinimumWidth(ui->wsPortEdit->maximumWidth());
    connect(ui->wsBtn, &QPushButton::clicked, this, &SettingsDialog::onWsStartStop);
    connect(ui->wsApplyBtn, &QPushButton::clicked, this, &SettingsDialog::onWsApply);
    connect(ui->dbBtn, &QPushButton::clicked, this, &SettingsDialog::onDbStartStop);
    connect(ui->mcpBtn, &QPushButton::clicked, this, &SettingsDialog::onMcpStartStop);
    connect(ui->mcpApplyBtn, &QPushButton::clicked, this, &SettingsDialog::onMcpApply);
    // Under the MCP rows, the last service of the grid.
    mcpFailureLabel = new QLabel(ui->servicesBox);
    mcpFailureLabel->setObjectName(QStringLiteral("mcpFailure"));
    mcpFailureLabel->setWordWrap(true);
    mcpFailureLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mcpFailureLabel->hide();
    // rowCount() is the first row below the existing ones (5 when rows 0 to 4 are in use); the
    // label spans one row and three columns.
    ui->servicesGrid->addWidget(mcpFailureLabel, ui->servicesGrid->rowCount(), 0, 1, 3);
    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &SettingsDialog::onPollTimer);
    pollTimer->start(kPollMs);
}

// May be called again with another server or with null. The old connections go first, else the
// previous server would keep changing this row.
void SettingsDialog::setWebSocketServer(WebSocketServer* server)
{
    disconnect(wsCountConnection);
    disconnect(wsListeningConnection);
    webSocketServer = server;
    pairingRow->setServer(server);
    // Without a server these values stand, so no count or state of the previous one lingers.
    wsRunning = false;
    wsClientCount = 0;
    if (server) {
        // Connected before the state is read, so no change in between is lost.
        wsCountConnection = connect(server, &WebSocketServer::clientCountChanged, this,
                                    &SettingsDialog::onWsClientCountChanged, Qt::QueuedConnection);
        // Queued because the server emits from its own thread, while the slots touch widgets and
        // must run in the GUI thread.
        wsListeningConnection
            = connect(server, &WebSocketServer::listeningChanged, this,
                      &SettingsDialog::onWsListeningChanged, Qt::QueuedConnection);
        // A change that falls between connecting and reading is seen twice, harmlessly:
        // clientCount() gives 1, and the queued signal later sets 1 again.
        wsRunning = server->isListening();
        wsClientCount = server->clientCount();
    }
    updateWebSocketStatus();
}

void SettingsDialog::setDatabaseWorker(DatabaseWorker* worker)
{
    databaseWorker = worker;
    updateDatabaseStatus();
}

void SettingsDialog::setRunnerThread(QRunnerThread* runnerThread)
{
    disconnect(runnerStatusConnection);
    runner = runnerThread;
    if (runnerThread)
        runnerStatusConnection = connect(runnerThread, &QRunnerThread::statusChanged, this,
                                         &SettingsDialog::onRunnerStatusChanged);
    updateRunnerStatus();
}

// Kept as a raw pointer that the poll timer passes on at each tick, so the service must outlive
// the dialog or be replaced by null first.
void SettingsDialog::setLoggingService(LoggingService* service)
{
    loggingService = service;
    updateLoggingStatus();
}

// Leaving out startFailure clears the reason of an earlier failed start.
void SettingsDialog::setMcpServer(McpServer* server, const QString& startFailure)
{
    mcpServer = server;
    mcpStartFailure = startFailure;
    updateMcpStatus();
}

// Null goes back to the process-wide service. The pointer is not tracked, so the object must stay
// alive while it is set.
void SettingsDialog::setJobService(JobService* service)
{
    jobService = service;
    updateRunnerStatus();
}

void SettingsDialog::loadServiceSettings()
{
    using namespace PhoneLinkSettings;
    ui->wsCheck->setChecked(stored(kServicesGroup, kEnabledKey, kDefaultEnabled).toBool());
    ui->wsPortEdit->setText(stored(kServicesGroup, kPortKey, kDefaultPort).toString());
    ui->dbCheck->setChecked(stored(JobDbSettings::kServicesGroup, JobDbSettings::kEnabledKey,
                                   JobDbSettings::kDefaultEnabled)
                                .toBool());
    ui->mcpCheck->setChecked(
        stored(McpSettings::kGroup, McpSettings::kEnabledKey, McpSettings::kDefaultEnabled)
            .toBool());
    ui->mcpPortEdit->setText(
        stored(McpSettings::kGroup, McpSettings::kHttpPortKey, McpSettings::kDefaultHttpPort)
            .toString());
}

// Stops at the first field that holds no port, web socket before MCP, so one message appears at a
// time.
bool SettingsDialog::checkServicePorts()
{
    for (QLineEdit* edit : { ui->wsPortEdit, ui->mcpPortEdit }) {
        if (ServicePorts::parse(edit->text()))
            continue;
        // The page must be in front before its field can take the focus. Focus and selection come
        // before the modal message, so the user can type over the bad value once it closes. Row 0
        // has to remain the page with the port fields.
        ui->categoryList->setCurrentRow(0);
        edit->setFocus();
        edit->selectAll();
        showInvalidPort();
        return false;
    }
    return true;
}

bool SettingsDialog::saveServiceSettings()
{
    // Apply has checked both ports before it wrote anything.
    const int wsPort = ServicePorts::parse(ui->wsPortEdit->text()).value_or(0);
    // Without the prior check, a bad field would be stored as port 0.
    const int mcpPort = ServicePorts::parse(ui->mcpPortEdit->text()).value_or(0);
    AppSettings* settings = AppSettings::instance();
    const QString services = QLatin1String(PhoneLinkSettings::kServicesGroup);
    const QString mcp = QLatin1String(McpSettings::kGroup);
    // The chain ends at the first write that fails, and earlier writes are not undone: if the MCP
    // enabled key fails, the three values before it are already set and the MCP port is not tried.
    if (settings->setValue(services, QLatin1String(PhoneLinkSettings::kEnabledKey),
                           ui->wsCheck->isChecked())
        && settings->setValue(services, QLatin1String(PhoneLinkSettings::kPortKey), wsPort)
        && settings->setValue(QLatin1String(JobDbSettings::kServicesGroup),
                              QLatin1String(JobDbSettings::kEnabledKey), ui->dbCheck->isChecked())
        && settings->setValue(mcp, QLatin1String(McpSettings::kEnabledKey),
                              ui->mcpCheck->isChecked())
        && settings->setValue(mcp, QLatin1String(McpSettings::kHttpPortKey), mcpPort))
        return true;
    showSaveFailure();
    return false;
}

void SettingsDialog::showInvalidPort()
{
    QMessageBox::warning(this, tr("Settings"),
                         QString::fromLatin1(ServicePorts::kInvalidPortMessage));
}

bool SettingsDialog::savePortField(const QLineEdit* edit, const char* group, const char* key)
{
    const std::optional<quint16> port = ServicePorts::parse(edit->text());
    if (!port) {
        showInvalidPort();
        return false;
    }
    // Written as int, the type saveServiceSettings uses for the same keys.
    if (AppSettings::instance()->setValue(QLatin1String(group), QLatin1String(key), int(*port)))
        return true;
    showSaveFailure();
    return false;
}

// Both conditions are needed: the QPointer clears itself when the server is destroyed, but
// wsRunning keeps its last value. Start takes the port from the field, applied or not.
void SettingsDialog::onWsStartStop()
{
    // No guess at the outcome: the row changes when the server reports its new state.
    if (webSocketServer && wsRunning)
        emit webSocketStopRequested();
    else
        emit webSocketStartRequested(
            ServicePorts::forStart(ui->wsPortEdit->text(), PhoneLinkSettings::kDefaultPort));
}

// Stores the port without emitting a start or stop request. The result can be ignored, since
// savePortField has already shown any failure.
void SettingsDialog::onWsApply()
{
    savePortField(ui->wsPortEdit, PhoneLinkSettings::kServicesGroup, PhoneLinkSettings::kPortKey);
}

void SettingsDialog::onDbStartStop()
{
    if (!databaseWorker || databaseWorker->isStopped())
        emit databaseStartRequested();
    else
        emit databaseStopRequested();
    // Shows at once what the request has already changed; a change that takes longer appears at a
    // later poll.
    updateDatabaseStatus();
}

// Needs no refresh of its own, because the main window answers each request by calling
// setMcpServer, which updates the row.
void SettingsDialog::onMcpStartStop()
{
    if (mcpServer && mcpServer->isRunning())
        emit mcpStopRequested();
    else
        emit mcpStartRequested(
            ServicePorts::forStart(ui->mcpPortEdit->text(), McpSettings::kDefaultHttpPort));
}

void SettingsDialog::onMcpApply()
{
    savePortField(ui->mcpPortEdit, McpSettings::kGroup, McpSettings::kHttpPortKey);
}

void SettingsDialog::onWsClientCountChanged(int count)
{
    wsClientCount = count;
    updateWebSocketStatus();
}

void SettingsDialog::onWsListeningChanged(bool listening)
{
    wsRunning = listening;
    updateWebSocketStatus();
}

void SettingsDialog::onRunnerStatusChanged()
{
    updateRunnerStatus();
}

// The web socket row is left out, as its two signals keep it current. The runner row is polled
// despite its signal, because nothing here is connected to the job service whose queue it counts.
void SettingsDialog::onPollTimer()
{
    updateDatabaseStatus();
    updateRunnerStatus();
    updateLoggingStatus();
    updateMcpStatus();
}

// A null button marks a row without Start/Stop, as for the runner and logging.
void SettingsDialog::showServiceRow(QLabel* status, QPushButton* button,
                                    const ServiceStatusLine& line)
{
    status->setText(line.text);
    status->setStyleSheet(line.style);
    if (button)
        button->setText(line.button);
}

void SettingsDialog::updateWebSocketStatus()
{
    showServiceRow(ui->wsStatus, ui->wsBtn,
                   ServiceStatus::webSocket(webSocketServer, wsRunning, wsClientCount));
}

void SettingsDialog::updateDatabaseStatus()
{
    // False for a worker never set or already destroyed; the worker is then not touched, and the
    // queue counts as 0.
    const bool given = databaseWorker;
    showServiceRow(ui->dbStatus, ui->dbBtn,
                   ServiceStatus::database(given, given && databaseWorker->isStopped(),
                                           given ? databaseWorker->queueCount() : 0));
}

void SettingsDialog::updateRunnerStatus()
{
    int queued = 0;
    if (runner) {
        const JobService* service = jobService ? jobService : JobService::instance();
        const QList<JobServiceRow> rows = service->rows();
        // Counts only rows still waiting: three rows of which two have inQueue set give 2.
        queued = int(std::count_if(rows.cbegin(), rows.cend(),
                                   [](const JobServiceRow& row) { return row.inQueue; }));
    }
    showServiceRow(ui->runnerStatus, nullptr,
                   ServiceStatus::runner(runner, runner && runner->isEdiabasLent(), queued));
}

void SettingsDialog::updateLoggingStatus()
{
    showServiceRow(ui->loggingStatus, nullptr, ServiceStatus::logging(loggingService));
}

void SettingsDialog::updateMcpStatus()
{
    const bool running = mcpServer && mcpServer->isRunning();
    showServiceRow(ui->mcpStatus, ui->mcpBtn,
                   ServiceStatus::mcp(running, running ? mcpServer->url() : QString()));
    // A running server hides the reason but does not erase it; only the next setMcpServer call
    // replaces it.
    const bool failed = !running && !mcpStartFailure.isEmpty();
    mcpFailureLabel->setText(failed ? tr("Start failed: %1").arg(mcpStartFailure) : QString());
    mcpFailureLabel->setVisible(failed);
}
