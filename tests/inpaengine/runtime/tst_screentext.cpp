/*
 * Checks renderScreenText, which turns a frame into plain text lines, and composeTextCells, which
 * lays the user boxes over a copy of the grid. Frames come either from the snapshot of a
 * UIProvider or are filled in by hand to reach one setting at a time. The order of the output is
 * title, paging line, halt line, selection line, then the 30 grid rows and the menu line; an open
 * view takes the place of the grid. The box tests compare exact characters, since frame, title,
 * wrapping and clipping all meet in the same few cells.
 */
#include "inpaengine/src/runtime/inpa_frame.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/screen_text.h"

#include <QTest>

using namespace Inpa;

namespace {

// A text that ends in a line end splits into one empty piece too many. At most that one is
// dropped, so a blank line printed by mistake would still show up in a comparison.
QStringList linesOf(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // after the final line end
    return lines;
}

// A grid line: the text padded with blanks to the 80 columns.
QString gridLine(const QString& text = QString())
{
    // leftJustified pads but does not cut, so a longer text would come back longer than 80.
    return text.leftJustified(kScreenColumns, QLatin1Char(' '));
}

QStringList blankGrid()
{
    return QStringList(kScreenRows, gridLine());
}

// The grid part of a rendering without title, status or menu lines.
QStringList gridOf(const InpaFrame& frame)
{
    return linesOf(renderScreenText(frame));
}

// Starts from the snapshot of a fresh model, so the grid under the box is blank and no other line
// is printed.
InpaFrame frameWithBox(const UserBox& box)
{
    InpaFrame frame = UIProvider().snapshot();
    frame.userBoxes = { box };
    return frame;
}

// Height comes before width, as in userBoxOpen. The box gets colours 1 on 0 and no lines besides
// its body text.
UserBox box(int number, int row, int col, int height, int width, const QString& title = {},
            const QString& text = {})
{
    return UserBox{ number, row, col, height, width, title, text, {}, 1, 0 };
}

} // namespace

// Each test compares whole lines or fixed leading parts of them, so columns matter as much as the
// text.
class TestScreenText : public QObject
{
    Q_OBJECT
private slots:
    void freshScreenIsThirtyBlankLines();
    void titleGridAndMenuInOrder();
    void pagingLine_data();
    void pagingLine();
    void statusLinesHaltFirstAndNoSelectionInViewMode();
    void viewShowsItsPageAndFooter_data();
    void viewShowsItsPageAndFooter();
    void menuLine_data();
    void menuLine();
    void boxFrameByNumberAndTitle_data();
    void boxFrameByNumberAndTitle();
    void framedBoxWithTitleAndWrappedBody();
    void thinBoxesGetOnlyBlanks();
    void unframedBoxCutsLongWords();
    void boxLinesArePlacedCentredAndClippedToTheInterior();
    void boxPartlyOffTheGridIsClipped();
    void hugeBoxRendersAtOnce();
    void boxCellsTakeTheBoxColours();
    void gridIsFilledUpAndNullsPrintAsBlanks();
};

void TestScreenText::freshScreenIsThirtyBlankLines()
{
    QCOMPARE(linesOf(renderScreenText(UIProvider().snapshot())), blankGrid());
    // A default frame has no rows; its text form still holds the whole grid.
    QCOMPARE(linesOf(renderScreenText(InpaFrame{})), blankGrid());
}

void TestScreenText::titleGridAndMenuInOrder()
{
    UIProvider ui;
    ui.setTitle(QStringLiteral("Motor \u00D6l"));
    ui.fTextOut(QStringLiteral("Drehzahl"), 0, 2, 0, 0);
    // The circle takes column 78 and the blank column 79, so the text would start at column 80 and
    // is clipped away.
    ui.digitalOut(true, 29, 78, QStringLiteral("an"), QString());
    ui.setMenuTitle(QStringLiteral("Haupt"));
    ui.setItem(1, QStringLiteral("Info"), true);
    const QString text = renderScreenText(ui.snapshot());

    QStringList expected{ QStringLiteral("== Motor \u00D6l ==") };
    expected << blankGrid();
    expected[1] = gridLine(QStringLiteral("  Drehzahl"));
    expected[30] = gridLine().left(78) + QString::fromUtf8("\u25CF ");
    expected << QStringLiteral("-- Menu 'Haupt': [1] Info --");
    QCOMPARE(linesOf(text), expected);
    QVERIFY(text.endsWith(QLatin1Char('\n')));
}

