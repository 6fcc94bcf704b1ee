/*
 * Checks the size, text alignment, colours and painting of ValueBox with a QNanoPainter that draws
 * on a QImage, so no window is needed. Sizes are compared with a line height measured separately,
 * text positions come from the painter's text log, and colours are read back from the image. The
 * box takes its measurements from a painter, so sizeHint or paint has to run before its height,
 * width or line height is read.
 */
#include "liveviews/qnanopainter.h"
#include "liveviews/valuebox.h"

#include <QImage>
#include <QTest>

#include <cmath>

namespace {

ValueBoxEntry entry(const QString& name, double value, bool visible = true)
{
    ValueBoxEntry e;
    e.name = name;
    e.color = Qt::green;
    e.value = value;
    e.visible = visible;
    return e;
}

// A painter on an image, inside a frame, as the windows use it in their overlay step.
struct Canvas
{
    Canvas()
        : image(400, 300, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(Qt::black);
        painter = std::make_unique<QNanoPainter>(&image);
        painter->beginFrame(400, 300);
    }
    // The painter keeps drawing to this image, so the image is declared first: members are
    // destroyed in reverse order, and the painter goes before its target.
    QImage image;
    std::unique_ptr<QNanoPainter> painter;
};

} // namespace

class TestValueBox : public QObject
{
    Q_OBJECT
private slots:
    void heightCountsTitleRowsAndSpacing_data();
    void heightCountsTitleRowsAndSpacing();
    void valuesOfDifferentWidthsEndAtOneEdge();
    void alphaIsClampedAndTheOutlineTakesAThird_data();
    void alphaIsClampedAndTheOutlineTakesAThird();
    void paintsItsPanelAtThePositionAndNothingWhenEmpty();
};

void TestValueBox::heightCountsTitleRowsAndSpacing_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("title");
    QTest::addColumn<int>("hidden");
    QTest::addColumn<double>("lines"); // line heights in the content
    QTest::addColumn<double>("spacings");
    QTest::newRow("title only") << 0 << true << 0 << 1.0 << 0.0;
    QTest::newRow("title and one row") << 1 << true << 0 << 2.0 << 1.0;
    QTest::newRow("title and three rows") << 3 << true << 0 << 4.0 << 3.0;
    QTest::newRow("two rows, no title") << 2 << false << 0 << 2.0 << 1.0;
    // One title and one visible row make two lines and one gap; the two hidden entries add
    // neither.
    QTest::newRow("hidden rows take no room") << 1 << true << 2 << 2.0 << 1.0;
}

void TestValueBox::heightCountsTitleRowsAndSpacing()
{
    QFETCH(int, rows);
    QFETCH(bool, title);
    QFETCH(int, hidden);
    QFETCH(double, lines);
    QFETCH(double, spacings);
    Canvas canvas;
    ValueBox box;
    box.setShowTitle(title);
    QList<ValueBoxEntry> entries;
    for (int i = 0; i < rows; ++i)
        entries.append(entry(QStringLiteral("Line %1").arg(i), i));
    for (int i = 0; i < hidden; ++i)
        entries.append(entry(QStringLiteral("Hidden"), i, false));
    box.setEntries(entries);
    // Lays the box out with the current entries; height and lineHeight below are read from that
    // layout.
    const QSize size = box.sizeHint(canvas.painter.get());

    // Measures the line height apart from the box, with a 12 point font, so the expected height
    // does not rest on the box's own figure.
    QNanoFont font;
    font.setPointSize(12);
    canvas.painter->setFont(font);
    const double lineHeight = canvas.painter->textBoundingBox(QStringLiteral("Ag"), 0, 0).height();
    QVERIFY(lineHeight > 5);
    QCOMPARE(box.lineHeight(), float(lineHeight));
    // Padding of 8 above and below, plus 4 between lines. A title and three rows give 16 + 4 line
    // heights + 12.
    const double expected = 2 * 8 + lines * lineHeight + spacings * 4;
    QVERIFY2(std::abs(box.height() - expected) < 1e-3,
             qPrintable(QStringLiteral("%1 != %2").arg(box.height()).arg(expected)));
    QCOMPARE(size.height(), int(std::ceil(expected)));

    box.setShowHidden(true);
    box.sizeHint(canvas.painter.get());
    // Showing hidden entries makes the box higher when there are some, and must not when there are
    // none. The second sizeHint call is needed for the new height.
    QCOMPARE(box.height() > float(expected), hidden > 0);
}

