/*
 * Turns jobs into points on one Line per catalog series and keeps the two in step when the layout
 * changes. A new layout gets a generation number on the calling thread, then applyLayout rebuilds
 * lines and catalog on the GUI thread and publishes a snapshot of the name map under a mutex.
 * Results from another thread are matched against that snapshot and posted back as samples tagged
 * with its generation, so that outdated indices are noticed on arrival. Recorded batches skip this
 * and write to the lines directly. Replaced lines wait in a retired list until their GL resources
 * can be released.
 */
#include "liveviews/ui/linestripwindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/resultroutes.h"
#include "liveviews/datareceiver.h"
#include "liveviews/line.h"
#include "liveviews/linecsvwriter.h"
#include "liveviews/plotsyncmanager.h"
#include "plots/plotsettings.h"
#include "shell/appsettings.h"
#include "translation/translationmgr.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr char kLoggerName[] = "linestrip";
constexpr auto logger = &fileLogger<kLoggerName>;
} // namespace

// The snapshot starts out empty rather than null because handleJobResult dereferences it without a
// check.
LineStripWindow::LineStripWindow(QWindow* parent)
    : QNanoWindow(parent)
    , m_snapshot(QSharedPointer<const LayoutSnapshot>::create())
    , m_perfHandleJob(QStringLiteral("LineStripWindow::handleJobResult"), 2000, false)
    , m_perfHandleJobMainThread(QStringLiteral("LineStripWindow::handleJobResultMainThread"), 2000,
                                false)
    , m_perfNewJob(QStringLiteral("LineStripWindow::onNewJobMainThread"), 2000, false)
    , m_perfPaint(QStringLiteral("Plot: LineStrip paint"), 2000, true)
    , m_gpuTimer(QStringLiteral("LineStripWindow::gpuDraw"),
                 QStringLiteral("LineStripWindow::gpuFps"))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    KLOG_DEBUG(logger(), "> LineStripWindow");
    // Until setStartTime is called, time zero is the moment of construction.
    m_startTime.store(m_clock());
    m_translate
        = AppSettings::instance()
              ->value(QLatin1String(PlotSettings::kGroup),
                      QLatin1String(PlotSettings::kTranslateKey), PlotSettings::kDefaultTranslate)
              .toBool();
    // m_liveMode is still false, so this call passes the early return and really sets up frame
    // repainting and follow.
    setLiveMode(true);
    m_timeWindow.setRange(0.0, kDefaultSpan);

    QNanoScrollBar::Style style;
    style.trackColor = QColor(40, 40, 40, 255);
    style.thumbColor = QColor(80, 120, 200, 180);
    style.thumbHoverColor = QColor(90, 140, 220, 200);
    style.thumbPressedColor = QColor(100, 150, 255, 220);
    style.borderColor = QColor(80, 80, 80, 255);
    style.textColor = QColor(200, 200, 200, 255);
    style.minThumbLength = 20;
    style.showLabels = true;
    style.showBorder = true;
    m_scrollBar.setOrientation(0);
    m_scrollBar.setVisible(true);
    m_scrollBar.setStyle(style);
    m_scrollBar.setLabelFormatter(&formatPlotTime);
    // Changes made while m_settingScrollRange is set are ignored. Any other change turns follow
    // off, since followTo could otherwise jump the view away from the place just scrolled to.
    m_scrollBar.setRangeChangedCallback([this](const QNanoScrollBar::Range& range) {
        if (m_settingScrollRange)
            return;
        m_timeWindow.setFollow(false);
        m_timeWindow.setRange(range.viewStart, range.viewEnd);
        update();
    });
    m_timeAxis.setOrientation(NanoAxis::Bottom);
    m_timeAxis.setLabelFormatter(&formatPlotTime);
    relayout();
    QSurfaceFormat format = surfaceFormat();
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    // Qt reads the format when the native window is created, so it has to be set before that.
    setFormat(format);
}

