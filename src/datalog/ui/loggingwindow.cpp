/*
 * Starts and stops CSV logging from the user's controls in one of two ways, chosen by a stored
 * setting when the window is built. Through the service, a session is known by its id and signals
 * report its progress. Directly, the window has a DataLogger on another thread, posts calls to it,
 * and passes on job results from handleJobResult. Either way the interface follows through
 * handleUILogStart and handleUILogStop. m_isLogging and the values for an immediate start are
 * shared with the delivering thread, so they are set in a fixed order.
 */
#include "datalog/ui/loggingwindow.h"

#include "ui_loggingwindow.h"

#include "datalog/datalogger.h"
#include "datalog/loggingservice.h"
#include "datalog/loggingsettingskeys.h"
#include "datalog/ui/loggingsettingswidget.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/globaljobreceiver.h"
#include "shell/appsettings.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QTabWidget>
#include <QThread>

namespace {

constexpr char kLoggerName[] = "logging";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr int kLinesIntervalMs = 100;
constexpr int kDrainIntervalMs = 100;
constexpr int kRowHeight = 24;
constexpr int kJobsChangedDelayMs = 100;

const QString kStoppedStyle = QStringLiteral(
    "background: rgba(224,85,85,0.12); color: #e05555; font-size: 10px; font-weight: 600;"
    "padding: 3px 12px; border-radius: 10px; border: 1px solid rgba(224,85,85,0.25);");
const QString kLoggingStyle = QStringLiteral(
    "background: rgba(34,160,88,0.15); color: #22a058; font-size: 10px; font-weight: 600;"
    "padding: 3px 12px; border-radius: 10px; border: 1px solid rgba(34,160,88,0.3);");

} // namespace

// Queues the function on the logger's thread and returns before it has run. Calls posted one after
// the other run in that order. Qt drops those still waiting when the logger is destroyed, so a
// function may hold the plain logger pointer. Without a logger nothing happens.
void LoggingWindow::callLogger(std::function<void()> fn)
{
    if (m_dataLogger)
        QMetaObject::invokeMethod(m_dataLogger, std::move(fn), Qt::QueuedConnection);
}

