/*
 * Plays one CSV log into two plots that sit in docks of an inner main window. The loader's signals
 * drive it: a started query replaces the views, chunks then feed both plots, and the end of the
 * query closes the batch load and evens out the docks. The window answers the start and every
 * chunk with chunkConsumed, once it has finished with them. The lines are set up from the first
 * job that carries results, and m_linesReady records that this has happened for the current query.
 */
#include "datalog/ui/csvanalysiswindow.h"

#include "datalog/csvjobexecutionsloader.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/ui/linestripwindow.h"
#include "liveviews/ui/plotdocks.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "plots/plotexportnames.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr char kLoggerName[] = "csvanalysis";
constexpr auto logger = &fileLogger<kLoggerName>;

const QString kStatusStyle = QStringLiteral("QLabel { background: #1a1a1a; color: #ddd; padding: "
                                            "4px 8px; }");
const QString kErrorStyle = QStringLiteral("QLabel { background: #3a1a1a; color: #ff6666; "
                                           "padding: 4px 8px; }");
constexpr int kTidyDelayMs = 100;

} // namespace

CsvAnalysisWindow::CsvAnalysisWindow(ToolHost* host, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
{
    KLOG_DEBUG(logger(), "CsvAnalysisWindow::CsvAnalysisWindow - START");
    setObjectName(QStringLiteral("CsvAnalysisWindow"));
    setWindowTitle(tr("CSV Analysis"));
    resize(800, 600);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setMinimumSize(600, 400);
    // Qt paints no background for this widget. The layout has no margins, so the status label and
    // the dock window cover the area themselves.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_statusLabel = new QLabel(tr("Loading CSV..."), this);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setAutoFillBackground(true);
    m_statusLabel->setAttribute(Qt::WA_OpaquePaintEvent);
    m_statusLabel->setStyleSheet(kStatusStyle);
    m_layout->addWidget(m_statusLabel);

    // Connected here, before loadCsv can ask for a query, so the start of the first one is not
    // missed.
    m_loader = std::make_unique<CsvJobExecutionsLoader>();
    connect(m_loader.get(), &CsvJobExecutionsLoader::queryStarted, this,
            &CsvAnalysisWindow::onQueryStarted);
    connect(m_loader.get(), &CsvJobExecutionsLoader::chunkReady, this,
            &CsvAnalysisWindow::onChunkReady);
    connect(m_loader.get(), &CsvJobExecutionsLoader::rowsSkipped, this,
            &CsvAnalysisWindow::onRowsSkipped);
    connect(m_loader.get(), &CsvJobExecutionsLoader::queryFinished, this,
            &CsvAnalysisWindow::onQueryFinished);
    connect(m_loader.get(), &CsvJobExecutionsLoader::error, this, &CsvAnalysisWindow::onError);
    KLOG_DEBUG(logger(), "CsvAnalysisWindow::CsvAnalysisWindow - END");
}

CsvAnalysisWindow::~CsvAnalysisWindow()
{
    KLOG_DEBUG(logger(), "CsvAnalysisWindow::~CsvAnalysisWindow - START");
    // The loader goes while the label, the views and m_job still exist. Members and child widgets
    // are destroyed after this body, so a signal during the stop still finds a whole window.
    if (m_loader) {
        m_loader->requestStop();
        m_loader.reset();
    }
    KLOG_DEBUG(logger(), "CsvAnalysisWindow::~CsvAnalysisWindow - END");
}

void CsvAnalysisWindow::loadCsv(const QString& path)
{
    KLOG_INFO(logger(), "Loading CSV: %S", path);
    m_statusLabel->setText(tr("Loading %1...").arg(QFileInfo(path).fileName()));
    // The views of an earlier file stay on screen until onQueryStarted drops them.
    m_loader->requestQuery(path);
}

QString CsvAnalysisWindow::statusText() const
{
    return m_statusLabel->text();
}

bool CsvAnalysisWindow::isStatusShown() const
{
    // isHidden looks at the label's own state. isVisible would also be false while the window
    // itself is not shown.
    return !m_statusLabel->isHidden();
}

void CsvAnalysisWindow::onQueryStarted(int totalRows, const CJob& baseJob)
{
    KLOG_DEBUG(logger(), "CsvAnalysisWindow::onQueryStarted - START");
    // Stored before createViews, which takes the time origin, the titles and the job pointer for
    // the docks from m_job.
    m_job = baseJob;
    m_expectedRows = totalRows;
    // Cleared before the old views go, so a set flag implies that both plots exist. onChunkReady
    // relies on this when it feeds the batch without another null check.
    m_linesReady = false;
    dropViews();
    m_statusLabel->setStyleSheet(kStatusStyle);
    m_statusLabel->setText(tr("Loading %1 rows...").arg(totalRows));

    m_dockWindow = new QMainWindow(this);
    m_dockWindow->setWindowFlags(Qt::Widget); // a main window is a top-level window by default
    preparePlotDockWindow(m_dockWindow, QStringLiteral("CsvAnalysisDockWindow"),
                          QStringLiteral("CSV Analysis"));
    createViews();

    // The status line stays above the docks, hidden until it has something to say.
    m_statusLabel->hide();
    m_layout->addWidget(m_dockWindow);
    KLOG_DEBUG(logger(), "CsvAnalysisWindow::onQueryStarted - END");
    // The start is acknowledged like a chunk, after the views that take the rows have been built.
    m_loader->chunkConsumed();
}

void CsvAnalysisWindow::createViews()
{
    m_lineStrip = new LineStripWindow;
    m_lineStrip->setLiveMode(false);
    m_lineStrip->setKeepOwnUnits(true);
    m_lineStripContainer = makePlotViewContainer(m_lineStrip);
    m_lineStripContainer->setAttribute(Qt::WA_OpaquePaintEvent);
    m_lineStripContainer->setAttribute(Qt::WA_NoSystemBackground);
    // Both plots get the base job's end time as their origin, so their time axes agree.
    m_lineStrip->setStartTime(m_job.endTime);

    m_unifiedPlot = new UnifiedLinePlot;
    m_unifiedPlot->setLiveMode(false);
    m_unifiedPlot->resultProcessor.keepExistingUnit = true;
    m_unifiedContainer = makePlotViewContainer(m_unifiedPlot);
    m_unifiedPlot->container = m_unifiedContainer;
    m_unifiedPlot->timeOrigin.store(m_job.endTime);

    // A job without a key gives the docks the titles "CSV Data [Line Strip]" and "CSV Data
    // [Unified]".
    QString title = m_job.key();
    if (title.isEmpty())
        title = QStringLiteral("CSV Data");
    // Export names come from the file's own text: keep them file names.
    const QString exportBase = PlotExportNames::clean(title);
    const QString lineStripTitle = QStringLiteral("%1 [Line Strip]").arg(title);
    const QString unifiedTitle = QStringLiteral("%1 [Unified]").arg(title);
    QDockWidget* lineStripDock
        = createLineStripDock(m_dockWindow, m_lineStrip, m_lineStripContainer, &m_job,
                              lineStripTitle, lineStripTitle, exportBase + QStringLiteral("_ls"));
    // The suffix keeps the two object names apart. QMainWindow identifies docks by object name
    // when it saves or restores a layout.
    lineStripDock->setObjectName(exportBase + QStringLiteral("_ls"));
    QDockWidget* unifiedDock
        = createUnifiedPlotDock(m_dockWindow, m_unifiedPlot, m_unifiedContainer, &m_job,
                                unifiedTitle, unifiedTitle, exportBase + QStringLiteral("_ulp"));
    unifiedDock->setObjectName(exportBase + QStringLiteral("_ulp"));
    m_dockWindow->addDockWidget(Qt::TopDockWidgetArea, lineStripDock);
    m_dockWindow->addDockWidget(Qt::BottomDockWidgetArea, unifiedDock);
}

void CsvAnalysisWindow::dropViews()
{
    if (!m_dockWindow)
        return;
    // The QPointer turns null by itself on the delete. The plain pointers to the views inside do
    // not, and onChunkReady and onQueryFinished test them, so they are cleared by hand.
    delete m_dockWindow;
    m_lineStrip = nullptr;
    m_lineStripContainer = nullptr;
    m_unifiedPlot = nullptr;
    m_unifiedContainer = nullptr;
}

void CsvAnalysisWindow::onChunkReady(QList<CJob>* chunk, int chunkIndex, int totalChunks)
{
    // The chunk belongs to this slot from here on and is freed on every way out.
    std::unique_ptr<QList<CJob>> owned(chunk);
    KLOG_DEBUG(logger(), "chunk %d of %d: %d rows", chunkIndex + 1, totalChunks,
               int(owned->size()));
    // A job without results cannot say which lines to draw. If the first chunk holds jobs with 0,
    // 0 and 5 results, the third sets up the lines and the whole chunk is then fed. A chunk in
    // which no job has results, arriving before the lines exist, is passed over but still
    // acknowledged.
    if (!m_linesReady && m_lineStrip && m_unifiedPlot) {
        for (const CJob& job : std::as_const(*owned)) {
            if (job.resultCount() == 0)
                continue;
            m_lineStrip->onNewJob(job);
            m_unifiedPlot->onNewJob(job);
            // Room for the row count announced at the start is reserved once per query, not chunk
            // by chunk.
            m_lineStrip->reserveSamples(m_expectedRows);
            m_unifiedPlot->reserveSamples(m_expectedRows);
            m_linesReady = true;
            break;
        }
    }
    if (m_linesReady) {
        m_lineStrip->handleJobResultsBatch(*owned);
        m_unifiedPlot->handleJobResultsBatch(*owned);
    }
    // Freed before the acknowledgement, so this chunk's memory is back before the loader hears
    // that it may go on.
    owned.reset();
    m_loader->chunkConsumed();
}

void CsvAnalysisWindow::onRowsSkipped(int count)
{
    // The count replaces %n and also picks the plural form in a translation.
    showStatus(tr("%n row(s) did not fit the log's columns and were skipped.", nullptr, count));
}

void CsvAnalysisWindow::onQueryFinished(int totalRowsLoaded)
{
    KLOG_DEBUG(logger(), "CsvAnalysisWindow::onQueryFinished - START");
    // Without a job that had results the plots were given no batch, so there is none to finish.
    if (m_linesReady && m_lineStrip && m_unifiedPlot) {
        m_lineStrip->finishBatchLoad();
        m_unifiedPlot->finishBatchLoad();
    }
    // The splitters are settled a moment later, from the event loop. With this window as the
    // timer's context, the call is dropped if the window is destroyed within the delay.
    if (totalRowsLoaded == 0)
        showStatus(tr("No data loaded."));
    else if (m_dockWindow)
        QTimer::singleShot(kTidyDelayMs, this, [this] { tidySplitters(); });
    KLOG_DEBUG(logger(), "CsvAnalysisWindow::onQueryFinished - END");
}

void CsvAnalysisWindow::tidySplitters()
{
    // Works on the dock window present when the timer fires, which a new query may have replaced
    // since the timer was started.
    settlePlotDockSplitters(m_dockWindow);
}

void CsvAnalysisWindow::onError(const QString& message)
{
    KLOG_ERROR(logger(), "CsvAnalysisWindow error: %S", message);
    // The error look stays until the next onQueryStarted sets the normal style again.
    m_statusLabel->setStyleSheet(kErrorStyle);
    showStatus(tr("Error: %1").arg(message));
    // The box runs an event loop of its own until it is closed, so the label is set first and
    // shows the error behind it.
    QMessageBox::warning(this, tr("CSV Load Error"), message, QMessageBox::Ok);
}

void CsvAnalysisWindow::showStatus(const QString& text)
{
    m_statusLabel->setText(text);
    m_statusLabel->show();
}
