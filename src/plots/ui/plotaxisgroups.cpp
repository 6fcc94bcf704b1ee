/*
 * Spreads curves with differing value ranges over several vertical scales. AxisGrouping sorts the
 * curves into groups: the first two get the real left and right axes, and further ones are mapped
 * into the left axis's range and get a MappedScaleItem at an inner edge. Each regrouping starts
 * with a full reset, so no mapping, title or extra scale of the previous one remains. A signature
 * of the grouping lets repeated calls return early while nothing has changed.
 */
#include "plots/ui/plotaxisgroups.h"

#include "plots/ui/customqwtcurve.h"
#include "plots/ui/mappedscaleitem.h"
#include "plots/ui/plottextlabel.h"

#include <cmath>

PlotAxisGroups::PlotAxisGroups(QCustomPlot* plot)
    : m_plot(plot)
{
}

PlotAxisGroups::~PlotAxisGroups() = default;

// Other kinds of plottable are skipped. The list order matters, as groups refer to curves by their
// index in it.
QList<CustomQwtCurve*> PlotAxisGroups::curves() const
{
    QList<CustomQwtCurve*> list;
    for (int i = 0; i < m_plot->plottableCount(); ++i)
        if (auto* c = qobject_cast<CustomQwtCurve*>(m_plot->plottable(i)))
            list.append(c);
    return list;
}

QColor PlotAxisGroups::axisColorFor(const QColor& pen)
{
    // Darkens light pens so that axis text stays readable: a grey of 200 becomes 125, while one of
    // 170 is kept.
    return pen.lightness() > 170 ? pen.darker(160) : pen;
}

// Returns true when the axes were changed and false when they were left as they are. Fewer than
// two curves need no grouping, so an active one is undone.
bool PlotAxisGroups::updateAxisGroups()
{
    const QList<CustomQwtCurve*> all = curves();
    if (all.size() < 2) {
        if (!m_axisGroupsActive)
            return false;
        resetAxisGroups();
        return true;
    }
    QList<AxisGrouping::CurveRange> ranges;
    for (const CustomQwtCurve* c : all) {
        const CustomQwtCurveData* d = c->seriesData();
        // The curve's address serves as its identity here and is not turned back into a pointer.
        ranges.append({ reinterpret_cast<quintptr>(c), c->visible(), d->hasFinite(), d->finiteMin(),
                        d->finiteMax() });
    }
    const AxisGrouping::Result grouping = AxisGrouping::compute(ranges);
    if (m_axisGroupsActive && grouping.signature == m_axisGroupSignature)
        return false;
    // Must come before the two assignments below, since it clears both the flag and the signature.
    resetAxisGroups();
    m_axisGroupsActive = true;
    m_axisGroupSignature = grouping.signature;
    // The signature is already stored, so the same empty grouping returns false next time.
    if (grouping.groups.isEmpty())
        return true;

    auto curvesOf = [&](const AxisGrouping::Group& g) {
        QList<CustomQwtCurve*> list;
        for (int i : g.curves)
            list.append(all.at(i));
        return list;
    };
    QCPAxis* axes[2] = { m_plot->yAxis, m_plot->yAxis2 };
    for (int i = 0; i < std::min<qsizetype>(2, grouping.groups.size()); ++i) {
        const AxisGrouping::Group& g = grouping.groups.at(i);
        QCPAxis* axis = axes[i];
        axis->setVisible(true);
        QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
        ticker->setTickStep(g.step);
        // Keeps the tick step exactly as the group computed it, without adapting it to the number
        // of ticks.
        ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
        axis->setTicker(ticker);
        axis->setRange(g.scaleLo, g.scaleHi);
        const QList<CustomQwtCurve*> members = curvesOf(g);
        for (CustomQwtCurve* c : members)
            c->setValueAxis(axis);
        styleGroupAxis(axis, members);
    }

    const QFont font = m_plot->yAxis->tickLabelFont();
    double distance[2] = { 0.0, 0.0 }; // left edge, right edge
    for (int i = 2; i < grouping.groups.size(); ++i) {
        const AxisGrouping::Group& g = grouping.groups.at(i);
        const QList<CustomQwtCurve*> members = curvesOf(g);
        for (CustomQwtCurve* c : members) {
            c->setValueAxis(m_plot->yAxis);
            // The curve stays on the left axis; its values are scaled and shifted to fit there,
            // and the MappedScaleDraw below gets the same two numbers to label the original
            // values.
            c->setYMapping(g.yScale, g.yOffset);
        }
        // Sides alternate: groups 2 and 4 go to the left edge, 3 and 5 to the right.
        const bool leftEdge = (i - 2) % 2 == 0;
        double& side = distance[leftEdge ? 0 : 1];
        auto* item
            = new MappedScaleItem(m_plot, MappedScaleDraw(g.yScale, g.yOffset, g.step), g.mappedDiv,
                                  leftEdge ? MappedScaleItem::Alignment::RightScale
                                           : MappedScaleItem::Alignment::LeftScale,
                                  static_cast<int>(side) + 2);
        item->setFont(font);
        item->setColor(members.first()->pen().color());
        // Moves the next scale on this side further inwards: the first sits at distance 2, and
        // with an extent of 42 the side becomes 48, so the next sits at 50.
        side = std::ceil(item->extent(font)) + 6 + side;
        m_extraScaleItems.append(item);
    }
    return true;
}

