#pragma once

#include <QLineF>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>

class CustomQwtCurve;
class PlotTextLabel;
class QCPItemStraightLine;
class QCustomPlot;

// One curve's value at the tracker's time; declared for the curveInfos signal, which nothing
// fills yet.
struct CurveInfo
{
    QString resultName;
    QString value;
    QString unit;
};

// Follows the mouse over a plot and shows, at the top left of the axis rect, every visible
// curve's value at the mouse's time in its curve's colour; reports the first visible curve's
// value. A selection ends when the pointer leaves the plot. GUI thread.
class CurveTracker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kThrottleMs = 50;
    static constexpr int kFirstPeriodMs = 100;
    static constexpr int kPeriodMs = 200;

    explicit CurveTracker(QCustomPlot* plot);
    ~CurveTracker() override;

    // The segment of the curve's unmapped points that spans x; null when there is none.
    static QLineF curveLineAt(const CustomQwtCurve* curve, double x);
    // The label's rich text for a position in plot coordinates.
    QString trackerTextF(const QPointF& pos) const;
    // The tracker box's rectangle for a font, its top left at (5, 5) of the axis rect.
    QRect trackerRect(const QFont& font) const;

    PlotTextLabel* label() const { return m_label; }
    int labelUpdates() const { return m_labelUpdates; }
    QCPItemStraightLine* rubberBand() const { return m_rubberBand; }

signals:
    void mouseValueChanged(QString resultName, QString valueString, QString unit);
    void curveInfos(QList<CurveInfo> infos);
    void allowUpdate(bool update);

public slots:
    void onSelected(QPointF pos);
    void onMoved(QPointF point);
    void onTimer();
    void updateTrackerDisplay();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void replaceLabel(const QPointF& pos);
    QList<CustomQwtCurve*> visibleCurves() const;

    QCustomPlot* m_plot;
    QTimer m_periodic;
    QTimer m_throttle;
    bool allowSelectedUpdate = false;
    QPointer<PlotTextLabel> m_label;
    QCPItemStraightLine* m_rubberBand = nullptr;
    QPointF lastPos;
    bool pending = false;
    int m_labelUpdates = 0;
};

Q_DECLARE_METATYPE(CurveInfo)
