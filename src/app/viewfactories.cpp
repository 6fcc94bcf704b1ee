#include "app/viewfactories.h"

#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "jobservices/ui/jobresultsview.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

#include <QMainWindow>
#include <QSplitter>

ViewFactories::ViewFactories(WindowHost* host, PlotMaker plots)
    : m_host(host)
    , m_plots(std::move(plots))
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

ViewFactories::~ViewFactories()
{
    uninstall();
}

void ViewFactories::install(JobViews* views)
{
    uninstall();
    m_installedIn = views;
    if (!views)
        return;
    views->setViewFactories([this](const CJob& job, JobViews::Kind kind,
                                   const JobKey& key) { return createJobView(job, key, kind); },
                            [this](QWidget* view) { raiseJobView(view); });
}

void ViewFactories::uninstall()
{
    // The views are process-wide and outlive the window; their factories must not call into it.
    if (m_installedIn)
        m_installedIn->setViewFactories({}, {});
    m_installedIn = nullptr;
}

QWidget* ViewFactories::createJobView(const CJob& job, const JobKey& key, JobViews::Kind kind)
{
    switch (kind) {
    case JobViews::Graphs:
        return openPlotWindow(job, key);
    case JobViews::LineStripUnified:
        return openResultsView(job, key);
    }
    return nullptr;
}

void ViewFactories::raiseJobView(QWidget* view)
{
    if (WindowHandle* handle = WindowHandle::forWidget(view))
        handle->activate();
}

QWidget* ViewFactories::openResultsView(const CJob& job, const JobKey& key)
{
    if (!m_host)
        return nullptr;
    auto* view = new JobResultsView(job, key);
    WindowOptions options;
    options.placement = WindowOptions::Document;
    options.size = QSize(640, 400);
    WindowHandle* handle = m_host->openWindow(view, options);
    if (!handle) {
        delete view;
        return nullptr;
    }
    if (QWidget* frame = handle->frame())
        frame->setAttribute(Qt::WA_DeleteOnClose);
    view->show();
    handle->activate();
    return view;
}

QWidget* ViewFactories::openPlotWindow(const CJob& job, const JobKey& key)
{
    if (!m_host || !m_plots)
        return nullptr;
    PlotWindow* window = m_plots(CJob(job), key);
    if (!window)
        return nullptr;
    WindowHandle* handle = WindowHandle::forWidget(window);
    // A virtual job shows the job it runs beside the name it runs under.
    if (key.isVirtual && !job.virtualName.empty()) {
        const QString title = QStringLiteral("%1 (%2)").arg(
            QString::fromStdString(job.jobName), QString::fromStdString(job.virtualName));
        if (handle)
            handle->setTitle(title);
        else
            window->setWindowTitle(title);
    }
    window->show();
    if (handle)
        handle->activate();
    return window;
}

QString ViewFactories::exportBaseName(const QString& name, const QDateTime& at)
{
    QString base
        = QStringLiteral("%1_%2").arg(name, at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
    for (QChar& c : base) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
            || u == '_' || u == '.' || u == '-';
        if (!safe)
            c = QLatin1Char('_');
    }
    if (base.startsWith(QLatin1Char('.')))
        base[0] = QLatin1Char('_');
    return base;
}

void ViewFactories::settleSplitters(QMainWindow* window)
{
    if (!window)
        return;
    const QList<QSplitter*> splitters = window->findChildren<QSplitter*>();
    for (QSplitter* splitter : splitters) {
        splitter->setOpaqueResize(true);
        splitter->setChildrenCollapsible(false);
        const QList<int> sizes = settledSizes(splitter->height());
        if (splitter->orientation() == Qt::Vertical && splitter->count() == 2 && !sizes.isEmpty())
            splitter->setSizes(sizes);
    }
}

QList<int> ViewFactories::settledSizes(int height)
{
    if (height <= 0)
        return {};
    return { int(height * 0.6), int(height * 0.4) };
}
