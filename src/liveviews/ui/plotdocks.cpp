/*
 * Builds the docks that hold a line-strip or a unified plot and exports either plot to CSV. Each
 * create function wraps the container in a dock, has buildDock add the title bar with its export,
 * follow and link wiring, and applies the style. The follow, paging and layout buttons reach the
 * plot as key clicks, while timers poll the plot and copy its state back to the bar, so a change
 * made in the plot itself shows there too. Linking goes through the shared PlotSyncManager
 * instead. An export asks for a path, writes the data and then an info file with the unit of each
 * column.
 */
#include "liveviews/ui/plotdocks.h"

#include "jobs/cjob.h"
#include "liveviews/plotsyncmanager.h"
#include "liveviews/seriescatalog.h"
#include "liveviews/ui/docktitlebar.h"
#include "liveviews/ui/gpuviewcontainer.h"
#include "liveviews/ui/linestripwindow.h"
#include "liveviews/ui/unifiedlineplot.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QTimer>

#include <memory>

namespace {

constexpr int kMirrorIntervalMs = 250;

// One chooser for the whole process, made on first use and empty until setExportFileChooser fills
// it. The reference lets that setter assign through it.
ExportFileChooser& fileChooser()
{
    static ExportFileChooser chooser;
    return chooser;
}

QString chooseExportFile(QWidget* parent, const QString& caption, const QString& suggested)
{
    const QString filter
        = QCoreApplication::translate("PlotDocks", "CSV files (*.csv);;All files (*.*)");
    // A chooser that has been set replaces the file dialog. From either one, an empty path means
    // that the user cancelled.
    if (fileChooser())
        return fileChooser()(parent, caption, suggested, filter);
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

// The first result whose name matches decides, even if its unit is empty. With byShortName the
// job's names are shortened before the comparison, as the column then holds a short name. No job
// or no match gives an empty unit.
QString unitInJob(const CJob* job, const QString& column, bool byShortName)
{
    if (!job)
        return {};
    for (const CJobResult& result : job->results) {
        const QString name = QString::fromStdString(result.name);
        if ((byShortName ? shortResultName(name) : name) == column)
            return QString::fromStdString(result.unit);
    }
    return {};
}

// What both plots' docks share: the bar, export, follow mirroring and linking.
template<typename Plot, typename Export>
DockTitleBar* buildDock(QDockWidget* dock, Plot* plot, CJob* job, const QString& title,
                        const QString& exportBaseName, Export exportCsv)
{
    auto* bar = new DockTitleBar(title, dock);
    dock->setTitleBarWidget(bar);

    // Callers often pass a temporary; the dock's exports read its own copy.
    auto jobCopy = job ? std::make_shared<const CJob>(*job) : std::shared_ptr<const CJob>();
    // The dock can outlive the plot. The handlers that use the plot go through this pointer, which
    // turns null when the plot is deleted.
    QPointer<Plot> guarded(plot);
    // A deleted plot arrives as null, which both export functions turn away. The lambda shares
    // ownership of the job copy, so the copy lives as long as the connection.
    QObject::connect(bar, &DockTitleBar::saveRequested, dock,
                     [guarded, jobCopy, dock, exportBaseName, exportCsv] {
                         exportCsv(guarded.data(), jobCopy.get(), dock, exportBaseName);
                     });

    bar->setFollowButtonVisible(true);
    bar->setFollowChecked(plot && plot->isFollowing());
    QObject::connect(bar, &DockTitleBar::followToggled, dock, [guarded] {
        // The button's new state is not passed on: the plot just gets an F key click and decides
        // for itself. The timer below then sets the button to what the plot reports.
        if (guarded)
            sendKeyClick(guarded.data(), Qt::Key_F);
    });
    // A child of the bar, so the polling ends when the bar is deleted.
    auto* followTimer = new QTimer(bar);
    followTimer->setInterval(kMirrorIntervalMs);
    QObject::connect(followTimer, &QTimer::timeout, bar, [bar, guarded] {
        if (guarded)
            bar->setFollowChecked(guarded->isFollowing());
    });
    followTimer->start();

    PlotSyncManager* sync = PlotSyncManager::instance();
    // Converted to the type that membershipChanged carries, so that the two can be compared. That
    // handler compares the address without reading through it; the linkToggled handler does call
    // with the plot and so starts from the guarded pointer.
    PlotSyncClient* client = plot;
    bar->setLinkButtonVisible(true);
    bar->setLinkChecked(client && sync->contains(client));
    QObject::connect(bar, &DockTitleBar::linkToggled, dock, [guarded, sync](bool on) {
        if (!guarded)
            return;
        PlotSyncClient* member = guarded.data();
        if (on)
            sync->join(member);
        else
            sync->leave(member);
    });
    // The signal reports changes for any client, so each bar picks out its own. This also keeps
    // the button right when the plot joins or leaves by another way than this button.
    QObject::connect(sync, &PlotSyncManager::membershipChanged, bar,
                     [bar, client](PlotSyncClient* changed, bool linked) {
                         if (changed == client)
                             bar->setLinkChecked(linked);
                     });
    return bar;
}

// Only mode 1 is passed on as 1; each other mode, and a plot that is gone, counts as 0.
int layoutModeOf(const LineStripWindow* plot)
{
    return plot && plot->layoutMode() == 1 ? 1 : 0;
}

} // namespace

QDockWidget* makePlotDock(QWidget* parent, QWidget* container, const QString& windowTitle)
{
    auto* dock = new QDockWidget(parent);
    // The dock becomes the container's parent, so deleting the dock deletes the container too.
    dock->setWidget(container);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                      | QDockWidget::DockWidgetFloatable);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    dock->setWindowTitle(windowTitle);
    return dock;
}

