/*
 * Checks that OverlayText stacks its lines upwards from the bottom right and draws each one twice,
 * blurred and then sharp. The painter's text log gives the order and the positions of the calls.
 * The pixels are then compared with a reference image that holds only sharp text at the same
 * positions, to show that the glow reaches beyond the glyphs.
 */
#include "liveviews/overlaytext.h"
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanopainter.h"

#include <QImage>
#include <QTest>

#include <functional>

namespace {

QImage paint(const std::function<void(QNanoPainter&)>& scene)
{
    QImage image(300, 120, QImage::Format_ARGB32_Premultiplied);
    // The black background lets litArea count any brighter pixel as painted.
    image.fill(Qt::black);
    QNanoPainter painter(&image);
    painter.beginFrame(300, 120);
    scene(painter);
    painter.endFrame();
    return image;
}

QRect litArea(const QImage& image)
{
    // The area starts as a null rectangle and grows by one pixel at a time; an image without lit
    // pixels returns it unchanged, and isValid() is then false.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 0)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

} // namespace

class TestOverlayText : public QObject
{
    Q_OBJECT
private slots:
    void linesStackUpFromTheBottomRightEachBlurredThenSharp();
};

void TestOverlayText::linesStackUpFromTheBottomRightEachBlurredThenSharp()
{
    QNanoFont font;
    font.setPixelSize(14);
    const QStringList lines{ QStringLiteral("first line"), QStringLiteral("2nd") };
    QList<QNanoPainter::DrawnText> drawn;
    const QImage glowing = paint([&](QNanoPainter& p) {
        p.setTextLog(&drawn);
        OverlayText::draw(&p, font, lines, 280, 100, 18);
    });
    // Two lines in two passes make four entries: 2 * i is the blurred pass of line i and 2 * i + 1
    // the sharp one. The last line sits at y = 100 and the one above it at 100 - 18 = 82.
    QCOMPARE(drawn.size(), 4);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(drawn[2 * i].text, lines[i]);
        QCOMPARE(drawn[2 * i + 1].text, lines[i]);
        QCOMPARE(drawn[2 * i].position, QPointF(280, 100 - (1 - i) * 18));
        QCOMPARE(drawn[2 * i + 1].position, drawn[2 * i].position);
    }

    // Sharp text alone keeps inside its glyphs; the blurred pass spreads around them. Both end
    // at the right edge and the bottom.
    const QImage sharp = paint([&](QNanoPainter& p) {
        p.setFont(font);
        p.setTextAlign(QNanoPainter::ALIGN_RIGHT);
        p.setTextBaseline(QNanoPainter::BASELINE_BOTTOM);
        p.setFillStyle(QNanoColor(255, 255, 255, 255));
        for (int i = 0; i < 2; ++i)
            p.fillText(lines[i], 280, float(100 - (1 - i) * 18));
    });
    const QRect sharpArea = litArea(sharp);
    const QRect glowArea = litArea(glowing);
    QVERIFY(sharpArea.isValid());
    // QRect::right() and bottom() name the last pixel inside the rectangle, not the edge after it.
    QVERIFY(sharpArea.right() <= 280 && sharpArea.bottom() <= 100);
    QVERIFY(glowArea.contains(sharpArea));
    QVERIFY(glowArea.width() > sharpArea.width() + 2);
    QVERIFY(glowArea.height() > sharpArea.height() + 2);
}

QTEST_MAIN(TestOverlayText)
#include "tst_overlaytext.moc"
