#pragma once

#include "plots/cjobresultpair.h"
#include "plots/customqwtcurvedata.h"

#include <qcustomplot.h>

#include <memory>
#include <span>

// One line curve per plotted result. The store keeps every point unmapped; the graph's own
// container holds the mapped points that QCustomPlot draws (decimated per pixel column).
// GUI thread.
class CustomQwtCurve : public QCPGraph
{
    Q_OBJECT
public:
    // Made on the plot's bottom and left axes, owned by the plot; starts with the point (0, 0).
    CustomQwtCurve(QCustomPlot* plot, const CJobResultPair& pair);
    ~CustomQwtCurve() override;

    const CJobResultPair& resultPair() const { return m_resultPair; }
    CustomQwtCurveData* seriesData() const { return m_seriesData.get(); }
    // (0, 0) for an index out of range.
    QPointF rawPoint(qsizetype index) const { return m_seriesData->rawSample(index); }
    QString title() const { return name(); }

    // A new y mapping (a grouping change, rare) redraws the container from the store.
    void setYMapping(double scale, double offset);

    static QString titleFor(const CJobResultPair& pair);

    // Many points in one call, each as appendPoint takes it; sorted says their x never
    // decrease, so the plot's container appends them without sorting. A new maximum or minimum
    // is reported once, with the batch's extreme.
    void appendPoints(std::span<const double> xs, std::span<const double> ys, bool sorted);

signals:
    void maxYChanged(CJobResultPair pair, double y);
    void minYChanged(CJobResultPair pair, double y);

public slots:
    void appendPoint(double x, double y);

private:
    class Points;

    void refill();

    CJobResultPair m_resultPair;
    std::unique_ptr<CustomQwtCurveData> m_seriesData;
    QSharedPointer<Points> m_points; // the graph's container, shared with it
};