// The page is the offset divided by the visible lines, plus one, and the page count is rounded up:
// 10 lines at 4 a page make 3 pages, and offset 4 is page 2. The scroll hint names just the
// directions in which there is more.
void TestScreenText::pagingLine_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("visible");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected"); // empty: no paging line

    QTest::newRow("middle page") << 10 << 4 << 4 << "-- Page 2/3   Up/Down to scroll --";
    QTest::newRow("last page") << 10 << 4 << 8 << "-- Page 3/3   Up to scroll --";
    QTest::newRow("first page") << 10 << 4 << 0 << "-- Page 1/3   Down to scroll --";
    // Zero visible lines count as one, which also avoids a division by zero: 3 lines make 3 pages
    // and offset 1 is the second.
    QTest::newRow("single lines") << 3 << 0 << 1 << "-- Page 2/3   Up/Down to scroll --";
    // When all lines fit there is nothing to page through, so the line is left out.
    QTest::newRow("all fit") << 4 << 4 << 0 << "";
    QTest::newRow("one line") << 1 << 0 << 0 << "";
    QTest::newRow("nothing") << 0 << 0 << 0 << "";
}

void TestScreenText::pagingLine()
{
    QFETCH(int, lineCount);
    QFETCH(int, visible);
    QFETCH(int, offset);
    QFETCH(QString, expected);

    InpaFrame frame;
    frame.lineCount = lineCount;
    frame.visibleLines = visible;
    frame.scrollOffset = offset;
    const QStringList lines = linesOf(renderScreenText(frame));
    QStringList wanted = blankGrid();
    // The frame has no title, so the paging line is the very first one, ahead of the grid.
    if (!expected.isEmpty())
        wanted.prepend(expected);
    QCOMPARE(lines, wanted);
}

// The same frame is rendered twice. Switching on the view drops the selection line and puts the
// view header in place of the grid, while title, paging and halt line stay.
void TestScreenText::statusLinesHaltFirstAndNoSelectionInViewMode()
{
    InpaFrame frame;
    frame.title = QStringLiteral("T");
    frame.cyclicHalted = true;
    frame.haltReason = QStringLiteral("Fehler 12");
    frame.selectionActive = true;
    frame.lineCount = 2;
    QStringList lines = linesOf(renderScreenText(frame));
    QCOMPARE(lines.mid(0, 4),
             (QStringList{ "== T ==", "-- Page 1/2   Down to scroll --",
                           "-- Cyclic update stopped (Fehler 12) - press an F-key to continue --",
                           "-- Selected lines only --" }));
    // Four lines come ahead of the grid, which is still printed in full.
    QCOMPARE(lines.size(), 4 + kScreenRows);

    frame.viewMode = true;
    frame.viewTitle = QStringLiteral("v");
    lines = linesOf(renderScreenText(frame));
    QCOMPARE(lines,
             (QStringList{ "== T ==", "-- Page 1/2   Down to scroll --",
                           "-- Cyclic update stopped (Fehler 12) - press an F-key to continue --",
                           "-- View: v (0 lines) --" }));
}

// A view shows up to 28 lines, which with header and footer makes 30, as many as the grid has
// rows. A scroll of 12 in 40 lines therefore shows 13 to 40, the last full page, and 28 lines fit
// without a footer.
void TestScreenText::viewShowsItsPageAndFooter_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("scroll");
    QTest::addColumn<int>("first"); // 1-based, as the footer counts
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("footer");

    QTest::newRow("scrolled to the end")
        << 40 << 12 << 13 << 40 << "-- lines 13-40, Up/Down/PgUp/PgDn to scroll --";
    QTest::newRow("top of a long view")
        << 40 << 0 << 1 << 28 << "-- lines 1-28, Up/Down/PgUp/PgDn to scroll --";
    QTest::newRow("fits") << 28 << 0 << 1 << 28 << "";
    QTest::newRow("short") << 3 << 0 << 1 << 3 << "";
}

