/*
 * Turns job results into curve points, one at a time in onJobResultUpdated or for many jobs
 * together in appendJobs. Both drop jobs that ended before the start time, measure x from it, and
 * find or make the curve through curveFor; the batch gathers points per curve and hands each curve
 * its share at the end. The two paths are meant to give the same points and leave the same
 * m_lastElapsed and m_xValue, so a change to one belongs in the other. The curves report new
 * maxima back, from which the peak is kept.
 */
#include "plots/ui/plotwidgetdata.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/cjob.h"
#include "jobs/resultroutes.h"
#include "plots/plotvalue.h"
#include "plots/ui/customqwtcurve.h"

#include <QThread>

#include <string>
#include <vector>

namespace {
constexpr char kLoggerName[] = "plotwidgetdata";
constexpr auto logger = &fileLogger<kLoggerName>;

void prefetch(const void* address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    Q_UNUSED(address);
#endif
}

// Waiting for the jobs' results and value texts to arrive from memory is most of what a batch
// costs: they are asked for a few jobs ahead, each step reading only what an earlier one asked
// for (the result's name and its text's header, then the text's characters).
void prefetchResults(std::span<const CJob* const> jobs, size_t at)
{
    // At step 4 the name and text header of job 12 are asked for, and the characters of job 8,
    // whose header was asked for at step 0. Only a job's first result is fetched ahead; near the
    // end of the span the bounds checks let the steps pass without a request.
    constexpr size_t kAhead = 8;
    if (at + kAhead < jobs.size() && !jobs[at + kAhead]->results.empty()) {
        const CJobResult& result = jobs[at + kAhead]->results.front();
        prefetch(&result.name);
        prefetch(&result.text);
    }
    if (at + kAhead / 2 < jobs.size() && !jobs[at + kAhead / 2]->results.empty())
        prefetch(jobs[at + kAhead / 2]->results.front().text.constData());
}

} // namespace

PlotWidgetData::PlotWidgetData(QCustomPlot* plot, QObject* parent)
    : QObject(parent)
    , m_plot(plot)
{
}

// Counts for the jobs that come next: points already handed to a curve keep the x they were given.
void PlotWidgetData::setStartTime(const qint64& ms)
{
    m_startTime = ms;
    KLOG_DEBUG(logger(), "data: set startTime %ul", ms);
}

QColor PlotWidgetData::curveColor(int curveNumber)
{
    // Qt::red is 7; the twelve from there to Qt::darkYellow are the fixed ones.
    const int n = (qMax(curveNumber, 1) - 1) % 12;
    // Curve 1 gives 7, red; curve 12 gives 18, dark yellow; curve 13 is red again. Zero and
    // negative numbers count as 1.
    return QColor(static_cast<Qt::GlobalColor>(Qt::red + n));
}

void PlotWidgetData::onJobResultUpdated(const CJobResult& res, const CJob& job, int result)
{
    Q_UNUSED(result);
    const QString key = job.key();
    KLOG_DEBUG(logger(), "data: >onJobResultUpdated:%S,%s,threadid:%p", key, res.name,
               static_cast<const void*>(QThread::currentThread()));
    if (job.endTime < m_startTime) {
        KLOG_DEBUG(logger(), "data: OOOOPPS, startTime > job lastexectime, diff: %ul",
                   m_startTime - job.endTime);
        return;
    }
    KLOG_DEBUG(logger(), "data: lastexectime - starttime, diff: %ul", job.endTime - m_startTime);
    // The time moves on even when the result turns out not to be plotted. A job ending exactly at
    // the start time passes the check and gives 0.
    m_lastElapsed = job.endTime - m_startTime;
    m_xValue = static_cast<float>(m_lastElapsed);

    if (CustomQwtCurve* curve = curveFor(res, job)) {
        const float y = plotValueOf(res.text);
        curve->appendPoint(static_cast<double>(m_xValue), static_cast<double>(y));
    }
    KLOG_DEBUG(logger(), "data: < onJobResultUpdated");
}

CustomQwtCurve* PlotWidgetData::curveFor(const CJobResult& res, const CJob& job)
{
    CJobResultPair pair(job, res.name);
    pair.displayName = res.displayName;
    if (!m_plotAll) {
        const bool selected = std::any_of(m_selectedResults.cbegin(), m_selectedResults.cend(),
                                          [&pair](const CJobResultPair& p) { return p == pair; });
        if (!selected)
            return nullptr;
    }
    CustomQwtCurve* curve = m_curves.value(pair, nullptr);
    if (curve) {
        KLOG_TRACE(logger(), "curve exists:%S,%s", pair.jobKey, res.name);
    } else {
        KLOG_DEBUG(logger(), "curve does not exists:%S,%s", pair.jobKey, res.name);
        // The curve is in the map and has its colour before curveAdded goes out, so a slot finds
        // it ready in curves().
        curve = makeCurve(pair);
        emit curveAdded(curve);
    }
    return curve;
}

void PlotWidgetData::appendJobs(const QList<CJob>& jobs)
{
    std::vector<const CJob*> pointers;
    pointers.reserve(size_t(jobs.size()));
    for (const CJob& job : jobs)
        pointers.push_back(&job);
    appendJobs(pointers);
}

