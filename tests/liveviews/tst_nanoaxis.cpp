/*
 * Paints a NanoAxis into a black 400 × 400 image and checks its mapping, ticks, labels and grid.
 * drawAxis sets up the painter, runs one paint and returns the pixels with a log of the painted
 * texts; the tests then probe single pixels through lit and read the labels through textsOf. The
 * mapping test needs no painting and calls map directly.
 */
#include "liveviews/nanoaxis.h"
#include "liveviews/nanoscaleengine.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/scaledraw.h"

#include <QImage>
#include <QTest>

namespace {

class HexScaleDraw : public ScaleDraw
{
public:
    // The cast drops the fraction, then 10 becomes "a" and 20 becomes "14".
    QString label(double value) const override { return QString::number(int(value), 16); }
};

struct Drawing
{
    QImage image;
    QList<QNanoPainter::DrawnText> texts;
};

// Paints either the grid or the axis itself, so a pixel lit in a grid test cannot come from a tick
// or the base line. The plot rectangle matters for the grid alone.
Drawing drawAxis(const NanoAxis& axis, bool grid = false, const QRectF& plot = {})
{
    Drawing drawing{ QImage(400, 400, QImage::Format_ARGB32_Premultiplied), {} };
    drawing.image.fill(Qt::black);
    QNanoPainter painter(&drawing.image);
    // Hard edges on half-pixel positions let a test ask whether one given pixel is painted,
    // without blended neighbours.
    painter.setAntialias(0);
    painter.setPixelAlign(QNanoPainter::PIXEL_ALIGN_HALF);
    // The painter writes into the list through this pointer, so drawing is declared first and
    // outlives the painter.
    painter.setTextLog(&drawing.texts);
    painter.beginFrame(400, 400);
    if (grid)
        axis.drawGrid(&painter, plot);
    else
        axis.draw(&painter);
    painter.endFrame();
    return drawing;
}

QStringList textsOf(const Drawing& drawing)
{
    QStringList texts;
    for (const auto& t : drawing.texts)
        texts.append(t.text);
    return texts;
}

bool lit(const QImage& image, int x, int y)
{
    // The image starts out black, so a gray level above 0 means something was painted there.
    return qGray(image.pixel(x, y)) > 0;
}

} // namespace

class TestNanoAxis : public QObject
{
    Q_OBJECT
private slots:
    void mapsValuesOntoTheRectangle_data();
    void mapsValuesOntoTheRectangle();
    void labelsMajorTicksOnTheSideAwayFromThePlot_data();
    void labelsMajorTicksOnTheSideAwayFromThePlot();
    void ticksOutsideTheRectangleAreNeitherDrawnNorLabelled();
    void unusableDivisionFallsBackToEvenTicks();
    void scaleDrawIsPreferredToTheFormatter();
    void gridFollowsTheMajorTicksInsideThePlot();
};

void TestNanoAxis::mapsValuesOntoTheRectangle_data()
{
    // 0 is bottom, 1 top, 2 left and 3 right. The expected pixel is an x for the first two and a y
    // for the others.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("pixel");
    // Rectangle (100, 50, 200, 100) in every row.
    QTest::newRow("bottom, middle") << 0 << 0.0 << 10.0 << 5.0 << 200.0;
    QTest::newRow("top, lower end") << 1 << 0.0 << 10.0 << 0.0 << 100.0;
    // Values beyond the range are extrapolated, not clamped: 100 + 15 / 10 × 200 = 400.
    QTest::newRow("bottom, beyond") << 0 << 0.0 << 10.0 << 15.0 << 400.0;
    // The lower end sits on the bottom edge at y = 150, so the upper end lands at 150 - 100 = 50.
    QTest::newRow("left grows upward") << 2 << 0.0 << 10.0 << 10.0 << 50.0;
    QTest::newRow("right, lower end at the bottom") << 3 << 0.0 << 10.0 << 0.0 << 150.0;
    // A range of zero width must not divide by zero; the result is the left edge here and halfway
    // down, between 50 and 150, in the vertical row below.
    QTest::newRow("empty range, horizontal") << 0 << 3.0 << 3.0 << 7.0 << 100.0;
    QTest::newRow("empty range, vertical") << 2 << 3.0 << 3.0 << 7.0 << 100.0;
    // 5 is halfway from 10 to 0, giving 150 - 0.5 × 100 = 100.
    QTest::newRow("reversed range") << 2 << 10.0 << 0.0 << 5.0 << 100.0;
}