void TestScreenText::viewShowsItsPageAndFooter()
{
    QFETCH(int, count);
    QFETCH(int, scroll);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, footer);

    UIProvider ui;
    // Text on the grid that must not show up while the view is open.
    ui.fTextOut(QStringLiteral("grid text"), 0, 0, 0, 0);
    QStringList file;
    for (int i = 1; i <= count; ++i)
        file << QStringLiteral("Zeile %1").arg(i);
    ui.viewOpen(QStringLiteral("INFO.TXT"), file);
    ui.scrollLines(scroll);
    // Makes sure the model took the scroll value unchanged, as the expected lines are worked out
    // from it.
    QCOMPARE(ui.viewScroll, scroll);

    QStringList expected{ QStringLiteral("-- View: INFO.TXT (%1 lines) --").arg(count) };
    // first and last count from 1 and the list from 0, so 13 to 40 becomes 28 lines from index 12.
    expected << file.mid(first - 1, last - first + 1);
    if (!footer.isEmpty())
        expected << footer;
    QCOMPARE(linesOf(renderScreenText(ui.snapshot())), expected);
}

// A switched-off item gets (off) behind its text, an item without text leaves just its number, and
// blanks in a text are kept. The line appears as soon as there is a title or an item.
void TestScreenText::menuLine_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<MenuItem>>("items");
    QTest::addColumn<QString>("expected"); // empty: no menu line

    const MenuItem info{ 1, QStringLiteral("Info"), true, false };
    const MenuItem exitOff{ 3, QStringLiteral("Exit"), false, false };
    const MenuItem noText{ 4, QString(), true, false };
    QTest::newRow("items without title") << "" << QList<MenuItem>{ info, exitOff, noText }
                                         << "-- Menu: [1] Info [3] Exit(off) [4] --";
    QTest::newRow("title without items") << "Haupt" << QList<MenuItem>{} << "-- Menu 'Haupt': --";
    QTest::newRow("untrimmed text")
        << "" << QList<MenuItem>{ { 12, QStringLiteral(" x "), true, false } }
        << "-- Menu: [12]  x  --";
    // Filled in one pass: a placeholder in a script text used to be filled again.
    QTest::newRow("placeholder in a text")
        << "" << QList<MenuItem>{ { 2, QStringLiteral("50%3 %1"), false, false } }
        << "-- Menu: [2] 50%3 %1(off) --";
    QTest::newRow("none") << "" << QList<MenuItem>{} << "";
}

void TestScreenText::menuLine()
{
    QFETCH(QString, title);
    QFETCH(QList<MenuItem>, items);
    QFETCH(QString, expected);

    InpaFrame frame;
    frame.menuTitle = title;
    frame.menuItems = items;
    QStringList wanted = blankGrid();
    if (!expected.isEmpty())
        wanted << expected;
    QCOMPARE(linesOf(renderScreenText(frame)), wanted);
}

// The number and the title together pick the frame. Box 0 is double, boxes 3, 4 and 7 are single
// with or without a title, and from the higher numbers 8 is framed with its title while 11 without
// one has no frame, so its body starts on the top row.
void TestScreenText::boxFrameByNumberAndTitle_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("top"); // the box's top row, 6 columns

    // Six columns less the two corners leave four. The title with a blank on each side takes
    // three, and the odd one goes to the right.
    QTest::newRow("0 titled") << 0 << "T"
                              << "\u2554 T \u2550\u2557";
    QTest::newRow("3 untitled") << 3 << ""
                                << "\u250C\u2500\u2500\u2500\u2500\u2510";
    QTest::newRow("4 titled") << 4 << "T"
                              << "\u250C T \u2500\u2510";
    QTest::newRow("7 untitled") << 7 << ""
                                << "\u250C\u2500\u2500\u2500\u2500\u2510";
    QTest::newRow("8 titled") << 8 << "T"
                              << "\u250C T \u2500\u2510";
    QTest::newRow("11 untitled") << 11 << ""
                                 << "ab    ";
}

