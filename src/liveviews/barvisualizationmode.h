#pragma once

#include <QString>

class QNanoFont;
class QNanoPainter;
struct BarData;

// One way of drawing a bar graph row; the modes hold no data. GUI thread.
class BarVisualizationMode
{
public:
    virtual ~BarVisualizationMode() = default;
    // One row: y is its top, width its length from x = 10.
    virtual void draw(QNanoPainter* painter, const QString& name, const BarData& bar,
                      const QNanoFont& nameFont, const QNanoFont& smallFont, float y, float width,
                      float rowHeight) const = 0;
    virtual QString name() const = 0;
    virtual QString description() const = 0;

    // Where a row's bar track starts, and how much of the row's width it leaves for the texts.
    static constexpr float kTrackX = 218;
    static constexpr float kTrackInset = 380;
    static constexpr float kTrackTop = 15;
    static constexpr float kTrackHeight = 30;

protected:
    struct RowStyle
    {
        // The band between the smallest and the largest value seen, and the spread text.
        bool showVariance = false;
    };
    static void drawRow(QNanoPainter& painter, const QString& name, const BarData& bar,
                        const QNanoFont& nameFont, const QNanoFont& smallFont, float y, float width,
                        float rowHeight, RowStyle style);
};