LoggingWindow::LoggingWindow(ToolHost& host, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::LoggingWindow>())
    , m_host(host)
    , m_rowsMetric(QStringLiteral("Logging: rows"), QStringLiteral("rows"))
{
    m_ui->setupUi(this);
    for (int i = 0; i < m_ui->tabWidget->count(); ++i)
        m_ui->tabWidget->widget(i)->setAutoFillBackground(true);

    fillHeadingSources();
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this,
            [this](int) { on_tabWidget_selected(); });

    // Read once, so a change of the setting takes effect with the next window.
    m_useService = AppSettings::instance()
                       ->value(QString::fromLatin1(LoggingSettingsKeys::kGroup),
                               QString::fromLatin1(LoggingSettingsKeys::kUseService),
                               LoggingSettingsKeys::kDefaultUseService)
                       .toBool();
    if (!m_useService)
        m_dataLogger = LoggingService::instance()->createDataLogger(this);

    QHeaderView* rows = m_ui->tableView->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setMinimumSectionSize(kRowHeight);

    // Emitted under the receiver's lock, from any thread.
    connect(GlobalJobReceiver::instance(), &GlobalJobReceiver::jobsChanged, this,
            &LoggingWindow::jobsChanged, Qt::QueuedConnection);

    // The timer is set up here but runs only between handleUILogStart and handleUILogStop.
    m_linesTimer.setInterval(kLinesIntervalMs);
    connect(&m_linesTimer, &QTimer::timeout, this, &LoggingWindow::updateLinesCount);
    m_jobsChangedTimer.setSingleShot(true);
    m_jobsChangedTimer.setInterval(kJobsChangedDelayMs);
    connect(&m_jobsChangedTimer, &QTimer::timeout, this, &LoggingWindow::doJobsChangedUpdate);

    m_isLogging = false;
    connect(JobQueue::instance(), &JobQueue::statusChanged, this,
            &LoggingWindow::onQueueStatusChanged, Qt::QueuedConnection);

    if (m_useService) {
        connectLoggingService();
    } else {
        connectDataLogger();
        DataReceiverHandle::Options options;
        options.drainIntervalMs = kDrainIntervalMs;
        options.readerName = QStringLiteral("Logging");
        // Created after the logger's signals are connected, because results may reach
        // handleJobResult from here on.
        m_reader = DataReceiverHandle::create(*this, options);
        callLogger([dataLogger = m_dataLogger] { dataLogger->setMode(1); });
        connect(this, &LoggingWindow::markerEvent, m_dataLogger, &DataLogger::onMarkerEvent);
    }

    // Closing destroys the window, so the destructor follows closeEvent.
    setAttribute(Qt::WA_DeleteOnClose);
    createSaveFilter();

    // The page has no parent and is a dialog window of its own; the unique_ptr owns it.
    m_settingsPage = std::make_unique<LoggingSettingsWidget>();
    m_settingsPage->setWindowTitle(tr("Logging Settings"));
    m_settingsPage->setWindowFlags(Qt::Dialog);
    connect(m_settingsPage.get(), &LoggingSettingsWidget::settingsChanged, this,
            &LoggingWindow::syncSettingsFromPage);

    // The list must be filled before the stored preset is looked up in it below.
    reloadPresetList();

    m_settingsPage->loadSettings();
    // loadSettings emits nothing, so syncSettingsFromPage does not run and the record is copied by
    // hand.
    m_settings = m_settingsPage->settings;
    m_ui->tableView->setColUnit(m_settings.colUnits);

    if (!m_settings.preset.isEmpty()) {
        // The match is exact and case-sensitive. A stored preset that is no longer in the list
        // gives -1 and leaves the selection as it is.
        const int index = m_ui->cmbPreset->findText(m_settings.preset,
                                                    Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            m_ui->cmbPreset->setCurrentIndex(index);
    }

    createSaveFilter();
    m_ui->tabJobData->setEnabled(true);
    m_jobsChangedTimer.start();

    // Puts the button, the status pill and the table into their stopped state.
    handleUILogStop();
    adjustSize();
}

LoggingWindow::~LoggingWindow()
{
    // Needs the settings page and the controls, so it comes before anything is taken down.
    saveLoggingSettings();
    if (!m_sessionId.isEmpty())
        LoggingService::instance()->stopSession(m_sessionId);
    // Cut in both directions first, so a signal the logger emits during the teardown calls nothing
    // in this window.
    if (m_dataLogger) {
        disconnect(m_dataLogger, nullptr, this, nullptr);
        disconnect(this, nullptr, m_dataLogger, nullptr);
    }
    disconnect(this, nullptr, this, nullptr);
    // Stops deliveries to this window (none under way once it returns) without waiting for the
    // receiver thread, which may have ended already at shutdown.
    m_reader.reset();
    // The logger goes after the reader, because handleJobResult uses it for as long as results are
    // delivered. deleteLater needs the event loop of the logger's thread, hence the direct delete
    // once that thread has ended.
    if (m_dataLogger) {
        const QThread* thread = m_dataLogger->thread();
        if (thread && thread->isRunning())
            m_dataLogger->deleteLater();
        else
            delete m_dataLogger; // its thread runs no event any more
        m_dataLogger = nullptr;
    }
    m_settingsPage.reset();
}

