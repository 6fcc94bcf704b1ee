/*
 * Exercises UIProvider, the screen model that keeps a 30 by 80 grid of cells beside lists of the
 * text, analog, digital, hex, menu and box items put on it. Each test builds a fresh model, calls
 * its methods directly and then reads its fields, with signal spies counting what was emitted. An
 * output item is known by its anchor, the row with the row offset added and the column, so a
 * second output at the same anchor replaces the first and must also blank the cells the old one
 * leaves over. Grid changes pass through virtual methods, and the last test records them in a
 * subclass to pin their order.
 */
#include "inpaengine/src/runtime/output_text.h"
#include "inpaengine/src/runtime/screen_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace Inpa;

namespace {

// Reads characters only, so colours need their own comparison. Nothing is clipped here: the caller
// must keep the row inside the grid and from + count within the 80 columns, because at() does not
// accept an index outside the list.
QString rowText(const UIProvider& ui, int row, int from = 0, int count = kScreenColumns)
{
    QString text;
    for (int c = from; c < from + count; ++c)
        text += ui.cells.at(row).at(c).ch;
    return text;
}

QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

// Counts of the four argument-less signals, read after the call under test.
struct SignalCounts
{
    // Counting starts when the spies are constructed, so the object has to be created before the
    // calls whose signals matter.
    explicit SignalCounts(UIProvider& ui)
        : screen(&ui, &UIProvider::screenChanged)
        , menu(&ui, &UIProvider::menuChanged)
        , repaint(&ui, &UIProvider::needsRepaint)
        , scroll(&ui, &UIProvider::scrollChanged)
    {
    }
    QSignalSpy screen;
    QSignalSpy menu;
    QSignalSpy repaint;
    QSignalSpy scroll;
};

} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data fills the table for
// the slot of the same name without that ending. No state is carried from one test to the next, as
// each has its own model.
class TestScreenModel : public QObject
{
    Q_OBJECT
private slots:
    void freshModelIsABlankGrid();
    void writeCellsClipsToTheGridAndTracksRows_data();
    void writeCellsClipsToTheGridAndTracksRows();
    void textAtTheSameAnchorReplacesTheItemAndBlanksItsTail();
    void largerFontRecordsTheNextRowToo();
    void textClearBlanksTheLongerOfBothTexts();
    void digitalOutputColoursItsCircle();
    void digitalOutputAtTheSameAnchorBlanksTheOldText();
    void analogBarFillsHalfCellsUpAndShowsTheValue();
    void needleScaleShowsMarkerOrZero();
    void analogWithoutARangeStoresTheItemAndItsNumberOnly();
    void analogValueOutsideTheValidRangePrintsInRed();
    void reAnalogAtTheSameAnchorClearsTheOldWidth();
    void hexDumpWritesSixteenBytesARow();
    void hexDumpOfNothingStillRepaints();
    void clearRectRemovesItemsByAnchorOnly();
    void blankScreenKeepsTitleMenuAndBoxes();
    void menuItemsKeepInsertionOrder();
    void menuSwitchEmptiesTheItemsAndKeepsTheTitle();
    void boxRequestsOnlyEmit();
    void hugeRectanglesClearAtOnce();
    void subclassSeesEveryGridWrite();
};

// Pins the starting state that other tests rely on when they compare a grid with
// UIProvider().cells. The row trackers start at -1, which no row of the grid can have, and a blank
// cell is a space in colours 1 on 0.
void TestScreenModel::freshModelIsABlankGrid()
{
    UIProvider ui;
    QCOMPARE(ui.cells.size(), kScreenRows);
    for (const CellRow& row : ui.cells) {
        QCOMPARE(row.size(), kScreenColumns);
        for (const Cell& cell : row) {
            QCOMPARE(cell.ch, QLatin1Char(' '));
            QCOMPARE(cell.fore, 1);
            QCOMPARE(cell.back, 0);
        }
    }
    QVERIFY(ui.textItems.isEmpty() && ui.analogItems.isEmpty() && ui.digitalItems.isEmpty()
            && ui.hexLines.isEmpty() && ui.menuItems.isEmpty() && ui.userBoxes.isEmpty());
    QCOMPARE(ui.screenId, -1);
    QCOMPARE(ui.menuHandle, -1);
    QCOMPARE(ui.maxRowWritten, -1);
    QCOMPARE(ui.minRowWritten, -1);
    QCOMPARE(ui.maxAnalogRow, -1);
    QCOMPARE(ui.foreColor, 1);
    QCOMPARE(ui.backColor, 0);
    QCOMPARE(ui.rowOffset, 0);
    QVERIFY(!ui.viewMode && !ui.cyclic && !ui.cyclicHalted && !ui.selectionActive);
}

