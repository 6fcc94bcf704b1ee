/*
 * Turns the output calls of a script into two parallel records: character cells in a grid and
 * lists of the items placed on it. A text, digital or analog output adds rowOffset to its row,
 * takes out the item already anchored there, blanks its leftover cells, appends the new item,
 * writes its cells and asks for a repaint. The cell operations clip to the grid, while the row
 * trackers also note rows below it, so a layout can measure LINEs that do not fit. Snapshots carry
 * both records, along with the menu, boxes, view and scroll state.
 */
#include "inpaengine/src/runtime/screen_model.h"

#include "inpaengine/src/runtime/inpa_frame.h"
#include "inpaengine/src/runtime/output_text.h"

#include <algorithm>
#include <cmath>

namespace Inpa {

namespace {

constexpr int kScaleCells = 25;
// The number of an analog item starts past its scale and one untouched column.
constexpr int kAnalogTextColumn = kScaleCells + 1;
constexpr int kValidColour = 10;
constexpr int kInvalidColour = 4;
constexpr int kScaleInk = 1;
// The text renderer has its own constant of this value. If the two differ, scrolling stops short
// of the last view lines or runs past them.
constexpr int kViewPage = 28;
// One line of the 28 shown stays in view when paging.
constexpr int kViewPageStep = kViewPage - 1;

// The first item of the list anchored at (row, col), taken out of it.
template<typename Item> std::optional<Item> takeAnchored(QList<Item>& list, int row, int col)
{
    // The first hit is enough: outputs take the old item out before they append, which keeps one
    // item per anchor in a list.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).row == row && list.at(i).col == col)
            return list.takeAt(i);
    }
    return std::nullopt;
}

// A scale index from a position in cells: its integer part, kept to the scale.
int scaleIndex(double cells)
{
    if (!(cells >= 0)) // NaN too
        return 0;
    // Limited before the conversion, because an infinite or huge double has no int value. A value
    // at the maximum gives 25.0 and lands in the last cell, 24.
    return cells >= kScaleCells - 1 ? kScaleCells - 1 : int(cells);
}

} // namespace

// The grid gets its full size here and must keep it: the cell operations index up to kScreenRows
// and kScreenColumns without asking the lists for their size.
UIProvider::UIProvider(QObject* parent)
    : QObject(parent)
    , cells(kScreenRows, CellRow(kScreenColumns, Cell{}))
{
}

void UIProvider::writeCells(int row, int col, const QString& text, int fore, int back)
{
    if (row < 0)
        return;
    // Noted before the lower bound is tested, so text below row 29 still counts towards the height
    // of a LINE although no cell is stored. Empty text counts its row too.
    noteRowWritten(row);
    if (row >= kScreenRows)
        return;
    const GridSpan span = clipSpan(col, text.size(), kScreenColumns);
    if (span.isEmpty())
        return;
    // Non-const access gives this row its own copy if a snapshot still shares it, so frames
    // already taken do not change.
    CellRow& line = cells[row];
    // Subtracting col finds the character for a clipped start: "ABCD" at column -2 has the span 0
    // to 2 and shows "CD".
    for (int c = span.first; c < span.end; ++c)
        line[c] = Cell{ text.at(qsizetype(c) - col), fore, back };
}

void UIProvider::writeDigitalCells(int row, int col, bool value, const QString& trueText,
                                   const QString& falseText, int back)
{
    writeCells(row, col, digitalText(value, trueText, falseText), foreColor, back);
    // Recolours just the anchor cell, 10 for true and 5 for false; the rest of the text keeps
    // foreColor. This write bypasses writeCells, so it needs its own bounds check.
    if (row >= 0 && row < kScreenRows && col >= 0 && col < kScreenColumns)
        cells[row][col].fore = value ? 10 : 5;
}

// Same effect as writeCells here. The number beside an analog scale comes through this call, so an
// override can tell it from the scale cells.
void UIProvider::writeTextCells(int row, int col, const QString& text, int fore, int back)
{
    writeCells(row, col, text, fore, back);
}

// Restores default cells, not cells in the current backColor, and leaves the row trackers alone. A
// zero or negative size gives an empty span and clears nothing.
void UIProvider::clearCells(int row, int col, int width, int height)
{
    const GridSpan rows = clipSpan(row, height, kScreenRows);
    const GridSpan cols = clipSpan(col, width, kScreenColumns);
    if (rows.isEmpty() || cols.isEmpty())
        return;
    for (int r = rows.first; r < rows.end; ++r) {
        CellRow& line = cells[r];
        std::fill(line.begin() + cols.first, line.begin() + cols.end, Cell{});
    }
}

