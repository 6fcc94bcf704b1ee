#pragma once

#include "liveviews/qnanofont.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>

class QNanoPainter;

// One row of a value box.
struct ValueBoxEntry
{
    QString name;
    QColor color;
    double value = 0.0;
    bool visible = true; // hidden rows show only with show hidden set
    QString valueText; // made by ValueBox::setEntries
    float valueWidth = 0.0f; // made by the layout
};

// The translucent box beside the pointer that lists the value of every line at the time under
// it: a title with the time and one row per entry (colour dot, name, right-aligned value). It
// measures itself with the painter it draws with. GUI thread, inside a painter frame.
class ValueBox
{
public:
    static constexpr int kMarginX = 10;
    static constexpr int kMarginY = 8;
    static constexpr float kDotRadius = 4.0f;
    static constexpr float kRowSpacing = 4.0f;

    ValueBox();

    void setEntries(const QList<ValueBoxEntry>& entries);
    const QList<ValueBoxEntry>& entries() const { return m_entries; }
    void setFont(const QNanoFont& font);
    // Points, converted to pixels with the primary screen's DPI.
    void setFontSize(int points);
    // Clamped to 0 … 255.
    void setAlpha(int alpha);
    int alpha() const { return m_alpha; }
    QColor backgroundColor() const;
    // A third of the box's alpha, so the edge stays subtle at any opacity.
    QColor outlineColor() const;
    void setTime(double seconds);
    void setPosition(int x, int y);
    void setDecimals(int decimals);
    void setShowTitle(bool show);
    void setShowHidden(bool show);

    QSize sizeHint(QNanoPainter* painter);
    void paint(QNanoPainter* painter);

    // Measured by the last layout.
    float width() const { return m_width; }
    float height() const { return m_height; }
    float lineHeight() const { return m_lineHeight; }
    QString titleText() const { return m_titleText; }

private:
    bool isShown(const ValueBoxEntry& entry) const { return entry.visible || m_showHidden; }
    void layout(QNanoPainter* painter);

    QColor m_background{ 20, 20, 20 };
    int m_alpha = 200;
    QColor m_textColor{ 220, 220, 220 };
    QColor m_titleColor{ 180, 180, 180 };
    QNanoFont m_font;
    int m_fontSize = 12;
    int m_decimals = 2;
    QString m_titleFormat = QStringLiteral("T = %1");
    bool m_showTitle = true;
    bool m_showHidden = false;
    QList<ValueBoxEntry> m_entries;
    double m_time = 0.0;
    int m_x = 0;
    int m_y = 0;
    bool m_dirty = true;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_nameColumn = 0.0f;
    float m_valueColumn = 0.0f;
    float m_lineHeight = 0.0f;
    QString m_titleText;
};