// Columns count from the left edge of the grid even when the text starts outside it, so a text at
// -3 loses its first three letters and D lands in column 0. Each expected row is a full 80
// columns, which also proves that nothing else in it changed.
void TestScreenModel::writeCellsClipsToTheGridAndTracksRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("checkRow");
    QTest::addColumn<QString>("expected"); // the whole grid row checkRow
    QTest::addColumn<int>("maxRow");
    QTest::addColumn<int>("minRow");

    QTest::newRow("inside") << 2 << 5 << 2 << blanks(5) + "ABCDEFGHIJ" + blanks(65) << 2 << 2;
    QTest::newRow("right edge") << 0 << 75 << 0 << blanks(75) + "ABCDE" << 0 << 0;
    QTest::newRow("left of the grid") << 29 << -3 << 29 << "DEFGHIJ" + blanks(73) << 29 << 29;
    // The two far columns lie near the limits of int, where adding a text index to the column
    // could overflow. Both must leave the row blank, yet the row still counts as written.
    QTest::newRow("far left") << 3 << -2000000000 << 3 << blanks(80) << 3 << 3;
    QTest::newRow("far right") << 3 << 2147483647 << 3 << blanks(80) << 3 << 3;
    QTest::newRow("above the grid") << -1 << 0 << 0 << blanks(80) << -1 << -1;
    // Row 30 is one past the last row. No cell changes, but the trackers take the requested row
    // and not a clipped one, so they can point outside the grid.
    QTest::newRow("below the grid") << 30 << 0 << 29 << blanks(80) << 30 << 30;
}

void TestScreenModel::writeCellsClipsToTheGridAndTracksRows()
{
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(int, checkRow);
    QFETCH(QString, expected);
    QFETCH(int, maxRow);
    QFETCH(int, minRow);

    UIProvider ui;
    // A copy taken before the write, to show below that no other row was touched.
    const CellGrid before = ui.cells;
    ui.writeCells(row, col, QStringLiteral("ABCDEFGHIJ"), 7, 3);
    QCOMPARE(rowText(ui, checkRow), expected);
    QCOMPARE(ui.maxRowWritten, maxRow);
    QCOMPARE(ui.minRowWritten, minRow);
    for (int r = 0; r < kScreenRows; ++r) {
        if (r != checkRow)
            QCOMPARE(ui.cells.at(r), before.at(r));
    }
    // Blank cells are passed over, so this checks that each letter that was drawn carries both
    // colours.
    for (const Cell& cell : ui.cells.at(checkRow)) {
        if (cell.ch != QLatin1Char(' '))
            QVERIFY(cell.fore == 7 && cell.back == 3);
    }
}

