/*
 * Collects numeric job results into one line each on a shared time axis, and handles view range,
 * pointer time and CSV export. onNewJob makes the lines and their labels; handleJobResult appends
 * samples one job at a time and handleJobResultsBatch many at once. Samples find their line by
 * short result name and are dropped when there is none, so a layout job has to come first. Calls
 * from other threads are queued to the plot's thread, where m_lines is changed. Lines with GL
 * objects are released with the context current.
 */
#include "liveviews/ui/unifiedlineplot.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/resultroutes.h"
#include "liveviews/datareceiver.h"
#include "liveviews/labelformatter.h"
#include "liveviews/line.h"
#include "liveviews/linecsvwriter.h"
#include "liveviews/plotsyncmanager.h"
#include "plots/plotsettings.h"
#include "shell/appsettings.h"
#include "translation/translationmgr.h"

#include <QCursor>
#include <QDateTime>
#include <QOpenGLContext>
#include <QThread>

#include <algorithm>
#include <array>
#include <vector>

namespace {
// A named array, because a string literal cannot be a template argument.
constexpr char kLoggerName[] = "unifiedplot";
constexpr auto logger = &fileLogger<kLoggerName>;

bool endsWithPartnerSuffix(const std::string& name)
{
    const auto endsWith = [&name](std::string_view suffix) {
        // The size test comes first: for a name shorter than the suffix the subtraction would wrap
        // around.
        return name.size() >= suffix.size()
            && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith("_EINH") || endsWith("_INFO");
}
} // namespace

UnifiedLinePlot::UnifiedLinePlot(QWidget*)
    : QNanoWindow(nullptr)
    , m_timeScaleDraw(std::make_unique<UnifiedTimeScaleDraw>())
    , m_shader(std::make_unique<QOpenGLShaderProgram>())
    , m_perfHandleJob(QStringLiteral("UnifiedLinePlot::handleJobResult"), 2000, false)
    , m_perfHandleJobMainThread(QStringLiteral("UnifiedLinePlot::handleJobResultMainThread"), 2000,
                                false)
    , m_perfPaint(QStringLiteral("Plot: Unified paint"), 2000, true)
    , m_gpuTimer(QStringLiteral("UnifiedLinePlot::gpuDraw"),
                 QStringLiteral("UnifiedLinePlot::gpuFps"))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    KLOG_DEBUG(logger(), ">UnifiedLinePlot");
    m_margins.left = 70;
    m_margins.right = 80;
    m_margins.top = 10;
    // Sample times are stored as seconds after this moment; see secondsOf.
    timeOrigin.store(m_clock());
    m_translate
        = AppSettings::instance()
              ->value(QLatin1String(PlotSettings::kGroup),
                      QLatin1String(PlotSettings::kTranslateKey), PlotSettings::kDefaultTranslate)
              .toBool();

    relayout();
    m_scrollBar.setOrientation(0);
    m_scrollBar.setVisible(true);
    m_scrollBar.setLabelFormatter(&formatPlotTime);
    m_scrollBar.setRangeChangedCallback(
        [this](const QNanoScrollBar::Range& range) { onScrollBarRange(range); });
    m_timeAxis.setOrientation(NanoAxis::Bottom);
    m_timeAxis.setVisible(true);
    // The axis gets a bare pointer; the plot keeps ownership of the scale draw.
    m_timeAxis.setScaleDraw(m_timeScaleDraw.get());
    setFormat(QNanoWindow::surfaceFormat());
    setLiveMode(true);
    KLOG_DEBUG(logger(), "<UnifiedLinePlot constructor");
}

