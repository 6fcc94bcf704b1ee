/*
 * Checks QNanoPainter by drawing small scenes into images and reading the pixels back. Most tests
 * run a scene between beginFrame and endFrame on a black image, then sample single pixels or take
 * the bounding rectangle of the lit ones. They cover line alignment, arcs, gradients, text
 * placement, wrapping and blur. Fonts are tested by the widths they measure and by the warning
 * logged for a file that can't be loaded. The last test checks that drawing without an open frame
 * leaves the image alone.
 */
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanolineargradient.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/qnanoradialgradient.h"

#include "support/logcollector.h"

#include <QImage>
#include <QTest>

#include <functional>
#include <numbers>

// QTest stores data columns as QVariant, so the nested enums have to be declared as meta types.
Q_DECLARE_METATYPE(QNanoPainter::PixelAlign)
Q_DECLARE_METATYPE(QNanoPainter::PathWinding)
Q_DECLARE_METATYPE(QNanoPainter::TextAlign)
Q_DECLARE_METATYPE(QNanoPainter::TextBaseline)

namespace {

constexpr double kPi = std::numbers::pi;

QImage paint(int width, int height, const std::function<void(QNanoPainter&)>& scene)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QNanoPainter painter(&image);
    // The frame has the size of the image, so one painter unit is one pixel and the tests can read
    // pixels at the coordinates they drew to.
    painter.beginFrame(float(width), float(height));
    scene(painter);
    painter.endFrame();
    return image;
}

int gray(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

// Lit pixels of the image, as their bounding rectangle in pixel units.
QRect litArea(const QImage& image, int threshold = 0)
{
    // Pixels must be brighter than the threshold, so the default 0 counts even the faintest edge.
    // An image without such pixels gives an empty rectangle.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (gray(image, x, y) > threshold)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

int maxGray(const QImage& image)
{
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, gray(image, x, y));
    }
    return best;
}

QByteArray describe(const QRect& r)
{
    return QByteArray::number(r.x()) + "," + QByteArray::number(r.y()) + " "
        + QByteArray::number(r.width()) + "x" + QByteArray::number(r.height());
}