// Replacing an item removes the old entry and appends the new one, so XY ends up last although its
// anchor was used first. The old text was six long and the new one is two, which leaves columns 12
// to 15 to blank.
void TestScreenModel::textAtTheSameAnchorReplacesTheItemAndBlanksItsTail()
{
    UIProvider ui;
    SignalCounts signalsSeen(ui);
    ui.fTextOut(QStringLiteral("ABCDEF"), 4, 10, 0, 0);
    ui.fTextOut(QStringLiteral("other"), 4, 30, 0, 0);
    ui.setColor(3, 2);
    ui.fTextOut(QStringLiteral("XY"), 4, 10, 0, 1);

    QCOMPARE(ui.textItems.size(), 2);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    QCOMPARE(ui.textItems.last(), (TextItem{ 4, 10, QStringLiteral("XY"), 3, 2, 0, 1 }));
    QCOMPARE(rowText(ui, 4, 10, 6), QStringLiteral("XY    "));
    // The tail goes back to a default cell and does not take the current colours 3 and 2.
    QCOMPARE(ui.cells.at(4).at(12), Cell{});
    QCOMPARE(ui.cells.at(4).at(10), (Cell{ QLatin1Char('X'), 3, 2 }));
    QCOMPARE(rowText(ui, 4, 30, 5), QStringLiteral("other"));
    // One repaint for each of the three texts: neither the colour change nor blanking the tail
    // adds another.
    QCOMPARE(signalsSeen.repaint.count(), 3);

    // The row offset moves the anchor, so the same script row at another offset is a new item.
    ui.setRowOffset(1);
    // Script row 3 plus offset 1 is row 4, so this hits the anchor of XY and replaces it.
    ui.textOut(QStringLiteral("Z"), 3, 10);
    QCOMPARE(ui.textItems.size(), 2);
    QCOMPARE(ui.textItems.last().text, QStringLiteral("Z"));
    // text takes row and column before the string, the other way round from textOut, but reaches
    // the same anchor.
    ui.text(3, 10, QStringLiteral("W"));
    QCOMPARE(ui.textItems.size(), 2);
    QCOMPARE(rowText(ui, 4, 10, 2), QStringLiteral("W "));
}

// Any of the larger sizes tried here, 1 and 2, counts exactly one more row: script row 5 plus
// offset 3 is row 8, and the maximum becomes 9. The item itself keeps the single row 8.
void TestScreenModel::largerFontRecordsTheNextRowToo()
{
    UIProvider ui;
    ui.setRowOffset(3);
    ui.fTextOut(QStringLiteral("Big"), 5, 0, 2, 0);
    QCOMPARE(ui.textItems.first().row, 8);
    QCOMPARE(ui.minRowWritten, 8);
    QCOMPARE(ui.maxRowWritten, 9);

    // Off the grid the item is kept and no cell changes, but the rows still count.
    ui.fTextOut(QStringLiteral("Low"), 40, 0, 1, 0);
    QCOMPARE(ui.textItems.size(), 2);
    // Row 40 plus offset 3 is 43, and the larger font adds one more.
    QCOMPARE(ui.maxRowWritten, 44);
}

// The clear finds the stored item by its anchor, so the eight letters go although only two are
// passed in. The neighbour at column 20 has its own anchor and stays.
void TestScreenModel::textClearBlanksTheLongerOfBothTexts()
{
    UIProvider ui;
    ui.fTextOut(QStringLiteral("ABCDEFGH"), 1, 0, 0, 0);
    ui.fTextOut(QStringLiteral("KEEP"), 1, 20, 0, 0);
    QSignalSpy repaint(&ui, &UIProvider::needsRepaint);
    ui.fTextClear(QStringLiteral("AB"), 1, 0, 0, 0);
    QCOMPARE(rowText(ui, 1, 0, 24), blanks(20) + "KEEP");
    QCOMPARE(ui.textItems.size(), 1);

    // Without a stored item the given text's length is blanked.
    ui.writeCells(2, 0, QStringLiteral("123456"), 1, 0);
    ui.fTextClear(QStringLiteral("abc"), 2, 0, 0, 0);
    QCOMPARE(rowText(ui, 2, 0, 6), QStringLiteral("   456"));
    QCOMPARE(repaint.count(), 2);
}

// The circle takes the anchor column, one blank follows, and the text starts two columns on. The
// circle has a colour of its own, 10 for true and 5 for false, while the text uses the current
// foreground; both share the current background.
void TestScreenModel::digitalOutputColoursItsCircle()
{
    UIProvider ui;
    ui.setColor(6, 2);
    ui.digitalOut(true, 3, 4, QStringLiteral("ON"), QStringLiteral("OFF"));
    ui.digitalOut(false, 5, 4, QStringLiteral("ON"), QStringLiteral("OFF"));
    ui.digitalOut(true, 7, 4, QString(), QStringLiteral("OFF"));

    QCOMPARE(rowText(ui, 3, 4, 5), QString::fromUtf8("\u25CF ON "));
    QCOMPARE(ui.cells.at(3).at(4), (Cell{ QChar(0x25CF), 10, 2 }));
    QCOMPARE(ui.cells.at(3).at(6), (Cell{ QLatin1Char('O'), 6, 2 }));
    QCOMPARE(rowText(ui, 5, 4, 5), QString::fromUtf8("\u25CB OFF"));
    QCOMPARE(ui.cells.at(5).at(4).fore, 5);
    QCOMPARE(rowText(ui, 7, 4, 2), QString::fromUtf8("\u25CF "));
    QCOMPARE(ui.digitalItems.size(), 3);
    QCOMPARE(ui.digitalItems.first(),
             (OutputItem{ 3, 4, true, QStringLiteral("ON"), QStringLiteral("OFF") }));
}

