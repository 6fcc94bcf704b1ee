/*
 * Drives one detection at a time: startDetection() takes the EDIABAS session, moves a worker to a
 * new thread and connects its signals to slots that write the log and show the result. The session
 * guard, thread and worker belong together: they are set up in that order and given up together in
 * cleanupDetectionThread(), which runs before a new start, after the worker has finished and on
 * destruction. A successful detection opens a modal IDENT dialog, and its OK button also closes
 * the window that holds this widget.
 */
#include "modulescan/ui/ecudetectwindow.h"

#include "ui_ecudetectwindow.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabassessionguard.h"
#include "modulescan/ecudetectworker.h"
#include "modulescan/workerthreadstop.h"
#include "shell/ui/toolhost.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

namespace {

constexpr char kLoggerName[] = "ecudetectwindow";

} // namespace

EcuDetectWindow::EcuDetectWindow(QWidget* parent, ToolHost* host)
    : QWidget(parent)
    , ui(std::make_unique<Ui::EcuDetectWindow>())
    , m_host(host)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
    ui->setupUi(this);
}

EcuDetectWindow::~EcuDetectWindow()
{
    cleanupDetectionThread();
    dropIdentDialog();
}

void EcuDetectWindow::append(const QString& text)
{
    // The log is rich text: EDIABAS texts and names show as given.
    ui->textEdit->append(text.toHtmlEscaped());
}

// The QPointer is null when there was no dialog and also when it has already been destroyed.
// showIdentResults() may still be inside exec() on this dialog, so it is closed before it is
// deleted.
void EcuDetectWindow::dropIdentDialog()
{
    if (!identDialog)
        return;
    identDialog->close();
    delete identDialog.data();
}

void EcuDetectWindow::on_detectButton_clicked()
{
    startDetection();
}

void EcuDetectWindow::startDetection()
{
    KLOG_DEBUG(m_logger, "startDetection");
    // The previous run goes first: its thread, worker and guard must be given up before the
    // members are filled again below.
    cleanupDetectionThread();
    dropIdentDialog();
    ui->textEdit->clear();
    ui->lblECU->setText(QString());
    ui->detectButton->setEnabled(false);

    delete sessionGuard;
    sessionGuard
        = new EdiabasSessionGuard(m_host ? m_host->runnerThread() : nullptr, m_borrowTimeoutMs);
    // Without the session no thread is created. The button was disabled above and no worker signal
    // will come to enable it, so it has to be enabled here.
    if (!sessionGuard->ok()) {
        delete sessionGuard;
        sessionGuard = nullptr;
        append(tr("Cannot start: the job runner did not release the EDIABAS session. Stop "
                  "running jobs and try again."));
        ui->detectButton->setEnabled(true);
        return;
    }

    detectThread = new QThread();
    worker = new EcuDetectWorker(nullptr, m_workerSleep);
    // After the move, detect() runs on the new thread when the thread starts, while the slots of
    // this window are queued to the GUI thread. The connections must stand before start(), or
    // early signals would be lost.
    worker->moveToThread(detectThread);
    connect(detectThread, &QThread::started, worker, &EcuDetectWorker::detect);
    connect(worker, &EcuDetectWorker::started, this, &EcuDetectWindow::onDetectStarted);
    connect(worker, &EcuDetectWorker::progress, this, &EcuDetectWindow::onDetectProgress);
    connect(worker, &EcuDetectWorker::ecuDetected, this, &EcuDetectWindow::onDetectFinished);
    connect(worker, &EcuDetectWorker::detectionFailed, this, &EcuDetectWindow::onDetectFailed);
    connect(worker, &EcuDetectWorker::finished, this, &EcuDetectWindow::onDetectThreadFinished);
    detectThread->start(QThread::InheritPriority);
}

// Hands all three pointers to stopWorkerThread() and then forgets them. It may be called when
// nothing runs: the members are null then, as on the first start.
void EcuDetectWindow::cleanupDetectionThread()
{
    KLOG_DEBUG(m_logger, "cleanupDetectionThread");
    stopWorkerThread(detectThread, worker, sessionGuard, kStopWaitMs, m_logger,
                     "detection thread did not stop in time");
    detectThread = nullptr;
    worker = nullptr;
    sessionGuard = nullptr;
}

void EcuDetectWindow::onDetectStarted()
{
    KLOG_DEBUG(m_logger, "onDetectStarted");
    append(QStringLiteral("Detection started..."));
}

