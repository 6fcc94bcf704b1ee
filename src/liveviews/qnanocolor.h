/*
 * Wraps a QColor in a small value type, so that callers work with plain components and get a
 * QColor back where they hand over to Qt.
 */
#pragma once

#include <QColor>

// A painter colour: red, green, blue and alpha, each 0 to 255.
class QNanoColor
{
public:
    QNanoColor() = default;
    QNanoColor(int red, int green, int blue, int alpha = 255);
    explicit QNanoColor(const QColor& color);

    static QNanoColor fromQColor(const QColor& color) { return QNanoColor(color); }

    int red() const { return m_color.red(); }
    int green() const { return m_color.green(); }
    int blue() const { return m_color.blue(); }
    int alpha() const { return m_color.alpha(); }
    void setAlpha(int alpha);
    QColor toQColor() const { return m_color; }

    bool operator==(const QNanoColor& other) const { return m_color == other.m_color; }

private:
    // A default-constructed colour is opaque black.
    QColor m_color{ 0, 0, 0, 255 };
};
