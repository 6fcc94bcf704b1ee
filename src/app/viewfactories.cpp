#include "app/viewfactories.h"

#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "jobservices/ui/jobresultsview.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

ViewFactories::ViewFactories(WindowHost* host)
    : m_host(host)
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
    // Until the plot windows exist, both kinds show the job's latest results as a table.
    case JobViews::Graphs:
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