void EcuDetectWindow::onDetectProgress(QString message)
{
    KLOG_DEBUG(m_logger, "progress: %S", message);
    append(message);
}

void EcuDetectWindow::onDetectFinished(QString ecu, QString grpName, ResultList identResults)
{
    KLOG_DEBUG(m_logger, "detected: %S (%S)", ecu, grpName);
    ui->lblECU->setText(ecu);
    append(QStringLiteral("Detected: ") + ecu + QStringLiteral(" (") + grpName + QLatin1Char(')'));
    // Listeners are told before the dialog opens, because showIdentResults() returns only once its
    // modal dialog has ended.
    emit ecuDetected(ecu);
    showIdentResults(ecu, grpName, identResults);
}

void EcuDetectWindow::onDetectFailed()
{
    KLOG_DEBUG(m_logger, "detection failed");
    append(QStringLiteral("Detection failed \u2014 no ECU found."));
}

// Connected to the worker's finished signal, not the thread's, so the thread's event loop still
// has to be stopped here. After a successful detection this slot can run while the IDENT dialog is
// open, since exec() goes on delivering queued signals.
void EcuDetectWindow::onDetectThreadFinished()
{
    KLOG_DEBUG(m_logger, "thread finished");
    ui->detectButton->setEnabled(true);
    cleanupDetectionThread();
}

void EcuDetectWindow::onIdentDialogAccepted()
{
    if (identDialog) {
        QDialog* dialog = identDialog;
        // Forgotten first, so that a dropIdentDialog() call caused by closing the window finds
        // nothing to delete. This slot is running from a signal of the dialog's own button box,
        // hence deleteLater() instead of delete.
        identDialog = nullptr;
        dialog->accept();
        dialog->deleteLater();
    }
    // Only the outermost holder found is closed: the window handle if there is one, else the
    // nearest MDI subwindow above this widget, else the widget itself.
    if (WindowHandle* handle = WindowHandle::forWidget(this)) {
        handle->close();
        return;
    }
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            sub->close();
            return;
        }
    }
    close();
}

void EcuDetectWindow::showIdentResults(const QString& ecu, const QString& grpName,
                                       const ResultList& identResults)
{
    auto* dialog = new QDialog(this);
    identDialog = dialog;
    dialog->setWindowTitle(QStringLiteral("IDENT Results \u2014 ") + ecu + QStringLiteral(" (")
                           + grpName + QLatin1Char(')'));
    dialog->setMinimumSize(500, 400);
    dialog->resize(600, 450);
    auto* layout = new QVBoxLayout(dialog);
    auto* header
        = new QLabel(QStringLiteral("<b>ECU:</b> %1<br><b>Group:</b> %2<br><b>Job:</b> IDENT")
                         .arg(ecu.toHtmlEscaped(), grpName.toHtmlEscaped()),
                     dialog);
    header->setTextFormat(Qt::RichText);
    layout->addWidget(header);

    auto* table = new QTableWidget(0, 3, dialog);
    table->setObjectName(QStringLiteral("identTable"));
    table->setHorizontalHeaderLabels(
        { QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Type") });
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    for (auto it = identResults.cbegin(); it != identResults.cend(); ++it) {
        for (const CJobResult& result : it.value()) {
            const int row = table->rowCount();
            table->insertRow(row);
            table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(result.name)));
            table->setItem(row, 1, new QTableWidgetItem(result.text));
            table->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(result.formatName)));
        }
    }
    // An empty result still gets one row, so the dialog does not look broken. It is enabled only,
    // which makes it neither selectable nor editable.
    if (table->rowCount() == 0) {
        table->insertRow(0);
        auto* none = new QTableWidgetItem(QStringLiteral("No IDENT results available"));
        none->setFlags(Qt::ItemIsEnabled);
        table->setItem(0, 0, none);
    }
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setFocus();
    // Only OK is connected. Leaving the dialog with Escape keeps this window open, and the hidden
    // dialog stays in identDialog until dropIdentDialog() removes it.
    connect(buttons, &QDialogButtonBox::accepted, this, &EcuDetectWindow::onIdentDialogAccepted);
    layout->addWidget(buttons);

    // Modal inside a queued slot: once exec() returns, the dialog may be gone (OK forgets it and
    // closes the window), so nothing after it touches the dialog.
    dialog->exec();
}
