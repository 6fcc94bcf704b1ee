#pragma once

#include "datalog/loggingsettings.h"
#include "datalog/loggingstartparams.h"
#include "diagnostics/countermetric.h"
#include "jobs/cjob.h"
#include "jobs/jobqueue.h"
#include "jobservices/joblease.h"
#include "liveviews/datareceiver.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"
#include "plots/cjobresultpair.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DataLogger;
class LoggingSettingsWidget;
class QListWidget;
class QListWidgetItem;
class ToolHost;

namespace Ui {
class LoggingWindow;
}

// The data-logging tool: the user ticks the results to log, picks a logger preset and starts
// and stops CSV logging. By default the window feeds its own DataLogger (on the logging
// service's thread) from a ring reader of its own; with "logging/useService" it runs sessions
// of the logging service instead. GUI thread, except handleJobResult (the reader's thread).
class LoggingWindow : public QWidget, public DataReceiverJobHandler
{
    Q_OBJECT
public:
    static inline const QString kActiveJobs = QStringLiteral("[Active jobs]");

    explicit LoggingWindow(ToolHost& host, QWidget* parent = nullptr);
    ~LoggingWindow() override;

    // Also rebuilds the save filter and hands its columns to the window's own logger.
    LoggingStartParams buildStartParams();

    void handleJobResult(QSharedPointer<CJob> job) override;
    void onNewJob(const CJob& job) override { Q_UNUSED(job); }
    QObject* handlerObject() override { return this; }

    // The pairs of the ticked rows, also those the filter text hides, and their distinct jobs.
    void createSaveFilter();
    void reloadPresetList();
    // Every result of the latest jobs, all ticked.
    void applyActiveJobs();
    // The "Rules" tab as the rule of the next start; false, with an inactive rule, while rules
    // are off or no column is chosen.
    bool buildLoggingRule(LoggingRule& rule) const;
    // Shows exactly this job, every result ticked, and keeps it: job updates no longer replace
    // the table and the preset row is disabled.
    void prepareForJob(const CJob& job);

    bool usesService() const { return m_useService; }
    bool isLogging() const { return m_isLogging.load(); }
    QString sessionId() const { return m_sessionId; }
    // Direct mode only; it lives on the logging service's thread.
    DataLogger* dataLogger() const { return m_dataLogger; }
    // Direct mode only; it lives on the shared receiver thread.
    DataReceiver* dataReceiver() const { return m_reader.get(); }
    LoggingSettingsWidget* settingsPage() const { return m_settingsPage.get(); }
    QList<CJobResultPair> saveFilter() const { return m_saveFilter; }
    QList<CJob> saveFilterJobs() const { return m_saveFilterJobs; }

signals:
    void markerEvent();

public slots:
    // The main window's relay of the plot windows' signal; only the save filter is rebuilt.
    void plotWidgetStatusChanged(int dummyStatus, CJob job, QString result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_btnExec_clicked();
    void on_btnSettings_clicked();
    void on_pushButton_3_clicked();
    void on_btnPresetDel_clicked();
    void on_cmbPreset_currentIndexChanged(int index);
    void on_cmbPreset_editTextChanged(const QString& text);
    void on_txtFilter_textChanged(const QString& text);
    void on_listSyncJobs_itemClicked(QListWidgetItem* item);
    void on_listSelectedSyncJobs_itemClicked(QListWidgetItem* item);
    void on_btnStartJobs_clicked();

    void logFileStarted(const QString& file);
    void logFileStopped(const QString& file);
    void logFileClosed(const QString& file, int lines);
    void handleLabelsLogStarted();
    void updateLinesCount();

    void jobsChanged();
    void doJobsChangedUpdate();
    void onQueueStatusChanged(JobQueue::Event event, CJob job);
    void onHeadingSourceActivated(int index);

private:
    void connectDataLogger();
    void updateRowsMetric();
    void connectLoggingService();
    void startDirect();
    void stopDirect();
    // Closes the direct-mode file; the rule goes first, so it opens no further file.
    void endDirectFile();
    void startSession();
    void stopSession();
    // Ends direct logging after the logger failed, with the message in the "Data logging" box.
    void failDirect(const QString& message);
    void showLoggingWarning(const QString& message);
    // Runs fn on the logger's thread, after every call posted before.
    void callLogger(std::function<void()> fn);

    void handleUILogStart();
    void handleUILogStop();
    void setPillLook(bool logging);
    void syncSettingsFromPage();
    void saveLoggingSettings();

    void fillHeadingSources();
    // Not a slot: its name matches no signal of the tab widget, so the constructor connects it.
    void on_tabWidget_selected();
    void fillSyncJobs();
    void fillRuleColumns();
    static void moveCurrentEntry(QListWidget& from, QListWidget& to);
    // The rows of the latest jobs; a row still present keeps its tick, a new one gets the tick
    // the preset shown gives it.
    void updateRowsKeepingChecks();

    // Not a slot: no signal of the combo box reaches it, and a slot of this name would be taken
    // for a by-name connection of the form.
    void on_cmbPreset_activated(const QString& text);
    void handleLoggerSetSaveAction();
    bool isStoredPreset(const QString& name) const;
    void rebuildRows(bool evenWhenEmpty);
    void setAllChecks(Qt::CheckState state);
    // Typed or picked text that names no preset: nothing ticked.
    void showUnselected();
    bool writePresets(const QObject& presets);

    std::unique_ptr<Ui::LoggingWindow> m_ui;
    ToolHost& m_host;
    bool m_useService = false;
    // Read by the reader's thread.
    std::atomic_bool m_isLogging{ false };
    std::atomic_bool m_startImmediately{ false };
    std::atomic<qint64> m_loggingSince{ 0 };
    bool m_activeJobsLocked = false;
    bool m_fixedResults = false;
    LoggingSettings m_settings;
    std::unique_ptr<LoggingSettingsWidget> m_settingsPage;
    QString m_sessionId;
    QString m_currentFile;
    DataLogger* m_dataLogger = nullptr;
    DataReceiverHandle m_reader;
    std::vector<JobLease> m_leases;
    QList<CJobResultPair> m_saveFilter;
    QList<CJob> m_saveFilterJobs;
    QTimer m_linesTimer;
    QTimer m_jobsChangedTimer;
    kovra::CounterMetric m_rowsMetric;
    qint64 m_lastRowsWritten = 0; // the logger's rowsWritten() last taken into m_rowsMetric
};
