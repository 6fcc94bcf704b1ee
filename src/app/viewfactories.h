#pragma once

#include "jobservices/jobviews.h"

#include <QPointer>

#include <functional>

class CJob;
class JobKey;
class PlotWindow;
class QWidget;
class WindowHost;

// Makes and raises the live views of jobs for JobViews, hosting each as a document. A view kind
// gets its own make method, called from createJobView. Installed into one JobViews at a time
// and uninstalled before the host goes, so JobViews never calls into a window that is gone.
// GUI thread.
class ViewFactories
{
public:
    // Makes a hosted, unshown plot window over a copy of the job; null when it cannot.
    using PlotMaker = std::function<PlotWindow*(const CJob& job, const JobKey& key)>;

    // Without a plot maker the plot kind shows the job's latest results as a table.
    explicit ViewFactories(WindowHost* host, PlotMaker plots = {});
    ~ViewFactories();
    ViewFactories(const ViewFactories&) = delete;
    ViewFactories& operator=(const ViewFactories&) = delete;

    void install(JobViews* views);
    void uninstall();

    // Null for a kind without a view, and once the host has gone.
    QWidget* createJobView(const CJob& job, const JobKey& key, JobViews::Kind kind);
    void raiseJobView(QWidget* view);

private:
    QWidget* openResultsView(const CJob& job, const JobKey& key);
    QWidget* openPlotWindow(const CJob& job, const JobKey& key);

    QPointer<WindowHost> m_host;
    PlotMaker m_plots;
    QPointer<JobViews> m_installedIn;
};
