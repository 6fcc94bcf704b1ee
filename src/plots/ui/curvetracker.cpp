/*
 * Turns mouse movement over a plot into a vertical line, a text label and a value signal. Each
 * move goes through onMoved, which stores the position and moves the line; a single-shot timer
 * then lets updateTrackerDisplay build the label from the curve segments at that x. Leaving the
 * plot calls onSelected with the last stored position, which draws the label itself and hides the
 * line. Positions are in plot coordinates, apart from trackerRect, which works in pixels.
 */
#include "plots/ui/curvetracker.h"

#include "plots/ui/customqwtcurve.h"
#include "plots/ui/plottextlabel.h"

#include <QMouseEvent>

#include <algorithm>

namespace {

// Interpolates linearly: from (0, 10) to (4, 18), x = 1 is a quarter of the way and gives 12. A
// vertical segment would divide by zero, so the y of its second point is taken.
double valueOn(const QLineF& line, double x)
{
    const double dx = line.x2() - line.x1();
    if (dx == 0.0)
        return line.y2();
    return line.pointAt((x - line.x1()) / dx).y();
}

} // namespace

CurveTracker::CurveTracker(QCustomPlot* plot)
    : QObject(plot)
    , m_plot(plot)
{
    m_plot->setMouseTracking(true);
    m_plot->installEventFilter(this);
    // The rubber band: a vertical line following the mouse.
    m_rubberBand = new QCPItemStraightLine(m_plot);
    m_rubberBand->setPen(QPen(Qt::white));
    m_rubberBand->setVisible(false);
    m_rubberBand->setSelectable(false);

    connect(m_plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        const QPointF p = event->position();
        onMoved(QPointF(m_plot->xAxis->pixelToCoord(p.x()), m_plot->yAxis->pixelToCoord(p.y())));
    });
    connect(&m_periodic, &QTimer::timeout, this, &CurveTracker::onTimer);
    m_periodic.start(kFirstPeriodMs);
    m_throttle.setSingleShot(true);
    m_throttle.setInterval(kThrottleMs);
    connect(&m_throttle, &QTimer::timeout, this, &CurveTracker::updateTrackerDisplay);
}

CurveTracker::~CurveTracker() = default;

bool CurveTracker::eventFilter(QObject* watched, QEvent* event)
{
    // The picker's selection ends where the pointer leaves the canvas.
    if (watched == m_plot && event->type() == QEvent::Leave)
        onSelected(lastPos);
    return QObject::eventFilter(watched, event);
}

// The binary search relies on ascending x values. upper_bound finds the first x greater than the
// one asked for, so a point's own x picks the segment after it: with x values 0, 10 and 20, asking
// for 10 gives 10 to 20. Asking for 20 finds nothing greater, so the last segment is returned
// instead.
QLineF CurveTracker::curveLineAt(const CustomQwtCurve* curve, double x)
{
    const CustomQwtCurveData* data = curve ? curve->seriesData() : nullptr;
    if (!data || data->size() < 2)
        return {};
    const QRectF bounds = data->boundingRect();
    if (bounds.width() < 0 || bounds.height() < 0 || x < bounds.left() || x > bounds.right())
        return {};
    const QList<double>& xs = data->xs();
    const auto it = std::upper_bound(xs.cbegin(), xs.cend(), x);
    const qsizetype i = it - xs.cbegin();
    if (it != xs.cend())
        return i > 0 ? QLineF(curve->rawPoint(i - 1), curve->rawPoint(i)) : QLineF();
    const qsizetype last = xs.size() - 1;
    if (xs.at(last) == x)
        return QLineF(curve->rawPoint(last - 1), curve->rawPoint(last));
    return {};
}

QList<CustomQwtCurve*> CurveTracker::visibleCurves() const
{
    QList<CustomQwtCurve*> curves;
    for (int i = 0; i < m_plot->plottableCount(); ++i)
        if (auto* c = qobject_cast<CustomQwtCurve*>(m_plot->plottable(i)); c && c->visible())
            curves.append(c);
    return curves;
}

QString CurveTracker::trackerTextF(const QPointF& pos) const
{
    QStringList pieces;
    for (const CustomQwtCurve* curve : visibleCurves()) {
        const QLineF line = curveLineAt(curve, pos.x());
        // isNull also holds for a segment whose two ends coincide, so such a curve gets no line in
        // the label either.
        if (line.isNull())
            continue;
        pieces << QStringLiteral("<span style=font-weight:bold;color:%1;font-size:16px;"
                                 "font-family:Courier New>%2")
                      .arg(curve->pen().color().name(), QString::number(valueOn(line, pos.x())));
    }
    return pieces.join(QStringLiteral("<br>"));
}

QRect CurveTracker::trackerRect(const QFont& font) const
{
    const QFontMetrics metrics(font);
    QRect r = metrics.boundingRect(QStringLiteral("0"));
    const QRect inner = m_plot->axisRect() ? m_plot->axisRect()->rect() : QRect();
    r.moveTopLeft(inner.topLeft() + QPoint(5, 5));
    return r;
}

void CurveTracker::replaceLabel(const QPointF& pos)
{
    delete m_label.data();
    auto* label = new PlotTextLabel(m_plot);
    label->setHtml(trackerTextF(pos));
    label->setTextColor(Qt::blue);
    label->setBorderPen(QPen(QColor(QStringLiteral("#AAAAAA")), 0));
    label->setBackground(QBrush(QColor(QStringLiteral("#EEEEEE"))));
    label->setBorderRadius(0);
    m_label = label;
    ++m_labelUpdates;
}

void CurveTracker::onMoved(QPointF point)
{
    lastPos = point;
    pending = true;
    m_rubberBand->point1->setCoords(point.x(), 0);
    m_rubberBand->point2->setCoords(point.x(), 1);
    m_rubberBand->setVisible(true);
    // A running timer is not restarted, so steady movement still refreshes the display about every
    // 50 ms instead of postponing it until the mouse rests.
    if (!m_throttle.isActive())
        m_throttle.start();
}

void CurveTracker::onTimer()
{
    allowSelectedUpdate = true;
}

void CurveTracker::updateTrackerDisplay()
{
    if (!pending)
        return;
    pending = false;
    replaceLabel(lastPos);
    const QList<CustomQwtCurve*> curves = visibleCurves();
    if (!curves.isEmpty()) {
        const CustomQwtCurve* first = curves.first();
        const QLineF line = curveLineAt(first, lastPos.x());
        if (!line.isNull())
            emit mouseValueChanged(QString::fromStdString(first->resultPair().resultName),
                                   QString::number(valueOn(line, lastPos.x()), 'f', 3), QString());
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// A call is dropped until onTimer has set the flag again, about 200 ms after the last accepted
// one. Stopping the throttle and clearing pending keeps a late updateTrackerDisplay from replacing
// this label.
void CurveTracker::onSelected(QPointF pos)
{
    if (!allowSelectedUpdate)
        return;
    m_throttle.stop();
    pending = false;
    replaceLabel(pos);
    m_rubberBand->setVisible(false);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
    m_periodic.start(kPeriodMs);
    allowSelectedUpdate = false;
}