void TestValueBox::valuesOfDifferentWidthsEndAtOneEdge()
{
    Canvas canvas;
    QList<QNanoPainter::DrawnText> drawn;
    canvas.painter->setTextLog(&drawn);
    ValueBox box;
    box.setTime(12.5);
    box.setPosition(30, 40);
    box.setEntries({ entry(QStringLiteral("Speed"), 1.5), entry(QStringLiteral("RPM"), 12345.678),
                     entry(QStringLiteral("T"), -3) });
    box.paint(canvas.painter.get());

    QCOMPARE(box.titleText(), QStringLiteral("T = 12.50"));
    // The title is logged first, then a name and a value for each row: names sit at 1, 3, 5 and
    // values at 2, 4, 6.
    QCOMPARE(drawn.size(), 1 + 3 * 2);
    QCOMPARE(drawn[0].text, QStringLiteral("T = 12.50"));
    const QStringList values{ QStringLiteral("1.50"), QStringLiteral("12345.68"),
                              QStringLiteral("-3.00") };
    // The box starts at x = 30 and keeps a padding of 10 on its right. Each value's left end plus
    // its measured width must reach this edge, within half a pixel for rounding.
    const double rightEdge = 30 + box.width() - 10;
    double previousLeft = 0;
    for (int i = 0; i < 3; ++i) {
        const QNanoPainter::DrawnText& value = drawn[2 + 2 * i];
        QCOMPARE(value.text, values[i]);
        const double end = value.position.x() + box.entries()[i].valueWidth;
        QVERIFY2(std::abs(end - rightEdge) <= 0.5, qPrintable(values[i]));
        // Different left ends show that the values really differ in width, so the shared right
        // edge is no accident.
        QVERIFY(value.position.x() != previousLeft);
        previousLeft = value.position.x();
        // Names start after the dot, one row below the other.
        QCOMPARE(drawn[1 + 2 * i].position.x(), std::round(30 + 10 + 2 * 4.0 + 8));
    }
    QVERIFY(drawn[3].position.y() > drawn[1].position.y());
}

void TestValueBox::alphaIsClampedAndTheOutlineTakesAThird_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("stored");
    QTest::newRow("above") << 300 << 255;
    QTest::newRow("below") << -4 << 0;
    QTest::newRow("inside") << 200 << 200;
    QTest::newRow("not divisible") << 100 << 100;
}

void TestValueBox::alphaIsClampedAndTheOutlineTakesAThird()
{
    QFETCH(int, given);
    QFETCH(int, stored);
    ValueBox box;
    box.setAlpha(given);
    QCOMPARE(box.alpha(), stored);
    QCOMPARE(box.backgroundColor(), QColor(20, 20, 20, stored));
    // Integer division drops the remainder: an alpha of 100 gives an outline of 33, and 300 is
    // clamped to 255 first and gives 85.
    QCOMPARE(box.outlineColor(), QColor(120, 120, 120, stored / 3));
}

void TestValueBox::paintsItsPanelAtThePositionAndNothingWhenEmpty()
{
    Canvas canvas;
    ValueBox box;
    box.setShowTitle(false);
    box.setPosition(50, 60);
    box.paint(canvas.painter.get());
    // The frame is ended before the image is read, here and for the second canvas.
    canvas.painter->endFrame();
    QCOMPARE(canvas.image.pixelColor(60, 70), QColor(Qt::black));

    Canvas shown;
    // Fully opaque, so the panel pixel is exactly the background colour and not a blend with the
    // black below it.
    box.setAlpha(255);
    box.setEntries({ entry(QStringLiteral("A"), 1) });
    box.paint(shown.painter.get());
    shown.painter->endFrame();
    const QSize size = box.sizeHint(shown.painter.get());
    // Inside the panel, clear of the dot and the text: the background colour.
    QCOMPARE(shown.image.pixelColor(52 + 1, 60 + size.height() / 2).rgb(),
             QColor(20, 20, 20).rgb());
    // Two pixels left of the box, where the canvas must still be black.
    QCOMPARE(shown.image.pixelColor(48, 60 + size.height() / 2), QColor(Qt::black));
    // The dot in the row colour.
    const int dotY = 60 + 8 + int(box.lineHeight() / 2);
    // The dot's centre lies 10 of padding and a radius of 4 from the left edge, at x = 64, and
    // half a line below the top padding of 8.
    QCOMPARE(shown.image.pixelColor(50 + 10 + 4, dotY).rgb(), QColor(Qt::green).rgb());
}

QTEST_MAIN(TestValueBox)
#include "tst_valuebox.moc"
