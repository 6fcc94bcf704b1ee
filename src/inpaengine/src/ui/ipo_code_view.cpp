/*
 * Shows source text with a line-number strip in the left viewport margin and coloured line marks.
 * The view computes the strip's width from its line count, reserves that margin and lays the strip
 * over it; the strip passes its paint events back to the view, which knows where the text blocks
 * are. Width, margin and strip position must change together, so a new line count updates them
 * all. The line marks are separate: they are rebuilt as a whole, when refreshHighlights is called.
 */
#include "inpaengine/src/ui/ipo_code_view.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextBlock>

#include <cmath>

namespace {

// The fourth number is the alpha, 60 of 255, so the mark is a light tint.
const QColor kChangedLine(80, 200, 120, 60);

// Rounds to the nearest whole pixel, halves away from zero: 16.5 gives 17.
int roundedHeight(qreal value)
{
    return static_cast<int>(std::lround(value));
}

// QFontInfo::fixedPitch() calls some monospaced families proportional (Noto Sans Mono under Qt
// 6.4), so the advances decide.
bool hasFixedAdvances(const QFont& font)
{
    // A narrow and a wide letter are compared with a digit; in a proportional font they differ. A
    // zero width counts as not fixed.
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('0'));
    return width > 0 && metrics.horizontalAdvance(QLatin1Char('i')) == width
        && metrics.horizontalAdvance(QLatin1Char('W')) == width;
}

} // namespace

// Where Consolas is missing, Qt picks a substitute, with the style hint as guidance. The check
// measures the font really used, so a fixed-pitch substitute is accepted as well.
QFont ipoEditorFont()
{
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    if (hasFixedAdvances(font))
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(10);
    return fixed;
}

// The view is the strip's parent, so Qt deletes the strip with it.
IpoCodeView::Gutter::Gutter(IpoCodeView* view)
    : QWidget(view)
    , m_view(view)
{
}

IpoCodeView::Gutter::~Gutter() = default;

QSize IpoCodeView::Gutter::sizeHint() const
{
    // The height is 0 because placeGutter sets the real one from the view.
    return QSize(m_view->gutterWidth(), 0);
}

void IpoCodeView::Gutter::paintEvent(QPaintEvent* event)
{
    m_view->paintGutter(event);
}

IpoCodeView::IpoCodeView(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_gutter(new Gutter(this))
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(ipoEditorFont());
    // Must follow setReadOnly, which sets the interaction flags itself. Selecting by keyboard
    // stays possible in the read-only view.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The gutter grows with the margin when a line gets one more digit, not only at a resize.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] {
        setViewportMargins(gutterWidth(), 0, 0, 0);
        placeGutter();
    });
    connect(this, &QPlainTextEdit::updateRequest, this, &IpoCodeView::updateGutter);
    setViewportMargins(gutterWidth(), 0, 0, 0);
}

IpoCodeView::~IpoCodeView() = default;

// Counts digits by dividing by ten: 99 lines give 2, 100 lines give 3. With digits 8 pixels wide,
// 100 lines need 3 * 8 + 10 = 34 pixels. An empty document counts as one line.
int IpoCodeView::gutterWidth() const
{
    int n = std::max(1, blockCount());
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits * fontMetrics().horizontalAdvance(QLatin1Char('9')) + 10;
}

void IpoCodeView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

// The strip is a child of the view and not of the viewport, so it is placed inside the frame, over
// the reserved margin, and does not scroll with the text.
void IpoCodeView::placeGutter()
{
    const QRect contents = contentsRect();
    m_gutter->setGeometry(contents.left(), contents.top(), gutterWidth(), contents.height());
}

void IpoCodeView::updateGutter(const QRect& rect, int dy)
{
    // A scroll moves the painted numbers along instead of painting them again.
    if (dy != 0)
        m_gutter->scroll(0, dy);
    else
        m_gutter->update(0, rect.y(), gutterWidth(), rect.height());
}

void IpoCodeView::paintGutter(QPaintEvent* event)
{
    QPainter painter(m_gutter);
    const QRect area = event->rect();
    painter.fillRect(area, palette().brush(QPalette::Window));

    QTextBlock block = firstVisibleBlock();
    // Block positions are in document coordinates; contentOffset() turns them into viewport ones.
    // Later tops add up rounded heights: a top of 4 and heights of 16 give 4, 20 and 36.
    int top = roundedHeight(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + roundedHeight(blockBoundingRect(block).height());
    painter.setPen(palette().brush(QPalette::PlaceholderText).color());
    // Leaves 5 of the 10 spare pixels as a gap to the right of the right-aligned numbers.
    const int width = gutterWidth() - 5;
    const int lineHeight = fontMetrics().height();
    // Only the blocks inside the exposed strip are visited.
    while (block.isValid() && top <= area.bottom()) {
        if (block.isVisible() && bottom >= area.top()) {
            // Block numbers start at 0 and the shown line numbers at 1.
            painter.drawText(0, top, width, lineHeight, Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        }
        block = block.next();
        if (!block.isValid())
            break;
        top = bottom;
        bottom = top + roundedHeight(blockBoundingRect(block).height());
    }
}

// setExtraSelections replaces the whole list, so both kinds of mark are built each time.
void IpoCodeView::refreshHighlights()
{
    QList<QTextEdit::ExtraSelection> marks;
    for (int line : changedLines) {
        const QTextBlock block = document()->findBlockByNumber(line - 1);
        if (line < 1 || !block.isValid())
            continue;
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(block);
        mark.format.setBackground(kChangedLine);
        // With this property a cursor without a selection marks its line across the full width.
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks.append(mark);
    }
    QTextEdit::ExtraSelection current;
    current.cursor = textCursor();
    // textCursor() returns a copy, so clearing it leaves the user's selection alone and marks just
    // the line the cursor is on.
    current.cursor.clearSelection();
    current.format.setBackground(palette().color(QPalette::Highlight).lighter(170));
    current.format.setProperty(QTextFormat::FullWidthSelection, true);
    marks.append(current);
    setExtraSelections(marks);
}
