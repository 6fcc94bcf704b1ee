/*
 * Builds the live windows JobViews asks for and brings them to the front. install hands JobViews
 * two callbacks, which lead to createJobView and raiseJobView until uninstall replaces them with
 * empty ones. A plot view comes from the injected plot maker; the combined view is assembled here
 * from two GL plots in docks, set to the same job and key, and then handed to the host. The host
 * is held weakly and checked before a window is made, as it may go first.
 */
#include "app/viewfactories.h"

#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "liveviews/datareceiver.h"
#include "liveviews/plotsyncmanager.h"
#include "liveviews/ui/linestripwindow.h"
#include "liveviews/ui/plotdocks.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "plots/ui/plotwindow.h"
#include "shell/ui/toolhosting.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QTimer>

namespace {

constexpr QSize kCombinedFrameSize(900, 700);

QString tr(const char* text)
{
    return QCoreApplication::translate("ViewFactories", text);
}

// A GL plot inside the widget tree, the way its dock holds it.
QWidget* embed(QWindow* plot, bool opaque)
{
    QWidget* container = makePlotViewContainer(plot);
    if (opaque) {
        // Qt then clears nothing behind the container, so the plot must cover all of it.
        container->setAttribute(Qt::WA_OpaquePaintEvent);
        container->setAttribute(Qt::WA_NoSystemBackground);
    }
    return container;
}

} // namespace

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
    // Clearing the earlier registration first leaves at most one JobViews with callbacks that
    // capture this object; a null argument just uninstalls.
    uninstall();
    m_installedIn = views;
    if (!views)
        return;
    // The argument orders differ: JobViews passes the kind before the key, createJobView takes it
    // last.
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
        return createLineStripUnifiedWindow(job, key);
    }
    return nullptr;
}

void ViewFactories::raiseJobView(QWidget* view)
{
    if (WindowHandle* handle = WindowHandle::forWidget(view))
        handle->activate();
}

QWidget* ViewFactories::openPlotWindow(const CJob& job, const JobKey& key)
{
    if (!m_host || !m_plots)
        return nullptr;
    // The maker gets a temporary that dies at the end of this statement, so it must copy what it
    // keeps.
    PlotWindow* window = m_plots(CJob(job), key);
    if (!window)
        return nullptr;
    WindowHandle* handle = WindowHandle::forWidget(window);
    // A virtual job shows the job it runs beside the name it runs under.
    if (key.isVirtual && !job.virtualName.empty()) {
        const QString title = JobViews::viewName(job, key);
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

QMainWindow* ViewFactories::createLineStripUnifiedWindow(const CJob& job, const JobKey& key)
{
    if (!m_host)
        return nullptr;
    auto* window = new QMainWindow;
    preparePlotDockWindow(window, QStringLiteral("MultiCurveDockWindow"), tr("Multi-Curve Plots"));

    auto* lineStrip = new LineStripWindow;
    lineStrip->ensureDataReceiver();
    lineStrip->setJob(job);
    QWidget* lineContainer = embed(lineStrip, true);

    auto* unified = new UnifiedLinePlot;
    unified->ensureDataReceiver();
    // The receiver gets the address of the plot's own copy, which lives as long as the plot; the
    // caller's job may go sooner.
    unified->liveJob = job;
    if (DataReceiver* reader = unified->dataReceiver())
        reader->setJob(&unified->liveJob);
    unified->container = embed(unified, false);

    // Both plots take only this key's runs from the ring.
    if (!key.job.isEmpty()) {
        lineStrip->dataReceiver()->setJobKey(key);
        if (DataReceiver* reader = unified->dataReceiver())
            reader->setJobKey(key);
    }

    const QString name = JobViews::viewName(job, key);
    const QString base = exportBaseName(name, m_clock());
    const QString lineTitle = tr("LineStrip: %1").arg(name);
    const QString unifiedTitle = tr("Unified: %1").arg(name);
    // The docks keep copies of their own.
    CJob dockJob(job);
    window->addDockWidget(Qt::TopDockWidgetArea,
                          createLineStripDock(window, lineStrip, lineContainer, &dockJob, lineTitle,
                                              lineTitle, base));
    window->addDockWidget(Qt::BottomDockWidgetArea,
                          createUnifiedPlotDock(window, unified, unified->container, &dockJob,
                                                unifiedTitle, unifiedTitle, base));
    PlotSyncManager::instance()->join(lineStrip);
    PlotSyncManager::instance()->join(unified);

    WindowHandle* handle = m_host->openWindow(window, ToolHosting::documentOptions({}, false));
    if (!handle)
        return nullptr; // the host deleted the window
    if (QMdiSubWindow* sub = handle->subWindow()) {
        // Rubber bands leave the GL plots unpainted while they are dragged.
        sub->setOption(QMdiSubWindow::RubberBandResize, false);
        sub->setOption(QMdiSubWindow::RubberBandMove, false);
    }
    // This title is the same for every job; the job's name is in the titles passed to the docks.
    handle->setTitle(tr("LineStrip + Unified"));
    if (QWidget* frame = handle->frame()) {
        frame->setAttribute(Qt::WA_DeleteOnClose);
        // Deletes the content with its frame even where it is not the frame's child. As context
        // object, the window ends the connection if it dies first.
        QObject::connect(frame, &QObject::destroyed, window, [window] { window->deleteLater(); });
        frame->resize(kCombinedFrameSize);
        frame->show();
    }
    window->show();
    // Context: a window closed before then takes the call with it.
    QTimer::singleShot(kSettleDelayMs, window, [window] { settleSplitters(window); });
    return window;
}

QString ViewFactories::exportBaseName(const QString& name, const QDateTime& at)
{
    // The two-argument arg() fills both places in one pass, so a name holding "%2" is not
    // expanded: "A%2" goes in whole and the loop below makes it "A_2".
    QString base
        = QStringLiteral("%1_%2").arg(name, at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
    for (QChar& c : base) {
        const char16_t u = c.unicode();
        // Each UTF-16 unit is tested alone against ASCII: "Job #2" becomes "Job__2", and a
        // character stored as a surrogate pair becomes two underscores.
        const bool safe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
            || u == '_' || u == '.' || u == '-';
        if (!safe)
            c = QLatin1Char('_');
    }
    // Dots pass the loop, so a leading one needs its own check: ".a.b" becomes "_a.b".
    if (base.startsWith(QLatin1Char('.')))
        base[0] = QLatin1Char('_');
    return base;
}

void ViewFactories::settleSplitters(QMainWindow* window)
{
    settlePlotDockSplitters(window);
}

QList<int> ViewFactories::settledSizes(int height)
{
    if (height <= 0)
        return {};
    // Truncating both can lose a pixel: a height of 701 gives 420 and 280.
    return { int(height * 0.6), int(height * 0.4) };
}