void LoggingWindow::connectDataLogger()
{
    connect(m_dataLogger, &DataLogger::logFileStarted, this, &LoggingWindow::logFileStarted);
    connect(m_dataLogger, &DataLogger::logFileStopped, this, &LoggingWindow::logFileStopped);
    connect(m_dataLogger, &DataLogger::logFileClosed, this, &LoggingWindow::logFileClosed);
    // With this window as the context, the function runs on the window's thread, where a message
    // box may be shown. A file that cannot be opened and one that cannot be written end the
    // logging the same way.
    connect(m_dataLogger, &DataLogger::logFileOpenFailed, this,
            [this](const QString& file) { failDirect(tr("Cannot open log file: %1").arg(file)); });
    connect(m_dataLogger, &DataLogger::logFileFailed, this,
            [this](const QString& file, const QString& error) {
                failDirect(tr("Cannot write log file: %1 (%2)").arg(file, error));
            });
}

void LoggingWindow::connectLoggingService()
{
    LoggingService* service = LoggingService::instance();
    connect(
        service, &LoggingService::sessionStarted, this,
        [this](const QString& id) {
            // The signals carry a session id because the service can report on sessions other than
            // this window's. The handlers below filter in the same way.
            if (id != m_sessionId)
                return;
            // This sets the pill to "Logging". If no file has begun yet, the text is then
            // replaced, since a session can be running while its rule still holds the file back.
            handleUILogStart();
            if (m_currentFile.isEmpty())
                m_ui->lblStatusPill->setText(tr("Waiting for rule"));
        },
        Qt::QueuedConnection);
    connect(
        service, &LoggingService::fileStarted, this,
        [this](const QString& id, const QString& file) {
            if (id != m_sessionId)
                return;
            KLOG_DEBUG(logger(), "session file started:%S", file);
            m_currentFile = file;
            m_ui->labelFileName->setText(m_currentFile);
            handleLabelsLogStarted();
        },
        Qt::QueuedConnection);
    connect(
        service, &LoggingService::fileStopped, this,
        [this](const QString& id, const QString& file, int lines) {
            if (id != m_sessionId)
                return;
            KLOG_DEBUG(logger(), "session file stopped:%S lines:%d", file, lines);
            // With a rule, the end of a file is a pause within the session, so the button stays at
            // "Stop" and the pill goes back to waiting.
            if (m_isLogging && m_ui->chkRuleEnable->isChecked())
                m_ui->lblStatusPill->setText(tr("Waiting for rule"));
        },
        Qt::QueuedConnection);
    connect(
        service, &LoggingService::sessionStopped, this,
        [this](const QString& id, int totalLines, qlonglong) {
            if (id != m_sessionId)
                return;
            // From here the next click on the button starts a new session, and late signals with
            // the old id are ignored.
            m_sessionId.clear();
            handleUILogStop();
            m_ui->labelLinesCount->setText(tr("Lines saved: %1").arg(totalLines));
            // stopSession disabled the button until this answer came.
            m_ui->btnExec->setEnabled(true);
        },
        Qt::QueuedConnection);
    connect(
        service, &LoggingService::error, this,
        [this](const QString& id, const QString& message) {
            if (id == m_sessionId)
                showLoggingWarning(message);
        },
        Qt::QueuedConnection);
    connect(this, &LoggingWindow::markerEvent, this, [this] {
        if (!m_sessionId.isEmpty())
            LoggingService::instance()->markerEvent(m_sessionId);
    });
}

void LoggingWindow::on_btnExec_clicked()
{
    // The service way goes by the session id, which is known as soon as startSession returns. The
    // direct way goes by m_isLogging, which startDirect sets without waiting for the logger.
    if (m_useService) {
        if (m_sessionId.isEmpty())
            startSession();
        else
            stopSession();
    } else if (m_isLogging) {
        stopDirect();
    } else {
        startDirect();
    }
}

void LoggingWindow::startSession()
{
    // Cleared first, because the sessionStarted handler takes an empty name to mean that no file
    // has begun.
    m_currentFile.clear();
    // The service's signals are connected as queued, so their handlers run after the id has been
    // stored here, even if the service emits during this call.
    m_sessionId = LoggingService::instance()->startSession(buildStartParams());
    KLOG_INFO(logger(), "start logging session %S", m_sessionId);
    if (m_sessionId.isEmpty())
        showLoggingWarning(tr("The logging service is not available."));
}