// The old output is eleven columns wide, circle, blank and nine letters. The new one fills four,
// so seven must be blanked although the text that now applies is the other one of the pair.
void TestScreenModel::digitalOutputAtTheSameAnchorBlanksTheOldText()
{
    UIProvider ui;
    ui.digitalOut(false, 0, 0, QString(), QStringLiteral("Motor aus"));
    ui.digitalOut(true, 0, 0, QStringLiteral("an"), QString());
    QCOMPARE(ui.digitalItems.size(), 1);
    QCOMPARE(rowText(ui, 0, 0, 11), QString::fromUtf8("\u25CF an") + blanks(7));
}

// The bar is 25 cells wide, column 25 is a gap and the number starts at column 26. A value of 50
// in 0 to 100 makes 12.5 cells, which rounds up to 13 filled ones.
void TestScreenModel::analogBarFillsHalfCellsUpAndShowsTheValue()
{
    UIProvider ui;
    // A mark in the gap column, to show that drawing the bar and its number leaves that cell
    // alone.
    ui.writeCells(6, 25, QStringLiteral("#"), 1, 0);
    QSignalSpy repaint(&ui, &UIProvider::needsRepaint);
    ui.analogOut(50, 6, 0, 0, 100, 0, 100, QString());

    const CellRow& row = ui.cells.at(6);
    for (int i = 0; i < 13; ++i)
        QCOMPARE(row.at(i), (Cell{ QChar(0x2588), 1, 10 }));
    // The unfilled cells have the same colour in front and behind, here 10, the colour for the
    // valid range.
    for (int i = 13; i < 25; ++i)
        QCOMPARE(row.at(i), (Cell{ QChar(0x2591), 10, 10 }));
    QCOMPARE(row.at(25).ch, QLatin1Char('#'));
    QCOMPARE(rowText(ui, 6, 26, 3), QStringLiteral("50 "));
    QCOMPARE(row.at(26).fore, ui.foreColor);
    QCOMPARE(ui.maxAnalogRow, 6);
    QCOMPARE(ui.analogItems.size(), 1);
    QCOMPARE(ui.analogItems.first().mode, 0);
    QCOMPARE(repaint.count(), 1);

    // Cells whose middle lies outside the valid range are red.
    ui.analogOut(50, 7, 0, 0, 100, 0, 50, QStringLiteral("4.1"));
    // Each cell spans 4 units, so the middle of cell 12 is 50, still inside the valid range that
    // ends there, and the middle of cell 13 is 54, which is outside.
    QCOMPARE(ui.cells.at(7).at(12).back, 10);
    QCOMPARE(ui.cells.at(7).at(13), (Cell{ QChar(0x2591), 4, 4 }));
    // The format 4.1 gives one decimal, where the empty format above printed plain 50.
    QCOMPARE(rowText(ui, 7, 26, 4), QStringLiteral("50.0"));
}

