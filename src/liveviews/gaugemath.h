#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class CJobResult;
struct GaugeDef;

// The arithmetic of the dial gauges, apart from any drawing.
namespace GaugeMath {

// A numeric result (integer, long or real) whose name ends in "WERT", ignoring letter case.
bool qualifies(const CJobResult& result);

// The minimum at 225°, the maximum at −45°, clockwise over the top; not clamped.
double angleFor(double value, double minValue, double maxValue);
// The needle angle of a value; NaN, which leaves the needle out, for a value that cannot be drawn.
double valueAngle(double value, double minValue, double maxValue);
// Where the needle is drawn: beyond the range it rests a twentieth of the dial past its end, as
// on a stop pin, so that it never points at a value it does not have. NaN stays NaN.
double needleAngle(double angle);
// The point at radius r along angle (y axis up) from the centre, in window coordinates.
QPointF rayPoint(QPointF center, double radius, double angle);

struct Grid
{
    int columns = 1;
    int rows = 1;
};
Grid gridFor(int count);
// The square of gauge index among count in a window of the size: min(cell) − 8, centred.
QRectF gaugeSquare(int index, int count, QSizeF windowSize);

// Decimals of the major tick labels from the step between the first two.
int tickLabelDecimals(const QList<double>& majorTicks);
int tickLabelPointSize(double radius);
int unitPointSize(double radius);
int valuePointSize(double radius);

// 'f' with the decimals, or 'g' with 6 significant digits when they are negative; scientific
// from 10^9 on, and "—" for a value that cannot be drawn.
QString formatValue(double value, int decimals);

// Grows the range to hold v (the first value sets [0, 1.1 v] or [1.1 v, 0]) and keeps it at
// least 1e-6 wide. Returns whether the range stepped, so the scale must be rebuilt. A value that
// cannot be drawn leaves the range alone.
bool growRange(GaugeDef& def, double v);

} // namespace GaugeMath
