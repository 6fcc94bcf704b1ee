#include "app/mainwindow.h"

// The plot windows the main window makes for the external sources and the job views, and the
// last of them recorded when the window closes.

#include "datalog/ui/loggingwindow.h"
#include "diagnostics/logformat.h"
#include "jobs/jobkey.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetcontainer.h"
#include "plots/ui/plotwindow.h"
#include "shell/appsettings.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/toolhosting.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "shell/windowsettings.h"

namespace {
constexpr QSize kPlotWindowSize(800, 400);
}

PlotWindow* MainWindow::createPlotWindow(const CJob& job, Qt::WindowFlags flags, const JobKey& key)
{
    KLOG_DEBUG(logger, "> createPlotWindow,'%S'", QString::fromStdString(job.jobName));
    if (!m_windowHost)
        return nullptr;
    KLOG_DEBUG(logger, " new");
    auto* window = new PlotWindow(job, nullptr, key);
    window->setMainStyleSheet(styleSheet());
    KLOG_DEBUG(logger, " setMainWnd");
    window->setMainWnd(this);
    KLOG_DEBUG(logger, " addSubWindow");
    WindowOptions options = ToolHosting::documentOptions(flags, true);
    options.size = kPlotWindowSize;
    WindowHandle* handle = m_windowHost->openWindow(window, options);
    if (!handle)
        return nullptr; // the host deleted the widget
    // Closing the frame ends the window, so its source stops and its reader goes.
    if (QWidget* frame = handle->frame())
        frame->setAttribute(Qt::WA_DeleteOnClose);
    m_plotWindows.insert(QString::fromStdString(window->job().jobName), window);
    KLOG_DEBUG(logger, " connect joblistener");
    connect(window, &PlotWindow::plotWidgetStatusChanged, this,
            &MainWindow::onPlotWidgetStatusChanged);
    // The window closes itself (a double click): its frame goes with it. Closing whichever
    // sub-window happened to be active could take down another user's window.
    connect(window, &PlotWindow::closed, this, [handle = QPointer<WindowHandle>(handle)] {
        if (handle)
            handle->close();
    });
    KLOG_DEBUG(logger, "< createPlotWindow");
    return window;
}

PlotWindow* MainWindow::plotWindowFor(const QString& jobName) const
{
    return qobject_cast<PlotWindow*>(m_plotWindows.value(jobName).data());
}

QSize MainWindow::hostSize() const
{
    return mdiArea ? mdiArea->size() : size();
}

QWidget* MainWindow::openLoggingWindow(const CJob& job)
{
    QWidget* opened = openLoggingWindow();
    if (auto* logging = qobject_cast<LoggingWindow*>(opened))
        logging->prepareForJob(job);
    return opened;
}

void MainWindow::saveLastPlotWindow()
{
    if (!m_windowHost)
        return;
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(WindowSettings::kGroup);
    // In attach order, each plot window overwriting the one before: the last one's job stays.
    for (WindowHandle* handle : m_windowHost->windows()) {
        auto* plot = qobject_cast<PlotWindow*>(handle->content());
        if (!plot)
            continue;
        const CJob& job = plot->job();
        settings->setValue(group, QString::fromLatin1(WindowSettings::kLastPlotEcuKey),
                           QString::fromStdString(job.ecu));
        settings->setValue(group, QString::fromLatin1(WindowSettings::kLastPlotJobKey),
                           QString::fromStdString(job.jobName));
        settings->setValue(group, QString::fromLatin1(WindowSettings::kLastPlotGeomKey),
                           plot->geometry());
        settings->setValue(group, QString::fromLatin1(WindowSettings::kLastJobKey),
                           QVariant::fromValue(job));
        for (PlotWidgetContainer* area : plot->plotWidgets()) {
            const CustomQwtCurve* curve
                = area->plotWidget() ? area->plotWidget()->curveAt(0) : nullptr;
            if (!curve)
                continue;
            KLOG_DEBUG(logger, "job:'%S',result:'%S'", curve->resultPair().jobKey,
                       QString::fromStdString(curve->resultPair().resultName));
        }
    }
}