// The last argument 1 selects a scale with one marker instead of a filled bar. Zero lies halfway
// between -10 and 10, in cell 12, and gets its own mark there unless the value marker covers it.
void TestScreenModel::needleScaleShowsMarkerOrZero()
{
    UIProvider ui;
    ui.multiAnalogOut(0, 2, 0, -10, 10, -10, 10, QString(), 1);
    ui.multiAnalogOut(20, 3, 0, -10, 10, -10, 10, QString(), 1);
    ui.multiAnalogOut(-10, 4, 0, -10, 10, -10, 10, QString(), 1);

    QCOMPARE(ui.cells.at(2).at(12), (Cell{ QChar(0x25B2), 1, 10 }));
    QCOMPARE(ui.cells.at(2).at(11), (Cell{ QChar(0x2500), 10, 10 }));
    QCOMPARE(ui.cells.at(3).at(12), (Cell{ QChar(0x2502), 1, 10 }));
    // 20 is beyond the end of the scale, so no marker is drawn at all; it is not pushed to the
    // last cell.
    for (int i = 0; i < 25; ++i)
        QVERIFY(ui.cells.at(3).at(i).ch != QChar(0x25B2));
    QCOMPARE(ui.cells.at(4).at(0).ch, QChar(0x25B2));
    QCOMPARE(ui.cells.at(4).at(12).ch, QChar(0x2502));
}

// With equal ends of the range there is no width to scale by, so the bar is left out. The number
// still goes to column 26, and the row still counts as an analog row.
void TestScreenModel::analogWithoutARangeStoresTheItemAndItsNumberOnly()
{
    UIProvider ui;
    ui.analogOut(5, 1, 0, 3, 3, 0, 10, QString());
    QCOMPARE(ui.analogItems.size(), 1);
    QCOMPARE(rowText(ui, 1, 0, 28), blanks(26) + "5 ");
    QCOMPARE(ui.maxAnalogRow, 1);

    // A bar partly left of the grid draws its visible cells and its number.
    ui.analogOut(100, 2, -20, 0, 100, 0, 100, QString());
    // From column -20 the bar cells 20 to 24 fall on columns 0 to 4, the gap on 5 and the number
    // on 6.
    QCOMPARE(rowText(ui, 2, 0, 9), QString(5, QChar(0x2588)) + " 100");
}

// The number turns from the current colour 2 to 4 when the value is outside the valid range. The
// bar stops at its full width for 120.
void TestScreenModel::analogValueOutsideTheValidRangePrintsInRed()
{
    UIProvider ui;
    ui.setColor(2, 0);
    ui.analogOut(120, 0, 0, 0, 100, 0, 100, QString());
    QCOMPARE(rowText(ui, 0, 26, 3), QStringLiteral("120"));
    QCOMPARE(ui.cells.at(0).at(26).fore, 4);
    QCOMPARE(ui.cells.at(0).at(24).ch, QChar(0x2588));
    // NaN fails every ordered comparison, so a test written as below or above the range would let
    // it through. It has to print in red and leave the bar empty.
    ui.analogOut(std::numeric_limits<double>::quiet_NaN(), 1, 0, 0, 100, 0, 100, QString());
    QCOMPARE(ui.cells.at(1).at(26).fore, 4);
    QCOMPARE(ui.cells.at(1).at(0).ch, QChar(0x2591));
}

// The number is part of the item's width. Six digits give way to one, so the five left over must
// be blanked.
void TestScreenModel::reAnalogAtTheSameAnchorClearsTheOldWidth()
{
    UIProvider ui;
    ui.analogOut(123456, 0, 0, 0, 1e6, 0, 1e6, QString());
    QCOMPARE(rowText(ui, 0, 26, 6), QStringLiteral("123456"));
    ui.analogOut(7, 0, 0, 0, 1e6, 0, 1e6, QString());
    QCOMPARE(ui.analogItems.size(), 1);
    QCOMPARE(rowText(ui, 0, 26, 6), QStringLiteral("7     "));
}