UnifiedLinePlot::~UnifiedLinePlot()
{
    KLOG_DEBUG(logger(), ">~UnifiedLinePlot");
    PlotSyncManager::instance()->leave(this);
    disconnect(this, nullptr, nullptr, nullptr);
    // No delivery runs on this plot once the reader is dropped.
    m_reader.reset();
    // GL objects can be freed only while their context is current, so lines and shader go inside
    // this block when there is a context.
    if (context()) {
        makeCurrent();
        // A queued release that has not run yet would come after the context is gone.
        for (const auto& line : std::as_const(m_pendingRelease)) {
            if (line->isInitialized())
                line->releaseGL();
        }
        m_pendingRelease.clear();
        m_lines.clear();
        m_shader.reset();
        doneCurrent();
    }
    // Empties the lists for a plot that never had a context and skipped the block above.
    m_pendingRelease.clear();
    m_lines.clear();
    m_timeScaleDraw.reset();
    KLOG_DEBUG(logger(), "<~UnifiedLinePlot");
}

void UnifiedLinePlot::ensureDataReceiver(JobResultRing* ring)
{
    // The first reader stays with its ring; later calls return without looking at the argument.
    if (m_reader)
        return;
    DataReceiverHandle::Options options;
    options.drainIntervalMs = kDrainIntervalMs;
    options.readerName = QStringLiteral("UnifiedPlot");
    options.ring = ring;
    m_reader = DataReceiverHandle::create(*this, options);
}

DataReceiver* UnifiedLinePlot::dataReceiver() const
{
    return m_reader.get();
}

void UnifiedLinePlot::addLine(const QString& name, const QColor& color, const QString& axis,
                              int seriesIndex)
{
    // The first line of a name wins and keeps its samples and colour.
    if (m_lines.contains(name)) {
        KLOG_WARN(logger(), "Line %s already exists", name);
        return;
    }
    auto line = QSharedPointer<Line>::create();
    line->setName(name);
    line->setColor(color);
    // Gives a new line the upload mode that setLiveMode has already set on the existing ones.
    line->setUploadOnDemand(!m_liveMode);
    UnifiedLineEntry entry;
    entry.key = name;
    entry.color = color;
    entry.line = line;
    entry.seriesIndex = seriesIndex;
    m_lines.insert(name, entry);
    KLOG_DEBUG(logger(), "Added line: %s to axis: %s", name, axis);
}

float UnifiedLinePlot::secondsOf(const CJob& job) const
{
    // Subtract before narrowing: a float holds about 7 digits, too few for milliseconds since the
    // epoch. An endTime 2500 ms after the origin gives 2.5. The origin is atomic because the
    // reader's thread also comes through here.
    return float(double(job.endTime - timeOrigin.load()) / 1000.0);
}

QList<UnifiedLinePlot::Sample> UnifiedLinePlot::samplesOf(const CJob& job) const
{
    QList<Sample> samples;
    samples.reserve(job.resultCount());
    // All samples of one job share its end time, so they stand at the same place on the axis.
    const float t = secondsOf(job);
    for (const CJobResult& result : job.results) {
        if (!isNumericResultType(result.format))
            continue;
        samples.append(Sample{ shortResultName(QString::fromStdString(result.name)), t,
                               float(result.toDouble()) });
    }
    return samples;
}

QMap<int, CJobResult> UnifiedLinePlot::processedResults(CJob job)
{
    // The job is taken by value so that translating it leaves the caller's job as it was.
    if (m_translate)
        TranslationMgr::instance()->translateJobResults(job);
    resultProcessor.processJob(job);
    return resultProcessor.results();
}

QString UnifiedLinePlot::labelOf(const CJobResult& result) const
{
    return seriesDisplayName(result, m_translate);
}

void UnifiedLinePlot::onNewJob(const CJob& job)
{
    // On the plot's own thread the lines exist when this returns. From elsewhere the call is
    // queued, and Qt runs queued calls to one object in posting order, so samples posted
    // afterwards by the same thread find their lines.
    if (QThread::currentThread() == thread()) {
        onNewJobMainThread(job);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, job] { onNewJobMainThread(job); }, Qt::QueuedConnection);
}

