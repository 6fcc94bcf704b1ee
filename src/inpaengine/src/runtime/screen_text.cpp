/*
 * Renders a frame as plain text: title, paging and status lines, then the open view or the
 * character grid, and last the menu. For the grid, the frame's cells are copied and the user boxes
 * painted over them in list order, so a later box covers an earlier one. Box painting clips its
 * rectangles and runs and then sets single cells through putTextCell. The composed cells keep
 * their colours, but the text output uses just their characters.
 */
#include "inpaengine/src/runtime/screen_text.h"

#include "inpaengine/src/runtime/inpa_frame.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace Inpa {

namespace {

using std::int64_t;

// Must match the page size the screen model scrolls by, or the last lines of a view cannot be
// reached.
constexpr int kViewPage = 28;
// A starting capacity, not a limit. The grid alone takes 30 rows of 81 characters, 2430 in all,
// which leaves some room for the other lines.
constexpr qsizetype kTextReserve = 2754;
constexpr int kCentreRow = 8; // font attribute: the line sits on the box's middle row
constexpr int kCentreColumn = 16; // font attribute: the line is centred across the box

// The constants below fill this by position, so the order of the members matters.
struct FrameGlyphs
{
    QChar horizontal;
    QChar vertical;
    QChar topLeft;
    QChar topRight;
    QChar bottomLeft;
    QChar bottomRight;
};

const FrameGlyphs kSingleFrame{ QChar(0x2500), QChar(0x2502), QChar(0x250C),
                                QChar(0x2510), QChar(0x2514), QChar(0x2518) };
const FrameGlyphs kDoubleFrame{ QChar(0x2550), QChar(0x2551), QChar(0x2554),
                                QChar(0x2557), QChar(0x255A), QChar(0x255D) };

// Box sizes and positions come from the script and may be anything an int holds, so every
// rectangle and run is clipped to the grid in 64 bits before a cell is visited.
class BoxPainter
{
public:
    // Keeps a reference, so the grid must outlive the painter. Everything is painted in the box's
    // colours; those stored in its lines are not read.
    BoxPainter(CellGrid& grid, const UserBox& box)
        : m_grid(grid)
        , m_fore(box.fore)
        , m_back(box.back)
    {
    }

    void fill(int64_t row, int64_t col, int64_t height, int64_t width, QChar ch)
    {
        const GridSpan rows = clipSpan(row, height, kScreenRows);
        const GridSpan cols = clipSpan(col, width, kScreenColumns);
        for (int r = rows.first; r < rows.end; ++r) {
            for (int c = cols.first; c < cols.end; ++c)
                putTextCell(m_grid, r, c, ch, m_fore, m_back);
        }
    }

