#include "plots/ui/customqwtcurve.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <QRegularExpression>

namespace {
constexpr char kLoggerName[] = "customcurve";
constexpr auto logger = &fileLogger<kLoggerName>;
} // namespace

CustomQwtCurve::CustomQwtCurve(QCustomPlot* plot, const CJobResultPair& pair)
    : QCPGraph(plot->xAxis, plot->yAxis)
    , m_resultPair(pair)
    , m_seriesData(std::make_unique<CustomQwtCurveData>())
{
    setAntialiased(true);
    setLineStyle(QCPGraph::lsLine);
    setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    // Min/max per pixel column: the same picture at any number of points.
    setAdaptiveSampling(true);
    const QString title = titleFor(pair);
    setName(title);
    KLOG_DEBUG(logger(), "customcrv: title %S", title);
    appendPoint(0.0, 0.0);
    m_seriesData->setHasFinite(false);
    m_seriesData->setYScale(1.0);
}

CustomQwtCurve::~CustomQwtCurve()
{
    KLOG_DEBUG(logger(), "~customcrv");
}

QString CustomQwtCurve::titleFor(const CJobResultPair& pair)
{
    if (!pair.displayName.empty())
        return QString::fromStdString(pair.displayName);
    const QString name = QString::fromStdString(pair.resultName);
    static const QRegularExpression valuePattern(QStringLiteral("STAT_(.*)_WERT"));
    const QRegularExpressionMatch m = valuePattern.match(name);
    return m.hasMatch() ? m.captured(1) : name;
}

void CustomQwtCurve::appendPoint(double x, double y)
{
    KLOG_TRACE(logger(), "customcrv: appendPoint x:%f,y:%f", x, y);
    const double maxBefore = m_seriesData->maxY();
    const double minBefore = m_seriesData->minY();
    m_seriesData->append(x, y);
    data()->add(QCPGraphData(x, m_seriesData->mapY(y)));
    if (y > maxBefore)
        emit maxYChanged(m_resultPair, y);
    if (y < minBefore)
        emit minYChanged(m_resultPair, y);
}

void CustomQwtCurve::setYMapping(double scale, double offset)
{
    if (scale == m_seriesData->yScale() && offset == m_seriesData->yOffset())
        return;
    m_seriesData->setYScale(scale);
    m_seriesData->setYOffset(offset);
    refill();
}

void CustomQwtCurve::refill()
{
    QVector<QCPGraphData> points;
    points.reserve(m_seriesData->size());
    for (qsizetype i = 0; i < m_seriesData->size(); ++i) {
        const QPointF p = m_seriesData->sample(i);
        points.append(QCPGraphData(p.x(), p.y()));
    }
    data()->set(points, true);
}