void UIProvider::clearAllCells()
{
    for (CellRow& line : cells)
        line.fill(Cell{});
}

void UIProvider::setTitle(const QString& text)
{
    title = text;
    emit needsRepaint();
}

void UIProvider::setMenuTitle(const QString& text)
{
    menuTitle = text;
    emit menuChanged();
}

// Redefining a number removes the old entry and appends a new one, so the item moves to the end of
// the list and its repeat flag goes back to false. Call setItemRepeat after this, not before.
void UIProvider::setItem(int number, const QString& text, bool enabled)
{
    const auto same = std::find_if(menuItems.cbegin(), menuItems.cend(),
                                   [number](const MenuItem& m) { return m.number == number; });
    if (same != menuItems.cend())
        menuItems.removeAt(same - menuItems.cbegin());
    menuItems.append(MenuItem{ number, text, enabled, false });
    emit menuChanged();
}

// A number that is not in the menu changes no item, but menuChanged is emitted all the same.
void UIProvider::setItemRepeat(int number, bool enabled)
{
    for (MenuItem& item : menuItems) {
        if (item.number == number) {
            item.repeat = enabled;
            break;
        }
    }
    emit menuChanged();
}

// Empties the item list but keeps menuTitle, so the items of a new menu have to be set after this
// call.
void UIProvider::setMenu(int handle)
{
    menuHandle = handle;
    menuItems.clear();
    emit menuChanged();
}

// Takes effect for later output. Cells and text items already placed keep the colours stored with
// them.
void UIProvider::setColor(int fore, int back)
{
    foreColor = fore;
    backColor = back;
}

void UIProvider::text(int row, int col, const QString& text)
{
    fTextOut(text, row, col, 0, 0);
}

void UIProvider::textOut(const QString& text, int row, int col)
{
    fTextOut(text, row, col, 0, 0);
}

void UIProvider::fTextOut(const QString& text, int row, int col, int fontSize, int fontAttr)
{
    const int r = gridRow(row);
    const TextItem item{ r, col, text, foreColor, backColor, fontSize, fontAttr };
    // Just the tail the new text will not cover is blanked: "OK" over "READY" at column 10 clears
    // 3 cells from column 12. The sum is taken in 64 bits because col may be near the int limit.
    if (const auto old = takeAnchored(textItems, r, col); old && old->text.size() > text.size()) {
        clearCells(r, saturatedInt(std::int64_t(col) + text.size()),
                   saturatedInt(old->text.size() - text.size()), 1);
    }
    textItems.append(item);
    writeCells(r, col, text, foreColor, backColor);
    emit needsRepaint();
    // writeCells notes the row as well; repeating it here keeps the trackers right when a subclass
    // replaces writeCells. Rows above the grid are left out, since -1 stands for "none".
    if (r >= 0) {
        noteRowWritten(r);
        // A larger font reaches into the next row.
        if (fontSize > 0)
            noteRowWritten(saturatedInt(std::int64_t(r) + 1));
    }
}

// Clears the wider of the given text and the text stored at the anchor, so a short or empty
// argument still wipes a longer stored one. Font size and attribute play no part.
void UIProvider::fTextClear(const QString& text, int row, int col, int, int)
{
    const int r = gridRow(row);
    qsizetype width = text.size();
    if (const auto old = takeAnchored(textItems, r, col))
        width = std::max(width, old->text.size());
    clearCells(r, col, saturatedInt(width), 1);
    emit needsRepaint();
}

void UIProvider::digitalOut(bool value, int row, int col, const QString& trueText,
                            const QString& falseText)
{
    const int r = gridRow(row);
    const OutputItem item{ r, col, value, trueText, falseText };
    // The two state texts may differ in length, so the old one is rebuilt from its record and
    // blanked in full before the new one is written.
    if (const auto old = takeAnchored(digitalItems, r, col)) {
        const QString oldText = digitalText(old->value, old->trueText, old->falseText);
        clearCells(r, col, saturatedInt(oldText.size()), 1);
    }
    digitalItems.append(item);
    writeDigitalCells(r, col, value, trueText, falseText, backColor);
    emit needsRepaint();
}

