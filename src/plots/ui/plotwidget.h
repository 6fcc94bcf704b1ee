#pragma once

#include "plots/cjobresultpair.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <qcustomplot.h>

#include <memory>
#include <span>
#include <string>

class CJob;
class CJobResult;
class CheckLegend;
class CurveTracker;
class CustomQwtCurve;
class PlotAxisGroups;
class PlotTextLabel;
class PlotWidgetData;
class QThread;

// The live line plot of job results over time. The bottom axis shows pages of xInterval ms and
// follows the newest page unless the user scrolled away; new points on an unchanged page are
// drawn by replotting only the curves' buffered layer. Curves of different magnitude get
// separate y scales. Ctrl+left drag pans, Shift+right drag and Shift+wheel zoom, keys 1 to 4
// zoom x and y. GUI thread.
class PlotWidget : public QCustomPlot
{
    Q_OBJECT
public:
    // Axis numbers used in the signals.
    enum Axis { yLeft = 0, yRight = 1, xBottom = 2, xTop = 3 };
    static constexpr int kDefaultXInterval = 20000;
    static constexpr int kDefaultYInterval = 100;
    static constexpr int kResizeDelayMs = 200;
    static constexpr char kCurveLayer[] = "curves";

    explicit PlotWidget(QWidget* parent = nullptr, bool ownThread = false);
    ~PlotWidget() override;

    PlotWidgetData* feed() const { return m_feed; }
    CurveTracker* tracker() const { return m_tracker; }
    PlotAxisGroups* axisGroups() const { return m_axisGroups.get(); }
    PlotTextLabel* summaryLabel() const;
    QCPAxis* axisOf(int axis) const;

    // The feed's batch path: every result of the jobs, each curve's points in one call.
    void appendJobs(const QList<CJob>& jobs);
    // The same for the results of one name, for a window that gives each result its own plot.
    void appendResults(std::span<const CJob* const> jobs, const std::string& resultName);
    void redrawAllCurves();
    void redrawCurve(CustomQwtCurve* curve);
    void removeAllCurves();

    void narrowXRange();
    void widenXRange();
    void narrowYRange();
    void widenYRange();

    // Sets the range and emits it; no replot, pages untouched.
    void setAxisRange(int axis, double min, double max);
    // Shows or hides the curve and ticks or unticks its entry in the check legend.
    void setCurveVisible(QCPAbstractPlottable* item, bool on);
    // Curves get entries in this legend as they are made; removing all curves empties it.
    void setCheckLegend(CheckLegend* legend);
    CheckLegend* checkLegend() const;
    void setLeftAutoScale(bool on) { m_leftAutoScale = on; }
    bool isLeftAutoScale() const { return m_leftAutoScale; }

    void setFollowCurve(bool on);
    bool isFollowingCurve() const { return m_followCurve; }
    void setFullReplot(bool on) { m_fullReplot = on; }
    bool isFullReplot() const { return m_fullReplot; }
    void setPlotAllResults(bool on);
    bool plotAllResults() const;

    int xInterval() const { return m_xInterval; }
    int xRangeEnd() const { return m_xRangeEnd; }
    int yInterval() const { return m_yInterval; }
    bool isResizing() const { return m_resizing; }
    // Whole-plot replots since construction; the incremental path adds none.
    int fullReplotCount() const { return m_fullReplots; }
    CustomQwtCurve* curveAt(int index) const;
    QList<CJobResultPair> selectedResults() const;

signals:
    void scaleChanged(int axis, double min, double max);
    void viewRangeChanged(double min, double max);
    void followCurveChanged(bool on);
    void scaleMaxChanged(int axis, double max);
    void curveRemoved(CustomQwtCurve* curve);
    void jobResultUpdated(const CJobResult& res, const CJob& job, int result);

public slots:
    void onJobResultUpdated(const CJobResult& res, const CJob& job, int result = 0);
    void curveAdded(const CustomQwtCurve* curve);
    void onSliderValueChanged(int val);
    void onSettingsChanged(const QList<CJobResultPair>& jobs);
    void setStartTime(qlonglong value);
    void onMinYChanged(CJobResultPair pair, double y);
    void zoomed(QRectF rect);
    void pan(int dx, int dy);
    void resizeDone();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct YDivision
    {
        double lower = 0.0;
        double upper = 0.0;
        double step = 0.0;
        bool operator==(const YDivision&) const = default;
    };

    // Brings the canvas up to date for every curve, or for one.
    void redraw(CustomQwtCurve* only);
    void showNewestPage();
    void emitBottomRange();
    void replotNow();
    void updateCurveSummary();
    void removeTextLabels();
    // Left axis autoscaling over its visible curves when no grouping holds it.
    void autoScaleLeft();
    YDivision leftDivision() const;
    void updateCurveLayerMode();
    bool paintNewPoints(const QList<CustomQwtCurve*>& curves);
    QList<CustomQwtCurve*> curves() const;
    // Scales every visible axis but one about its centre.
    void magnify(double factor, int excludedAxis = -1);
    void panBy(const QPoint& delta);
    void setXIntervalFromBottomAxis();

    PlotWidgetData* m_feed = nullptr;
    std::unique_ptr<PlotAxisGroups> m_axisGroups;
    CurveTracker* m_tracker = nullptr;
    QPointer<PlotTextLabel> m_summary;
    QPointer<CheckLegend> m_checkLegend;
    std::unique_ptr<QThread> m_ownThread;
    int m_xInterval = kDefaultXInterval;
    int m_xRangeEnd = kDefaultXInterval;
    int m_yInterval = kDefaultYInterval;
    bool m_followCurve = true;
    bool m_fullReplot = false;
    bool m_leftAutoScale = true;
    YDivision m_lastYDivision;
    QTimer m_resizeTimer;
    bool m_resizing = false;
    int m_fullReplots = 0;
    enum class Drag { None, Pan, Zoom } m_drag = Drag::None;
    QPoint m_dragPos;
};