void TestScreenText::boxFrameByNumberAndTitle()
{
    QFETCH(int, number);
    QFETCH(QString, title);
    QFETCH(QString, top);
    const QStringList grid = gridOf(frameWithBox(box(number, 0, 0, 3, 6, title, "ab")));
    QCOMPARE(grid.at(0).left(6), top);
}

// The frame takes one cell on each side, so a width of 10 leaves 8 for text. The words one and two
// fill seven, three no longer fits and moves down, and the tab separates words like a blank. Title
// and blanks take four of the eight, with two line cells on either side.
void TestScreenText::framedBoxWithTitleAndWrappedBody()
{
    const QStringList grid = gridOf(
        frameWithBox(box(0, 1, 2, 4, 10, QStringLiteral("Ab"), QStringLiteral("one two\tthree"))));
    QStringList expected = blankGrid();
    expected[1] = gridLine(QString::fromUtf8("  \u2554\u2550\u2550 Ab \u2550\u2550\u2557"));
    expected[2] = gridLine(QString::fromUtf8("  \u2551one two \u2551"));
    expected[3] = gridLine(QString::fromUtf8("  \u2551three   \u2551"));
    expected[4] = gridLine(
        QString::fromUtf8("  \u255A\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255D"));
    QCOMPARE(grid, expected);

    // The title is cut to the width less four; a box narrower than four keeps it whole.
    QCOMPARE(gridOf(frameWithBox(box(1, 0, 0, 3, 8, QStringLiteral("Titelzeile")))).at(0).left(8),
             QString::fromUtf8("\u2554 Tite \u2557"));
    // Three less four would be negative, so the title is not cut and runs on past the box's three
    // columns.
    QCOMPARE(gridOf(frameWithBox(box(1, 0, 0, 3, 3, QStringLiteral("Lang")))).at(0).left(7),
             QString::fromUtf8("\u2554 Lang "));
}

// A box with a height or width of one has no room for frame or text, so it just blanks the cells
// it covers. The grid is filled with x first to make those blanks visible.
void TestScreenText::thinBoxesGetOnlyBlanks()
{
    UIProvider ui;
    for (int r = 0; r < 4; ++r)
        ui.writeCells(r, 0, QStringLiteral("xxxxxxxx"), 1, 0);
    ui.userBoxOpen(0, 0, 1, 1, 5, QStringLiteral("T"), QStringLiteral("body"));
    ui.userBoxOpen(1, 1, 2, 3, 1, QStringLiteral("T"), QStringLiteral("body"));
    // With a height of zero the box covers nothing, so the x in column 7 of row 0 stays.
    ui.userBoxOpen(2, 0, 7, 0, 5, QStringLiteral("T"), QStringLiteral("body"));
    const QStringList grid = gridOf(ui.snapshot());
    QCOMPARE(grid.at(0).left(8), QStringLiteral("x     xx"));
    QCOMPARE(grid.at(1).left(8), QStringLiteral("xx xxxxx"));
    QCOMPARE(grid.at(3).left(8), QStringLiteral("xx xxxxx"));
}

// Without a frame the whole 5 by 3 box is interior. Leading and repeated blanks are dropped, and a
// word longer than a line is cut to abcde, with the remaining letters lost and not carried over.
void TestScreenText::unframedBoxCutsLongWords()
{
    const QStringList grid = gridOf(
        frameWithBox(box(8, 5, 0, 3, 5, QString(), QStringLiteral("  abcdefgh   xy z uvw rest"))));
    QCOMPARE(grid.at(5).left(6), QStringLiteral("abcde "));
    QCOMPARE(grid.at(6).left(6), QStringLiteral("xy z  "));
    QCOMPARE(grid.at(7).left(6), QStringLiteral("uvw   "));
    QCOMPARE(grid.at(8), gridLine()); // "rest" has no interior line left
}