void LoggingWindow::stopSession()
{
    KLOG_INFO(logger(), "stop logging session %S", m_sessionId);
    LoggingService::instance()->stopSession(m_sessionId);
    // The id is kept until sessionStopped arrives, since the handler needs it to recognise the
    // answer. Disabling the button prevents a second stop in the meantime.
    m_ui->btnExec->setEnabled(false);
    m_ui->btnExec->setText(tr("Stopping..."));
}

void LoggingWindow::startDirect()
{
    // The logger lives on the service's thread: once that has ended nothing could log.
    const QThread* thread = m_dataLogger ? m_dataLogger->thread() : nullptr;
    if (!thread || !thread->isRunning()) {
        showLoggingWarning(tr("The logging service is not available."));
        return;
    }
    const LoggingStartParams params = buildStartParams();
    // The old leases go only after the new ones are held, so a job logged again never leaves the
    // queue in between.
    std::vector<JobLease> leases
        = LoggingService::leaseJobs(params.jobs, QStringLiteral("logging"));
    m_leases.swap(leases);
    leases.clear();
    // With a rule, the rule decides when the log begins, so an immediate start applies only
    // without one.
    m_startImmediately = params.startImmediately && !params.rule;
    // This and m_startImmediately are set before m_isLogging, because handleJobResult reads them
    // on the delivering thread once it finds that flag set.
    m_loggingSince = QDateTime::currentMSecsSinceEpoch();
    // The function holds its own copy of the parameters, as it runs after this method may have
    // returned. The logger is configured before it opens the file.
    callLogger([dataLogger = m_dataLogger, params] {
        dataLogger->configure(params);
        dataLogger->startNewFile();
    });
    // Set without waiting for logFileStarted, so results that arrive before that signal are
    // already passed on.
    m_isLogging = true;
}

void LoggingWindow::stopDirect()
{
    // The file ends later, on the logger's thread; its final line count arrives with
    // logFileClosed.
    endDirectFile();
    m_leases.clear();
    handleUILogStop();
}

void LoggingWindow::endDirectFile()
{
    // A rule left in force would open the next file as soon as its result holds again.
    callLogger([dataLogger = m_dataLogger] {
        dataLogger->setLoggingRule(LoggingRule());
        dataLogger->stopFile();
    });
}

void LoggingWindow::failDirect(const QString& message)
{
    KLOG_ERROR(logger(), "logging ended: %S", message);
    // Cleared first, so handleJobResult queues no more rows for a file that has failed. The
    // message comes last, because the box runs an event loop and the window must already be in its
    // stopped state by then.
    m_isLogging = false;
    endDirectFile();
    m_leases.clear();
    handleUILogStop();
    showLoggingWarning(message);
}

void LoggingWindow::showLoggingWarning(const QString& message)
{
    QMessageBox::warning(this, tr("Data logging"), message, QMessageBox::Ok);
}

LoggingStartParams LoggingWindow::buildStartParams()
{
    // Fetches the page's present values first, since the parameters below are filled from
    // m_settings.
    syncSettingsFromPage();
    createSaveFilter();

    LoggingStartParams params;
    params.decSep = m_settings.decimalSeparatorChar();
    params.csvSep = m_settings.csvSeparatorChar();
    params.markers = m_settings.enableMarkers;
    params.fillAll = m_settings.fillAllColumns;
    params.timeFormat = m_settings.timeformat;
    params.path = m_settings.logfilepath;
    params.prefix = m_settings.logfileprefix;
    params.units = m_settings.colUnits;
    params.startImmediately = m_settings.startImmediately;
    params.columns = m_saveFilter;
    params.jobs = m_saveFilterJobs;
    // The entry's user data is taken, not the text it shows.
    for (int i = 0; i < m_ui->listSelectedSyncJobs->count(); ++i)
        params.syncJobs << m_ui->listSelectedSyncJobs->item(i)->data(Qt::UserRole).toString();
    params.rule = buildLoggingRule(params.loggingRule);

    KLOG_INFO(logger(),
              "logging params: columns=%d timeFormat=%d csvSep=%S decSep=%S fillAll=%d "
              "markers=%d units=%d syncJobs=%d rule=%d path=%S prefix=%S",
              params.columns.size(), params.timeFormat, QString(params.csvSep),
              QString(params.decSep), params.fillAll ? 1 : 0, params.markers ? 1 : 0,
              params.units ? 1 : 0, params.syncJobs.size(), params.rule ? 1 : 0, params.path,
              params.prefix);
    return params;
}

