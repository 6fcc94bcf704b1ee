#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QString>

#include <qcustomplot.h>

#include <memory>

class QTextDocument;

// Rich text drawn on a plot: at (5, 5) of the axis rect for the tracker, at its top right for
// the curve summary, or turned upright beside a y axis as its title. Labels on the canvas wrap
// to its width and are clipped to it. Owned by the plot. GUI thread.
class PlotTextLabel : public QCPLayerable
{
    Q_OBJECT
public:
    enum class Placement { CanvasTopLeft, CanvasTopRight, LeftAxisTitle, RightAxisTitle };

    explicit PlotTextLabel(QCustomPlot* plot, Placement placement = Placement::CanvasTopLeft);
    ~PlotTextLabel() override;

    void setHtml(const QString& html) { m_html = html; }
    QString html() const { return m_html; }
    void setTextColor(const QColor& color) { m_textColor = color; }
    QColor textColor() const { return m_textColor; }
    void setBorderPen(const QPen& pen) { m_borderPen = pen; }
    QPen borderPen() const { return m_borderPen; }
    void setBackground(const QBrush& brush) { m_background = brush; }
    QBrush background() const { return m_background; }
    void setBorderRadius(double radius) { m_borderRadius = radius; }
    void setFont(const QFont& font) { m_font = font; }
    QFont font() const { return m_font; }
    Placement placement() const { return m_placement; }

    // Where the text box lands, in widget pixels.
    QRectF boxRect() const;

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    bool onCanvas() const;
    // The width a canvas label may take; 0 for the axis titles.
    double maxTextWidth() const;
    QSizeF textSize() const;
    const QTextDocument& document() const;

    Placement m_placement;
    QString m_html;
    QColor m_textColor = Qt::black;
    QPen m_borderPen = Qt::NoPen;
    QBrush m_background = Qt::NoBrush;
    double m_borderRadius = 0.0;
    QFont m_font;
    mutable std::unique_ptr<QTextDocument> m_document;
    mutable QString m_documentHtml;
    mutable QFont m_documentFont;
    mutable double m_documentWidth = -1.0;
};