void TestNanoAxis::mapsValuesOntoTheRectangle()
{
    QFETCH(int, orientation);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, value);
    QFETCH(double, pixel);
    NanoAxis axis;
    axis.setOrientation(orientation);
    axis.setRect({ 100, 50, 200, 100 });
    axis.setRange(min, max);
    QCOMPARE(axis.map(value), pixel);
}

void TestNanoAxis::labelsMajorTicksOnTheSideAwayFromThePlot_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QPointF>("firstLabel"); // label of the value 0
    QTest::addColumn<QPoint>("tickPixel"); // on the major tick at 0, outside the rectangle
    QTest::addColumn<QPoint>("plotSidePixel");
    // Rectangle (100, 100, 200, 100); base line and major ticks of 10 px.
    QTest::newRow("bottom") << 0 << QPointF(100, 125) << QPoint(100, 105) << QPoint(100, 95);
    // The base line is the rectangle edge next to the plot: y = 200 for top, with the tick
    // reaching up to 190 and the label at 185. Left has it at x = 300 and right at x = 100, with
    // labels 20 px from it and 4 px below the tick at y = 200.
    QTest::newRow("top") << 1 << QPointF(100, 185) << QPoint(100, 195) << QPoint(100, 205);
    QTest::newRow("left") << 2 << QPointF(280, 204) << QPoint(295, 200) << QPoint(305, 200);
    QTest::newRow("right") << 3 << QPointF(120, 204) << QPoint(105, 200) << QPoint(95, 200);
}

void TestNanoAxis::labelsMajorTicksOnTheSideAwayFromThePlot()
{
    QFETCH(int, orientation);
    QFETCH(QPointF, firstLabel);
    QFETCH(QPoint, tickPixel);
    QFETCH(QPoint, plotSidePixel);
    NanoAxis axis;
    axis.setOrientation(orientation);
    axis.setRect({ 100, 100, 200, 100 });
    NanoScaleEngine engine;
    axis.setScaleDiv(engine.divideScale(0, 10, 0, 0)); // majors 0, 5, 10
    // This formatter gives two decimals; the tests that set none expect one.
    axis.setLabelFormatter(formatPlotValue);
    const Drawing drawing = drawAxis(axis);

    QCOMPARE(
        textsOf(drawing),
        (QStringList{ QStringLiteral("0.00"), QStringLiteral("5.00"), QStringLiteral("10.00") }));
    QCOMPARE(drawing.texts.first().position, firstLabel);
    QVERIFY(lit(drawing.image, tickPixel.x(), tickPixel.y()));
    QVERIFY(!lit(drawing.image, plotSidePixel.x(), plotSidePixel.y()));
}

void TestNanoAxis::ticksOutsideTheRectangleAreNeitherDrawnNorLabelled()
{
    NanoAxis axis;
    axis.setRect({ 100, 100, 200, 30 });
    NanoScaleDiv div;
    div.lower = 0;
    div.upper = 10;
    // The rectangle shows 2 .. 8 after the range is narrowed below.
    div.ticks[NanoScaleDiv::MajorTick] = { 0, 2, 5, 8, 10 };
    div.ticks[NanoScaleDiv::MinorTick] = { 1, 9 };
    axis.setScaleDiv(div);
    // Called after setScaleDiv, so the division keeps its ticks for 0 .. 10 while the axis shows 2
    // .. 8. One unit is now 200 / 6 = 33.3 px.
    axis.setRange(2, 8);
    const Drawing drawing = drawAxis(axis);
    QCOMPARE(textsOf(drawing),
             (QStringList{ QStringLiteral("2.0"), QStringLiteral("5.0"), QStringLiteral("8.0") }));
    // Value 1 would sit at x = 66.7 and 9 at 333.3: no tick drawn there.
    for (int y = 101; y < 112; ++y) {
        QVERIFY(!lit(drawing.image, 66, y));
        QVERIFY(!lit(drawing.image, 333, y));
    }
    QVERIFY(lit(drawing.image, 100, 105)); // the tick at 2, on the left edge, stays

    // Within a pixel of the edge still counts as inside.
    axis.setRange(2.02, 8);
    // The value 2 now lies at 100 - 0.02 × 200 / 5.98 = 99.3, less than a pixel left of the edge,
    // and keeps its label.
    QVERIFY(textsOf(drawAxis(axis)).contains(QStringLiteral("2.0")));
}

