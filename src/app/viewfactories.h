#pragma once

#include "jobservices/jobviews.h"

#include <QPointer>

class CJob;
class JobKey;
class QWidget;
class WindowHost;

// Makes and raises the live views of jobs for JobViews, hosting each as a document. A view kind
// gets its own make method, called from createJobView. Installed into one JobViews at a time
// and uninstalled before the host goes, so JobViews never calls into a window that is gone.
// GUI thread.
class ViewFactories
{
public:
    explicit ViewFactories(WindowHost* host);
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

    QPointer<WindowHost> m_host;
    QPointer<JobViews> m_installedIn;
};