void UnifiedLinePlot::onNewJobMainThread(const CJob& job)
{
    KLOG_DEBUG(logger(), "onNewJob, results: %d", job.resultCount());
    // The job is kept untranslated, so refreshLineLabels can build the labels anew under the
    // current translate setting.
    m_layoutJob = job;
    m_hasLayoutJob = true;
    CJob copy = job;
    if (m_translate)
        TranslationMgr::instance()->translateJobResults(copy);
    resultProcessor.processJob(copy);
    // Rebuilt before the loop, because new lines take their index, and from it their colour, from
    // the catalog.
    m_catalog.rebuild(copy, m_translate, resultProcessor.keepExistingUnit);
    const QMap<int, CJobResult> results = resultProcessor.results();
    for (const CJobResult& result : results) {
        if (!isNumericResultType(result.format))
            continue;
        const QString name = QString::fromStdString(result.name);
        const QString key = shortResultName(name);
        // A line that already exists keeps its samples and colour; just its label is renewed
        // below.
        if (!m_lines.contains(key)) {
            const int index = m_catalog.indexOf(name).value_or(-1);
            addLine(key, seriesColor(index), QStringLiteral("default"), index);
        }
        UnifiedLineEntry& entry = m_lines[key];
        // The label is for display. Lookups and CSV columns go by the key, which does not change
        // with the language.
        entry.label = labelOf(result);
        entry.line->setName(entry.label);
    }
    update();
}

void UnifiedLinePlot::refreshLineLabels()
{
    if (!m_hasLayoutJob)
        return;
    const QMap<int, CJobResult> results = processedResults(m_layoutJob);
    for (const CJobResult& result : results) {
        if (!isNumericResultType(result.format))
            continue;
        // Relabels existing lines and makes none, so a removed line does not come back here.
        const auto it = m_lines.find(shortResultName(QString::fromStdString(result.name)));
        if (it == m_lines.end())
            continue;
        it->label = labelOf(result);
        it->line->setName(it->label);
    }
    update();
}

void UnifiedLinePlot::handleJobResult(QSharedPointer<CJob> job)
{
    if (!job)
        return;
    PerfTimerScope timing(&m_perfHandleJob);
    if (QThread::currentThread() == thread()) {
        handleJobResultMainThread(*job);
        return;
    }
    // The reader's thread strips and filters; the GUI thread only looks the keys up.
    QList<Sample> samples = samplesOf(*job);
    // Saves posting an event for a job without numeric results.
    if (samples.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, samples = std::move(samples)] {
            PerfTimerScope timing(&m_perfHandleJobMainThread);
            // A line removed while this call was queued is no problem: appendSample ignores
            // unknown keys.
            for (const Sample& s : samples)
                appendSample(s.key, s.t, s.value);
        },
        Qt::QueuedConnection);
}

void UnifiedLinePlot::handleJobResultMainThread(CJob job)
{
    PerfTimerScope timing(&m_perfHandleJobMainThread);
    if (m_lines.isEmpty())
        return;
    KLOG_DEBUG(logger(), "handleJobResult, results: %d", job.resultCount());
    for (const Sample& s : samplesOf(job))
        appendSample(s.key, s.t, s.value);
}

void UnifiedLinePlot::widenRange(UnifiedLineEntry& entry, float value)
{
    // Bounds widen and never shrink here. A NaN compares false, and with the bound as first
    // argument std::min and std::max then return the bound unchanged.
    entry.minimum = std::min(entry.minimum, value);
    entry.maximum = std::max(entry.maximum, value);
    // Values taken while each line has its own range leave the shared one alone.
    if (m_mode == YAxisMode::SHARED_SCALE && m_sharedAutoScale) {
        m_sharedMin = std::min(m_sharedMin, value);
        m_sharedMax = std::max(m_sharedMax, value);
    }
}

void UnifiedLinePlot::appendSample(const QString& key, float t, float value)
{
    const auto it = m_lines.find(key);
    if (it == m_lines.end())
        return;
    // The range widens before the point goes in. No repaint is requested here, unlike in the batch
    // path.
    widenRange(*it, value);
    const QColor& c = it->color;
    it->line->appendPoint(t, value, float(c.redF()), float(c.greenF()), float(c.blueF()));
}

