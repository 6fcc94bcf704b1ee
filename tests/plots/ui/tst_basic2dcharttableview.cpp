/*
 * Feeds points into the chart tables and compares the cell texts, colours and headers that result.
 * A helper prepares each view in a fixed order: mode, chart variables, table format, view format.
 * After that setValue(x, y, value) goes in and cells() is read back. x picks the column and y the
 * row, so coordinates and cell indexes run in opposite order. With the default grid a step is 1 on
 * both axes, which makes the integer part of a coordinate its cell index.
 */
#include "plots/ui/avg2dcharttableview.h"
#include "plots/ui/basic2dcharttableview.h"

#include <QTest>

#include <memory>

namespace {
ChartVariables grid(int rows, int cols, double xMin, double xMax, double yMin = 0, double yMax = 10)
{
    ChartVariables v;
    v.rows = rows;
    v.cols = cols;
    v.xMin = xMin;
    v.xMax = xMax;
    v.yMin = yMin;
    v.yMax = yMax;
    return v;
}

// Hands the caller a view that is ready for setValue. A negative mode selects the averaging
// subclass, and setMode is then not called.
std::unique_ptr<Basic2DChartTableView> table(int mode, ChartVariables vars = grid(10, 10, 0, 10))
{
    std::unique_ptr<Basic2DChartTableView> t = mode < 0 ? std::make_unique<Avg2DChartTableView>()
                                                        : std::make_unique<Basic2DChartTableView>();
    if (mode >= 0)
        t->setMode(mode);
    t->onChartVarsUpdated(vars);
    t->formatTable();
    t->formatView();
    return t;
}

QString cell(const Basic2DChartTableView& t, int row, int col)
{
    return t.cells().data(t.cells().index(row, col)).toString();
}

QColor background(const Basic2DChartTableView& t, int row, int col)
{
    // A cell without a background gives an invalid QColor, which differs from white, so a
    // comparison with white needs a colour that was really set.
    return t.cells().data(t.cells().index(row, col), Qt::BackgroundRole).value<QColor>();
}

QStringList headerTexts(const Basic2DChartTableView& t, Qt::Orientation o)
{
    QStringList out;
    const int n = o == Qt::Horizontal ? t.cells().columnCount() : t.cells().rowCount();
    for (int i = 0; i < n; ++i)
        out << t.cells().headerData(i, o).toString();
    return out;
}

constexpr int kAverage = -1;
} // namespace

class TestBasic2DChartTableView : public QObject
{
    Q_OBJECT
private slots:
    void modesInOneCell_data();
    void modesInOneCell();
    void countStartsAtOneInAnotherCell();
    void headers_data();
    void headers();
    void valuePlacement_data();
    void valuePlacement();
    void valueBeyondGridShowsAfterGridCovers();
    void newestCellIsTheOneGrey();
    void gridChangeReplaysCountsAndMeans();
    void widthProbeKeepsTheCellValue();
    void zeroCountsAndZeroStepsStayInCellZero();
};

void TestBasic2DChartTableView::modesInOneCell_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<double>>("in");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("count") << int(Basic2DChartTableView::Count) << QList<double>{ 5, 7, 9 }
                           << QStringList{ "1", "2", "3" };
    // Running means: 2, then (2 + 4) / 2 = 3, then (2 + 4 + 9) / 3 = 5.
    QTest::newRow("average") << kAverage << QList<double>{ 2, 4, 9 }
                             << QStringList{ "2", "3", "5" };
    QTest::newRow("minimum") << int(Basic2DChartTableView::Minimum) << QList<double>{ 7, 9, 3 }
                             << QStringList{ "7", "7", "3" };
    QTest::newRow("maximum") << int(Basic2DChartTableView::Maximum) << QList<double>{ 7, 9, 3 }
                             << QStringList{ "7", "9", "9" };
    QTest::newRow("last, whole and two decimals")
        << int(Basic2DChartTableView::Last) << QList<double>{ 12, 12.5 }
        << QStringList{ "12", "12.50" };
}