void UIProvider::analogOut(double value, int row, int col, double min, double max, double minValid,
                           double maxValid, const QString& format)
{
    // Mode 0 selects the filled bar.
    multiAnalogOut(value, row, col, min, max, minValid, maxValid, format, 0);
}

void UIProvider::multiAnalogOut(double value, int row, int col, double min, double max,
                                double minValid, double maxValid, const QString& format, int mode)
{
    const int r = gridRow(row);
    const AnalogItem item{ r, col, value, min, max, minValid, maxValid, format, mode };
    // Blanks scale, gap and number together: an old number of 3 characters makes 26 + 3 = 29
    // cells. The whole width must go, because the new scale is not drawn when min >= max and the
    // new number may be shorter.
    if (const auto old = takeAnchored(analogItems, r, col)) {
        const qsizetype oldWidth = formatReal(old->value, old->format).size() + kAnalogTextColumn;
        clearCells(r, col, saturatedInt(oldWidth), 1);
    }
    analogItems.append(item);
    drawAnalogScale(item);
    // Both limits count as valid. NaN fails the comparisons and is shown in the invalid colour.
    const bool valid = minValid <= value && value <= maxValid;
    writeTextCells(r, saturatedInt(std::int64_t(col) + kAnalogTextColumn),
                   formatReal(value, format), valid ? foreColor : kInvalidColour, backColor);
    emit needsRepaint();
}

void UIProvider::drawAnalogScale(const AnalogItem& item)
{
    const int row = item.row;
    // Tracked before the early return, so a scale that is off the bottom or has an empty range
    // still takes up its row in the layout.
    if (row >= 0) {
        noteRowWritten(row);
        maxAnalogRow = std::max(maxAnalogRow, row);
    }
    if (row < 0 || row >= kScreenRows || item.min >= item.max)
        return;
    const double span = item.max - item.min;
    // Tested on the raw value, because f is clamped below: a value out of range gives an empty or
    // full bar, but no needle.
    const bool inRange = item.min <= item.value && item.value <= item.max;
    double f = (item.value - item.min) / span;
    // std::clamp would pass NaN through, and converting NaN to int is undefined.
    f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
    const double g = f * kScaleCells;
    // For 50 on a scale of 0 to 100, g is 12.5: the bar fills 13 cells, while the needle sits in
    // cell 12.
    const int filled = int(g + 0.5); // half a cell rounds up
    const int marker = scaleIndex(g);
    // A tick is wanted only when zero lies strictly inside the range; -50 to 50 puts it in cell
    // 12. The -1 matches no cell.
    const int zero = item.min < 0 && 0 < item.max ? scaleIndex(-item.min / span * kScaleCells) : -1;
    static const QString needle(QChar(0x25B2));
    static const QString zeroTick(QChar(0x2502));
    static const QString rule(QChar(0x2500));
    static const QString full(QChar(0x2588));
    static const QString shade(QChar(0x2591));
    for (int i = 0; i < kScaleCells; ++i) {
        // Counted in 64 bits so that a column near the int limit cannot overflow. Cells left of
        // the grid are skipped and the first one past the right edge ends the loop.
        const std::int64_t c = std::int64_t(item.col) + i;
        if (c < 0)
            continue;
        if (c >= kScreenColumns)
            break;
        // A cell is coloured by the value at its centre. On 0 to 100 a cell spans 4, so with a
        // valid range of 20 to 80 cell 4 (centre 18) is invalid and cell 5 (centre 22) valid.
        const double mid = item.min + (i + 0.5) * span / kScaleCells;
        const int k = item.minValid <= mid && mid <= item.maxValid ? kValidColour : kInvalidColour;
        if (item.mode == 1) {
            // The needle is tested first and so hides the zero tick when both fall in one cell.
            if (inRange && i == marker)
                writeCells(row, int(c), needle, kScaleInk, k);
            else if (i == zero)
                writeCells(row, int(c), zeroTick, kScaleInk, k);
            else
                writeCells(row, int(c), rule, k, k);
        } else {
            if (i < filled)
                writeCells(row, int(c), full, kScaleInk, k);
            else
                writeCells(row, int(c), shade, k, k);
        }
    }
}

