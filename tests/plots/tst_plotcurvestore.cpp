#include "plots/customqwtcurvedata.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestPlotCurveStore : public QObject
{
    Q_OBJECT
private slots:
    void extremesAndBoundsFollowTheAppends();
    void nanIsStoredButMovesNoExtreme();
    void clearKeepsExtremesBoundsMappingAndPaintedCount();
    void sampleAppliesTheMappingAndOutOfRangeReadsZero();
};

void TestPlotCurveStore::extremesAndBoundsFollowTheAppends()
{
    CustomQwtCurveData d;
    d.append(10, 5);
    d.append(20, 3);
    d.append(30, 7);
    d.append(40, -2);
    QCOMPARE(d.size(), 4);
    QCOMPARE(d.maxY(), 7.0);
    QCOMPARE(d.minY(), -2.0);
    QVERIFY(d.hasFinite());
    QCOMPARE(d.finiteMin(), -2.0);
    QCOMPARE(d.finiteMax(), 7.0);
    QCOMPARE(d.lastY(), -2.0);
    // The bounds start at the origin: the left edge stays there, the right follows the newest x.
    const QRectF b = d.boundingRect();
    QCOMPARE(b.left(), 0.0);
    QCOMPARE(b.right(), 40.0);
    QCOMPARE(b.top(), -2.0);
    QCOMPARE(b.bottom(), 7.0);
}

void TestPlotCurveStore::nanIsStoredButMovesNoExtreme()
{
    CustomQwtCurveData d;
    d.append(1, 4);
    d.append(2, std::numeric_limits<double>::quiet_NaN());
    d.append(3, std::numeric_limits<double>::infinity());
    QCOMPARE(d.size(), 3);
    QVERIFY(std::isnan(d.ys().at(1)));
    QCOMPARE(d.finiteMin(), 4.0);
    QCOMPARE(d.finiteMax(), 4.0);
    QCOMPARE(d.minY(), 0.0);
    QVERIFY(std::isinf(d.maxY())); // an infinity is an extreme, only not a finite one

    CustomQwtCurveData onlyNan;
    onlyNan.append(1, std::numeric_limits<double>::quiet_NaN());
    QVERIFY(!onlyNan.hasFinite());
    QCOMPARE(onlyNan.maxY(), 0.0);
}

void TestPlotCurveStore::clearKeepsExtremesBoundsMappingAndPaintedCount()
{
    CustomQwtCurveData d;
    d.append(5, 9);
    d.setYScale(2);
    d.setYOffset(1);
    d.setPaintedCount(1);
    d.clear();
    QCOMPARE(d.size(), 0);
    QVERIFY(!d.hasFinite());
    QCOMPARE(d.lastY(), 0.0);
    QCOMPARE(d.maxY(), 9.0);
    QCOMPARE(d.boundingRect().right(), 5.0);
    QCOMPARE(d.yScale(), 2.0);
    QCOMPARE(d.yOffset(), 1.0);
    QCOMPARE(d.paintedCount(), qint64(1));
    d.append(6, 3);
    QCOMPARE(d.finiteMin(), 3.0); // the finite range starts afresh
}

void TestPlotCurveStore::sampleAppliesTheMappingAndOutOfRangeReadsZero()
{
    CustomQwtCurveData d;
    d.append(2, 10);
    d.setYScale(0.5);
    d.setYOffset(3);
    QCOMPARE(d.sample(0), QPointF(2, 8));
    QCOMPARE(d.rawSample(0), QPointF(2, 10));
    QCOMPARE(d.rawSample(-1), QPointF(0, 0));
    QCOMPARE(d.rawSample(1), QPointF(0, 0));
    QCOMPARE(d.sample(1), QPointF(0, 3)); // 0 before the mapping
}

QTEST_APPLESS_MAIN(TestPlotCurveStore)
#include "tst_plotcurvestore.moc"