void TestBasic2DChartTableView::modesInOneCell()
{
    QFETCH(int, mode);
    QFETCH(QList<double>, in);
    QFETCH(QStringList, shown);
    auto t = table(mode);
    for (qsizetype i = 0; i < in.size(); ++i) {
        // x 3.5 and y 4.5 fall in column 3, row 4. The text is compared after each value, so the
        // steps in between count as well as the end result.
        t->setValue(3.5, 4.5, in[i]);
        QCOMPARE(cell(*t, 4, 3), shown[i]);
    }
}

void TestBasic2DChartTableView::countStartsAtOneInAnotherCell()
{
    auto t = table(Basic2DChartTableView::Count);
    t->setValue(1, 1, 5);
    t->setValue(1, 1, 7);
    // Column 6, row 2. Its text must be 1 and not 3: the count belongs to the cell, not to the
    // table.
    t->setValue(6, 2, 9);
    QCOMPARE(cell(*t, 1, 1), QString("2"));
    QCOMPARE(cell(*t, 2, 6), QString("1"));
}

void TestBasic2DChartTableView::headers_data()
{
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("xMax");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QStringList>("expected");
    // Three columns have four limits, so there are cols + 1 header texts. A third in single
    // precision is about 0.33333334; three of them exceed 1 by a hair, so the last limit is not
    // whole and reads 1.0 instead of 1.
    QTest::newRow("single-precision third")
        << 0.0 << 1.0 << 3 << QStringList{ "0", "0.3", "0.7", "1.0" };
    QStringList thousands;
    for (int i = 0; i <= 10; ++i)
        thousands << QString::number(i * 1000);
    QTest::newRow("manual defaults") << 0.0 << 10000.0 << 10 << thousands;
}

void TestBasic2DChartTableView::headers()
{
    QFETCH(double, xMin);
    QFETCH(double, xMax);
    QFETCH(int, cols);
    QFETCH(QStringList, expected);
    // Two rows over y 0 to 10 give the vertical limits 0, 5 and 10, whatever the data row says
    // about x.
    auto t = table(0, grid(2, cols, xMin, xMax));
    QCOMPARE(headerTexts(*t, Qt::Horizontal), expected);
    QCOMPARE(t->cells().horizontalHeaderItem(0)->foreground().color(), QColor(Qt::blue));
    QCOMPARE(t->cells().verticalHeaderItem(0)->foreground().color(), QColor(Qt::red));
    QCOMPARE(headerTexts(*t, Qt::Vertical), (QStringList{ "0", "5", "10" }));
}

void TestBasic2DChartTableView::valuePlacement_data()
{
    QTest::addColumn<double>("xMax");
    QTest::addColumn<int>("cols");
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("col"); // -1: neither stored nor shown
    // The step is 1000, so x lies at -0.5 steps. Truncation towards zero gives column 0, where
    // rounding down would give -1.
    QTest::newRow("half a step below") << 10000.0 << 10 << -500.0 << 0;
    // -1.5 steps truncate to -1, which is outside the table.
    QTest::newRow("a step and a half below") << 10000.0 << 10 << -1500.0 << -1;
    // 10000 / 1000 = 10, the column after the ten regular ones.
    QTest::newRow("upper limit, extra column") << 10000.0 << 10 << 10000.0 << 10;
    // 1 / 0.33333334 is just under 3, so the value stays in column 2 and does not reach the extra
    // column 3.
    QTest::newRow("one with a third step") << 1.0 << 3 << 1.0 << 2;
}

void TestBasic2DChartTableView::valuePlacement()
{
    QFETCH(double, xMax);
    QFETCH(int, cols);
    QFETCH(double, x);
    QFETCH(int, col);
    auto t = table(0, grid(10, cols, 0, xMax));
    t->setValue(x, 0.5, 42);
    if (col < 0) {
        QVERIFY(t->valueStore().values.empty());
        for (int c = 0; c < t->cells().columnCount(); ++c)
            QCOMPARE(cell(*t, 0, c), QString());
    } else {
        QCOMPARE(cell(*t, 0, col), QString("42"));
        QCOMPARE(t->valueStore().values.size(), size_t(1));
    }
}

