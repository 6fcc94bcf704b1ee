// What leaves the plot window as files or as a job: CSV curves, the PNG picture and the job of
// its plotted results.
#include "plots/ui/plotwindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/datareceiver.h"
#include "platform/wholefile.h"
#include "plots/plotcsvwriter.h"
#include "plots/plotexportnames.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetcontainer.h"

#include <QBuffer>
#include <QDateTime>
#include <QPixmap>
#include <QSet>

namespace {
constexpr char kLoggerName[] = "plotwindow";
constexpr auto logger = &fileLogger<kLoggerName>;
} // namespace

CJob PlotWindow::plottedResultsJob()
{
    // Starting from a copy keeps everything but the results, such as the argument and the display
    // name.
    CJob out = m_job;
    out.clearResults();
    const QSharedPointer<CJob> latest = m_receiver ? m_receiver->lastJobPtr() : nullptr;
    QSet<QString> added;
    // With plots A, B and C and a latest job listing C, A, C, this pass adds C and A, and the set
    // drops the repeated C. The second pass adds B, as QMap iterates in key order. Without a
    // latest job, all results come by name.
    if (latest) {
        for (const CJobResult& result : latest->results) {
            const QString name = QString::fromStdString(result.name);
            const auto found = m_plotWidgets.constFind(name);
            if (found == m_plotWidgets.constEnd() || added.contains(name))
                continue;
            out.addResult(found.value()->resultPair().result);
            added.insert(name);
        }
    }
    for (auto it = m_plotWidgets.cbegin(); it != m_plotWidgets.cend(); ++it) {
        if (!added.contains(it.key()))
            out.addResult(it.value()->resultPair().result);
    }
    return out;
}

QStringList PlotWindow::saveCsv()
{
    QStringList written;
    // Taken once, so that all files of one export carry the same time in their names.
    const QDateTime now = QDateTime::currentDateTime();
    const QString description = QString::fromStdString(m_job.displayName);
    for (PlotWidgetContainer* container : std::as_const(m_plotWidgets)) {
        const CustomQwtCurve* curve = container->plotWidget()->curveAt(0);
        if (!curve)
            continue;
        const QString result = QString::fromStdString(curve->resultPair().resultName);
        const QString path = PlotExportNames::csvFileName(now, description, result);
        QString error;
        // A failed file is logged and skipped while the others are still written, so the returned
        // list may be shorter than the number of plots.
        if (!PlotCsvWriter::write(path, result, *curve->seriesData(), m_decimalPoint, &error)) {
            KLOG_WARN(logger(), "saveCsv: cannot write %S: %S", path, error);
            continue;
        }
        KLOG_INFO(logger(), "saveCsv: %S", path);
        written.append(path);
    }
    return written;
}

QString PlotWindow::saveScreenshot()
{
    const QString path = PlotExportNames::pngFileName(QDateTime::currentDateTime(),
                                                      QString::fromStdString(m_job.displayName));
    // The picture is encoded in memory first, so an encoding failure leaves no file behind.
    // QBuffer writes straight into these bytes, which therefore must be declared before it and
    // outlive it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QString error;
    if (!buffer.open(QIODevice::WriteOnly) || !grab().save(&buffer, "PNG")) {
        KLOG_WARN(logger(), "saveScreenshot: cannot encode the picture for %S", path);
        return QString();
    }
    if (!WholeFile::write(path, bytes, &error)) {
        KLOG_WARN(logger(), "saveScreenshot: cannot write %S: %S", path, error);
        return QString();
    }
    KLOG_INFO(logger(), "saveScreenshot: %S", path);
    return path;
}