void PlotAxisGroups::restoreAxis(QCPAxis* axis)
{
    // Read at each call, so the axis follows the widget's current palette.
    const QColor text = m_plot->palette().color(QPalette::WindowText);
    axis->setBasePen(QPen(text, 0));
    axis->setTickPen(QPen(text, 0));
    axis->setSubTickPen(QPen(text, 0));
    axis->setTickLabelColor(text);
    axis->setLabelColor(text);
    axis->setLabel(QString());
}

void PlotAxisGroups::resetAxisGroups()
{
    for (MappedScaleItem* item : std::as_const(m_extraScaleItems))
        delete item;
    m_extraScaleItems.clear();
    // Curves are reset even when no grouping is active; the axes are touched only when one was.
    for (CustomQwtCurve* c : curves()) {
        c->setValueAxis(m_plot->yAxis);
        c->setYMapping(1.0, 0.0);
    }
    if (m_axisGroupsActive) {
        restoreAxis(m_plot->yAxis);
        restoreAxis(m_plot->yAxis2);
        // These are QPointers, so they turn null on deletion and styleGroupAxis creates new labels
        // when needed.
        delete m_leftTitle.data();
        delete m_rightTitle.data();
        m_plot->yAxis2->setVisible(false);
        m_plot->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
        // Comes after the curves are back on the left axis with the identity mapping, because
        // rescaling takes in the visible curves attached to it.
        m_plot->yAxis->rescale(true);
    }
    m_axisGroupsActive = false;
    m_axisGroupSignature.clear();
}

void PlotAxisGroups::styleGroupAxis(QCPAxis* axis, const QList<CustomQwtCurve*>& members)
{
    if (members.isEmpty())
        return;
    // The first member gives the axis its colour; in the title each curve name keeps its own.
    const QColor color = axisColorFor(members.first()->pen().color());
    axis->setBasePen(QPen(color, 0));
    axis->setTickPen(QPen(color, 0));
    axis->setSubTickPen(QPen(color, 0));
    axis->setTickLabelColor(color);

    QStringList spans;
    QStringList plain;
    for (const CustomQwtCurve* c : members) {
        // Escaping keeps a title containing markup characters as plain text. Passing both values
        // in one arg() call means a percent sequence in a title is not replaced.
        spans << QStringLiteral("<span style=\"color:%1\">%2</span>")
                     .arg(axisColorFor(c->pen().color()).name(), c->title().toHtmlEscaped());
        plain << c->title();
    }
    QFont font = axis->labelFont();
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.0));
    // The axis keeps room for the title with a plain copy it does not show; the coloured rich
    // text is drawn over that room.
    axis->setLabelFont(font);
    axis->setLabel(plain.join(QStringLiteral(", ")));
    axis->setLabelColor(Qt::transparent);

    // A reference, so that a newly created label is stored in the member for its side and reused
    // by later calls.
    QPointer<PlotTextLabel>& title = axis == m_plot->yAxis ? m_leftTitle : m_rightTitle;
    if (!title)
        title = new PlotTextLabel(m_plot,
                                  axis == m_plot->yAxis ? PlotTextLabel::Placement::LeftAxisTitle
                                                        : PlotTextLabel::Placement::RightAxisTitle);
    title->setHtml(spans.join(QStringLiteral(", ")));
    title->setFont(font);
    title->setTextColor(color);
}

QString PlotAxisGroups::axisTitleHtml(QCPAxis* axis) const
{
    // Empty for an axis without a group title.
    const PlotTextLabel* label = axisTitleLabel(axis);
    return label ? label->html() : QString();
}

// Null for any axis other than the two vertical ones, and for those while they have no title.
PlotTextLabel* PlotAxisGroups::axisTitleLabel(QCPAxis* axis) const
{
    return axis == m_plot->yAxis ? m_leftTitle.data()
        : axis == m_plot->yAxis2 ? m_rightTitle.data()
                                 : nullptr;
}