void TestBasic2DChartTableView::valueBeyondGridShowsAfterGridCovers()
{
    auto t = table(0, grid(10, 10, 0, 10));
    // This grid has no column 25, yet the point must be kept in the store.
    t->setValue(25, 1, 7);
    QCOMPARE(t->valueStore().values.size(), size_t(1));
    for (int c = 0; c < t->cells().columnCount(); ++c)
        QCOMPARE(cell(*t, 1, c), QString());
    // The x step grows to 3, and 25 / 3 = 8.33 puts the stored point in column 8. The y step is
    // unchanged, so the row stays 1. No new setValue is needed.
    ChartVariables wider = grid(10, 10, 0, 30);
    t->onChartVarsUpdated(wider);
    QCOMPARE(cell(*t, 1, 8), QString("7"));
}

void TestBasic2DChartTableView::newestCellIsTheOneGrey()
{
    auto t = table(0);
    const QColor grey(192, 192, 192);
    t->setValue(1, 1, 1);
    // A second value in the same cell must not take its grey away.
    t->setValue(1, 1, 2);
    QCOMPARE(background(*t, 1, 1), grey);
    t->setValue(5, 5, 3);
    QCOMPARE(background(*t, 1, 1), QColor(255, 255, 255));
    QCOMPARE(background(*t, 5, 5), grey);
}

void TestBasic2DChartTableView::gridChangeReplaysCountsAndMeans()
{
    auto count = table(Basic2DChartTableView::Count);
    auto avg = table(kAverage);
    const QList<std::array<double, 3>> points{
        { 0.5, 1.5, 2 }, { 0.5, 1.5, 4 }, { 1.5, 1.5, 9 }, { 7.5, 7.5, 6 }
    };
    for (const auto& p : points) {
        count->setValue(p[0], p[1], p[2]);
        avg->setValue(p[0], p[1], p[2]);
    }
    // The step doubles to 2, so x 0.5 and 1.5 both give column 0, y 1.5 gives row 0, and 7.5 / 2 =
    // 3.75 gives index 3. Three values from two old cells meet in cell 0, 0: the count there reads
    // 2, while the mean weighs all three.
    ChartVariables coarse = grid(5, 5, 0, 10);
    count->onChartVarsUpdated(coarse);
    avg->onChartVarsUpdated(coarse);
    // Cells 1 and 2 of the old grid merge into column 0 of the new one.
    QCOMPARE(cell(*count, 0, 0), QString("2"));
    QCOMPARE(cell(*count, 3, 3), QString("1"));
    QCOMPARE(cell(*avg, 0, 0), QString("5")); // (2 + 4 + 9) / 3
    QCOMPARE(cell(*avg, 3, 3), QString("6"));
    avg->setValue(0.5, 0.5, 1); // weighs as the fourth value
    // (2 + 4 + 9 + 1) / 4 = 4. Taking the old mean of 5 as a single value would give 3.
    QCOMPARE(cell(*avg, 0, 0), QString("4"));
}

void TestBasic2DChartTableView::widthProbeKeepsTheCellValue()
{
    auto t = table(0, grid(3, 3, 0, 3, 0, 3));
    t->setValue(2.5, 2.5, 8);
    // Formatting again with a value present must leave its text alone and still give the columns
    // one common width.
    t->formatView();
    QCOMPARE(cell(*t, 2, 2), QString("8"));
    QVERIFY(t->columnWidth(0) > 0);
    QCOMPARE(t->columnWidth(0), t->columnWidth(2));
}

void TestBasic2DChartTableView::zeroCountsAndZeroStepsStayInCellZero()
{
    // No rows and empty ranges on both axes, so both steps are zero. The table still gets one
    // regular row plus the extra one.
    auto t = table(0, grid(0, 10, 0, 0, 0, 0));
    QCOMPARE(t->cells().rowCount(), 2);
    t->formatTable();
    t->setValue(0, 0, 3);
    // No index can be had by dividing by a zero step; even this far point must land in cell 0, 0,
    // where its 4 replaces the 3.
    t->setValue(800, 30, 4);
    QCOMPARE(cell(*t, 0, 0), QString("4"));
}

QTEST_MAIN(TestBasic2DChartTableView)
#include "tst_basic2dcharttableview.moc"
