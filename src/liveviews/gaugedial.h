#pragma once

#include "liveviews/qnanofont.h"

#include <QPointF>
#include <QRectF>

class QNanoColor;
class QNanoPainter;
struct GaugeState;

// Draws one dial gauge of the gauge grid into its square: bezel, dial arcs, scale with labels,
// needle, hub, value, unit and title. Keeps the four fonts and hands a new point size to a font
// only when it changed. GUI thread.
class GaugeDial
{
public:
    GaugeDial();

    // alone: the window holds this one gauge, which places the unit higher.
    void draw(QNanoPainter& painter, const GaugeState& gauge, const QRectF& square, bool alone);

    // How often a font was given a new point size; the first frame gives all three.
    int fontSizeChanges() const { return m_sizeChanges; }

    // Pieces the single gauge window draws the same way.
    static void drawDialArcs(QNanoPainter& painter, QPointF center, float radius, float a);
    static void drawHub(QNanoPainter& painter, QPointF center, float hubRadius, float glowStep);
    // A line along the ray of angle (y axis up) from radius from to radius to.
    static void strokeRay(QNanoPainter& painter, QPointF center, double from, double to,
                          double angle, float width, const QNanoColor& color);
    // The needle and tick red with the alpha.
    static QNanoColor red(int alpha);

private:
    void drawScale(QNanoPainter& painter, const GaugeState& gauge, QPointF center, float radius,
                   bool alone);
    void applySize(QNanoFont& font, int& lastSize, int size);

    QNanoFont m_valueFont;
    QNanoFont m_unitFont;
    QNanoFont m_tickFont;
    QNanoFont m_titleFont;
    int m_tickSize = -1;
    int m_valueSize = -1;
    int m_unitSize = -1;
    int m_sizeChanges = 0;
};