void applyPlotDockStyle(QDockWidget* dock)
{
    // Replaces any style sheet the dock had before.
    dock->setStyleSheet(QStringLiteral("\n"
                                       "    QDockWidget {\n"
                                       "        border: 1px solid #444444;\n"
                                       "        border-radius: 2px;\n"
                                       "    }\n"
                                       "    QMainWindow::separator {\n"
                                       "        background: #333333;\n"
                                       "        width: 3px;\n"
                                       "        height: 3px;\n"
                                       "    }\n"
                                       "    QMainWindow::separator:hover {\n"
                                       "        background: #4a4a4a;\n"
                                       "    }\n"));
}

// Delivers a press and a release straight to the target, whatever has the focus. sendEvent returns
// only after the event has been handled, so both events can live on the stack. They carry no text
// and no modifiers, so the target has to go by the key code.
void sendKeyClick(QObject* target, int key)
{
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), false, 1);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), false, 1);
    QCoreApplication::sendEvent(target, &release);
}

QDockWidget* createLineStripDock(QWidget* mainWindow, LineStripWindow* plot, QWidget* container,
                                 CJob* job, const QString& title, const QString& windowTitle,
                                 const QString& exportBaseName)
{
    QDockWidget* dock = makePlotDock(mainWindow, container, windowTitle);
    // Has to come before the sendKey calls below, which fetch the bar from the dock through
    // titleBarWidget() and cast it.
    DockTitleBar* bar = buildDock(dock, plot, job, title, exportBaseName, &exportLineStripCsv);

    QPointer<LineStripWindow> guarded(plot);
    bar->setPagingControlsVisible(true);
    bar->setLayoutMode(layoutModeOf(plot));
    // Ties one title bar signal to one key. The signal parameter is generic, so the same lambda
    // takes any of the bar's signals, and a click after the plot is gone does nothing.
    const auto sendKey = [dock, guarded](auto signal, int key) {
        QObject::connect(static_cast<DockTitleBar*>(dock->titleBarWidget()), signal, dock,
                         [guarded, key] { sendKeyClick(guarded.data(), key); });
    };
    sendKey(&DockTitleBar::layoutModeCycleRequested, Qt::Key_F12);
    sendKey(&DockTitleBar::pagePrevRequested, Qt::Key_PageUp);
    sendKey(&DockTitleBar::pageNextRequested, Qt::Key_PageDown);
    sendKey(&DockTitleBar::countDecRequested, Qt::Key_Down);
    sendKey(&DockTitleBar::countIncRequested, Qt::Key_Up);
    // Layout changes come back to the bar by polling, as the follow state does, so a key pressed
    // in the plot shows on the bar at the next tick.
    auto* layoutTimer = new QTimer(bar);
    layoutTimer->setInterval(kMirrorIntervalMs);
    QObject::connect(layoutTimer, &QTimer::timeout, bar,
                     [bar, guarded] { bar->setLayoutMode(layoutModeOf(guarded.data())); });
    layoutTimer->start();

    applyPlotDockStyle(dock);
    return dock;
}

QDockWidget* createUnifiedPlotDock(QWidget* mainWindow, UnifiedLinePlot* plot, QWidget* container,
                                   CJob* job, const QString& title, const QString& windowTitle,
                                   const QString& exportBaseName)
{
    QDockWidget* dock = makePlotDock(mainWindow, container, windowTitle);
    // The returned bar is not needed here: this dock gets no paging or layout controls, and the
    // bar already belongs to the dock.
    buildDock(dock, plot, job, title, exportBaseName, &exportUnifiedPlotCsv);
    applyPlotDockStyle(dock);
    return dock;
}

void showExportError(QWidget* parent, const QString& path)
{
    QMessageBox::warning(
        parent, QCoreApplication::translate("PlotDocks", "Export failed"),
        QCoreApplication::translate("PlotDocks", "Could not write file:\n%1").arg(path),
        QMessageBox::Ok);
}