// Takes one of three ways to the logger. With an active rule the job is posted even while
// m_isLogging is false, because the rule needs results to decide when a file starts. Otherwise
// jobs are dropped unless logging is on. Until the first row is written, an immediate start posts
// them together with a check of the start time; after that they go into the logger's queue.
void LoggingWindow::handleJobResult(QSharedPointer<CJob> job)
{
    DataLogger* dataLogger = m_dataLogger;
    if (!dataLogger || !job)
        return;
    if (dataLogger->isRuleActive()) {
        // The job is copied into the posted function, so the logger works on its own copy after
        // this method has returned.
        QMetaObject::invokeMethod(
            dataLogger, [dataLogger, copy = *job] { dataLogger->handleData(copy); },
            Qt::QueuedConnection);
        return;
    }
    if (!m_isLogging.load())
        return;
    if (m_startImmediately.load() && dataLogger->lineCount() == 0) {
        // The log begins with its first row: the start moves to the end of the job about to be
        // written, on the logger's thread, so no job counts as run before the start.
        QMetaObject::invokeMethod(
            dataLogger,
            [dataLogger, copy = *job, since = m_loggingSince.load()] {
                // The count is tested again on the logger's thread, as several jobs may be posted
                // before the first is written. With since at 1000, a job that ended at 990 leaves
                // the start alone, and one that ended at 1040 moves it to 1040.
                if (dataLogger->lineCount() == 0 && copy.endTime >= since)
                    dataLogger->setStartTime(copy.endTime);
                dataLogger->handleData(copy);
            },
            Qt::QueuedConnection);
        return;
    }
    // Called straight from the delivering thread, without posting an event for the job.
    dataLogger->queueJob(*job);
}

void LoggingWindow::logFileStarted(const QString& file)
{
    KLOG_DEBUG(logger(), "log started:%S", file);
    // Stored before handleUILogStart, which shows it.
    m_currentFile = file;
    handleUILogStart();
}

void LoggingWindow::logFileStopped(const QString& file)
{
    KLOG_DEBUG(logger(), "log stopped:%S", file);
    handleUILogStop();
}

void LoggingWindow::logFileClosed(const QString& file, int lines)
{
    KLOG_DEBUG(logger(), "log closed:%S lines:%d", file, lines);
    // The last poll missed the rows written since, and the file's last batch.
    updateRowsMetric();
    // The timer may have stopped before the last rows were written, so the label takes the final
    // count from the signal.
    m_ui->labelLinesCount->setText(tr("Lines saved: %1").arg(lines));
}

void LoggingWindow::handleUILogStart()
{
    KLOG_DEBUG(logger(), "> handleUILogStart");
    m_linesTimer.start();
    m_isLogging = true;
    m_ui->btnExec->setText(tr("Stop"));
    // The table and the headings are locked while a log is running and released in
    // handleUILogStop.
    m_ui->tableView->setEnabled(false);
    m_ui->cmbHeadings->setEnabled(false);
    m_ui->labelFileName->setText(m_currentFile);
    handleLabelsLogStarted();
    KLOG_DEBUG(logger(), "< handleUILogStart");
}