// Sixteen bytes take 32 digits and 15 blanks, 47 characters, with no blank at the end. The
// requested length 100 is limited to the 20 bytes there are, which gives a full line and one of
// four bytes.
void TestScreenModel::hexDumpWritesSixteenBytesARow()
{
    UIProvider ui;
    QByteArray data;
    // The values run from F0 to FF and then wrap to 00 to 03, so the second line starts at 00.
    for (int i = 0; i < 20; ++i)
        data.append(char(0xF0 + i));
    ui.setRowOffset(1);
    ui.hexDump(2, 5, data, 100);

    QCOMPARE(ui.hexLines.size(), 2);
    QCOMPARE(ui.hexLines.at(0).row, 3);
    QCOMPARE(ui.hexLines.at(0).text.size(), 47);
    QVERIFY(ui.hexLines.at(0).text.startsWith(QStringLiteral("F0 F1 F2")));
    QVERIFY(ui.hexLines.at(0).text.endsWith(QStringLiteral("FE FF")));
    QCOMPARE(ui.hexLines.at(1), (HexLine{ 4, 5, QStringLiteral("00 01 02 03") }));
    QCOMPARE(rowText(ui, 4, 5, 12), QStringLiteral("00 01 02 03 "));

    // len caps the bytes shown; a second dump replaces the lines at its anchors.
    ui.hexDump(2, 5, data, 3);
    // The short dump makes one line, at row 3. The line at row 4 has another anchor and stays, so
    // there are still two, with the new one last.
    QCOMPARE(ui.hexLines.size(), 2);
    QCOMPARE(ui.hexLines.last(), (HexLine{ 3, 5, QStringLiteral("F0 F1 F2") }));
}

// A length of zero and a negative one both write no line, and each call still emits its repaint.
void TestScreenModel::hexDumpOfNothingStillRepaints()
{
    UIProvider ui;
    QSignalSpy repaint(&ui, &UIProvider::needsRepaint);
    ui.hexDump(0, 0, QByteArrayLiteral("abc"), 0);
    ui.hexDump(0, 0, QByteArrayLiteral("abc"), -5);
    QVERIFY(ui.hexLines.isEmpty());
    QCOMPARE(repaint.count(), 2);
}

// Cells and items are cleared by different rules. Cells go wherever the rectangle covers them,
// while an item goes only if its anchor is inside, corner included.
void TestScreenModel::clearRectRemovesItemsByAnchorOnly()
{
    UIProvider ui;
    ui.fTextOut(QStringLiteral("0123456789"), 5, 0, 0, 0); // anchor left of the rectangle
    ui.fTextOut(QStringLiteral("inside"), 6, 12, 0, 0); // anchor inside
    ui.digitalOut(true, 7, 10, QStringLiteral("x"), QString()); // anchor on its corner
    ui.hexDump(8, 10, QByteArrayLiteral("\x01"), 1); // below it
    ui.setItem(1, QStringLiteral("F1"), true);
    ui.userBoxOpen(0, 6, 10, 2, 2, QString(), QString());
    QSignalSpy repaint(&ui, &UIProvider::needsRepaint);

    // Width comes before height here, whereas userBoxOpen takes height before width.
    ui.clearRect(5, 5, 20, 3); // rows 5-7, columns 5-24
    QCOMPARE(ui.textItems.size(), 1);
    QCOMPARE(ui.textItems.first().text, QStringLiteral("0123456789"));
    // The text loses its cells from column 5 on, but its item keeps all ten characters because the
    // anchor at column 0 is outside.
    QCOMPARE(rowText(ui, 5, 0, 10), QStringLiteral("01234     "));
    QCOMPARE(rowText(ui, 6, 0, 80), blanks(80));
    QVERIFY(ui.digitalItems.isEmpty());
    QCOMPARE(ui.hexLines.size(), 1);
    QCOMPARE(ui.menuItems.size(), 1);
    QCOMPARE(ui.userBoxes.size(), 1);
    QCOMPARE(repaint.count(), 1);

    // The row offset applies to the rectangle as to every script row.
    ui.setRowOffset(8);
    // Script row 0 plus offset 8 is row 8, so a single cell is enough to hit the hex line's
    // anchor.
    ui.clearRect(0, 10, 1, 1);
    QVERIFY(ui.hexLines.isEmpty());
}