LineStripWindow::~LineStripWindow()
{
    PlotSyncManager::instance()->leave(this);
    disconnect(this, nullptr, nullptr, nullptr);
    // The stopped flag is the barrier: no delivery runs on this window once it returns.
    m_reader.reset();
    // GL objects can only be deleted with their context current, so lines and shader are dropped
    // between makeCurrent and doneCurrent. Without a context the lists are simply cleared.
    if (context()) {
        makeCurrent();
        releaseRetiredLines();
        m_lines.clear();
        if (m_shader)
            m_shader->removeAllShaders();
        m_shader.reset();
        doneCurrent();
    } else {
        m_retiredLines.clear();
        m_lines.clear();
    }
}

// Only the first call counts: once a reader exists, a different ring passed later is ignored.
void LineStripWindow::ensureDataReceiver(JobResultRing* ring)
{
    if (m_reader)
        return;
    DataReceiverHandle::Options options;
    options.drainIntervalMs = kDrainIntervalMs;
    options.readerName = QStringLiteral("LineStrip");
    options.ring = ring;
    m_reader = DataReceiverHandle::create(*this, options);
}

void LineStripWindow::setJob(const CJob& job)
{
    m_job = job;
    if (m_reader) {
        // The reader is handed a pointer to a local copy, which keeps m_job itself out of its
        // reach.
        CJob copy = m_job;
        m_reader->setJob(&copy);
    }
}

// Switches frame repainting, follow and the upload mode of existing lines together. Lines created
// later pick up the same upload mode in applyLayout.
void LineStripWindow::setLiveMode(bool live)
{
    if (live == m_liveMode)
        return;
    m_liveMode = live;
    setRepaintOnFrameSwap(*this, live, m_frameLink);
    m_timeWindow.setFollow(live);
    for (const auto& line : std::as_const(m_lines))
        line->setUploadOnDemand(!live);
}

bool LineStripWindow::isShaderLinked() const
{
    return m_shader && m_shader->isLinked();
}

// An end time 2500 ms after the start gives 2.5. The start is subtracted before narrowing to
// float, because a float cannot hold milliseconds since the epoch exactly. This also runs on the
// reader's thread, hence the atomic start time.
float LineStripWindow::secondsOf(const CJob& job) const
{
    return float(double(job.endTime - m_startTime.load()) * 0.001);
}

void LineStripWindow::onNewJob(const CJob& argJob)
{
    // Raised before the layout is posted, so handleJobResult sees at once that its snapshot is
    // about to be replaced. fetch_add returns the old value, hence the + 1.
    const quint64 generation = m_requestedGeneration.fetch_add(1) + 1;
    if (QThread::currentThread() == thread()) {
        applyLayout(argJob, generation);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, job = argJob, generation] { applyLayout(job, generation); },
        Qt::QueuedConnection);
}

void LineStripWindow::onNewJobMainThread(CJob argJob)
{
    applyLayout(argJob, m_requestedGeneration.fetch_add(1) + 1);
}

void LineStripWindow::applyLayout(const CJob& job, quint64 generation)
{
    PerfTimerScope timing(&m_perfNewJob);
    // The old lines may hold GL resources and this code does not make the context current, so they
    // are retired instead of released here.
    retireAllLines();
    m_readout.invalidate();
    KLOG_DEBUG(logger(), "onNewJob, arg resultcount:%d", job.results.size());
    m_layoutJob = job;
    m_hasLayoutJob = true;
    if (m_translate)
        TranslationMgr::instance()->translateJobResults(m_layoutJob);
    m_catalog.rebuild(m_layoutJob, m_translate, m_keepOwnUnits);
    // One line per series in catalog order: an index found in the catalog is also the index into
    // m_lines.
    for (const SeriesEntry& entry : m_catalog.series) {
        KLOG_DEBUG(logger(), "append result, name:%s", entry.displayName);
        auto line = QSharedPointer<Line>::create();
        line->setName(entry.displayName);
        line->setUploadOnDemand(!m_liveMode);
        m_lines.append(line);
    }
    m_generation = generation;
    {
        // A fresh object is swapped in rather than the old one edited, so a thread still holding
        // the previous snapshot can go on reading it without the lock.
        auto snapshot = QSharedPointer<LayoutSnapshot>::create();
        snapshot->generation = generation;
        snapshot->indexByName = m_catalog.indexByName;
        QMutexLocker lock(&m_snapshotMutex);
        m_snapshot = snapshot;
    }
    // Set after lines, catalog and snapshot are in place, as other threads test this flag before
    // using them.
    m_linesReady.store(true);
    m_paging.setTotal(int(m_lines.size()));
    KLOG_DEBUG(logger(), "lines:%d, series:%d", m_lines.size(), m_catalog.series.size());
    update();
}

