#pragma once

#include "jobs/resultlist.h"
#include "modulescan/ediabasapijobrunner.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <log4cplus/logger.h>

#include <memory>

namespace Ui {
class EcuDetectWindow;
}

class EcuDetectWorker;
class EdiabasSessionGuard;
class QDialog;
class QThread;
class ToolHost;

// Finds out which control unit answers behind the interface: borrows EDIABAS from the job
// runner, runs an EcuDetectWorker on a thread of its own, logs each step, shows the variant in
// large type and the IDENT results in a dialog. GUI thread.
class EcuDetectWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBorrowTimeoutMs = 3000;
    static constexpr int kStopWaitMs = 5000;

    // Borrows from the host's job runner; without a host only the EDIABAS user lock is taken.
    explicit EcuDetectWindow(QWidget* parent = nullptr, ToolHost* host = nullptr);
    ~EcuDetectWindow() override;

    void startDetection();
    void cleanupDetectionThread();

    // For tests: how long the runner is waited for, and the worker's pauses.
    void setBorrowTimeoutMs(int ms) { m_borrowTimeoutMs = ms; }
    void setWorkerSleep(EdiabasApiJobRunner::Sleep sleep) { m_workerSleep = std::move(sleep); }
    QDialog* identResultsDialog() const { return identDialog; }

signals:
    void ecuDetected(QString ecu);

private slots:
    void on_detectButton_clicked();
    void onDetectStarted();
    void onDetectProgress(QString message);
    void onDetectFinished(QString ecu, QString grpName, ResultList identResults);
    void onDetectFailed();
    void onDetectThreadFinished();
    void onIdentDialogAccepted();

private:
    void showIdentResults(const QString& ecu, const QString& grpName,
                          const ResultList& identResults);
    void append(const QString& text);
    void dropIdentDialog();

    std::unique_ptr<Ui::EcuDetectWindow> ui;
    QThread* detectThread = nullptr;
    EcuDetectWorker* worker = nullptr;
    EdiabasSessionGuard* sessionGuard = nullptr;
    ToolHost* m_host;
    QPointer<QDialog> identDialog;
    int m_borrowTimeoutMs = kBorrowTimeoutMs;
    EdiabasApiJobRunner::Sleep m_workerSleep;
    log4cplus::Logger m_logger;
};
