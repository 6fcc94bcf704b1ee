#include "app/mainwindow.h"

// The plot windows the main window makes for the external sources and the job views.

#include "datalog/ui/loggingwindow.h"
#include "jobs/jobkey.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/toolhosting.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

namespace {
constexpr QSize kPlotWindowSize(800, 400);
}

PlotWindow* MainWindow::createPlotWindow(const CJob& job, Qt::WindowFlags flags, const JobKey& key)
{
    if (!m_windowHost)
        return nullptr;
    auto* window = new PlotWindow(job, nullptr, key);
    window->setMainStyleSheet(styleSheet());
    window->setMainWnd(this);
    WindowOptions options = ToolHosting::documentOptions(flags, false);
    options.size = kPlotWindowSize;
    WindowHandle* handle = m_windowHost->openWindow(window, options);
    if (!handle)
        return nullptr; // the host deleted the widget
    // Closing the frame ends the window, so its source stops and its reader goes.
    if (QWidget* frame = handle->frame())
        frame->setAttribute(Qt::WA_DeleteOnClose);
    m_plotWindows.insert(QString::fromStdString(window->job().jobName), window);
    connect(window, &PlotWindow::plotWidgetStatusChanged, this,
            &MainWindow::onPlotWidgetStatusChanged);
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
