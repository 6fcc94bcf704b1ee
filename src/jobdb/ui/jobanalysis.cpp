/*
 * Builds a line-strip and a unified plot off screen, feeds both the same stored runs and finally
 * docks them in one window. Data goes through feed chunk by chunk; the first run with results sets
 * up the lines, and show ends the batch load before docking. After show the object holds null
 * pointers, so it must not be fed again and its destructor has nothing left to delete.
 */
#include "jobdb/ui/jobanalysis.h"

#include "liveviews/datareceiver.h"
#include "liveviews/plotsyncmanager.h"
#include "liveviews/ui/linestripwindow.h"
#include "liveviews/ui/plotdocks.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "shell/ui/toolhost.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDockWidget>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kTidyDelayMs = 100;

// JobAnalysis is not a QObject and has no tr() of its own; the context string files its texts
// under that name for translation.
QString tr(const char* text)
{
    return QCoreApplication::translate("JobAnalysis", text);
}

} // namespace

JobAnalysis::JobAnalysis(const CJob& baseJob, int expectedRuns)
    : m_baseJob(baseJob)
    , m_expectedRuns(expectedRuns)
{
    m_window = new QMainWindow;
    preparePlotDockWindow(m_window, QStringLiteral("JobAnalysisDockWindow"),
                          tr("Job Execution Analysis"));

    m_lineStrip = new LineStripWindow;
    m_lineStrip->setLiveMode(false);
    m_lineStrip->setKeepOwnUnits(true);
    // Both views are given the base job's endTime as their start, here and through timeOrigin
    // below.
    m_lineStrip->setStartTime(m_baseJob.endTime);
    m_lineContainer = makePlotViewContainer(m_lineStrip);
    m_lineContainer->setAttribute(Qt::WA_OpaquePaintEvent);
    m_lineContainer->setAttribute(Qt::WA_NoSystemBackground);

    m_unified = new UnifiedLinePlot;
    m_unified->setLiveMode(false);
    m_unified->resultProcessor.keepExistingUnit = true;
    m_unified->timeOrigin.store(m_baseJob.endTime);
    m_unifiedContainer = makePlotViewContainer(m_unified);
    m_unified->container = m_unifiedContainer;
}

JobAnalysis::~JobAnalysis()
{
    // Before the handover the containers are not the window's children; each goes on its own
    // and takes its view with it.
    delete m_lineContainer;
    delete m_unifiedContainer;
    delete m_window;
}

void JobAnalysis::feed(const QList<CJob>& chunk)
{
    if (!m_dataStarted) {
        // Runs without results do not set up lines, and a chunk holding none but those is dropped
        // whole. If the third run is the first with results, it sets up the lines, yet the two
        // before it still go to the views with the chunk.
        auto first = std::find_if(chunk.cbegin(), chunk.cend(),
                                  [](const CJob& job) { return job.resultCount() > 0; });
        if (first == chunk.cend())
            return;
        m_lineStrip->onNewJob(*first);
        m_unified->onNewJob(*first);
        m_dataStarted = true;
        // Zero means the number of runs is unknown, and nothing is reserved.
        if (m_expectedRuns > 0) {
            m_lineStrip->reserveSamples(m_expectedRuns);
            m_unified->reserveSamples(m_expectedRuns);
        }
    }
    m_lineStrip->handleJobResultsBatch(chunk);
    m_unified->handleJobResultsBatch(chunk);
}

QString JobAnalysis::timeText(const CJob& baseJob)
{
    return QDateTime::fromMSecsSinceEpoch(baseJob.endTime)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString JobAnalysis::exportBaseName(const CJob& baseJob)
{
    // The replacements run over the whole name, so colons and spaces in the key change too; a time
    // of 03:04:05 becomes 03-04-05.
    return QStringLiteral("%1_%2")
        .arg(baseJob.key(), timeText(baseJob))
        .replace(QLatin1Char(':'), QLatin1Char('-'))
        .replace(QLatin1Char(' '), QLatin1Char('_'));
}

void JobAnalysis::show(ToolHost* host)
{
    m_lineStrip->finishBatchLoad();
    m_unified->finishBatchLoad();
    const QString key = m_baseJob.key();
    const QString title = QStringLiteral("%1 [%2]").arg(key, timeText(m_baseJob));
    // A local copy, because the members are cleared below while the window is still needed.
    QMainWindow* window = m_window;
    const QString exportName = exportBaseName(m_baseJob);
    window->addDockWidget(Qt::TopDockWidgetArea,
                          createLineStripDock(window, m_lineStrip, m_lineContainer, &m_baseJob,
                                              title, title, exportName));
    const QString unifiedTitle = QStringLiteral("Unified: ") + title;
    window->addDockWidget(Qt::BottomDockWidgetArea,
                          createUnifiedPlotDock(window, m_unified, m_unifiedContainer, &m_baseJob,
                                                unifiedTitle, unifiedTitle, exportName));

    PlotSyncManager::instance()->join(m_lineStrip);
    PlotSyncManager::instance()->join(m_unified);

    // From here on the docks own the views; clearing the pointers keeps the destructor from
    // deleting them.
    m_window = nullptr;
    m_lineStrip = nullptr;
    m_lineContainer = nullptr;
    m_unified = nullptr;
    m_unifiedContainer = nullptr;

    if (!host) {
        qWarning("No main window or MDI area available!");
        window->show();
        return;
    }
    QMdiSubWindow* sub = host->addSubWindow(window);
    if (!sub) {
        qWarning("Failed to create MDI subwindow!");
        window->show();
        return;
    }
    sub->setWindowTitle(tr("Job Analysis: %1").arg(key));
    sub->resize(900, 700);
    sub->setOption(QMdiSubWindow::RubberBandResize, false);
    sub->setOption(QMdiSubWindow::RubberBandMove, false);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Removes a window that outlives its sub-window; if the window goes first, Qt drops the
    // connection.
    QObject::connect(sub, &QObject::destroyed, window, &QObject::deleteLater);
    sub->show();
    // Tied to the window: closing it within the delay leaves nothing to tidy.
    QTimer::singleShot(kTidyDelayMs, window, [window] { settlePlotDockSplitters(window); });
}
