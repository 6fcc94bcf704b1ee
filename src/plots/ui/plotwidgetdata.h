#pragma once

#include "plots/cjobresultpair.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <span>
#include <string>

class CJob;
class CJobResult;
class CustomQwtCurve;
class QCustomPlot;

// The data feed of one plot: turns each offered job result into a time-stamped point of its
// result's curve, making the curve on first use. x is ms from the start time to the job's end.
// A child of its plot widget on the GUI thread.
class PlotWidgetData : public QObject
{
    Q_OBJECT
public:
    // Curves are made on the plot, which owns them; parent is the plot widget.
    explicit PlotWidgetData(QCustomPlot* plot, QObject* parent = nullptr);

    void setStartTime(const qint64& ms);
    qint64 startTime() const { return m_startTime; }

    const QMap<CJobResultPair, CustomQwtCurve*>& curves() const { return m_curves; }
    // Forgets the curves without deleting them: the plot widget removes them from the plot.
    void forgetCurves() { m_curves.clear(); }
    QList<CJobResultPair> selectedResults() const { return m_selectedResults; }
    void setSelectedResults(const QList<CJobResultPair>& results) { m_selectedResults = results; }
    bool plotAll() const { return m_plotAll; }
    void setPlotAll(bool all) { m_plotAll = all; }
    float xValue() const { return m_xValue; }
    // The plot widget moves the newest x at each redraw and back to 0 when it is cleared.
    void setXValue(float x) { m_xValue = x; }
    qint64 lastElapsed() const { return m_lastElapsed; }
    double curvePeak() const { return m_curvePeak; }

    // The first twelve of Qt's predefined colours from red on, then the same twelve again.
    static QColor curveColor(int curveNumber);

    // Every result of the jobs, in order, as onJobResultUpdated takes them one by one, with
    // each curve's new points appended in one call.
    void appendJobs(const QList<CJob>& jobs);
    // The same, for the results of that name only where one is given.
    void appendJobs(std::span<const CJob* const> jobs, const std::string* onlyResult = nullptr);

signals:
    void curveAdded(const CustomQwtCurve* c);

public slots:
    void onJobResultUpdated(const CJobResult& res, const CJob& job, int result = 0);
    void onMaxYChanged(CJobResultPair pair, double y);
    void onMinYChanged(CJobResultPair pair, double y);

private:
    CustomQwtCurve* makeCurve(const CJobResultPair& pair);
    // The curve that takes the result, made on first use; null when it is not plotted.
    CustomQwtCurve* curveFor(const CJobResult& res, const CJob& job);

    QCustomPlot* m_plot;
    QMap<CJobResultPair, CustomQwtCurve*> m_curves;
    QList<CJobResultPair> m_selectedResults;
    qint64 m_startTime = 0;
    qint64 m_lastElapsed = 0;
    float m_xValue = 0.0f;
    bool m_plotAll = true;
    double m_curvePeak = 0.0;
    CJobResultPair m_peakPair;
};