void TestNanoAxis::unusableDivisionFallsBackToEvenTicks()
{
    NanoAxis axis;
    axis.setRect({ 0, 0, 300, 30 });
    // Lower equals upper, so the division spans nothing; its tick at 4 must not show up among the
    // labels.
    NanoScaleDiv broken;
    broken.lower = 4;
    broken.upper = 4;
    broken.ticks[NanoScaleDiv::MajorTick] = { 4 };
    axis.setScaleDiv(broken);
    axis.setRange(0, 30);
    // A step is 5 units or 50 px, so x = 50 is the minor tick at 5 and x = 100 the major tick at
    // 10.
    axis.setTickCounts(3, 1); // 6 steps: majors at 0, 10, 20, 30, minors between
    Drawing drawing = drawAxis(axis);
    QCOMPARE(textsOf(drawing),
             (QStringList{ QStringLiteral("0.0"), QStringLiteral("10.0"), QStringLiteral("20.0"),
                           QStringLiteral("30.0") }));
    QVERIFY(lit(drawing.image, 50, 4)); // minor tick, 5 px
    QVERIFY(!lit(drawing.image, 50, 7)); // ... no longer
    QVERIFY(lit(drawing.image, 100, 8)); // major tick, 10 px

    // Vertical axes count from the top: the first label is the maximum.
    axis.setOrientation(NanoAxis::Left);
    axis.setRect({ 0, 0, 50, 300 });
    drawing = drawAxis(axis);
    QCOMPARE(drawing.texts.first().text, QStringLiteral("30.0"));
    // The base line is the right edge at x = 50, less 20 px for the label; the maximum is at y =
    // 0, plus 4 px.
    QCOMPARE(drawing.texts.first().position, QPointF(30, 4));
}

void TestNanoAxis::scaleDrawIsPreferredToTheFormatter()
{
    NanoAxis axis;
    axis.setRect({ 0, 0, 300, 30 });
    axis.setScaleDiv(NanoScaleEngine().divideScale(0, 20, 0, 0)); // 0, 10, 20
    axis.setLabelFormatter([](double) { return QStringLiteral("formatter"); });
    HexScaleDraw hex;
    // The axis gets the address of a local object, so it must not delete it. Passing nullptr below
    // brings the formatter back and drops the pointer before hex goes out of scope.
    axis.setScaleDraw(&hex);
    QCOMPARE(textsOf(drawAxis(axis)),
             (QStringList{ QStringLiteral("0"), QStringLiteral("a"), QStringLiteral("14") }));
    axis.setScaleDraw(nullptr);
    QCOMPARE(textsOf(drawAxis(axis)).first(), QStringLiteral("formatter"));
    axis.setShowLabels(false);
    QVERIFY(drawAxis(axis).texts.isEmpty());
}

void TestNanoAxis::gridFollowsTheMajorTicksInsideThePlot()
{
    NanoAxis axis;
    // White lines stand out from the black image for lit.
    axis.setGridColor(Qt::white);
    axis.setRect({ 100, 0, 200, 30 });
    NanoScaleDiv div;
    div.lower = 0;
    div.upper = 10;
    div.ticks[NanoScaleDiv::MajorTick] = { 0, 5, 10 };
    axis.setScaleDiv(div);
    const QRectF plot(150, 50, 100, 100); // narrower than the axis: 0 and 10 fall outside
    Drawing drawing = drawAxis(axis, true, plot);
    // The value 5 maps to x = 200, inside the plot's 150 .. 250, while 0 and 10 map to 100 and
    // 300.
    QVERIFY(lit(drawing.image, 200, 100));
    QVERIFY(!lit(drawing.image, 100, 100));
    QVERIFY(!lit(drawing.image, 300, 100));

    axis.setShowGrid(false);
    drawing = drawAxis(axis, true, plot);
    QVERIFY(!lit(drawing.image, 200, 100));

    // Without a usable division: (minor + 1) × major + 1 lines, none skipped.
    NanoAxis even;
    even.setGridColor(Qt::white);
    even.setOrientation(NanoAxis::Left);
    even.setRect({ 0, 0, 50, 100 });
    // (1 + 1) × 2 + 1 = 5 lines over 100 px, 25 px apart, including both edges; y = 12 falls
    // between the first two.
    even.setTickCounts(2, 1);
    drawing = drawAxis(even, true, QRectF(0, 0, 100, 100));
    for (const int y : { 0, 25, 50, 75, 100 })
        QVERIFY2(lit(drawing.image, 60, y), qPrintable(QString::number(y)));
    QVERIFY(!lit(drawing.image, 60, 12));
}

QTEST_MAIN(TestNanoAxis)
#include "tst_nanoaxis.moc"