void LoggingWindow::handleUILogStop()
{
    KLOG_DEBUG(logger(), "> handleUILogStop");
    setPillLook(false);
    m_ui->btnExec->setText(tr("Start Datalog"));
    m_linesTimer.stop();
    m_isLogging = false;
    m_ui->tableView->setEnabled(true);
    m_ui->cmbHeadings->setEnabled(true);
    // m_currentFile is not cleared, so the name of the last file stays visible after the stop.
    m_ui->labelFileName->setText(m_currentFile);
    KLOG_DEBUG(logger(), "< handleUILogStop");
}

void LoggingWindow::handleLabelsLogStarted()
{
    setPillLook(true);
}

void LoggingWindow::setPillLook(bool logging)
{
    m_ui->lblStatusPill->setStyleSheet(logging ? kLoggingStyle : kStoppedStyle);
    m_ui->lblStatusPill->setText(logging ? tr("Logging") : tr("Stopped"));
}

void LoggingWindow::updateLinesCount()
{
    int count = 0;
    if (m_useService) {
        // The service gives the total of the session, while the logger below gives its present
        // line count.
        count = LoggingService::instance()->sessionInfo(m_sessionId).totalLines;
    } else if (m_dataLogger) {
        count = m_dataLogger->lineCount();
        updateRowsMetric();
    }
    KLOG_DEBUG(logger(), "linesCount: %d", count);
    m_ui->labelLinesCount->setText(tr("Lines saved: %1").arg(count));
}

// Needs a logger: updateLinesCount tests for one, and logFileClosed is called by its signal.
void LoggingWindow::updateRowsMetric()
{
    // The logger's running total never goes back, so a file that ends between two polls is
    // neither counted twice nor short.
    const qint64 written = m_dataLogger->rowsWritten();
    // From 500 to 530 rows, 30 are recorded. Without new rows nothing is.
    if (written > m_lastRowsWritten)
        m_rowsMetric.record(written - m_lastRowsWritten);
    m_lastRowsWritten = written;
}

void LoggingWindow::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the main key as Key_Return and the one on the keypad as Key_Enter.
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return)
        emit markerEvent();
    // Accepted whatever the key was, so key presses that reach this window do not go on to its
    // parent.
    event->accept();
}

void LoggingWindow::on_btnSettings_clicked()
{
    // The page has no control for the preset, so it travels inside the record.
    m_settings.preset = m_ui->cmbPreset->currentText();
    m_settingsPage->setSettings(m_settings);
    // The page is shown without waiting for it to close; changes come back one by one through
    // settingsChanged.
    m_settingsPage->show();
    m_settingsPage->raise();
    m_settingsPage->activateWindow();
}

void LoggingWindow::syncSettingsFromPage()
{
    m_settings = m_settingsPage->settings;
    m_ui->tableView->setColUnit(m_settings.colUnits);
    // The copy above brought the page's older preset along, so the one selected in this window is
    // put back over it.
    m_settings.preset = m_ui->cmbPreset->currentText();
}

void LoggingWindow::saveLoggingSettings()
{
    if (!m_settingsPage)
        return;
    // The kActiveJobs entry is not taken over as the preset here; m_settings keeps the value it
    // has.
    if (m_ui->cmbPreset->currentText() != kActiveJobs)
        m_settings.preset = m_ui->cmbPreset->currentText();
    // saveSettings writes the page's record, so the window's values must be handed over first. The
    // preset survives the page's reading of its controls, which does not touch that field.
    m_settingsPage->setSettings(m_settings);
    if (!m_settingsPage->saveSettings())
        KLOG_WARN(logger(), "the logging settings could not be stored");
}

void LoggingWindow::closeEvent(QCloseEvent* event)
{
    saveLoggingSettings();
    // Cleared before the leases go, so handleJobResult stops queueing rows. An active rule would
    // still let results through until endDirectFile's call has removed it on the logger's thread.
    m_isLogging = false;
    m_leases.clear();
    if (m_dataLogger)
        endDirectFile();
    else if (!m_sessionId.isEmpty())
        LoggingService::instance()->stopSession(m_sessionId);
    event->accept();
}
