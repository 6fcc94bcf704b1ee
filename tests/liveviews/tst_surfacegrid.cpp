/*
 * Checks a square grid that holds a z value per cell, with rows following y and columns following
 * x. Each sample may widen the ranges, and the filled cells then move to where their values stand
 * in the new ranges. Resizing moves them by the same kind of rounding, and reset forgets cells and
 * ranges alike.
 */
#include "liveviews/surfacegrid.h"

#include <QTest>

#include <utility>

namespace {

using Cell = std::pair<int, int>; // row, column

// Scans row by row, so the expected lists must be sorted by row, then column.
QList<Cell> filledCells(const SurfaceGrid& grid)
{
    QList<Cell> cells;
    for (int r = 0; r < grid.size(); ++r) {
        for (int c = 0; c < grid.size(); ++c) {
            if (grid.isFilled(r, c))
                cells.append({ r, c });
        }
    }
    return cells;
}

} // namespace

class TestSurfaceGrid : public QObject
{
    Q_OBJECT
private slots:
    void firstSampleSetsTheRangesToAPointAndMakesNoSurface();
    void widenedRangesMoveTheFilledCells();
    void aLaterSampleInTheSameCellReplacesTheEarlier();
    void emptyCellsLieAtTheLowestZ();
    void resizingKeepsTheRelativePlaceOfEachCell();
    void resetEmptiesTheGridAndForgetsTheRanges();
};

void TestSurfaceGrid::firstSampleSetsTheRangesToAPointAndMakesNoSurface()
{
    SurfaceGrid grid(48);
    QVERIFY(!grid.rangesSet());
    QVERIFY(!grid.hasSurface());
    grid.addSample(1000, 20, 5);
    QVERIFY(grid.rangesSet());
    QCOMPARE(grid.xMin(), 1000.0);
    QCOMPARE(grid.xMax(), 1000.0);
    QCOMPARE(grid.yMin(), 20.0);
    QCOMPARE(grid.yMax(), 20.0);
    // With min equal to max there is no span to divide by, and the sample goes to cell (0, 0).
    QCOMPARE(filledCells(grid), QList<Cell>{ Cell(0, 0) });
    QVERIFY(!grid.hasSurface());

    // A span in x and y alone is not enough: z must vary too.
    grid.addSample(2000, 40, 5);
    QVERIFY(!grid.hasSurface());
    grid.addSample(1500, 30, 6);
    QVERIFY(grid.hasSurface());
}

void TestSurfaceGrid::widenedRangesMoveTheFilledCells()
{
    SurfaceGrid grid(48);
    grid.addSample(1000, 20, 5);
    grid.addSample(2000, 40, 7);
    QCOMPARE(grid.xMin(), 1000.0);
    QCOMPARE(grid.xMax(), 2000.0);
    QCOMPARE(grid.yMin(), 20.0);
    QCOMPARE(grid.yMax(), 40.0);
    // The extremes land on the first and last index, 0 and 47.
    QCOMPARE(filledCells(grid), (QList<Cell>{ { 0, 0 }, { 47, 47 } }));
    QCOMPARE(grid.value(47, 47), 7.0f);

    // The 2000 cell now stands halfway: 47 × 0.5 + 0.5 = 24.
    grid.addSample(3000, 40, 9);
    QCOMPARE(grid.xMax(), 3000.0);
    QCOMPARE(filledCells(grid), (QList<Cell>{ { 0, 0 }, { 47, 24 }, { 47, 47 } }));
    QCOMPARE(grid.value(47, 24), 7.0f);
    QCOMPARE(grid.value(47, 47), 9.0f);
    QCOMPARE(grid.value(0, 0), 5.0f);

    // Widening below the minimum moves cells up the grid.
    grid.addSample(3000, 0, 1);
    QCOMPARE(grid.yMin(), 0.0);
    // With y now from 0 to 40, 20 is halfway: 47 × 0.5 + 0.5 = 24. The cell that was in row 0
    // moves there, and row 0 is free for the new sample.
    QCOMPARE(grid.row(20), 24);
    QVERIFY(grid.isFilled(24, 0));
    QVERIFY(grid.isFilled(0, 47));
}