// Blanking empties the four output lists and the grid. What belongs to the session around it
// stays: title, menu, colours, boxes and an open view.
void TestScreenModel::blankScreenKeepsTitleMenuAndBoxes()
{
    UIProvider ui;
    ui.setTitle(QStringLiteral("T"));
    ui.setMenuTitle(QStringLiteral("M"));
    ui.setItem(2, QStringLiteral("F2"), true);
    ui.setColor(4, 5);
    ui.userBoxOpen(1, 0, 0, 3, 3, QString(), QString());
    ui.viewOpen(QStringLiteral("V"), { QStringLiteral("line") });
    ui.fTextOut(QStringLiteral("a"), 0, 0, 0, 0);
    ui.analogOut(1, 1, 0, 0, 2, 0, 2, QString());
    ui.digitalOut(true, 2, 0, QString(), QString());
    ui.hexDump(3, 0, QByteArrayLiteral("a"), 1);

    ui.blankScreen();
    QVERIFY(ui.textItems.isEmpty() && ui.analogItems.isEmpty() && ui.digitalItems.isEmpty()
            && ui.hexLines.isEmpty());
    // Colours 4 and 5 are set at this point, so equality with a fresh grid shows that blanking
    // uses the default cell and not the current colours.
    QCOMPARE(ui.cells, UIProvider().cells);
    QCOMPARE(ui.title, QStringLiteral("T"));
    QCOMPARE(ui.menuTitle, QStringLiteral("M"));
    QCOMPARE(ui.menuItems.size(), 1);
    QCOMPARE(ui.foreColor, 4);
    QCOMPARE(ui.userBoxes.size(), 1);
    QVERIFY(ui.viewMode);
}

// Setting a number again removes its item and appends a new one, so item 1 moves behind item 2 and
// loses its repeat flag.
void TestScreenModel::menuItemsKeepInsertionOrder()
{
    UIProvider ui;
    SignalCounts signalsSeen(ui);
    ui.setItem(1, QStringLiteral("one"), true);
    ui.setItemRepeat(1, true);
    ui.setItem(2, QStringLiteral("two"), false);
    ui.setItem(1, QStringLiteral("again"), true);
    QCOMPARE(ui.menuItems.size(), 2);
    QCOMPARE(ui.menuItems.at(0), (MenuItem{ 2, QStringLiteral("two"), false, false }));
    QCOMPARE(ui.menuItems.at(1), (MenuItem{ 1, QStringLiteral("again"), true, false }));

    ui.setItemRepeat(2, true);
    QVERIFY(ui.menuItems.at(0).repeat);
    // No item has the number 9. The list stays as it is, but menuChanged is emitted all the same,
    // which makes six for the six calls.
    ui.setItemRepeat(9, true);
    QCOMPARE(signalsSeen.menu.count(), 6);
    QCOMPARE(signalsSeen.repaint.count(), 0);
}

// The items belong to the menu that is being left, so they go with the switch, while the title
// stays until it is set again. The whole switch emits menuChanged once.
void TestScreenModel::menuSwitchEmptiesTheItemsAndKeepsTheTitle()
{
    UIProvider ui;
    ui.setMenuTitle(QStringLiteral("Hauptmen\u00FC"));
    ui.setItem(1, QStringLiteral("Info"), true);
    QSignalSpy menu(&ui, &UIProvider::menuChanged);
    ui.setMenu(7);
    QCOMPARE(ui.menuHandle, 7);
    QVERIFY(ui.menuItems.isEmpty());
    QCOMPARE(ui.menuTitle, QStringLiteral("Hauptmen\u00FC"));
    QCOMPARE(menu.count(), 1);
}

// A request only passes its two strings on as signal arguments, in the same order, and draws
// nothing on the grid.
void TestScreenModel::boxRequestsOnlyEmit()
{
    UIProvider ui;
    QSignalSpy message(&ui, &UIProvider::showMessageBox);
    QSignalSpy info(&ui, &UIProvider::showInfoBox);
    ui.requestMessageBox(QStringLiteral("Title"), QStringLiteral("Text"));
    ui.requestInfoBox(QStringLiteral("I"), QStringLiteral("J"));
    QCOMPARE(message.count(), 1);
    QCOMPARE(message.first(), (QVariantList{ QStringLiteral("Title"), QStringLiteral("Text") }));
    QCOMPARE(info.count(), 1);
    QCOMPARE(info.first(), (QVariantList{ QStringLiteral("I"), QStringLiteral("J") }));
    QCOMPARE(ui.cells, UIProvider().cells);
}