// Off the GUI thread this touches neither m_lines nor m_catalog; it works from the snapshot and
// posts the outcome. On the GUI thread it appends directly.
void LineStripWindow::handleJobResult(QSharedPointer<CJob> job)
{
    if (!job)
        return;
    PerfTimerScope timing(&m_perfHandleJob);
    // Read before the snapshot is taken. A layout requested after this point is still caught,
    // because the samples carry the snapshot's generation and appendSamplesMainThread compares it
    // again.
    const quint64 requested = m_requestedGeneration.load();
    // A layout posted but not yet applied still takes its first job.
    if (!m_linesReady.load() && requested == 0)
        return;
    if (QThread::currentThread() == thread()) {
        handleJobResultMainThread(*job);
        return;
    }
    QSharedPointer<const LayoutSnapshot> snapshot;
    {
        QMutexLocker lock(&m_snapshotMutex);
        snapshot = m_snapshot;
    }
    // The map of a layout that is being replaced would put values on other lines: such samples
    // carry only their names and are placed when they arrive, after the new layout.
    const bool stale = snapshot->generation != requested;
    const float t = secondsOf(*job);
    QList<Sample> samples;
    samples.reserve(job->results.size());
    for (const CJobResult& result : job->results) {
        QString name = QString::fromStdString(result.name);
        if (stale) {
            // With no usable map to tell which names have a line, only the numeric type can be
            // checked here; unknown names fall out on arrival.
            if (isNumericResultType(result.format))
                samples.append(Sample{ std::move(name), -1, t, float(result.toDouble()) });
            continue;
        }
        const auto it = snapshot->indexByName.constFind(name);
        if (it != snapshot->indexByName.constEnd())
            samples.append(Sample{ std::move(name), it.value(), t, float(result.toDouble()) });
    }
    if (samples.isEmpty())
        return;
    const quint64 generation = snapshot->generation;
    // Qt discards the queued call if the window is destroyed first, so the captured this is not
    // used after that.
    QMetaObject::invokeMethod(
        this,
        [this, samples = std::move(samples), generation] {
            appendSamplesMainThread(samples, generation);
        },
        Qt::QueuedConnection);
}

// Samples indexed under generation 1 that arrive once generation 2 is applied have their indices
// ignored and are looked up by name. A name missing from the new catalog becomes -1, which
// appendSample drops.
void LineStripWindow::appendSamplesMainThread(const QList<Sample>& samples, quint64 generation)
{
    PerfTimerScope timing(&m_perfHandleJobMainThread);
    const bool byName = generation != m_generation;
    for (const Sample& s : samples) {
        int index = s.index;
        if (byName || index < 0)
            index = m_catalog.indexOf(s.name).value_or(-1);
        appendSample(index, s.t, s.value);
    }
}

void LineStripWindow::handleJobResultMainThread(CJob argJob)
{
    if (!m_linesReady.load())
        return;
    PerfTimerScope timing(&m_perfHandleJobMainThread);
    const float t = secondsOf(argJob);
    for (const CJobResult& result : argJob.results) {
        const auto index = m_catalog.indexOf(QString::fromStdString(result.name));
        if (index)
            appendSample(*index, t, float(result.toDouble()));
    }
}

// The range check covers both -1 for an unknown name and indices arriving after closeEvent has
// emptied m_lines. No repaint is requested here, as live mode repaints on frame swaps.
void LineStripWindow::appendSample(int index, float t, float value)
{
    if (index < 0 || index >= m_lines.size())
        return;
    const QColor color = seriesColor(index);
    Line& line = *m_lines[index];
    line.setColor(color);
    line.appendPoint(t, value, color.redF(), color.greenF(), color.blueF());
}

