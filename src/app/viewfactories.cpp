#include "app/viewfactories.h"

#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "jobservices/ui/jobresultsview.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

ViewFactories::ViewFactories(WindowHost* host, PlotMaker plots)
    : m_host(host)
    , m_plots(std::move(plots))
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
        if (m_plots)
            return openPlotWindow(job, key);
        return openResultsView(job, key);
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
    if (!m_host)
        return nullptr;
    PlotWindow* window = m_plots(job, key);
    if (!window)
        return nullptr;
    window->show();
    if (WindowHandle* handle = WindowHandle::forWidget(window))
        handle->activate();
    return window;
}
