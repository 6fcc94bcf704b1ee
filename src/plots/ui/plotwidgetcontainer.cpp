/*
 * Lays out one plot area and keeps its parts in step. The plot drives the others: a change of
 * scale sets the scroll bar's range and page, and a mouse move puts the value under the cursor
 * into the header. The scroll bar drives the plot in turn through its value, so onScaleChanged has
 * to decide when its own update may travel back that way. setResultPair stores the pair and names
 * the header; it adds no curve.
 */
#include "plots/ui/plotwidgetcontainer.h"

#include "plots/ui/curvetracker.h"
#include "plots/ui/plottextlabel.h" // the tracker hands out its label
#include "plots/ui/plotwidget.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QScrollBar>

PlotWidgetContainer::PlotWidgetContainer(QWidget* parent, bool ownThread)
    : QWidget(parent)
    , m_plot(new PlotWidget(this, ownThread))
    , m_scrollBar(new QScrollBar(Qt::Horizontal, this))
    , m_nameLabel(new QLabel(this))
    , m_valueLabel(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QFrame(this);
    header->setFixedHeight(22);
    header->setStyleSheet(
        QStringLiteral("QFrame { background: #1a1d24; border-bottom: 1px solid #252c3a; }"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    // Names come from description files: never rich text.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setStyleSheet(
        QStringLiteral("color: #4a9eff; background: transparent; padding-left: 6px;"));
    m_valueLabel->setTextFormat(Qt::PlainText);
    m_valueLabel->setStyleSheet(
        QStringLiteral("color: #e8ecf2; background: transparent; padding-right: 6px;"));
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerLayout->addWidget(m_nameLabel, 1);
    headerLayout->addWidget(m_valueLabel, 0);

    layout->addWidget(header, 0);
    // Areas share the window's plot column; past a few of them it scrolls rather than squash
    // each curve into a strip.
    m_plot->setMinimumHeight(fontMetrics().height() * kMinimumPlotLines);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_scrollBar, 0);

    // A single page until the first scaleChanged gives the real range. Set before the connections
    // below, so the value's step from 0 to 1 does not reach the plot.
    m_scrollBar->setRange(1, 1);

    connect(m_scrollBar, &QScrollBar::valueChanged, m_plot, &PlotWidget::onSliderValueChanged);
    connect(m_plot, &PlotWidget::scaleChanged, this, &PlotWidgetContainer::onScaleChanged);
    connect(m_plot->tracker(), &CurveTracker::mouseValueChanged, this,
            &PlotWidgetContainer::onMouseValueChanged);
}

void PlotWidgetContainer::setResultPair(const CJobResultPair& pair)
{
    m_resultPair = pair;
    const std::string& name = pair.displayName.empty() ? pair.resultName : pair.displayName;
    m_nameLabel->setText(QString::fromStdString(name));
}

void PlotWidgetContainer::onScaleChanged(int axis, double min, double max)
{
    Q_UNUSED(axis);
    Q_UNUSED(min);
    // The plot keeps its page width at 1 ms or more.
    const int interval = m_plot->xInterval();
    // The maximum goes first because a slider clamps its value to its range. With an interval of
    // 10000 and a range end of 42000 the last page is 4; a visible right edge at 35000 is page 3.
    m_scrollBar->setMaximum(m_plot->xRangeEnd() / interval);
    const int page = static_cast<int>(max / interval);
    // While the plot follows its curve, a changed page goes on to onSliderValueChanged. Otherwise
    // the bar only mirrors the view: with its signals blocked, setting the page cannot move the
    // plot.
    if (m_plot->isFollowingCurve()) {
        m_scrollBar->setValue(page);
    } else {
        const bool wasBlocked = m_scrollBar->blockSignals(true);
        m_scrollBar->setValue(page);
        m_scrollBar->blockSignals(wasBlocked);
    }
}

void PlotWidgetContainer::onMouseValueChanged(QString resultName, QString valueString, QString unit)
{
    Q_UNUSED(resultName);
    m_valueLabel->setText(unit.isEmpty() ? valueString : valueString + QStringLiteral("  ") + unit);
}