// Gathers the points per line first and appends each line's share in one go: 500 jobs with 8
// results for 8 lines make 8 appendPoints calls instead of 4000 single appends. GUI thread only,
// and the layout must already be applied, or the batch is dropped.
void LineStripWindow::handleJobResultsBatch(const QList<CJob>& jobs)
{
    if (!m_linesReady.load() || m_lines.isEmpty() || jobs.isEmpty())
        return;
    const qsizetype lineCount = m_lines.size();
    std::vector<std::vector<LineVertex>> perLine(static_cast<size_t>(lineCount));
    std::vector<std::array<float, 3>> colors(static_cast<size_t>(lineCount));
    for (qsizetype i = 0; i < lineCount; ++i) {
        // A result of every job lands on every line: room for all, so no staging regrows.
        perLine[size_t(i)].reserve(size_t(jobs.size()));
        const QColor color = seriesColor(int(i));
        colors[size_t(i)] = { float(color.redF()), float(color.greenF()), float(color.blueF()) };
        m_lines[i]->setColor(color);
    }
    ResultRoutes routes;
    for (const CJob& job : jobs) {
        const float t = secondsOf(job);
        for (size_t r = 0; r < job.results.size(); ++r) {
            const CJobResult& result = job.results[r];
            // The lambda resolves a name to its line; a name without a series, or an index beyond
            // the lines, gives kSkip and the value is left out.
            const int index = routes.route(r, result.name, [&] {
                const auto found = m_catalog.indexOf(QString::fromStdString(result.name));
                return found && *found < lineCount ? *found : ResultRoutes::kSkip;
            });
            if (index == ResultRoutes::kSkip)
                continue;
            const auto& c = colors[size_t(index)];
            perLine[size_t(index)].push_back(
                LineVertex{ t, float(result.toDouble()), c[0], c[1], c[2] });
        }
    }
    for (qsizetype i = 0; i < lineCount; ++i) {
        if (!perLine[size_t(i)].empty())
            m_lines[i]->appendPoints(perLine[size_t(i)]);
    }
    update();
    KLOG_DEBUG(logger(), "handleJobResultsBatch: processed %d jobs", jobs.size());
}

// Reaches only the lines that exist now, so the layout has to be applied first.
void LineStripWindow::reserveSamples(qint64 perLine)
{
    for (const auto& line : std::as_const(m_lines))
        line->reserve(perLine);
}

void LineStripWindow::finishBatchLoad()
{
    for (const auto& line : std::as_const(m_lines))
        line->compact();
    update();
}

bool LineStripWindow::exportCsv(const QString& path)
{
    QStringList columns;
    QList<const Line*> lines;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        // Column i takes the key of series i and the data of line i, relying on the shared order
        // from applyLayout. The raw pointers stay valid because m_lines holds the lines throughout
        // the call.
        columns.append(m_catalog.series.value(i).key);
        lines.append(m_lines[i].get());
    }
    QString error;
    if (!LineCsvWriter::write(path, columns, lines, LineCsvWriter::Rows::FirstLine, &error)) {
        KLOG_WARN(logger(), "CSV export to %s failed: %s", path, error);
        return false;
    }
    return true;
}

// m_retiredLines is changed on the GUI thread only. From another thread the line is posted there,
// and the captured shared pointer keeps it alive until then.
void LineStripWindow::retireLine(const QSharedPointer<Line>& line)
{
    if (QThread::currentThread() == thread()) {
        m_retiredLines.append(line);
        update();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, line] {
            m_retiredLines.append(line);
            update();
        },
        Qt::QueuedConnection);
}

void LineStripWindow::retireAllLines()
{
    for (const auto& line : std::as_const(m_lines))
        retireLine(line);
    m_lines.clear();
}

// The caller must have the GL context current, as the destructor does. Lines that were never
// initialised have nothing to release and are just dropped.
void LineStripWindow::releaseRetiredLines()
{
    for (const auto& line : std::as_const(m_retiredLines)) {
        if (line->isInitialized())
            line->releaseGL();
    }
    m_retiredLines.clear();
}

void LineStripWindow::closeEvent(QCloseEvent* event)
{
    // Leaves m_lines empty while the catalog stays filled; samples still queued are then turned
    // away by the range check in appendSample.
    retireAllLines();
    QNanoWindow::closeEvent(event);
}
