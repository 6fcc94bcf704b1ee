/*
 * Compares the file times of the pending dumps with a stored mark of the newest dump the user has
 * declined, and asks only when a later one exists. A yes creates an object that hands the whole
 * list to a MinidumpUploader, logs each result and ends with the batch; a no stores the mark and
 * creates nothing. The question blocks in its own event loop, while the upload reports back
 * through signals.
 */
#include "diagnostics/ui/crashreportoffer.h"

#include "diagnostics/crashdumpfilter.h"
#include "diagnostics/diagnosticssettings.h"
#include "diagnostics/logformat.h"
#include "diagnostics/minidumpuploader.h"
#include "diagnostics/uploadcredentials.h"
#include "shell/appsettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>

#include <log4cplus/logger.h>

namespace {

log4cplus::Logger crashLogger()
{
    return log4cplus::Logger::getInstance("crashupload");
}

QVariant crashSetting(const char* key, const QVariant& fallback)
{
    return AppSettings::instance()->value(
        QString::fromLatin1(DiagnosticsSettings::kCrashUploadGroup), QString::fromLatin1(key),
        fallback);
}

} // namespace

CrashReportOffer::CrashReportOffer()
    : QObject(QCoreApplication::instance())
{
}

CrashReportOffer* CrashReportOffer::offer(QWidget* window)
{
    // Trimmed first, so an address of blanks counts as empty and switches the offer off.
    const QString url
        = crashSetting(DiagnosticsSettings::kUrlKey, DiagnosticsSettings::defaultCrashUploadUrl())
              .toString()
              .trimmed();
    const QStringList dumps = MinidumpUploader::pendingDumps(CrashDumpFilter::crashFolder());
    if (url.isEmpty() || dumps.isEmpty())
        return nullptr;
    // With dumps at 1000 and 3000 ms newest is 3000. A stored mark of 3000 then keeps quiet, and a
    // dump at 4000 brings the question back for every pending dump, the declined ones included.
    qint64 newest = 0;
    for (const QString& dump : dumps)
        newest = qMax(newest, QFileInfo(dump).lastModified().toMSecsSinceEpoch());
    if (newest <= crashSetting(DiagnosticsSettings::kDeclinedUpToKey, 0).toLongLong())
        return nullptr;

    // Dumps hold the process's memory, the diagnosed car's data among it: nothing leaves the
    // machine without a yes.
    const int count = int(dumps.size());
    // The window may be destroyed while exec() runs and take the box along; the guarded pointer is
    // then null and the delete does nothing.
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Question, tr("Crash reports"),
        tr("Kovr0 found %n crash report(s) from earlier runs. Send them to the developers? They "
           "may contain data of the diagnosed vehicle.",
           nullptr, count),
        QMessageBox::Yes | QMessageBox::No, window);
    box->setDefaultButton(QMessageBox::No);
    const bool yes = box->exec() == QMessageBox::Yes;
    delete box.data();
    if (!yes) {
        // The mark is the newest time in the list that was shown, not the present time, so a dump
        // written while the box stood open is still offered later.
        AppSettings::instance()->setValue(
            QString::fromLatin1(DiagnosticsSettings::kCrashUploadGroup),
            QString::fromLatin1(DiagnosticsSettings::kDeclinedUpToKey), newest);
        KLOG_INFO(crashLogger(), "%d crash report(s) kept on this machine", count);
        return nullptr;
    }
    auto* offer = new CrashReportOffer;
    offer->send(dumps);
    return offer;
}

void CrashReportOffer::send(const QStringList& dumps)
{
    m_uploader = new MinidumpUploader(this);
    m_uploader->setUploadUrl(
        crashSetting(DiagnosticsSettings::kUrlKey, DiagnosticsSettings::defaultCrashUploadUrl())
            .toString()
            .trimmed());
    m_uploader->setUploadKey(uploadKey(DiagnosticsSettings::kCrashUploadGroup));
    m_uploader->setApplicationVersion(QCoreApplication::applicationVersion());
    m_uploader->setIncludeHostName(crashSetting(DiagnosticsSettings::kIncludeHostNameKey,
                                                DiagnosticsSettings::kDefaultIncludeHostName)
                                       .toBool());
    connect(m_uploader, &MinidumpUploader::uploadCompleted, this,
            [](const QString& path, bool ok, const QString& message) {
                KLOG_INFO(crashLogger(), "crash report %S: %s, %S", path, ok ? "sent" : "not sent",
                          message);
            });
    connect(m_uploader, &MinidumpUploader::allDone, this, [this](int succeeded, int failed) {
        KLOG_INFO(crashLogger(), "crash reports sent: %d, not sent: %d", succeeded, failed);
        emit finished();
        // Deferred because the uploader that is signalling is a child of this object and would be
        // destroyed in the middle of its own signal.
        deleteLater();
    });
    m_uploader->uploadFiles(dumps);
}