    // Characters [from, to) of text, character k at (row, col + k).
    void run(int64_t row, int64_t col, const QString& text, int64_t from, int64_t to)
    {
        if (row < 0 || row >= kScreenRows)
            return;
        // Drops the characters left of column 0 and right of column 79: at column -2 the run
        // starts with character 2, at column 78 it ends after two.
        from = std::max({ from, -col, int64_t(0) });
        to = std::min({ to, int64_t(text.size()), kScreenColumns - col });
        for (int64_t k = from; k < to; ++k)
            putTextCell(m_grid, int(row), int(col + k), text.at(qsizetype(k)), m_fore, m_back);
    }

private:
    CellGrid& m_grid;
    int m_fore;
    int m_back;
};

// Expects a height and width of at least 2, which drawBox checks.
void drawFrame(BoxPainter& paint, const UserBox& box, const FrameGlyphs& glyphs)
{
    const int64_t top = box.row;
    const int64_t left = box.col;
    const int64_t bottom = top + box.height - 1;
    const int64_t right = left + box.width - 1;
    // The edges leave out the corners, so at a width of 2 this run is empty and just the corners
    // are drawn.
    paint.fill(top, left + 1, 1, box.width - 2, glyphs.horizontal);
    paint.fill(bottom, left + 1, 1, box.width - 2, glyphs.horizontal);
    paint.fill(top + 1, left, box.height - 2, 1, glyphs.vertical);
    paint.fill(top + 1, right, box.height - 2, 1, glyphs.vertical);
    paint.fill(top, left, 1, 1, glyphs.topLeft);
    paint.fill(top, right, 1, 1, glyphs.topRight);
    paint.fill(bottom, left, 1, 1, glyphs.bottomLeft);
    paint.fill(bottom, right, 1, 1, glyphs.bottomRight);
    if (box.title.isEmpty())
        return;
    // A box too narrow for a cut title keeps the whole one.
    const QString shown = box.width < 4 ? box.title : box.title.left(box.width - 4);
    // The cut leaves room for two blanks and two corners: in a box 20 wide a long title keeps 16
    // characters, takes 18 with its blanks and ends just before the right corner.
    const QString t = QLatin1Char(' ') + shown + QLatin1Char(' ');
    // Centred, but never on the left corner: "Info" is 6 wide with its blanks and starts 7 columns
    // into a box of 20.
    const int64_t start = left + std::max<int64_t>(1, (int64_t(box.width) - t.size()) / 2);
    paint.run(top, start, t, 0, t.size());
}

// The body text, wrapped at blanks into lines of the interior's width.
void drawBody(BoxPainter& paint, const QString& text, int64_t ir, int64_t ic, int64_t ih,
              int64_t iw)
{
    // simplified() turns line breaks and runs of blanks into single blanks, so line breaks in the
    // script's text are not kept.
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto writeLine = [&](int64_t n, const QString& line) {
        if (n >= 0 && n < ih)
            paint.run(ir + n, ic, line, 0, iw);
    };
    QString line;
    int64_t n = 0;
    for (const QString& word : words) {
        // The 1 is the joining blank: "hello" and "world" need 11 places and wrap at a width of
        // 10. A word wider than the interior gets a line to itself without an empty one before it,
        // and writeLine cuts it at the edge.
        if (!line.isEmpty() && line.size() + 1 + word.size() > iw) {
            writeLine(n, line);
            line.clear();
            ++n;
            // Below the interior or the grid nothing more can show.
            if (n >= ih || ir + n >= kScreenRows)
                return;
        }
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        line += word;
    }
    // The loop writes a line when the next word does not fit, so the last one is still pending
    // here.
    if (!line.isEmpty())
        writeLine(n, line);
}

void drawBox(CellGrid& grid, const UserBox& box)
{
    BoxPainter paint(grid, box);
    // Blanks the whole area first, so the screen beneath does not show through.
    paint.fill(box.row, box.col, box.height, box.width, QLatin1Char(' '));
    const BoxFrame style = userBoxFrame(box);
    if (style != BoxFrame::None && box.height > 1 && box.width > 1)
        drawFrame(paint, box, style == BoxFrame::Double ? kDoubleFrame : kSingleFrame);

    const int64_t inset = style == BoxFrame::None ? 0 : 1;
    const int64_t ir = box.row + inset;
    const int64_t ic = box.col + inset;
    const int64_t ih = box.height - 2 * inset;
    const int64_t iw = box.width - 2 * inset;
    // A framed box of height 2 has no interior and ends here with just its frame.
    if (ih <= 0 || iw <= 0)
        return;
    if (!box.text.isEmpty())
        drawBody(paint, box.text, ir, ic, ih, iw);
    // Lines come after the body text and overwrite it where they meet.
    for (const TextItem& line : box.lines) {
        // With an even height the upper of the two middle rows is taken: row 1 of 4.
        const int64_t r = (line.fontAttr & kCentreRow) ? (ih - 1) / 2 : line.row;
        const int64_t c = (line.fontAttr & kCentreColumn)
            ? std::max<int64_t>(0, (iw - line.text.size()) / 2)
            : line.col;
        // Limits the run to the interior as well as the grid: at column 8 of an interior 10 wide,
        // two characters show. A negative column loses its leading characters.
        if (r >= 0 && r < ih && !line.text.isEmpty())
            paint.run(ir + r, ic + c, line.text, -c, iw - c);
    }
}

void appendPaging(QString& out, const InpaFrame& frame)
{
    // At least 1, because it is a divisor below.
    const int64_t per = std::max(1, frame.visibleLines);
    if (per >= frame.lineCount)
        return;
    QStringList ways;
    if (frame.scrollOffset > 0)
        ways << QStringLiteral("Up");
    if (frame.scrollOffset + per < frame.lineCount)
        ways << QStringLiteral("Down");
    // With 4 LINEs per page, 10 in all and an offset of 4, this reads page 2/3, the page count
    // being rounded up.
    out += QStringLiteral("-- Page %1/%2   %3 to scroll --\n")
               .arg(frame.scrollOffset / per + 1)
               .arg((frame.lineCount + per - 1) / per)
               .arg(ways.join(QLatin1Char('/')));
}

void appendView(QString& out, const InpaFrame& frame)
{
    const int64_t count = frame.viewLines.size();
    const int64_t end = std::min(count, int64_t(frame.viewScroll) + kViewPage);
    // Both values go in with one arg call, so a "%2" in the title stays as it is.
    out += QStringLiteral("-- View: %1 (%2 lines) --\n")
               .arg(frame.viewTitle, QString::number(count));
    for (int64_t i = std::max(0, frame.viewScroll); i < end; ++i) {
        out += frame.viewLines.at(qsizetype(i));
        out += QLatin1Char('\n');
    }
    if (frame.viewScroll > 0 || frame.viewScroll < count - kViewPage)
        out += QStringLiteral("-- lines %1-%2, Up/Down/PgUp/PgDn to scroll --\n")
                   .arg(int64_t(frame.viewScroll) + 1)
                   .arg(end);
}

void appendGrid(QString& out, const InpaFrame& frame)
{
    for (const CellRow& row : composeTextCells(frame)) {
        const qsizetype start = out.size();
        out.resize(start + row.size() + 1);
        // Taken after the resize, which may move the buffer. The row is then filled in place, with
        // one extra position for the line break.
        QChar* line = out.data() + start;
        // A null character becomes a blank, so the columns stay aligned.
        for (const Cell& cell : row)
            *line++ = cell.ch.isNull() ? QChar(QLatin1Char(' ')) : cell.ch;
        *line = QLatin1Char('\n');
    }
}

// Items appear in list order, not by number, as in: -- Menu 'Main': [1] Start [2] Stop(off) --
void appendMenu(QString& out, const InpaFrame& frame)
{
    if (frame.menuTitle.isEmpty() && frame.menuItems.isEmpty())
        return;
    out += QStringLiteral("-- Menu");
    if (!frame.menuTitle.isEmpty())
        out += QStringLiteral(" '") + frame.menuTitle + QLatin1Char('\'');
    out += QLatin1Char(':');
    for (const MenuItem& item : frame.menuItems) {
        // One pass, so a "%1" in an item's text stays as it is.
        out += QStringLiteral(" [%1]%2%3")
                   .arg(QString::number(item.number),
                        item.text.isEmpty() ? QString() : QLatin1Char(' ') + item.text,
                        item.enabled ? QString() : QStringLiteral("(off)"));
    }
    out += QStringLiteral(" --\n");
}

} // namespace

