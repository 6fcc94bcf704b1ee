#include "plots/ui/plotwidgetdata.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/cjob.h"
#include "plots/ui/customqwtcurve.h"

#include <QThread>

namespace {
constexpr char kLoggerName[] = "plotwidgetdata";
constexpr auto logger = &fileLogger<kLoggerName>;
} // namespace

PlotWidgetData::PlotWidgetData(QCustomPlot* plot, QObject* parent)
    : QObject(parent)
    , m_plot(plot)
{
}

void PlotWidgetData::setStartTime(const qint64& ms)
{
    m_startTime = ms;
    KLOG_DEBUG(logger(), "data: set startTime %ul", ms);
}

QColor PlotWidgetData::curveColor(int curveNumber)
{
    // Qt::red is 7; the twelve from there to Qt::darkYellow are the fixed ones.
    const int n = (qMax(curveNumber, 1) - 1) % 12;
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
    m_lastElapsed = job.endTime - m_startTime;
    m_xValue = static_cast<float>(m_lastElapsed);

    CJobResultPair pair(job, res.name);
    pair.displayName = res.displayName;
    if (!m_plotAll) {
        const bool selected = std::any_of(m_selectedResults.cbegin(), m_selectedResults.cend(),
                                          [&pair](const CJobResultPair& p) { return p == pair; });
        if (!selected) {
            KLOG_DEBUG(logger(), "data: < onJobResultUpdated");
            return;
        }
    }
    CustomQwtCurve* curve = m_curves.value(pair, nullptr);
    if (curve) {
        KLOG_TRACE(logger(), "curve exists:%S,%s", key, res.name);
    } else {
        KLOG_DEBUG(logger(), "curve does not exists:%S,%s", key, res.name);
        curve = makeCurve(pair);
        emit curveAdded(curve);
    }
    const float y = res.text.toFloat();
    curve->appendPoint(static_cast<double>(m_xValue), static_cast<double>(y));
    KLOG_DEBUG(logger(), "data: < onJobResultUpdated");
}

CustomQwtCurve* PlotWidgetData::makeCurve(const CJobResultPair& pair)
{
    auto* curve = new CustomQwtCurve(m_plot, pair);
    connect(curve, &CustomQwtCurve::maxYChanged, this, &PlotWidgetData::onMaxYChanged);
    connect(curve, &CustomQwtCurve::minYChanged, this, &PlotWidgetData::onMinYChanged);
    m_curves.insert(pair, curve);
    // Set once: removing curves recolours none of the others.
    curve->setPen(QPen(curveColor(static_cast<int>(m_curves.size())), 1, Qt::SolidLine));
    return curve;
}

void PlotWidgetData::onMaxYChanged(CJobResultPair pair, double y)
{
    KLOG_DEBUG(logger(), "max Y changed:%S,%s,%f,curves count:%d,curvePeak:%f", pair.jobKey,
               pair.resultName, y, m_curves.size(), m_curvePeak);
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
