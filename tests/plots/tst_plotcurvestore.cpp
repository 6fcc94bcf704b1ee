/*
 * Checks the point store behind a plot curve. Each append also updates running values: the
 * extremes, a separate finite range, and bounds that start at the origin. clear() resets only some
 * of them, and sample() applies the linear mapping on reading, so the stored values stay as they
 * were. Appending in batches must leave the same state as appending point by point, which the last
 * test compares as text.
 */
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
    void batchLeavesWhatPointByPointLeaves_data();
    void batchLeavesWhatPointByPointLeaves();
};

namespace {

// Everything a store keeps, bit for bit where a NaN may stand.
QString stateOf(const CustomQwtCurveData& d)
{
    const QRectF b = d.boundingRect();
    // As text a NaN equals another NaN, which a comparison of the numbers would deny. A failed
    // comparison also prints the whole state.
    QString text = QStringLiteral("max %1 min %2 finite %3 [%4,%5] bounds %6 %7 %8 %9 |")
                       .arg(d.maxY())
                       .arg(d.minY())
                       .arg(d.hasFinite())
                       .arg(d.finiteMin())
                       .arg(d.finiteMax())
                       .arg(b.left())
                       .arg(b.top())
                       .arg(b.width())
                       .arg(b.height());
    for (qsizetype i = 0; i < d.size(); ++i)
        text += QStringLiteral(" %1:%2").arg(d.xs().at(i)).arg(d.ys().at(i));
    return text;
}

} // namespace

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
    // The finite range ignores both the NaN and the infinity, so it stays at the single value 4.
    QCOMPARE(d.finiteMin(), 4.0);
    QCOMPARE(d.finiteMax(), 4.0);
    // The extremes start at 0, and no appended value lies below that.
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
    // The points and the finite range are gone, but the extremes and the bounds still include the
    // cleared point (5, 9).
    QVERIFY(!d.hasFinite());
    // An empty store reads 0 as its last value.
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
    // 10 * 0.5 + 3 = 8; the x value is not mapped.
    QCOMPARE(d.sample(0), QPointF(2, 8));
    QCOMPARE(d.rawSample(0), QPointF(2, 10));
    QCOMPARE(d.rawSample(-1), QPointF(0, 0));
    QCOMPARE(d.rawSample(1), QPointF(0, 0));
    QCOMPARE(d.sample(1), QPointF(0, 3)); // 0 before the mapping
}

void TestPlotCurveStore::batchLeavesWhatPointByPointLeaves_data()
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<QList<double>>("ys");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("rising and falling")
        << QList<double>{ 1, 2, 3, 4, 5 } << QList<double>{ 5, -2, 9, 0.5, -7 } << false;
    // The minimum has to stay at 0 in both stores, although no value in the row is that low.
    QTest::newRow("all above zero")
        << QList<double>{ 1, 2, 3 } << QList<double>{ 4, 6, 5 } << false;
    // Each of the two batches begins with a NaN, so neither may take its first value as the start
    // of a range.
    QTest::newRow("NaN among them")
        << QList<double>{ 1, 2, 3, 4 } << QList<double>{ nan, 3, nan, -1 } << false;
    QTest::newRow("only NaN") << QList<double>{ 1, 2 } << QList<double>{ nan, nan } << false;
    QTest::newRow("infinities") << QList<double>{ 1, 2, 3, 4 }
                                << QList<double>{ -inf, 2, inf, -inf } << false;
    // A point left of the bounds' left edge makes them start afresh at the next point.
    QTest::newRow("x below the left edge")
        << QList<double>{ 1, 5, -3, 2, 8 } << QList<double>{ 1, 2, 3, 4, 6 } << false;
    QTest::newRow("x falling back")
        << QList<double>{ 4, 9, 6, 7 } << QList<double>{ 1, -1, 8, 2 } << false;
    // Clearing after the history keeps the extremes and bounds, so the batch meets an empty store
    // with old limits.
    QTest::newRow("after clear") << QList<double>{ 1, 2, 3 } << QList<double>{ -4, 7, 2 } << true;
}

void TestPlotCurveStore::batchLeavesWhatPointByPointLeaves()
{
    QFETCH(QList<double>, xs);
    QFETCH(QList<double>, ys);
    QFETCH(bool, cleared);
    // Stores with a history: the first batch meets extremes and bounds already set.
    CustomQwtCurveData one;
    CustomQwtCurveData batch;
    for (CustomQwtCurveData* d : { &one, &batch }) {
        d->append(0, 0);
        d->append(1, 2);
        // Forgets only the finite range: the first new point has to start it again, while maximum
        // 2 and right edge 1 stay from the history.
        d->setHasFinite(false);
        if (cleared)
            d->clear();
    }
    for (qsizetype i = 0; i < xs.size(); ++i)
        one.append(xs.at(i), ys.at(i));
    // In two batches, so the second one meets what the first one left.
    const qsizetype half = xs.size() / 2;
    // The spans only view the lists, which outlive the call. With an odd count the second batch is
    // the longer one: 5 points are split into 2 and 3.
    batch.append(std::span<const double>(xs.constData(), size_t(half)),
                 std::span<const double>(ys.constData(), size_t(half)));
    batch.append(std::span<const double>(xs.constData() + half, size_t(xs.size() - half)),
                 std::span<const double>(ys.constData() + half, size_t(ys.size() - half)));
    QCOMPARE(stateOf(batch), stateOf(one));
}

QTEST_APPLESS_MAIN(TestPlotCurveStore)
#include "tst_plotcurvestore.moc"
