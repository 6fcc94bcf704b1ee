#pragma once

#include "plots/axisgrouping.h"

#include <QList>
#include <QPointer>
#include <QString>

class CustomQwtCurve;
class MappedScaleItem;
class PlotTextLabel;
class QCPAxis;
class QCustomPlot;

// The axis grouping of one plot's curves applied to its axes: the first group on the left axis,
// the second on the right one, later ones mapped into the left range with a scale of their own.
// Recomputed on every full redraw and applied only when it changed. GUI thread.
class PlotAxisGroups
{
public:
    explicit PlotAxisGroups(QCustomPlot* plot);
    ~PlotAxisGroups();
    PlotAxisGroups(const PlotAxisGroups&) = delete;
    PlotAxisGroups& operator=(const PlotAxisGroups&) = delete;

    // True when the grouping changed: the caller replots.
    bool updateAxisGroups();
    void resetAxisGroups();
    void styleGroupAxis(QCPAxis* axis, const QList<CustomQwtCurve*>& curves);

    bool axisGroupsActive() const { return m_axisGroupsActive; }
    QString axisGroupSignature() const { return m_axisGroupSignature; }
    const QList<MappedScaleItem*>& extraScaleItems() const { return m_extraScaleItems; }
    // The rich-text title of the left or right axis; empty when ungrouped.
    QString axisTitleHtml(QCPAxis* axis) const;
    PlotTextLabel* axisTitleLabel(QCPAxis* axis) const;

    // Light pens are darkened so that the axis stays readable on a light background.
    static QColor axisColorFor(const QColor& pen);

private:
    QList<CustomQwtCurve*> curves() const;
    void restoreAxis(QCPAxis* axis);

    QCustomPlot* m_plot;
    bool m_axisGroupsActive = false;
    QString m_axisGroupSignature;
    QList<MappedScaleItem*> m_extraScaleItems;
    QPointer<PlotTextLabel> m_leftTitle;
    QPointer<PlotTextLabel> m_rightTitle;
};