void setExportFileChooser(ExportFileChooser chooser)
{
    // Passing an empty chooser brings the file dialog back.
    fileChooser() = std::move(chooser);
}

QList<CsvInfoColumn> lineStripCsvColumns(const LineStripWindow& plot, const CJob* job)
{
    QList<CsvInfoColumn> columns;
    const QList<SeriesEntry>& series = plot.catalog().series;
    for (qsizetype i = 0; i < plot.lines().size(); ++i) {
        // value() gives a default entry where the catalog has fewer series than the plot has
        // lines, instead of reading past the end. There is one column per line either way.
        const SeriesEntry entry = series.value(i);
        // The unit from the catalog wins; the job is searched, by full name, only when the catalog
        // has none.
        const QString unit = entry.unit.isEmpty() ? unitInJob(job, entry.key, false) : entry.unit;
        CsvInfoColumn column;
        column.resultName = entry.key;
        column.unit = unit;
        columns.append(column);
    }
    return columns;
}

QList<CsvInfoColumn> unifiedPlotCsvColumns(const UnifiedLinePlot& plot, const CJob* job)
{
    QList<CsvInfoColumn> columns;
    for (const UnifiedLineEntry& line : plot.lines()) {
        QString unit;
        for (const SeriesEntry& entry : plot.catalog().series) {
            // Lines are keyed by short name and the catalog by full name, so the catalog's key is
            // shortened first. If several entries shorten to the same name, the first one decides,
            // and when its unit is empty the job is asked next.
            if (shortResultName(entry.key) == line.key) {
                unit = entry.unit;
                break;
            }
        }
        if (unit.isEmpty())
            unit = unitInJob(job, line.key, true);
        CsvInfoColumn column;
        column.resultName = line.key;
        column.unit = unit;
        columns.append(column);
    }
    return columns;
}

namespace {

// The shared export path; the plot must not be null, which both callers check. columnsOf supplies
// the columns that suit the type of plot.
template<typename Plot, typename Columns>
void exportPlot(Plot* plot, const CJob* job, QWidget* parent, const QString& caption,
                const QString& suggested, qint64 startMs, Columns columnsOf)
{
    const QString path = chooseExportFile(parent, caption, suggested);
    if (path.isEmpty())
        return;
    // The info file is written only after the data file has succeeded, so a failed export shows
    // the error and leaves no info file from this run.
    if (!plot->exportCsv(path)) {
        showExportError(parent, path);
        return;
    }
    writeCsvInfoFile(path, startMs, columnsOf(*plot, job));
}

} // namespace

void exportLineStripCsv(LineStripWindow* plot, const CJob* job, QWidget* parent,
                        const QString& exportBaseName)
{
    // Null when the plot was deleted while its dock stayed open, as the title bar passes on its
    // guarded pointer.
    if (!plot)
        return;
    exportPlot(plot, job, parent,
               QCoreApplication::translate("PlotDocks", "Export LineStrip data to CSV"),
               defaultExportPath(exportBaseName, QStringLiteral("_linestrip.csv")),
               plot->startTime(), &lineStripCsvColumns);
}

void exportUnifiedPlotCsv(UnifiedLinePlot* plot, const CJob* job, QWidget* parent,
                          const QString& exportBaseName)
{
    if (!plot)
        return;
    exportPlot(plot, job, parent,
               QCoreApplication::translate("PlotDocks", "Export Unified plot data to CSV"),
               defaultExportPath(exportBaseName, QStringLiteral("_unified.csv")),
               plot->timeOrigin.load(), &unifiedPlotCsvColumns);
}

QWidget* makePlotViewContainer(QWindow* plot)
{
    QWidget* container = createGpuViewContainer(plot);
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Keeps a splitter or a dock resize from squeezing the view below 300 by 200.
    container->setMinimumSize(300, 200);
    return container;
}

void preparePlotDockWindow(QMainWindow* window, const QString& objectName, const QString& title)
{
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->setMinimumSize(600, 400);
    window->setDockNestingEnabled(true);
    // Replaces the whole option set, so nesting is named again here although the line above has
    // just enabled it. Options left out, such as animated docks, are turned off.
    window->setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks
                           | QMainWindow::GroupedDragging);
}

void settlePlotDockSplitters(QMainWindow* window)
{
    if (!window)
        return;
    // The search is recursive, so splitters nested at any depth below the window are included.
    for (QSplitter* splitter : window->findChildren<QSplitter*>()) {
        splitter->setOpaqueResize(true);
        splitter->setChildrenCollapsible(false);
        const int height = splitter->height();
        // The height is 0 before the window has been laid out, so the split takes effect only when
        // this is called after that. A vertical pair in 1000 pixels gets 600 above and 400 below;
        // splitters with another count or direction keep their sizes.
        if (splitter->orientation() == Qt::Vertical && splitter->count() == 2 && height > 0)
            splitter->setSizes({ int(height * 0.6), int(height * 0.4) });
    }
}