// Uses the built-in font with a size in pixels, so results don't depend on the fonts installed or
// on the screen's dpi.
QNanoFont builtInFont(float pixels)
{
    QNanoFont font(QNanoFont::DEFAULT_FONT_NORMAL);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

class TestQNanoPainter : public QObject
{
    Q_OBJECT
private slots:
    void pixelAlignmentDecidesTheRowsALineCovers_data();
    void pixelAlignmentDecidesTheRowsALineCovers();
    void arcsTurnWithYDownAngles_data();
    void arcsTurnWithYDownAngles();
    void radialGradientRunsFromInnerToOuterRadius_data();
    void radialGradientRunsFromInnerToOuterRadius();
    void linearGradientIsHeldBeyondItsEnds();
    void textBoxFollowsAlignmentAndBaseline_data();
    void textBoxFollowsAlignmentAndBaseline();
    void maximumWidthWrapsText();
    void blurSpreadsAndSoftensText();
    void fontsLoadFromFilesAndFallBack();
    void drawingOutsideAFrameDoesNothing();
};

void TestQNanoPainter::pixelAlignmentDecidesTheRowsALineCovers_data()
{
    QTest::addColumn<QNanoPainter::PixelAlign>("align");
    QTest::addColumn<float>("y");
    QTest::addColumn<QList<int>>("fullRows");
    QTest::addColumn<QList<int>>("partRows");
    QTest::newRow("none on a pixel edge")
        << QNanoPainter::PIXEL_ALIGN_NONE << 20.0f << QList<int>{} << QList<int>{ 19, 20 };
    QTest::newRow("half on a pixel edge")
        << QNanoPainter::PIXEL_ALIGN_HALF << 20.0f << QList<int>{ 20 } << QList<int>{};
    // 20.7 moves to the middle of its pixel, 20.5, and the line then covers 20 .. 21, which is
    // exactly row 20. Rounding to the nearest whole number first would light row 21.
    QTest::newRow("half inside a pixel")
        << QNanoPainter::PIXEL_ALIGN_HALF << 20.7f << QList<int>{ 20 } << QList<int>{};
    // 20.6 goes to 21, so the line covers 20.5 .. 21.5 and lights rows 20 and 21 by half.
    QTest::newRow("full onto the nearest edge")
        << QNanoPainter::PIXEL_ALIGN_FULL << 20.6f << QList<int>{} << QList<int>{ 20, 21 };
}

void TestQNanoPainter::pixelAlignmentDecidesTheRowsALineCovers()
{
    QFETCH(QNanoPainter::PixelAlign, align);
    QFETCH(float, y);
    QFETCH(QList<int>, fullRows);
    QFETCH(QList<int>, partRows);
    const QImage image = paint(100, 40, [&](QNanoPainter& p) {
        p.setPixelAlign(align);
        p.setStrokeStyle(QNanoColor(255, 255, 255));
        p.setLineWidth(1);
        p.beginPath();
        p.moveTo(10, y);
        p.lineTo(90, y);
        p.stroke();
    });
    // Column 50 is midway between the line's ends, so the caps have no effect. The wide brightness
    // limits allow for differences in antialiasing, while rows in neither list must stay dark.
    for (int row = 15; row < 26; ++row) {
        const int value = gray(image, 50, row);
        if (fullRows.contains(row))
            QVERIFY2(value > 240, qPrintable(QString("row %1: %2").arg(row).arg(value)));
        else if (partRows.contains(row))
            QVERIFY2(value > 80 && value < 180,
                     qPrintable(QString("row %1: %2").arg(row).arg(value)));
        else
            QVERIFY2(value < 10, qPrintable(QString("row %1: %2").arg(row).arg(value)));
    }
}

void TestQNanoPainter::arcsTurnWithYDownAngles_data()
{
    QTest::addColumn<float>("start");
    QTest::addColumn<float>("end");
    QTest::addColumn<QNanoPainter::PathWinding>("winding");
    QTest::addColumn<bool>("top");
    QTest::addColumn<bool>("bottom");
    QTest::addColumn<bool>("sides");
    // The gauges' dial: 270 degrees from lower left over the top to lower right.
    QTest::newRow("dial, clockwise") << float(3 * kPi / 4) << float(kPi / 4)
                                     << QNanoPainter::WINDING_CW << true << false << true;
    // With y pointing down, 135 degrees is the lower left and 45 degrees the lower right.
    // Clockwise the angle grows from 135 to 405 by way of the left, the top and the right;
    // counter-clockwise it falls from 135 to 45 and passes only the bottom.
    QTest::newRow("same ends, counter-clockwise")
        << float(3 * kPi / 4) << float(kPi / 4) << QNanoPainter::WINDING_CCW << false << true
        << false;
    // This arc runs from the right point to the bottom one. The sides count only when left and
    // right are both lit, so the value is false although the arc starts on the right.
    QTest::newRow("quarter down") << 0.0f << float(kPi / 2) << QNanoPainter::WINDING_CW << false
                                  << true << false;
    // 5 pi is two and a half turns, which must draw the whole circle and not just the half turn
    // left over.
    QTest::newRow("over a full turn")
        << 0.0f << float(5 * kPi) << QNanoPainter::WINDING_CW << true << true << true;
}

void TestQNanoPainter::arcsTurnWithYDownAngles()
{
    QFETCH(float, start);
    QFETCH(float, end);
    QFETCH(QNanoPainter::PathWinding, winding);
    QFETCH(bool, top);
    QFETCH(bool, bottom);
    QFETCH(bool, sides);
    const QImage image = paint(200, 200, [&](QNanoPainter& p) {
        p.setStrokeStyle(QNanoColor(255, 255, 255));
        p.setLineWidth(4);
        p.beginPath();
        p.arc(100, 100, 50, start, end, winding);
        p.stroke();
    });
    // The stroke is 4 wide on a radius of 50, so the ring covers the distances 48 to 52 and the
    // samples at 50 lie in its middle.
    QCOMPARE(gray(image, 100, 50) > 200, top);
    QCOMPARE(gray(image, 100, 150) > 200, bottom);
    QCOMPARE(gray(image, 50, 100) > 200 && gray(image, 150, 100) > 200, sides);
    // The centre stays dark because the path is stroked and not filled.
    QVERIFY(gray(image, 100, 100) < 10);
}

void TestQNanoPainter::radialGradientRunsFromInnerToOuterRadius_data()
{
    QTest::addColumn<float>("outer");
    QTest::addColumn<float>("inner");
    QTest::addColumn<QList<int>>("distances");
    QTest::addColumn<QList<int>>("reds"); // start colour red, end colour blue
    // The start colour belongs to the inner radius and is held inside it, the end colour to the
    // outer radius and beyond. Halfway, at (20 + 80) / 2 = 50, red has dropped to about 128.
    QTest::newRow("inner smaller")
        << 80.0f << 20.0f << QList<int>{ 0, 20, 50, 80, 95 } << QList<int>{ 255, 255, 128, 0, 0 };
    // The gauges' bezel gives the inner radius as the larger one.
    QTest::newRow("inner larger") << 20.0f << 80.0f << QList<int>{ 0, 20, 50, 80, 95 }
                                  << QList<int>{ 0, 0, 128, 255, 255 };
}

void TestQNanoPainter::radialGradientRunsFromInnerToOuterRadius()
{
    QFETCH(float, outer);
    QFETCH(float, inner);
    QFETCH(QList<int>, distances);
    QFETCH(QList<int>, reds);
    const QImage image = paint(200, 200, [&](QNanoPainter& p) {
        p.setFillStyle(QNanoRadialGradient(100, 100, outer, inner, QNanoColor(255, 0, 0),
                                           QNanoColor(0, 0, 255)));
        p.fillRect(0, 0, 200, 200);
    });
    for (qsizetype i = 0; i < distances.size(); ++i) {
        const QColor c = image.pixelColor(100 + distances[i], 100);
        // The colour changes by 255 / 60, or about 4 levels, per pixel. A tolerance of 8 therefore
        // covers the half pixel between the pixel's corner and its centre.
        QVERIFY2(std::abs(c.red() - reds[i]) <= 8,
                 qPrintable(QString("at %1: %2").arg(distances[i]).arg(c.name())));
        // Red falls as fast as blue rises, so their sum stays at 255 along the whole ramp.
        QVERIFY(std::abs(c.red() + c.blue() - 255) <= 8);
    }
}

void TestQNanoPainter::linearGradientIsHeldBeyondItsEnds()
{
    const QImage image = paint(200, 20, [](QNanoPainter& p) {
        p.setFillStyle(
            QNanoLinearGradient(50, 0, 150, 0, QNanoColor(0, 0, 0), QNanoColor(255, 255, 255)));
        p.fillRect(0, 0, 200, 20);
    });
    // Pixels 10 and 190 lie outside the ramp of 50 .. 150 and keep the colour of the nearer end. A
    // gradient that repeated, or stopped at its ends, would fail here.
    QCOMPARE(gray(image, 10, 10), 0);
    QVERIFY(std::abs(gray(image, 100, 10) - 128) <= 8);
    QCOMPARE(gray(image, 190, 10), 255);
}

void TestQNanoPainter::textBoxFollowsAlignmentAndBaseline_data()
{
    QTest::addColumn<QNanoPainter::TextAlign>("align");
    QTest::addColumn<QNanoPainter::TextBaseline>("baseline");
    QTest::newRow("left top") << QNanoPainter::ALIGN_LEFT << QNanoPainter::BASELINE_TOP;
    QTest::newRow("centre middle") << QNanoPainter::ALIGN_CENTER << QNanoPainter::BASELINE_MIDDLE;
    QTest::newRow("right bottom") << QNanoPainter::ALIGN_RIGHT << QNanoPainter::BASELINE_BOTTOM;
    QTest::newRow("left alphabetic")
        << QNanoPainter::ALIGN_LEFT << QNanoPainter::BASELINE_ALPHABETIC;
}

void TestQNanoPainter::textBoxFollowsAlignmentAndBaseline()
{
    QFETCH(QNanoPainter::TextAlign, align);
    QFETCH(QNanoPainter::TextBaseline, baseline);
    const QString text = QStringLiteral("Ag 42.5");
    const float x = 150, y = 60;
    QRectF box;
    const QImage image = paint(300, 120, [&](QNanoPainter& p) {
        p.setFont(builtInFont(24));
        p.setTextAlign(align);
        p.setTextBaseline(baseline);
        p.setFillStyle(QNanoColor(255, 255, 255));
        // Font, alignment and baseline are set first because the box is measured with the
        // painter's current state. Text and position are the same as in the fill below, so the box
        // can be compared with the pixels.
        box = p.textBoundingBox(text, x, y);
        p.fillText(text, x, y);
    });
    // An empty box could pass the position checks below, so its size is checked first.
    QVERIFY(box.width() > 40 && box.height() > 20);
    switch (align) {
    case QNanoPainter::ALIGN_LEFT:
        QCOMPARE(box.left(), x);
        break;
    case QNanoPainter::ALIGN_CENTER:
        QVERIFY(std::abs(box.center().x() - x) < 0.01);
        break;
    case QNanoPainter::ALIGN_RIGHT:
        QVERIFY(std::abs(box.right() - x) < 0.01);
        break;
    }
    switch (baseline) {
    case QNanoPainter::BASELINE_TOP:
        QVERIFY(std::abs(box.top() - y) < 0.01);
        break;
    case QNanoPainter::BASELINE_MIDDLE:
        QVERIFY(std::abs(box.center().y() - y) < 0.01);
        break;
    case QNanoPainter::BASELINE_BOTTOM:
        QVERIFY(std::abs(box.bottom() - y) < 0.01);
        break;
    case QNanoPainter::BASELINE_ALPHABETIC:
        // On the alphabetic baseline the letters stand on y, and the tail of the g reaches below
        // it, so the box has to lie on both sides.
        QVERIFY(box.top() < y && box.bottom() > y);
        break;
    }
    const QRect lit = litArea(image);
    QVERIFY(!lit.isEmpty());
    // The box grows by a pixel on each side, since antialiased glyph edges can light pixels just
    // outside the measured box.
    QVERIFY2(box.adjusted(-1, -1, 1, 1).contains(QRectF(lit)),
             describe(lit) + " outside " + describe(box.toAlignedRect()));
}

void TestQNanoPainter::maximumWidthWrapsText()
{
    const QString text = QStringLiteral("alpha beta gamma delta epsilon");
    QRectF single, wrapped;
    const QImage image = paint(300, 200, [&](QNanoPainter& p) {
        p.setFont(builtInFont(16));
        p.setTextBaseline(QNanoPainter::BASELINE_TOP);
        p.setFillStyle(QNanoColor(255, 255, 255));
        single = p.textBoundingBox(text, 20, 20);
        // The fourth argument is the width at which lines break; the call above leaves it out and
        // measures a single line.
        wrapped = p.textBoundingBox(text, 20, 20, 100);
        p.fillText(text, 20, 20, 100);
    });
    QVERIFY(single.width() > 150);
    QVERIFY(wrapped.width() <= 100.5);
    // More than 2.5 times the height of one line means that the text broke into at least three
    // lines.
    QVERIFY(wrapped.height() > 2.5 * single.height());
    const QRect lit = litArea(image);
    // The text starts at 20 and may reach 120, with one pixel of slack on either side.
    QVERIFY2(lit.left() >= 19 && lit.right() <= 121, describe(lit));
    // Measuring and filling could break lines differently, so the pixels must also reach below the
    // second line.
    QVERIFY(lit.bottom() > 20 + 2 * single.height());
}

void TestQNanoPainter::blurSpreadsAndSoftensText()
{
    // Both images differ only in the blur, so any change in area or brightness comes from it.
    auto draw = [](float blur) {
        return paint(200, 80, [blur](QNanoPainter& p) {
            QNanoFont font = builtInFont(24);
            font.setBlur(blur);
            p.setFont(font);
            p.setFillStyle(QNanoColor(255, 255, 255));
            p.fillText(QStringLiteral("IIII"), 60, 50);
        });
    };
    const QImage sharp = draw(0);
    const QImage blurred = draw(3);
    // The threshold of 20 leaves out the faintest edge pixels, so the blurred area has to be
    // clearly larger to differ.
    const QRect sharpArea = litArea(sharp, 20);
    const QRect blurArea = litArea(blurred, 20);
    QVERIFY2(blurArea.contains(sharpArea) && blurArea != sharpArea,
             describe(blurArea) + " vs " + describe(sharpArea));
    QVERIFY(maxGray(sharp) > 240);
    // Blur spreads the light of the thin strokes over more pixels, so none of them comes near full
    // white any more.
    QVERIFY(maxGray(blurred) < 200);
}

void TestQNanoPainter::fontsLoadFromFilesAndFallBack()
{
    const QString text = QStringLiteral("Wide Words");
    QNanoFont regular(QNanoFont::DEFAULT_FONT_NORMAL);
    QNanoFont bold(QStringLiteral(":/qnanopainter/data/Roboto-Bold.ttf"));
    QVERIFY(regular.isLoaded());
    QVERIFY(bold.isLoaded());
    regular.setPixelSize(20);
    bold.setPixelSize(20);

    // The collector has to exist before the font is made, because the warning is logged while the
    // file is being loaded.
    testsupport::LogCollector log;
    QNanoFont missing(QStringLiteral("/no/such/font.ttf"));
    QVERIFY(!missing.isLoaded());
    QVERIFY(log.contains(QStringLiteral("/no/such/font.ttf"), log4cplus::WARN_LOG_LEVEL));
    missing.setPixelSize(20);

    // This painter has no image and no frame; measuring text works without either.
    QNanoPainter measure;
    auto width = [&](const QNanoFont& font) {
        measure.setFont(font);
        return measure.textBoundingBox(text, 0, 0).width();
    };
    // Different widths show that the two files were really loaded and that a new font replaces the
    // one measured before.
    QVERIFY(width(bold) > width(regular));
    QCOMPARE(width(missing), width(regular)); // the built-in regular font stands in

    QNanoFont spaced = regular;
    spaced.setLetterSpacing(2);
    // The text has 10 characters, so a spacing of 2 adds about 20 pixels. The tolerance of one
    // pixel leaves room for rounding in the measured widths.
    QVERIFY(std::abs(width(spaced) - width(regular) - 2 * text.size()) < 1.0);

    QNanoFont points(QNanoFont::DEFAULT_FONT_NORMAL);
    points.setPointSize(12);
    // At 96 dpi, 12 points are 12 * 96 / 72 = 16 pixels.
    QCOMPARE(points.pixelSize(), float(12 * QNanoFont::logicalDpi() / 72));
}

void TestQNanoPainter::drawingOutsideAFrameDoesNothing()
{
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QNanoPainter painter(&image);
    painter.setFillStyle(QNanoColor(255, 255, 255));
    // The fill would turn the whole image white if it took effect, so a brightest pixel of 0 shows
    // that both calls were ignored.
    painter.fillRect(0, 0, 50, 50);
    painter.fillText(QStringLiteral("x"), 10, 10);
    QVERIFY(!painter.isInFrame());
    QCOMPARE(maxGray(image), 0);
    // A GL painter without a current context refuses its frame.
    testsupport::LogCollector log;
    // Without an image to draw on, the painter needs a current GL context, and this test doesn't
    // create one. beginFrame must then log a warning and leave the frame closed.
    QNanoPainter gl;
    gl.beginFrame(50, 50);
    QVERIFY(!gl.isInFrame());
    QVERIFY(log.contains(QStringLiteral("current GL context"), log4cplus::WARN_LOG_LEVEL));
}

QTEST_MAIN(TestQNanoPainter)
#include "tst_qnanopainter.moc"
