#pragma once

#include <QList>
#include <QObject>
#include <QPen>
#include <QPointer>
#include <QRectF>

class QCPAxis;
class QCustomPlot;

// Rectangle zoom on one axis pair of a plot, with a zoom stack whose first entry is the base
// (the ranges when the stack was last reset). While enabled, dragging a rectangle zooms into it.
// The tracker stays off: the plot has its own curve tracker.
class Zoomer : public QObject
{
    Q_OBJECT

public:
    Zoomer(QCPAxis* xAxis, QCPAxis* yAxis, QCustomPlot* plot);
    ~Zoomer() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on);

    QPen rubberBandPen() const { return m_rubberBandPen; }
    QPen trackerPen() const { return m_trackerPen; }
    bool trackerShown() const { return false; }

    const QList<QRectF>& zoomStack() const { return m_stack; }
    int zoomRectIndex() const { return m_index; }
    QRectF zoomBase() const { return m_stack.value(0); }
    QRectF zoomRect() const { return m_stack.value(m_index); }
    bool atBase() const { return m_index == 0; }

    // Makes the current axis ranges the base and drops every zoom above it.
    void setZoomBase();
    // Zooms into `rect` (axis coordinates) and pushes it above the current entry.
    void zoom(const QRectF& rect);
    // Moves `offset` entries up (positive) or down the stack, clamped to its ends.
    void zoomBy(int offset);

signals:
    void zoomed(const QRectF& rect);

private:
    void onRectAccepted(const QRect& pixels);
    void apply(const QRectF& rect);
    QRectF currentRanges() const;

    QPointer<QCustomPlot> m_plot;
    QCPAxis* m_xAxis;
    QCPAxis* m_yAxis;
    QPen m_rubberBandPen{ Qt::green };
    QPen m_trackerPen{ Qt::white };
    QList<QRectF> m_stack;
    int m_index = 0;
    bool m_enabled = true;
};
