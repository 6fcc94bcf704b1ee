#include "plots/ui/customqwtcurve.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
constexpr char kLoggerName[] = "customcurve";
constexpr auto logger = &fileLogger<kLoggerName>;
} // namespace

// The graph's point container, which takes a batch that continues it in place: without the
// copy that adding a vector of points makes.
class CustomQwtCurve::Points : public QCPGraphDataContainer
{
public:
    // False, taking nothing, unless the points are sorted and none lies before the last one.
    bool appendInPlace(std::span<const double> xs, std::span<const double> ys, double scale,
                       double offset, bool sorted)
    {
        if (!sorted || xs.empty() || (!isEmpty() && xs.front() < (constEnd() - 1)->key))
            return false;
        // Room made ahead, doubling, and each point built in place: growing the container to
        // its new size first would fill it with zeros only to overwrite them.
        const qsizetype needed = mData.size() + qsizetype(xs.size());
        if (needed > mData.capacity())
            mData.reserve(std::max(needed, 2 * mData.capacity()));
        for (size_t i = 0; i < xs.size(); ++i)
            mData.emplaceBack(xs[i], ys[i] * scale + offset);
        return true;
    }
};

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
    m_points = QSharedPointer<Points>::create();
    setData(m_points);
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

void CustomQwtCurve::appendPoints(std::span<const double> xs, std::span<const double> ys,
                                  bool sorted)
{
    const size_t n = std::min(xs.size(), ys.size());
    if (n == 0)
        return;
    const double maxBefore = m_seriesData->maxY();
    const double minBefore = m_seriesData->minY();
    m_seriesData->append(xs.first(n), ys.first(n));
    // Someone may have given the graph a container of their own.
    Points* points = data().data() == m_points.data() ? m_points.data() : nullptr;
    if (!points
        || !points->appendInPlace(xs.first(n), ys.first(n), m_seriesData->yScale(),
                                  m_seriesData->yOffset(), sorted)) {
        QVector<QCPGraphData> mapped(static_cast<qsizetype>(n));
        for (size_t i = 0; i < n; ++i)
            mapped[qsizetype(i)] = QCPGraphData(xs[i], m_seriesData->mapY(ys[i]));
        data()->add(mapped, sorted);
    }
    if (m_seriesData->maxY() > maxBefore)
        emit maxYChanged(m_resultPair, m_seriesData->maxY());
    if (m_seriesData->minY() < minBefore)
        emit minYChanged(m_resultPair, m_seriesData->minY());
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
