/*
 * Runs a sending as a chain of checks, each of which can end it: a batch under way, a recording
 * the user keeps, an empty folder, a refused address, a declined confirmation. Only then does
 * start() set up the uploader and a progress dialog, whose lifetime bounds the signal connections
 * of that batch. The checks block in modal boxes, whereas the transfer reports through signals and
 * the summary follows once the dialog is hidden.
 */
#include "diagnostics/ui/logsender.h"

#include "diagnostics/diagnosticssettings.h"
#include "diagnostics/logformat.h"
#include "diagnostics/loguploader.h"
#include "diagnostics/uploadcredentials.h"
#include "shell/appsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>

#include <log4cplus/logger.h>

#include <memory>

namespace {

log4cplus::Logger sendLogger()
{
    return log4cplus::Logger::getInstance("logupload");
}

// Rounds up, so a small file does not show as 0 KB: 1 byte gives 1, 1024 give 1, 1025 give 2, and
// only an empty file gives 0.
qint64 kilobytes(qint64 bytes)
{
    return (bytes + 1023) / 1024;
}

// The key goes in a header: only an encrypted link may carry it off this machine.
bool isSafeUploadAddress(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    // A loopback host passes with any scheme, since the data stays on this machine. A host name
    // does not parse as a QHostAddress and gives a null address, which is not loopback, so names
    // other than localhost need https. An empty address is refused here too.
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(host).isLoopback();
}

} // namespace

