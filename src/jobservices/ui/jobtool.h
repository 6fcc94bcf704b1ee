#pragma once

#include "jobs/cjob.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QWidget>

#include <log4cplus/logger.h>

#include <memory>

namespace Ui {
class JobTool;
}

class CRunner;
class JobToolWorker;
class QThread;
class ToolHost;
struct JobToolFields;

// Reads a block of ECU data: runs one job again and again while it steps an address argument,
// and writes the data result of every run into one hex dump file. The jobs run one at a time on
// the tool's own thread through a private runner; a run that is not simulated borrows EDIABAS
// from the main job runner for its length. GUI thread.
class JobTool : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kStopWaitMs = 5000;

    // Borrows from the host's job runner; without a host nothing is borrowed.
    explicit JobTool(QWidget* parent = nullptr, ToolHost* host = nullptr, int lendTimeoutMs = 5000);
    ~JobTool() override;

    JobToolFields fields() const;
    QString resultFileName() const { return m_file.fileName(); }

signals:
    void emitRunJob(CJob job, bool waitForBusy);
    void startRunRequested(bool simulate);
    void endRunRequested();

private slots:
    void on_pushButton_clicked();
    void onJobFinished(CJob job, int code);
    void on_iterationAmountFieldComboBox_activated(int index);
    void on_checkBox_clicked(bool checked);
    void onRunReady();
    void onRunRefused(QString reason);

private:
    void append(const QString& line);
    void endOfRun();

    std::unique_ptr<Ui::JobTool> ui;
    CRunner* m_runner = nullptr;
    QThread* m_thread = nullptr;
    JobToolWorker* m_worker = nullptr;
    QFile m_file;
    int m_step = 0;
    int m_finished = 0;
    int m_started = 0;
    QList<CJob> m_jobs; // of the run that waits for the session
    log4cplus::Logger m_logger;
};
