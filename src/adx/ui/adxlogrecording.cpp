/*
 * Switches a log recording on and off and keeps the status bar in step with it. The recorder
 * writes the file; this code gives it the logger names and a header describing the system and the
 * definition files, then shows a red label until the recording is switched off. The recorder's own
 * state decides whether a switch does anything.
 */
#include "adx/ui/adxlogrecording.h"

#include "adx/adxlibrary.h"
#include "diagnostics/logformat.h"
#include "diagnostics/logrecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QSysInfo>

#include <log4cplus/logger.h>

namespace {

log4cplus::Logger adxLogger()
{
    return log4cplus::Logger::getInstance("adx");
}

} // namespace

AdxLogRecording::AdxLogRecording(QStatusBar* statusBar, QWidget* boxParent,
                                 std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent)
    , m_statusBar(statusBar)
    , m_boxParent(boxParent)
    , m_recorder(std::make_unique<LogRecorder>(std::move(clock)))
{
}

// Defined here because the header only forward-declares LogRecorder, and the unique_ptr needs the
// complete type to delete it.
AdxLogRecording::~AdxLogRecording() = default;

QStringList AdxLogRecording::loggers()
{
    return { QStringLiteral("serial"), QStringLiteral("adx"), QStringLiteral("ediabas.handoff"),
             QStringLiteral("runner"), QStringLiteral("qrunnerthread") };
}

bool AdxLogRecording::isRecording() const
{
    return m_recorder->isRecording();
}

QString AdxLogRecording::filePath() const
{
    return m_recorder->filePath();
}

void AdxLogRecording::setRecording(bool on)
{
    // Keeps a repeated switch-on from adding a second label, and a switch-off without a recording
    // from announcing a saved file.
    if (on == isRecording())
        return;
    if (on) {
        QString error;
        if (!m_recorder->start(QStringLiteral("logs"), QStringLiteral("adx"), loggers(),
                               header(adxLibraryDir()), &error)) {
            QMessageBox::warning(m_boxParent, tr("Record ADX log"),
                                 tr("Cannot record the log: %1").arg(error));
            return;
        }
        KLOG_INFO(adxLogger(), "ADX log recording started: %S", m_recorder->filePath());
        if (m_statusBar) {
            auto* label = new QLabel(tr("Recording ADX log - Tools > ADX > Send logs when done"));
            label->setObjectName(QStringLiteral("lblAdxRecording"));
            label->setStyleSheet(QStringLiteral("color: #d03030; font-weight: bold;"));
            m_statusBar->addPermanentWidget(label, 0);
            // A guarded pointer: if the status bar is destroyed first and takes the label with it,
            // this turns null and the clean-up below is skipped.
            m_label = label;
        }
        return;
    }
    // Logged before the stop, since "adx" is among the recorded loggers and the line would
    // otherwise come too late for the file.
    KLOG_INFO(adxLogger(), "ADX log recording stopped");
    m_recorder->stop();
    if (m_label) {
        if (m_statusBar)
            m_statusBar->removeWidget(m_label);
        // removeWidget() only hides the label, so it must be deleted separately.
        m_label->deleteLater();
        m_label = nullptr;
    }
    if (m_statusBar)
        m_statusBar->showMessage(
            tr("ADX log saved: %1").arg(QDir::toNativeSeparators(m_recorder->filePath())),
            kSavedMessageMs);
}

QString AdxLogRecording::header(const QString& adxFolder)
{
    QStringList lines;
    lines << QStringLiteral("Kovr0 %1 - ADX log").arg(QCoreApplication::applicationVersion());
    lines << QStringLiteral("Started: %1").arg(QDateTime::currentDateTime().toString(Qt::ISODate));
    lines << QStringLiteral("Windows: %1 (%2)")
                 .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
    const QDir folder(adxFolder);
    lines << QStringLiteral("ADX folder: %1").arg(QDir::toNativeSeparators(folder.absolutePath()));
    QFileInfoList files
        = folder.entryInfoList({ QStringLiteral("*.adx") }, QDir::Files, QDir::NoSort);
    // Ignores case, so "b.adx" comes after "A.adx" and before "C.adx".
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
    });
    for (const QFileInfo& file : files)
        lines << QStringLiteral("  %1  %2 bytes  %3")
                     .arg(file.fileName())
                     .arg(file.size())
                     .arg(file.lastModified().toString(Qt::ISODate));
    // The empty last entry makes the joined text end with a line feed.
    lines << QString();
    return lines.join(QLatin1Char('\n'));
}