void putTextCell(CellGrid& grid, int row, int col, QChar ch, int fore, int back)
{
    if (row < 0 || row >= kScreenRows || col < 0 || col >= kScreenColumns)
        return;
    // The grid passed in may be smaller than the screen, so its real size is tested too.
    if (row >= grid.size() || col >= grid.at(row).size())
        return;
    grid[row][col] = Cell{ ch, fore, back };
}

CellGrid composeTextCells(const InpaFrame& frame)
{
    // Shares its rows with the frame until one is written, so the frame itself stays unchanged.
    CellGrid grid = frame.cells;
    // A frame with missing or short rows is filled up to the full screen, so the text has at least
    // 30 rows of 80 columns.
    while (grid.size() < kScreenRows)
        grid.append(CellRow());
    for (qsizetype r = 0; r < grid.size(); ++r) {
        if (grid.at(r).size() < kScreenColumns)
            grid[r].resize(kScreenColumns); // new cells are blank
    }
    for (const UserBox& box : frame.userBoxes) {
        // A box without a positive size is left out together with its lines.
        if (box.height > 0 && box.width > 0)
            drawBox(grid, box);
    }
    return grid;
}

QString renderScreenText(const InpaFrame& frame)
{
    QString out;
    out.reserve(kTextReserve);
    if (!frame.title.isEmpty())
        out += QStringLiteral("== ") + frame.title + QStringLiteral(" ==\n");
    appendPaging(out, frame);
    if (frame.cyclicHalted)
        out += QStringLiteral("-- Cyclic update stopped (%1) - press an F-key to continue --\n")
                   .arg(frame.haltReason);
    // Left out while a view is open, because the view hides the selected lines.
    if (frame.selectionActive && !frame.viewMode)
        out += QStringLiteral("-- Selected lines only --\n");
    if (frame.viewMode)
        appendView(out, frame);
    else
        appendGrid(out, frame);
    appendMenu(out, frame);
    return out;
}

} // namespace Inpa