// Shows 16 bytes to a row, up to 47 characters with the blanks; 40 bytes make rows of 16, 16 and
// 8. Every row is an item of its own, so clearRect can remove some rows of a dump and keep others.
// A negative len shows nothing.
void UIProvider::hexDump(int row, int col, const QByteArray& data, int len)
{
    const qsizetype n = std::clamp<qsizetype>(len, 0, data.size());
    int r = gridRow(row);
    for (qsizetype start = 0; start < n; start += 16) {
        const QByteArray chunk = data.mid(start, std::min<qsizetype>(16, n - start));
        const QString line = QString::fromLatin1(chunk.toHex(' ').toUpper());
        takeAnchored(hexLines, r, col);
        hexLines.append(HexLine{ r, col, line });
        writeCells(r, col, line, foreColor, backColor);
        r = saturatedInt(std::int64_t(r) + 1);
    }
    emit needsRepaint();
}

void UIProvider::clearRect(int row, int col, int width, int height)
{
    const int r = gridRow(row);
    const std::int64_t lastRow = std::int64_t(r) + height - 1;
    const std::int64_t lastCol = std::int64_t(col) + width - 1;
    // An item is judged by its anchor alone, not by the cells it covers. The last row and column
    // are inclusive: row 2 with height 3 ends at row 4, and a height of 0 ends before it starts
    // and matches nothing.
    const auto inside = [&](const auto& item) {
        return item.row >= r && item.row <= lastRow && item.col >= col && item.col <= lastCol;
    };
    textItems.removeIf(inside);
    analogItems.removeIf(inside);
    digitalItems.removeIf(inside);
    hexLines.removeIf(inside);
    clearCells(r, col, width, height);
    emit needsRepaint();
}

// User boxes, title, menu, row trackers and scroll position stay as they are.
void UIProvider::blankScreen()
{
    textItems.clear();
    analogItems.clear();
    digitalItems.clear();
    hexLines.clear();
    clearAllCells();
    emit needsRepaint();
}

void UIProvider::requestMessageBox(const QString& title, const QString& text)
{
    // Passed on as a signal and not stored, so a snapshot does not show it.
    emit showMessageBox(title, text);
}

void UIProvider::requestInfoBox(const QString& title, const QString& text)
{
    emit showInfoBox(title, text);
}

void UIProvider::userBoxOpen(int number, int row, int col, int height, int width,
                             const QString& boxTitle, const QString& boxText)
{
    if (number < 0 || number >= kUserBoxCount)
        return;
    // Opening a number that is already open replaces that box: its lines are dropped and its
    // colours return to 1 on 0.
    userBoxes.insert(number,
                     UserBox{ number, row, col, height, width, boxTitle, boxText, {}, 1, 0 });
    emit needsRepaint();
}

void UIProvider::userBoxClose(int number)
{
    if (userBoxes.remove(number) > 0)
        emit needsRepaint();
}

void UIProvider::userBoxFTextOut(int number, const QString& text, int row, int col, int fontSize,
                                 int fontAttr)
{
    // Tested first because operator[] on a QMap would insert a default box for a missing number.
    if (!userBoxes.contains(number))
        return;
    UserBox& box = userBoxes[number];
    // A rewritten line moves to the end of the list and is therefore drawn over the others.
    takeAnchored(box.lines, row, col);
    box.lines.append(TextItem{ row, col, text, box.fore, box.back, fontSize, fontAttr });
    emit needsRepaint();
}

// Title, position, size and colours of the box are kept.
void UIProvider::userBoxClear(int number)
{
    if (!userBoxes.contains(number))
        return;
    UserBox& box = userBoxes[number];
    box.text.clear();
    box.lines.clear();
    emit needsRepaint();
}

void UIProvider::userBoxSetColor(int number, int fore, int back)
{
    if (!userBoxes.contains(number))
        return;
    UserBox& box = userBoxes[number];
    box.fore = fore;
    box.back = back;
    // Unlike setColor, this also recolours the lines already in the box.
    for (TextItem& line : box.lines) {
        line.fore = fore;
        line.back = back;
    }
    emit needsRepaint();
}

std::optional<UserBox> UIProvider::findUserBox(int number) const
{
    const auto it = userBoxes.constFind(number);
    if (it == userBoxes.cend())
        return std::nullopt;
    return *it;
}

// The grid and its items stay as they are beneath the view, and output can go on changing them.
void UIProvider::viewOpen(const QString& viewTitleText, const QStringList& lines)
{
    viewMode = true;
    viewTitle = viewTitleText;
    viewLines = lines;
    viewScroll = 0;
    emit needsRepaint();
}

