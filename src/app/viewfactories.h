#pragma once

#include "jobservices/jobviews.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class CJob;
class JobKey;
class PlotWindow;
class QMainWindow;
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

    // The time the combined window's export base name carries.
    using Clock = std::function<QDateTime()>;

    // After the docks have their first layout.
    static constexpr int kSettleDelayMs = 100;

    // Without a plot maker the plot kind makes no view.
    explicit ViewFactories(WindowHost* host, PlotMaker plots = {});
    ~ViewFactories();
    ViewFactories(const ViewFactories&) = delete;
    ViewFactories& operator=(const ViewFactories&) = delete;

    void install(JobViews* views);
    void uninstall();

    // Null for a kind without a view, and once the host has gone.
    QWidget* createJobView(const CJob& job, const JobKey& key, JobViews::Kind kind);
    void raiseJobView(QWidget* view);

    // The line strip above the unified plot, linked in time, in one hosted and shown window whose
    // frame deletes itself on close; the inner QMainWindow, null once the host has gone.
    QMainWindow* createLineStripUnifiedWindow(const CJob& job, const JobKey& key);

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // "<name>_yyyy-MM-dd_HH-mm-ss", safe as a file name: every character outside
    // [A-Za-z0-9_.-] becomes "_", and a leading "." too, as names can come from phone clients.
    static QString exportBaseName(const QString& name, const QDateTime& at);
    // Resizing redraws as it goes and no pane can be squeezed away; a vertical pair of panes
    // shares its height 60 : 40.
    static void settleSplitters(QMainWindow* window);
    // The pair's sizes, truncated; empty for no height.
    static QList<int> settledSizes(int height);

private:
    QWidget* openPlotWindow(const CJob& job, const JobKey& key);

    QPointer<WindowHost> m_host;
    PlotMaker m_plots;
    QPointer<JobViews> m_installedIn;
    Clock m_clock;
};
