/*
 * Lays HTML out in a QTextDocument and paints it over the plot, upright for axis titles. The
 * setters only store values; document() builds the layout when a caller first needs it, and both
 * measuring and drawing go through it, so box and text agree. boxRect() turns the measured size
 * into a place in the axis rect, and draw() moves the painter there.
 */
#include "plots/ui/plottextlabel.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <algorithm>

namespace {

constexpr double kCanvasInset = 5.0;

void setUp(QTextDocument& doc, const QString& html, const QFont& font, double maxWidth)
{
    // A fresh document has no text width, so idealWidth() measures the unwrapped text; margin,
    // font and content must be set before it is read.
    doc.setDocumentMargin(2);
    doc.setDefaultFont(font);
    doc.setHtml(html);
    // Wider than the room it has, the text wraps instead of running over the axes.
    if (maxWidth > 0 && doc.idealWidth() > maxWidth)
        doc.setTextWidth(maxWidth);
}

} // namespace

PlotTextLabel::PlotTextLabel(QCustomPlot* plot, Placement placement)
    : QCPLayerable(plot)
    , m_placement(placement)
    , m_font(plot->font())
{
    setLayer(QStringLiteral("overlay"));
}

bool PlotTextLabel::onCanvas() const
{
    return m_placement == Placement::CanvasTopLeft || m_placement == Placement::CanvasTopRight;
}

double PlotTextLabel::maxTextWidth() const
{
    QCPAxisRect* rect = mParentPlot->axisRect();
    if (!rect || !onCanvas())
        return 0;
    // The floor of 1 matters because setUp() takes 0 as "do not wrap": a rect 8 pixels wide would
    // give -2.
    return std::max(1.0, rect->rect().width() - 2 * kCanvasInset);
}

PlotTextLabel::~PlotTextLabel() = default;

const QTextDocument& PlotTextLabel::document() const
{
    // Laid out again only when what it shows changed: a replot draws it twice.
    const double width = maxTextWidth();
    // The text colour is not part of this test because draw() passes it in at paint time. A
    // rebuild invalidates references returned earlier.
    if (!m_document || m_documentHtml != m_html || m_documentFont != m_font
        || m_documentWidth != width) {
        m_document = std::make_unique<QTextDocument>();
        setUp(*m_document, m_html, m_font, width);
        m_documentHtml = m_html;
        m_documentFont = m_font;
        m_documentWidth = width;
    }
    return *m_document;
}

QSizeF PlotTextLabel::textSize() const
{
    return document().size();
}

QRectF PlotTextLabel::boxRect() const
{
    QCPAxisRect* rect = mParentPlot->axisRect();
    if (!rect)
        return {};
    const QSizeF size = textSize();
    const QRect inner = rect->rect();
    switch (m_placement) {
    case Placement::CanvasTopLeft:
        return QRectF(inner.topLeft() + QPointF(kCanvasInset, kCanvasInset), size);
    case Placement::CanvasTopRight: {
        // A word too long to wrap still starts inside the canvas.
        const double left
            = std::max(inner.left() + kCanvasInset, inner.right() - kCanvasInset - size.width());
        return QRectF(QPointF(left, inner.top() + kCanvasInset), size);
    }
    case Placement::LeftAxisTitle: {
        // Upright, in the outermost part of the axis margin, centred along the axis.
        const double left = rect->outerRect().left();
        // Width and height swap because the text is turned: 80 by 16 text takes a box 16 wide and
        // 80 high.
        return QRectF(left, inner.center().y() - size.width() / 2, size.height(), size.width());
    }
    case Placement::RightAxisTitle: {
        const double right = rect->outerRect().right();
        return QRectF(right - size.height(), inner.center().y() - size.width() / 2, size.height(),
                      size.width());
    }
    }
    return {};
}

void PlotTextLabel::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, true, QCP::aeOther);
}

void PlotTextLabel::draw(QCPPainter* painter)
{
    // Without text neither border nor background is drawn.
    if (m_html.isEmpty())
        return;
    const QTextDocument& doc = document();
    const QRectF box = boxRect();
    painter->save();
    if (onCanvas()) {
        if (QCPAxisRect* rect = mParentPlot->axisRect())
            painter->setClipRect(rect->rect(), Qt::IntersectClip);
        painter->translate(box.topLeft());
    } else {
        // After the turn by -90 degrees the text's x runs up and its y runs right, so the origin
        // has to be the bottom left corner of the box.
        painter->translate(box.left(), box.bottom());
        painter->rotate(-90);
    }
    const QRectF local(QPointF(0, 0), doc.size());
    painter->setPen(m_borderPen);
    painter->setBrush(m_background);
    if (m_borderPen.style() != Qt::NoPen || m_background.style() != Qt::NoBrush)
        painter->drawRoundedRect(local, m_borderRadius, m_borderRadius);
    QAbstractTextDocumentLayout::PaintContext context;
    // This is only the default colour; colours set in the HTML itself win.
    context.palette.setColor(QPalette::Text, m_textColor);
    doc.documentLayout()->draw(painter, context);
    painter->restore();
}
