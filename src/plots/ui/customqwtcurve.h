#pragma once

#include "plots/cjobresultpair.h"
#include "plots/customqwtcurvedata.h"

#include <qcustomplot.h>

#include <memory>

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

signals:
    void maxYChanged(CJobResultPair pair, double y);
    void minYChanged(CJobResultPair pair, double y);

public slots:
    void appendPoint(double x, double y);

private:
    void refill();

    CJobResultPair m_resultPair;
    std::unique_ptr<CustomQwtCurveData> m_seriesData;
};