void UIProvider::viewClose()
{
    if (!viewMode)
        return;
    viewMode = false;
    viewTitle.clear();
    viewLines.clear();
    viewScroll = 0;
    emit needsRepaint();
}

void UIProvider::setScreen(int id, bool isCyclic)
{
    screenId = id;
    cyclic = isCyclic;
    emit screenChanged();
}

// Shifts the rows of later output calls; items already placed do not move, and no signal is sent.
void UIProvider::setRowOffset(int rows)
{
    rowOffset = rows;
}

void UIProvider::setLineCount(int n)
{
    lineCount = n;
}

void UIProvider::setVisibleLines(int n)
{
    visibleLines = n;
}

// Sends no signal, so the caller has to see to the repaint.
void UIProvider::resetScroll()
{
    scrollOffset = 0;
}

void UIProvider::setSelectionActive(bool active)
{
    if (active == selectionActive)
        return;
    selectionActive = active;
    emit needsRepaint();
}

void UIProvider::setCyclicHalted(bool halted, const QString& reason)
{
    // Comparing the reason as well lets a new reason show while the halt goes on.
    if (halted == cyclicHalted && reason == haltReason)
        return;
    cyclicHalted = halted;
    haltReason = halted ? reason : QString();
    emit needsRepaint();
}

void UIProvider::scrollLines(int delta)
{
    scrollBy(delta);
}

void UIProvider::scrollPages(int pages)
{
    // Multiplied in 64 bits, since the page count may be any int. At least one LINE per page is
    // assumed while visibleLines is 0.
    scrollBy(std::int64_t(pages) * (viewMode ? kViewPageStep : std::max(visibleLines, 1)));
}

void UIProvider::scrollBy(std::int64_t delta)
{
    // The view scrolls by itself and leaves scrollOffset alone, so closing it returns to the same
    // LINEs. With 100 lines the largest start is 72, and a page down from 54 stops there instead
    // of at 81.
    if (viewMode) {
        const std::int64_t largest = std::max<std::int64_t>(viewLines.size() - kViewPage, 0);
        const int next = saturatedInt(
            std::max<std::int64_t>(std::min(std::int64_t(viewScroll) + delta, largest), 0));
        if (next == viewScroll)
            return;
        viewScroll = next;
        emit needsRepaint();
        return;
    }
    // With 10 LINEs and 4 visible the last start is 6. Without a page size it is 0, which brings
    // the offset back to the top.
    const std::int64_t largest
        = visibleLines > 0 ? std::max<std::int64_t>(std::int64_t(lineCount) - visibleLines, 0) : 0;
    const int next = saturatedInt(
        std::min(std::max<std::int64_t>(std::int64_t(scrollOffset) + delta, 0), largest));
    if (next == scrollOffset)
        return;
    // Stored before the signals, so a slot called directly already reads the new offset.
    scrollOffset = next;
    emit scrollChanged();
    emit needsRepaint();
}

InpaFrame UIProvider::snapshot() const
{
    InpaFrame frame;
    frame.title = title;
    frame.menuTitle = menuTitle;
    frame.menuItems = menuItems;
    frame.scrollOffset = scrollOffset;
    frame.visibleLines = visibleLines;
    frame.lineCount = lineCount;
    frame.cells = cells;
    frame.textItems = textItems;
    frame.analogItems = analogItems;
    frame.digitalItems = digitalItems;
    frame.hexLines = hexLines;
    frame.userBoxes.reserve(userBoxes.size());
    // The map runs in ascending box number, and this order decides the overlap: a box with a
    // higher number is painted later.
    for (const UserBox& box : userBoxes)
        frame.userBoxes.append(box);
    frame.viewMode = viewMode;
    frame.viewTitle = viewTitle;
    frame.viewLines = viewLines;
    frame.viewScroll = viewScroll;
    frame.selectionActive = selectionActive;
    frame.cyclicHalted = cyclicHalted;
    frame.haltReason = haltReason;
    return frame;
}

// The result may lie off the grid on either side; the cell operations do the clipping.
int UIProvider::gridRow(int scriptRow) const
{
    return saturatedInt(std::int64_t(scriptRow) + rowOffset);
}

void UIProvider::noteRowWritten(int row)
{
    maxRowWritten = std::max(maxRowWritten, row);
    // The minimum needs the test for -1, which is below every real row; for the maximum -1 works
    // as a plain starting value.
    if (minRowWritten == -1 || minRowWritten > row)
        minRowWritten = row;
}

} // namespace Inpa