void PlotWidgetData::appendJobs(std::span<const CJob* const> jobs, const std::string* onlyResult)
{
    KLOG_DEBUG(logger(), "data: >appendJobs:%d", jobs.size());
    struct Points
    {
        CustomQwtCurve* curve = nullptr;
        std::vector<double> xs;
        std::vector<double> ys;
        bool sorted = true;
    };
    // Few curves take many points: a short list beats a map.
    std::vector<Points> batches;
    // Hands out an index, not a reference, because a later emplace_back may move the batches. Room
    // is reserved for one point per job.
    const auto batchOf = [&batches, &jobs](CustomQwtCurve* curve) {
        for (size_t b = 0; b < batches.size(); ++b)
            if (batches[b].curve == curve)
                return int(b);
        Points& points = batches.emplace_back();
        points.curve = curve;
        points.xs.reserve(size_t(jobs.size()));
        points.ys.reserve(size_t(jobs.size()));
        return int(batches.size() - 1);
    };
    // Jobs of one key share their result layout: each place resolves its curve once.
    ResultRoutes routes;
    std::string routedKey;
    // The time moves on with each result taken, as in onJobResultUpdated; kept here and stored
    // before anything that may read it.
    qint64 elapsed = 0;
    bool taken = false;
    const auto storeTime = [this, &elapsed, &taken] {
        // When no result was taken, because the jobs were too early or none had the wanted name,
        // the earlier time stays.
        if (!taken)
            return;
        m_lastElapsed = elapsed;
        m_xValue = static_cast<float>(elapsed);
    };
    for (size_t j = 0; j < jobs.size(); ++j) {
        const CJob& job = *jobs[j];
        prefetchResults(jobs, j);
        if (job.endTime < m_startTime) {
            KLOG_DEBUG(logger(), "data: OOOOPPS, startTime > job lastexectime, diff: %ul",
                       m_startTime - job.endTime);
            continue;
        }
        // The text of CJob::key, compared where it lies.
        const std::string& key = job.virtualName.empty() ? job.jobName : job.virtualName;
        // With keys A, A, B, A the routes are cleared at the first A, at B and at the last A, so a
        // place is not matched against the layout of another key.
        if (!ResultRoutes::sameName(key, routedKey)) {
            routes.clear();
            routedKey = key;
        }
        const qint64 jobElapsed = job.endTime - m_startTime;
        // Through float, as m_xValue goes in onJobResultUpdated, so that both paths give the same
        // x.
        const double x = static_cast<double>(static_cast<float>(jobElapsed));
        for (size_t r = 0; r < job.results.size(); ++r) {
            const CJobResult& res = job.results[r];
            if (onlyResult && !ResultRoutes::sameName(res.name, *onlyResult))
                continue;
            elapsed = jobElapsed;
            taken = true;
            const int batch = routes.route(r, res.name, [&] {
                storeTime();
                CustomQwtCurve* curve = curveFor(res, job);
                return curve ? batchOf(curve) : ResultRoutes::kSkip;
            });
            if (batch == ResultRoutes::kSkip)
                continue;
            Points& points = batches[size_t(batch)];
            // x values of 100, 250, 180 clear the flag for the whole batch of this curve; equal
            // neighbours leave it set.
            if (!points.xs.empty() && x < points.xs.back())
                points.sorted = false;
            points.xs.push_back(x);
            points.ys.push_back(static_cast<double>(plotValueOf(res.text)));
        }
    }
    storeTime();
    for (Points& points : batches)
        points.curve->appendPoints(points.xs, points.ys, points.sorted);
    KLOG_DEBUG(logger(), "data: < appendJobs");
}

CustomQwtCurve* PlotWidgetData::makeCurve(const CJobResultPair& pair)
{
    auto* curve = new CustomQwtCurve(m_plot, pair);
    connect(curve, &CustomQwtCurve::maxYChanged, this, &PlotWidgetData::onMaxYChanged);
    connect(curve, &CustomQwtCurve::minYChanged, this, &PlotWidgetData::onMinYChanged);
    // Inserted first, since the colour comes from the map's size: the first curve counts as 1 and
    // is red, the second is green.
    m_curves.insert(pair, curve);
    // Set once: removing curves recolours none of the others.
    curve->setPen(QPen(curveColor(static_cast<int>(m_curves.size())), 1, Qt::SolidLine));
    return curve;
}

void PlotWidgetData::onMaxYChanged(CJobResultPair pair, double y)
{
    KLOG_DEBUG(logger(), "max Y changed:%S,%s,%f,curves count:%d,curvePeak:%f", pair.jobKey,
               pair.resultName, y, m_curves.size(), m_curvePeak);
    // An empty key means no peak yet, so a first maximum of -5 is taken although m_curvePeak
    // starts at 0. After that the peak only rises.
    if (m_peakPair.jobKey.isEmpty() || y > m_curvePeak) {
        m_curvePeak = y;
        m_peakPair = pair;
    }
}

void PlotWidgetData::onMinYChanged(CJobResultPair pair, double y)
{
    Q_UNUSED(pair);
    Q_UNUSED(y);
}
