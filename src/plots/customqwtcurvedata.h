#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <span>

// The points of one plot curve with running extremes, bounds and the y mapping that lays a curve
// into another axis group's range. Nothing is dropped while it lives; only clear empties it.
// GUI thread.
class CustomQwtCurveData
{
public:
    static constexpr int kReserve = 5000;

    CustomQwtCurveData();

    qsizetype size() const { return m_xs.size(); }
    // Mapped y; a missing coordinate reads as 0 before the mapping.
    QPointF sample(qsizetype i) const;
    // Unmapped, as sample before the mapping.
    QPointF rawSample(qsizetype i) const;
    QRectF boundingRect() const { return m_bounds; }

    void append(double x, double y);
    // The points in their order, as appending them one by one would take them.
    void append(std::span<const double> xs, std::span<const double> ys);
    // Keeps extremes, bounds, mapping and the painted count.
    void clear();
    double lastY() const { return m_ys.isEmpty() ? 0.0 : m_ys.last(); }

    double yScale() const { return m_yScale; }
    double yOffset() const { return m_yOffset; }
    void setYScale(double scale) { m_yScale = scale; }
    void setYOffset(double offset) { m_yOffset = offset; }
    double mapY(double y) const { return y * m_yScale + m_yOffset; }

    qint64 paintedCount() const { return m_paintedCount; }
    void setPaintedCount(qint64 count) { m_paintedCount = count; }

    bool hasFinite() const { return m_hasFinite; }
    void setHasFinite(bool has) { m_hasFinite = has; }
    double finiteMin() const { return m_finiteMin; }
    double finiteMax() const { return m_finiteMax; }
    // Both start at 0, so the range always holds 0.
    double maxY() const { return m_maxY; }
    double minY() const { return m_minY; }

    const QList<double>& xs() const { return m_xs; }
    const QList<double>& ys() const { return m_ys; }

private:
    void widen(double x, double y);
    // A batch's effect on extremes and bounds at once; false, changing nothing, where only
    // going point by point gives the same.
    bool widenByExtremes(std::span<const double> xs, std::span<const double> ys);

    QRectF m_bounds;
    QList<double> m_xs;
    QList<double> m_ys;
    double m_yScale = 1.0;
    double m_yOffset = 0.0;
    bool m_hasFinite = false;
    double m_finiteMin = 0.0;
    double m_finiteMax = 0.0;
    double m_maxY = 0.0;
    double m_minY = 0.0;
    qint64 m_paintedCount = 0;
};