void TestScreenModel::hugeRectanglesClearAtOnce()
{
    // Clearing used to visit every cell of the script's rectangle: these took hours and the
    // row + height sum overflowed.
    UIProvider ui;
    ui.fTextOut(QStringLiteral("text"), 0, 0, 0, 0);
    ui.fTextOut(QStringLiteral("edge"), 29, 76, 0, 0);
    // Starting at -2000000000, this size reaches 147483647, so the rectangle covers the whole grid
    // and both texts must vanish.
    ui.clearCells(-2000000000, -2000000000, 2147483647, 2147483647);
    QCOMPARE(ui.cells, UIProvider().cells);

    ui.fTextOut(QStringLiteral("text"), 0, 0, 0, 0);
    ui.fTextOut(QStringLiteral("far"), 2000000000, 2000000000, 0, 0);
    ui.clearRect(0, 0, 2000000000, 2000000000);
    QCOMPARE(ui.cells, UIProvider().cells);
    QCOMPARE(ui.textItems.size(), 1); // the far anchor lies one past the last row
    // Start plus size does not fit an int here, and the far anchor must still be found inside the
    // rectangle.
    ui.clearRect(2000000000, 2000000000, 2147483647, 2147483647);
    QVERIFY(ui.textItems.isEmpty());

    ui.setRowOffset(10);
    // Adding the offset 10, and then one more row for the larger font, would both overflow. The
    // row stays at the largest int instead.
    ui.fTextOut(QStringLiteral("x"), 2147483647, 0, 5, 0);
    QCOMPARE(ui.textItems.first().row, 2147483647);
    QCOMPARE(ui.maxRowWritten, 2147483647);
}

namespace {

// A subclass that takes over the grid, as the session's proxy may.
class RecordingProvider : public UIProvider
{
public:
    QStringList calls;
    void writeCells(int row, int col, const QString& text, int fore, int back) override
    {
        // Noted before the base method runs, so a call comes ahead of the nested calls it makes,
        // and the base still updates the grid.
        calls << QStringLiteral("write %1,%2 %3").arg(row).arg(col).arg(text);
        UIProvider::writeCells(row, col, text, fore, back);
    }
    void clearCells(int row, int col, int width, int height) override
    {
        calls << QStringLiteral("clear %1,%2 %3x%4").arg(row).arg(col).arg(width).arg(height);
        UIProvider::clearCells(row, col, width, height);
    }
    void clearAllCells() override
    {
        calls << QStringLiteral("clear all");
        UIProvider::clearAllCells();
    }
    void writeTextCells(int row, int col, const QString& text, int fore, int back) override
    {
        calls << QStringLiteral("text %1,%2 %3").arg(row).arg(col).arg(text);
        UIProvider::writeTextCells(row, col, text, fore, back);
    }
    void writeDigitalCells(int row, int col, bool value, const QString& trueText,
                           const QString& falseText, int back) override
    {
        calls << QStringLiteral("digital %1,%2").arg(row).arg(col);
        UIProvider::writeDigitalCells(row, col, value, trueText, falseText, back);
    }
};

} // namespace

// The list pins which methods are used as well as their order. A text goes straight to writeCells,
// while the number of an analog output goes through writeTextCells first, and the base methods
// reach the overrides because the calls are virtual.
void TestScreenModel::subclassSeesEveryGridWrite()
{
    RecordingProvider ui;
    ui.fTextOut(QStringLiteral("abc"), 1, 2, 0, 0);
    // One letter replaces three at column 2, so two cells from column 3 are cleared before the new
    // text is written.
    ui.fTextOut(QStringLiteral("a"), 1, 2, 0, 0);
    ui.digitalOut(true, 2, 0, QString(), QString());
    // Equal range ends leave out the bar, which keeps the record down to the number at column 26.
    ui.analogOut(1, 3, 0, 1, 1, 0, 2, QString());
    ui.blankScreen();
    QCOMPARE(ui.calls,
             (QStringList{ "write 1,2 abc", "clear 1,3 2x1", "write 1,2 a", "digital 2,0",
                           "write 2,0 \u25CF", "text 3,26 1", "write 3,26 1", "clear all" }));
}

// Provides main with a core application and no GUI. The moc file has to be included below because
// the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestScreenModel)
#include "tst_screenmodel.moc"
