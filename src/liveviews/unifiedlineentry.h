#pragma once

#include <QColor>
#include <QSharedPointer>
#include <QString>

#include <limits>

class Line;

// How the unified plot scales its lines vertically: each to its own range, or all to one.
enum class YAxisMode : int {
    NORMALIZED = 0,
    SHARED_SCALE = 1,
};

// One line of the unified plot: every result whose series key is `key` feeds it.
struct UnifiedLineEntry
{
    QString key;
    QString label; // legend and line name; the key stands in while it is empty
    QColor color;
    QSharedPointer<Line> line;
    float minimum = std::numeric_limits<float>::max();
    float maximum = -std::numeric_limits<float>::max();
    QString axisName = QStringLiteral("default");
    bool visible = true;
    int seriesIndex = -1; // catalogue index when the line was made; orders the legend
};
