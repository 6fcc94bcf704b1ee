/*
 * Checks the grid arithmetic of the 2D charts and the store for their table cells. A step is
 * calculated in single precision and then divides a value's distance from the minimum to give a
 * cell index, so the rounding of the step decides which cell a value on a border gets. The store
 * is tested apart from that, for lookup by exact cell and for handing over its content.
 */
#include "plots/basic2dchartutils.h"
#include "plots/tablevaluestore.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestBasic2DChartUtils : public QObject
{
    Q_OBJECT
private slots:
    void stepIsSinglePrecision();
    void cellIndex_data();
    void cellIndex();
    void countsBelowOneBecomeOne();
    void storeFindsCellsExactlyAndHandsEverythingOut();
};

void TestBasic2DChartUtils::stepIsSinglePrecision()
{
    QCOMPARE(Basic2DChartUtils::calcStep(10000, 0, 10), 1000.0);
    const double third = Basic2DChartUtils::calcStep(1, 0, 3);
    // 1.0f / 3.0f rounds up to about 0.33333334, slightly more than the double third. The
    // cellIndex rows rely on this.
    QCOMPARE(third, static_cast<double>(1.0f / 3.0f));
    QVERIFY(third > 1.0 / 3.0);
}

void TestBasic2DChartUtils::cellIndex_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("cell");
    const double third = Basic2DChartUtils::calcStep(1, 0, 3);
    constexpr double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("inside") << 999.9 << 0.0 << 1000.0 << 0;
    // The quotient is cut toward zero, not floored: -0.5 gives 0 and -1.5 gives -1. Cell 0
    // therefore also takes values less than one step below the minimum.
    QTest::newRow("half a step below") << -500.0 << 0.0 << 1000.0 << 0;
    QTest::newRow("a step and a half below") << -1500.0 << 0.0 << 1000.0 << -1;
    // Ten steps have the indices 0 to 9, so a value on the upper limit lands in column 10.
    QTest::newRow("upper limit is the extra column") << 10000.0 << 0.0 << 1000.0 << 10;
    QTest::newRow("single-precision third keeps 1 in column 2") << 1.0 << 0.0 << third << 2;
    QTest::newRow("zero step") << 800.0 << 0.0 << 0.0 << 0;
    QTest::newRow("zero step, zero value") << 0.0 << 0.0 << 0.0 << 0;
    QTest::newRow("nan value") << std::nan("") << 0.0 << 1.0 << 0;
    // The quotient overflows even a double, so it has to be limited before the conversion to int.
    QTest::newRow("huge quotient clamps")
        << 1e300 << 0.0 << 1e-300 << std::numeric_limits<int>::max();
    QTest::newRow("infinite value clamps") << inf << 0.0 << 1.0 << std::numeric_limits<int>::max();
    QTest::newRow("minus infinity clamps") << -inf << 0.0 << 1.0 << std::numeric_limits<int>::min();
}

void TestBasic2DChartUtils::cellIndex()
{
    QFETCH(double, value);
    QFETCH(double, min);
    QFETCH(double, step);
    QFETCH(int, cell);
    QCOMPARE(Basic2DChartUtils::cellIndex(value, min, step), cell);
}

void TestBasic2DChartUtils::countsBelowOneBecomeOne()
{
    QCOMPARE(Basic2DChartUtils::gridCount(0), 1);
    QCOMPARE(Basic2DChartUtils::gridCount(-4), 1);
    QCOMPARE(Basic2DChartUtils::gridCount(7), 7);
}

void TestBasic2DChartUtils::storeFindsCellsExactlyAndHandsEverythingOut()
{
    TableValueStore store;
    store.values.push_back({ 2, 3, 250.0f, 35.0f, 12.5f });
    store.counts.push_back({ 2, 3, 250.0f, 35.0f, 4.0f });
    QCOMPARE(TableValueStore::cellValue(store.values, 2, 3), 12.5);
    QCOMPARE(TableValueStore::cellValue(store.counts, 2, 3), 4.0);
    // Column and row are not interchangeable: 3, 2 is another cell than 2, 3, and a cell that is
    // not there reads as NaN.
    QVERIFY(std::isnan(TableValueStore::cellValue(store.values, 3, 2)));

    // The pointer leads into the store itself, so the changed number must appear in what takeAll()
    // hands out.
    TableValueStore::find(store.values, 2, 3)->number = 7.0f;
    const TableValueStore::Taken taken = store.takeAll();
    QVERIFY(store.values.empty() && store.counts.empty());
    QCOMPARE(taken.values.size(), size_t(1));
    QCOMPARE(taken.values.front().number, 7.0f);
    QCOMPARE(taken.counts.front().number, 4.0f);
}

QTEST_GUILESS_MAIN(TestBasic2DChartUtils)
#include "tst_basic2dchartutils.moc"