LogSender::LogSender(QWidget* window, Recording recording, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_recording(std::move(recording))
{
}

QString LogSender::logsFolder()
{
    // Resolved against the working directory of the process, not the folder of the program, so the
    // result follows the directory the program was started in.
    return QDir::current().absoluteFilePath(QStringLiteral("logs"));
}

bool LogSender::isBusy() const
{
    return m_uploader && m_uploader->isBusy();
}

void LogSender::send()
{
    if (isBusy())
        return;
    // Both callbacks may be left empty, and calling an empty std::function throws, hence the test
    // before each call. The recording stays stopped even if the user declines at a later step.
    if (m_recording.isRecording && m_recording.isRecording()) {
        const auto answer
            = QMessageBox::question(m_window, tr("Send logs"),
                                    tr("An ADX log is being recorded. Stop recording and send it?"),
                                    QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        if (m_recording.stop)
            m_recording.stop();
    }
    // Listed only after the recording was told to stop, so the list reflects the folder as it is
    // then.
    const QStringList files = listLogFiles(logsFolder());
    if (files.isEmpty()) {
        QMessageBox::information(m_window, tr("Send logs"),
                                 tr("There are no logs to send in %1.\n\nRecord one first: Tools > "
                                    "ADX > Record ADX log.")
                                     .arg(QDir::toNativeSeparators(logsFolder())));
        return;
    }
    // Read once and passed on, so the host named in the question is the one start() sends to.
    const QString url = AppSettings::instance()
                            ->value(QString::fromLatin1(DiagnosticsSettings::kLogUploadGroup),
                                    QString::fromLatin1(DiagnosticsSettings::kUrlKey),
                                    DiagnosticsSettings::defaultLogUploadUrl())
                            .toString()
                            .trimmed();
    if (!isSafeUploadAddress(QUrl(url))) {
        QMessageBox::warning(m_window, tr("Send logs"),
                             tr("The upload address must use https: %1").arg(url));
        return;
    }
    if (!confirm(files, url))
        return;
    start(files, url);
}

bool LogSender::confirm(const QStringList& files, const QString& url)
{
    QStringList details;
    // The total is rounded from the sum of bytes, not from the rounded lines: two files of 100
    // bytes show 1 KB each and 1 KB together.
    qint64 total = 0;
    for (const QString& file : files) {
        const QFileInfo info(file);
        details << tr("%1 (%2 KB)").arg(info.fileName()).arg(kilobytes(info.size()));
        total += info.size();
    }
    QPointer<QMessageBox> box
        = new QMessageBox(QMessageBox::Question, tr("Send logs"),
                          tr("Send %1 log file(s), %2 KB, to the Kovr0 developer?")
                              .arg(files.size())
                              .arg(kilobytes(total)),
                          QMessageBox::Yes | QMessageBox::No, m_window);
    box->setInformativeText(
        tr("The logs hold the serial traffic with the ECU and the Kovr0 and Windows versions. Each "
           "one is zipped and sent to %1. Sent logs move to logs\\sent.")
            .arg(QUrl(url).host()));
    box->setDetailedText(details.join(QLatin1Char('\n')));
    const bool yes = box->exec() == QMessageBox::Yes;
    delete box.data();
    return yes;
}

void LogSender::showSummary(int sent, int failed, const QStringList& failures)
{
    if (failed > 0)
        QMessageBox::warning(m_window, tr("Send logs"),
                             tr("%1 log file(s) sent, %2 not sent:\n\n%3\n\nThe ones not sent stay "
                                "in the logs folder; try again later.")
                                 .arg(sent)
                                 .arg(failed)
                                 .arg(failures.join(QLatin1Char('\n'))));
    else
        QMessageBox::information(m_window, tr("Send logs"),
                                 tr("%1 log file(s) sent. Thank you!").arg(sent));
}

void LogSender::start(const QStringList& files, const QString& url)
{
    // The uploader outlives a batch, so its address, key and version are set again each time and
    // pick up changed settings.
    if (!m_uploader)
        m_uploader = new LogUploader(this);
    m_uploader->setEndpoint(url);
    m_uploader->setKey(uploadKey(DiagnosticsSettings::kLogUploadGroup));
    m_uploader->setApplicationVersion(QCoreApplication::applicationVersion());

    // The bar counts files, not bytes. With three files it shows 0, 1 and 2 as each one starts.
    auto* progress
        = new QProgressDialog(tr("Sending logs..."), tr("Cancel"), 0, int(files.size()), m_window);
    progress->setWindowTitle(tr("Send logs"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setValue(0);
    progress->show();

    // Shared by two handlers and the delayed summary, so the list has to outlive both this method
    // and the dialog.
    auto failures = std::make_shared<QStringList>();
    connect(progress, &QProgressDialog::canceled, m_uploader, &LogUploader::cancel);
    // The dialog is the context of these connections: when it is destroyed they go too, and the
    // raw pointer they capture is not used afterwards. A batch whose dialog went with the window
    // therefore shows no summary.
    connect(m_uploader, &LogUploader::fileStarted, progress,
            [progress](int index, int count, const QString& file) {
                progress->setLabelText(tr("Sending %1 (%2 of %3)...")
                                           .arg(QFileInfo(file).fileName())
                                           .arg(index + 1)
                                           .arg(count));
                progress->setValue(index);
            });
    connect(m_uploader, &LogUploader::fileFinished, progress,
            [failures](const QString& file, bool ok, const QString& message) {
                KLOG_WARN(sendLogger(), "Send logs: %S%s%S", file, ok ? " sent " : " NOT sent ",
                          message);
                if (!ok)
                    failures->append(
                        QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), message));
            });
    connect(m_uploader, &LogUploader::finished, progress,
            [this, progress, failures](int sent, int failed) {
                // Cut in both directions, because the dialog lives until the event loop deletes it
                // while the uploader is kept for the next batch: a late Cancel must not stop that
                // batch, nor its signals reach the old dialog.
                progress->disconnect(m_uploader);
                m_uploader->disconnect(progress);
                progress->hide();
                progress->deleteLater();
                // From the event loop: the dialog's own Cancel may be what ended the batch, and
                // the summary's loop must not delete it while its click is still running.
                QTimer::singleShot(0, this, [this, sent, failed, failures] {
                    showSummary(sent, failed, *failures);
                });
            });
    // Comes last, so that signals sent during this call already find their handlers.
    m_uploader->uploadFiles(files);
}