void UnifiedLinePlot::handleJobResultsBatch(const QList<CJob>& jobs)
{
    if (m_lines.isEmpty() || jobs.isEmpty())
        return;
    KLOG_DEBUG(logger(), "handleJobResultsBatch: processing %d jobs", jobs.size());
    // The position in this list ties a key to its entry in staged, entries and colors. It must be
    // in ascending order for the binary search below.
    const QStringList keys = m_lines.keys();
    const qsizetype n = keys.size();
    std::vector<std::vector<LineVertex>> staged(static_cast<size_t>(n));
    std::vector<UnifiedLineEntry*> entries(static_cast<size_t>(n));
    std::vector<std::array<float, 3>> colors(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        // A result of every job lands on every line: room for all, so no staging regrows.
        staged[size_t(i)].reserve(size_t(jobs.size()));
        // These pointers go into m_lines and hold because no line is added or removed before the
        // function ends.
        entries[size_t(i)] = &m_lines[keys[i]];
        const QColor& c = entries[size_t(i)]->color;
        colors[size_t(i)] = { float(c.redF()), float(c.greenF()), float(c.blueF()) };
    }
    ResultRoutes routes;
    for (const CJob& job : jobs) {
        const float t = float(double(job.endTime - timeOrigin.load()) * 0.001);
        for (size_t r = 0; r < job.results.size(); ++r) {
            const CJobResult& result = job.results[r];
            if (!isNumericResultType(result.format))
                continue;
            // The lambda turns a result name into the position of its line, or kSkip when the
            // result is not plotted.
            const int i = routes.route(r, result.name, [&] {
                // Results with these endings are passed over before the key lookup, even if they
                // are numeric.
                if (endsWithPartnerSuffix(result.name))
                    return ResultRoutes::kSkip;
                const QString key = shortResultName(QString::fromStdString(result.name));
                const auto found = std::lower_bound(keys.cbegin(), keys.cend(), key);
                // lower_bound gives the first key not below the wanted one, so it still has to be
                // compared for equality.
                if (found == keys.cend() || *found != key)
                    return ResultRoutes::kSkip;
                return int(found - keys.cbegin());
            });
            if (i == ResultRoutes::kSkip)
                continue;
            const float value = float(result.toDouble());
            const auto& c = colors[size_t(i)];
            staged[size_t(i)].push_back(LineVertex{ t, value, c[0], c[1], c[2] });
            widenRange(*entries[size_t(i)], value);
        }
    }
    for (qsizetype i = 0; i < n; ++i) {
        // Points go over in one call per line: 1000 jobs feeding 3 lines make 3 calls instead of
        // 3000. Lines that received nothing are left alone.
        if (!staged[size_t(i)].empty())
            entries[size_t(i)]->line->appendPoints(staged[size_t(i)]);
    }
    update();
    KLOG_DEBUG(logger(), "handleJobResultsBatch: done processing %d jobs", jobs.size());
}

void UnifiedLinePlot::reserveSamples(qint64 perLine)
{
    // Meant for a load of known size; lines added afterwards do not get this room.
    for (const UnifiedLineEntry& entry : std::as_const(m_lines))
        entry.line->reserve(perLine);
}

void UnifiedLinePlot::finishBatchLoad()
{
    for (const UnifiedLineEntry& entry : std::as_const(m_lines))
        entry.line->compact();
    update();
}

void UnifiedLinePlot::setLiveMode(bool live)
{
    // Setting the same mode again changes nothing, so a view that was scrolled by hand does not
    // start following again.
    if (live == m_liveMode)
        return;
    m_liveMode = live;
    setRepaintOnFrameSwap(*this, live, m_frameLink);
    // Going live resumes following; leaving live mode stops it and keeps the view where it is.
    m_follow = live;
    for (const UnifiedLineEntry& entry : std::as_const(m_lines))
        entry.line->setUploadOnDemand(!live);
}