void TestSurfaceGrid::aLaterSampleInTheSameCellReplacesTheEarlier()
{
    SurfaceGrid grid(48);
    grid.addSample(0, 0, 1);
    grid.addSample(100, 100, 2);
    grid.addSample(50.2, 50.2, 3);
    grid.addSample(50.4, 50.4, 4);
    // 47 × 0.502 + 0.5 = 24.09 and 47 × 0.504 + 0.5 = 24.19, so both fall in column 24.
    QCOMPARE(grid.column(50.2), grid.column(50.4));
    QCOMPARE(grid.value(grid.row(50.4), grid.column(50.4)), 4.0f);
    // The two corners and the one shared cell.
    QCOMPARE(filledCells(grid).size(), 3);
}

void TestSurfaceGrid::emptyCellsLieAtTheLowestZ()
{
    SurfaceGrid grid(16);
    grid.addSample(1000, 20, 5);
    grid.addSample(2000, 40, 7);
    // Nothing was put in this cell, so it takes the lowest z, 5.
    QCOMPARE(grid.height(5, 5), 5.0f);
    QCOMPARE(grid.height(15, 15), 7.0f);
    QCOMPARE(grid.zSpan(), 2.0);
    // columnX and rowY turn an index back into a value, and the ends give the exact limits.
    QCOMPARE(grid.columnX(0), 1000.0);
    QCOMPARE(grid.columnX(15), 2000.0);
    QCOMPARE(grid.rowY(15), 40.0);

    SurfaceGrid empty(16);
    // Without samples there is no lowest z, and the height is 0.
    QCOMPARE(empty.height(3, 3), 0.0f);
}

void TestSurfaceGrid::resizingKeepsTheRelativePlaceOfEachCell()
{
    SurfaceGrid grid(48);
    grid.addSample(1000, 20, 5);
    grid.addSample(2000, 40, 7);
    grid.addSample(3000, 40, 9);
    grid.resize(16);
    QCOMPARE(grid.size(), 16);
    // 15 × 24/47 + 0.5 = 8.16.
    QCOMPARE(filledCells(grid), (QList<Cell>{ { 0, 0 }, { 15, 8 }, { 15, 15 } }));
    QCOMPARE(grid.value(15, 8), 7.0f);
    QCOMPARE(grid.xMax(), 3000.0);

    grid.resize(128);
    // Starts from column 8 of the 16 grid, not from the earlier 24: 127 × 8/15 + 0.5 = 68.23. The
    // rounding of each resize therefore stays.
    QCOMPARE(filledCells(grid), (QList<Cell>{ { 0, 0 }, { 127, 68 }, { 127, 127 } }));

    SurfaceGrid unset(48);
    // Must also work before any sample has set the ranges.
    unset.resize(16);
    QVERIFY(filledCells(unset).isEmpty());
}

void TestSurfaceGrid::resetEmptiesTheGridAndForgetsTheRanges()
{
    SurfaceGrid grid(16);
    grid.addSample(1, 1, 1);
    grid.addSample(2, 2, 2);
    grid.reset();
    QVERIFY(!grid.rangesSet());
    QVERIFY(filledCells(grid).isEmpty());
    QCOMPARE(grid.zSpan(), 0.0);
    grid.addSample(7, 8, 9);
    // The new sample sets the ranges afresh. Had the old ones survived, xMin would still be 1.
    QCOMPARE(grid.xMin(), 7.0);
    QCOMPARE(grid.zMin(), 9.0);
}

QTEST_GUILESS_MAIN(TestSurfaceGrid)
#include "tst_surfacegrid.moc"