// The interior is 10 columns by 3 rows, and line positions count from its top left cell. Lines are
// drawn over the body and clipped to the interior, so the frame stays whole.
void TestScreenText::boxLinesArePlacedCentredAndClippedToTheInterior()
{
    UIProvider ui;
    ui.userBoxOpen(5, 0, 0, 5, 12, QString(), QStringLiteral("body"));
    // 8 and 16 together centre the line both ways, whatever its position: the middle of three
    // rows, and (10 - 3) / 2 = 3 columns in.
    ui.userBoxFTextOut(5, QStringLiteral("mid"), 0, 0, 0, 8 | 16);
    ui.userBoxFTextOut(5, QStringLiteral("abcdef"), 0, 8, 0, 0);
    // Two columns left of the interior, so w and x are lost and y starts in its first column.
    ui.userBoxFTextOut(5, QStringLiteral("wxyz"), 2, -2, 0, 0);
    // Rows 3 and -1 would fall on the bottom and top frame, so both lines are dropped.
    ui.userBoxFTextOut(5, QStringLiteral("gone"), 3, 0, 0, 0);
    ui.userBoxFTextOut(5, QStringLiteral("gone"), -1, 0, 0, 0);
    const QStringList grid = gridOf(ui.snapshot());
    QCOMPARE(grid.at(1).left(12), QString::fromUtf8("\u2502body    ab\u2502"));
    QCOMPARE(grid.at(2).left(12), QString::fromUtf8("\u2502   mid    \u2502"));
    QCOMPARE(grid.at(3).left(12), QString::fromUtf8("\u2502yz        \u2502"));
    QCOMPARE(grid.at(4).left(12),
             QString::fromUtf8(
                 "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518"));
}

// Layout is worked out from the full size of the box and only then clipped, so the visible part
// looks the same as it would in a box that fits.
void TestScreenText::boxPartlyOffTheGridIsClipped()
{
    const QStringList grid
        = gridOf(frameWithBox(box(4, 28, 75, 5, 10, QString(), QStringLiteral("text"))));
    QCOMPARE(grid.size(), kScreenRows);
    QCOMPARE(grid.at(28),
             gridLine().left(75) + QString::fromUtf8("\u250C\u2500\u2500\u2500\u2500"));
    QCOMPARE(grid.at(29), gridLine().left(75) + QString::fromUtf8("\u2502text"));

    const QStringList left
        = gridOf(frameWithBox(box(6, -1, -3, 4, 6, QString(), QStringLiteral("abcdef"))));
    // The box spans rows -1 to 2 and columns -3 to 2. Its interior is four wide, so the body is
    // cut to abcd, and a and b fall left of the grid.
    QCOMPARE(left.at(0).left(4), QString::fromUtf8("cd\u2502 "));
    QCOMPARE(left.at(1).left(4), QString::fromUtf8("  \u2502 "));
    QCOMPARE(left.at(2).left(4), QString::fromUtf8("\u2500\u2500\u2518 "));
}

void TestScreenText::hugeBoxRendersAtOnce()
{
    // The box used to be blanked cell by cell over its whole size (about 4e18 steps) and its
    // row + height sum overflowed.
    UIProvider ui;
    ui.fTextOut(QStringLiteral("under"), 5, 5, 0, 0);
    // The middle of this box is about a billion rows and columns away, so neither its title nor
    // the centred line reaches the grid. What is left is the corner, the top and left edges and
    // the body text.
    ui.userBoxOpen(0, 0, 0, 2000000000, 2000000000, QStringLiteral("T"),
                   QStringLiteral("word another"));
    ui.userBoxFTextOut(0, QStringLiteral("centred"), 0, 0, 0, 8 | 16);
    QStringList expected{ QString(QChar(0x2554)) + QString(79, QChar(0x2550)) };
    expected << QString(QChar(0x2551)) + gridLine(QStringLiteral("word another")).left(79);
    for (int r = 2; r < kScreenRows; ++r)
        expected << QString(QChar(0x2551)) + gridLine().left(79);
    QCOMPARE(gridOf(ui.snapshot()), expected);

    // From -2000000000 this box reaches past the grid on all sides, with end positions close to
    // the limits of int.
    ui.userBoxOpen(9, -2000000000, -2000000000, 2147483647, 2147483647, QString(),
                   QStringLiteral("x"));
    QCOMPARE(gridOf(ui.snapshot()).size(), kScreenRows);
    // Closing both boxes brings the text back, because boxes are drawn at rendering and do not
    // change the model's cells.
    ui.userBoxClose(0);
    ui.userBoxClose(9);
    QStringList under = blankGrid();
    under[5] = gridLine(QStringLiteral("     under"));
    QCOMPARE(gridOf(ui.snapshot()), under);
}