void UnifiedLinePlot::removeLine(const QString& key)
{
    const auto it = m_lines.find(key);
    if (it == m_lines.end())
        return;
    // Holds the line beyond the erase below, which drops the map's own reference.
    QSharedPointer<Line> line = it->line;
    if (line && line->isInitialized()) {
        // Listed so that the destructor can release the line if it runs before the queued call
        // does.
        m_pendingRelease.append(line);
        // GL objects go inside the context, after the current event.
        QMetaObject::invokeMethod(
            this,
            [this, line] {
                m_pendingRelease.removeOne(line);
                // Nothing is left to do if the line was already released, and nothing can be done
                // without a context.
                if (!line->isInitialized() || !context())
                    return;
                makeCurrent();
                line->releaseGL();
                doneCurrent();
            },
            Qt::QueuedConnection);
    }
    // The entry goes at once, so samples that arrive from now on are dropped.
    m_lines.erase(it);
}

void UnifiedLinePlot::closeEvent(QCloseEvent* event)
{
    // Walks a copy of the keys, because removeLine erases from the map.
    const QStringList keys = m_lines.keys();
    for (const QString& key : keys)
        removeLine(key);
    QNanoWindow::closeEvent(event);
}

bool UnifiedLinePlot::exportCsv(const QString& path)
{
    QStringList columns;
    QList<const Line*> lines;
    // Both lists are filled in the same pass, so column i names line i. The bare pointers hold for
    // the write because m_lines keeps the lines alive.
    for (const UnifiedLineEntry& entry : std::as_const(m_lines)) {
        columns.append(entry.key);
        lines.append(entry.line.get());
    }
    QString error;
    // The reason for a failure goes to the log; the caller learns just that it failed.
    if (!LineCsvWriter::write(path, columns, lines, LineCsvWriter::Rows::Longest, &error)) {
        KLOG_WARN(logger(), "CSV export to %s failed: %s", path, error);
        return false;
    }
    return true;
}

QPoint UnifiedLinePlot::pointerPosition() const
{
    if (m_pointerSource)
        return m_pointerSource();
    return mapFromGlobal(QCursor::pos());
}

bool UnifiedLinePlot::pointerInside(const QPoint& pointer) const
{
    // QRect leaves out the far edge: a width of 800 accepts x from 0 to 799.
    return QRect(0, 0, width(), height()).contains(pointer);
}

void UnifiedLinePlot::onScrollBarRange(const QNanoScrollBar::Range& range)
{
    // While the flag is set, a range change is not taken as the user's and leaves the view and
    // following alone.
    if (m_scrollBarUpdating)
        return;
    m_follow = false;
    m_viewStart = float(range.viewStart);
    m_viewEnd = float(range.viewEnd);
    update();
}

void UnifiedLinePlot::viewRange(double& from, double& to) const
{
    from = m_viewStart;
    to = m_viewEnd;
}

void UnifiedLinePlot::setViewRange(double from, double to)
{
    // Written as a negation so that NaN bounds are refused along with empty and reversed ranges.
    if (!(from < to))
        return;
    m_follow = false;
    m_viewStart = float(from);
    m_viewEnd = float(to);
    // Read back from the float members, so these equal what viewRange returns: 0.1 is stored as
    // about 0.1000000015, and comparing with the original double would show a difference.
    m_sentFrom = double(m_viewStart);
    m_sentTo = double(m_viewEnd);
    update();
}

bool UnifiedLinePlot::cursorTime(double* time) const
{
    const QPoint pointer = pointerPosition();
    // The whole window counts, not just the plot area, so a pointer over a margin yields a time
    // outside the view.
    if (!pointerInside(pointer))
        return false;
    const int plotWidth = m_layout.plot.width();
    const double span = double(m_viewEnd) - double(m_viewStart);
    // Guards the division below against a plot without width, and refuses an empty or NaN span.
    if (plotWidth <= 0 || !(span > 0.0))
        return false;
    // A null time merely asks whether there is one. With a view of 10 to 30 s and a plot 400 wide
    // starting at x = 70, a pointer at 170 gives 10 + 100 / 400 * 20 = 15 s.
    if (time)
        *time = m_viewStart + double(pointer.x() - m_layout.plot.x()) / plotWidth * span;
    return true;
}

void UnifiedLinePlot::showSyncCursor(bool visible, double time)
{
    m_syncCursorVisible = visible;
    // The time is stored even when the cursor is being hidden.
    m_syncCursorTime = time;
    update();
}