// The blanks of a box take its own colours, 14 on 9 for columns 2 and 3, while the neighbours keep
// those of the text.
void TestScreenText::boxCellsTakeTheBoxColours()
{
    UIProvider ui;
    ui.setColor(2, 3);
    ui.fTextOut(QStringLiteral("abcdef"), 0, 0, 0, 0);
    ui.userBoxOpen(10, 0, 2, 1, 2, QString(), QString());
    ui.userBoxSetColor(10, 14, 9);
    const CellGrid grid = composeTextCells(ui.snapshot());
    QCOMPARE(grid.at(0).at(1), (Cell{ QLatin1Char('b'), 2, 3 }));
    QCOMPARE(grid.at(0).at(2), (Cell{ QLatin1Char(' '), 14, 9 }));
    QCOMPARE(grid.at(0).at(3), (Cell{ QLatin1Char(' '), 14, 9 }));
    QCOMPARE(grid.at(0).at(4), (Cell{ QLatin1Char('e'), 2, 3 }));
    // The model's own grid is not drawn on.
    QCOMPARE(ui.cells.at(0).at(2).ch, QLatin1Char('c'));
}

// A frame may hold fewer or shorter rows than the screen. Missing cells and rows are added as
// default cells, a row of 85 is not cut, and a null character prints as a blank so that the
// columns after it stay in place.
void TestScreenText::gridIsFilledUpAndNullsPrintAsBlanks()
{
    InpaFrame frame;
    frame.cells = { CellRow{ Cell{ QLatin1Char('a'), 1, 0 }, Cell{ QChar(0), 1, 0 },
                             Cell{ QLatin1Char('c'), 1, 0 } },
                    CellRow(85, Cell{ QLatin1Char('z'), 1, 0 }) };
    const CellGrid cells = composeTextCells(frame);
    QCOMPARE(cells.size(), kScreenRows);
    QCOMPARE(cells.at(0).size(), kScreenColumns);
    QCOMPARE(cells.at(0).at(79), Cell{});
    QCOMPARE(cells.at(1).size(), 85);
    QCOMPARE(cells.at(29), CellRow(kScreenColumns, Cell{}));

    QStringList expected = blankGrid();
    expected[0] = gridLine(QStringLiteral("a c"));
    expected[1] = QString(85, QLatin1Char('z'));
    QCOMPARE(linesOf(renderScreenText(frame)), expected);

    // One row of two cells. The limits are those of the grid passed in, not 30 by 80, so column 5
    // and row 3 are both ignored and the grid does not grow.
    CellGrid small{ CellRow(2) };
    putTextCell(small, 0, 5, QLatin1Char('x'), 1, 0); // past a short row: ignored
    putTextCell(small, 3, 0, QLatin1Char('x'), 1, 0);
    putTextCell(small, 0, 1, QLatin1Char('x'), 7, 8);
    QCOMPARE(small, (CellGrid{ CellRow{ Cell{}, Cell{ QLatin1Char('x'), 7, 8 } } }));
}

// Runs without a GUI, as the tests handle just cells and strings.
QTEST_GUILESS_MAIN(TestScreenText)
#include "tst_screentext.moc"
