/*
 * Draws a shown line plot and checks the outcome in three ways: state the plot reports, text
 * logged by its painter, and pixels of the grabbed window. A test sets lines, clock or pointer on
 * the helper and then asks for the next frame, since ranges, page, legend and cursor are brought
 * up to date as it is painted. The expected figures follow from a window of 1000 × 600, where the
 * plot area is 850 × 535 with its corner at (70, 10), and from a view of 30 s.
 */
#include "diagnostics/statsregistry.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/line.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "support/shownunifiedplot.h"
#include "support/testplatform.h"

#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <log4cplus/initializer.h>

namespace {

constexpr qint64 kStart = 1'700'000'000'000;

using Shown = testsupport::ShownUnifiedPlot;

// The margin of 60 per channel lets through edge pixels blended slightly with the background, yet
// keeps pure green and pure blue apart, which differ by 255 in two channels.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 60 && std::abs(a.green() - b.green()) < 60
        && std::abs(a.blue() - b.blue()) < 60;
}

// Rows of the area where a pixel of this colour shows.
QList<int> rowsWithColor(const QImage& image, const QRect& area, const QColor& color)
{
    QList<int> rows;
    // Scans downwards, so first() is the highest row on screen and last() the lowest. QRect's
    // bottom() and right() still belong to the rectangle, hence the <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), color)) {
                rows.append(y);
                break;
            }
        }
    }
    return rows;
}

QList<int> redColumns(const QImage& image, int y)
{
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() >= 250 && c.green() <= 10 && c.blue() <= 10)
            columns.append(x);
    }
    return columns;
}

// A metric that is not registered yet counts as 0, so callers can compare before and after without
// knowing whether it exists.
qint64 metricCount(const QString& name)
{
    for (const kovra::MetricSnapshot& s : kovra::StatsRegistry::instance().snapshot()) {
        if (s.name == name)
            return s.count;
    }
    return 0;
}

} // namespace

class TestUnifiedPlotDrawing : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();

    void layoutGivesPlotScrollBarAndStatusAreas_data();
    void layoutGivesPlotScrollBarAndStatusAreas();
    void normalizedLinesFillThePlotWithTheirOwnRange();
    void sharedScaleDrawsEveryLineOnOneRange();
    void followTurnsThePageWhenNowReachesTheRightEdge();
    void legendIsOrderedByCatalogueAndReadsTheCursorTime();
    void cursorLineStandsAtThePointerOrTheLinkedTime();
    void scrollBarCoversTheDataThatNeverShrinks();
    void debugTextAndGpuTimingOnlyWhileShown();

private:
    log4cplus::Initializer m_logInit;
};

void TestUnifiedPlotDrawing::cleanupTestCase()
{
    stopSharedReceiverThread(5000);
}

void TestUnifiedPlotDrawing::layoutGivesPlotScrollBarAndStatusAreas_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("scrollBar");
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<QRect>("plot");
    QTest::addColumn<QRect>("bar");
    QTest::addColumn<QRect>("status");
    // Down the 600 pixels: margin 10, plot 535, time axis 30, scroll bar 20, margin 5. Across: 70
    // on the left, 850 of plot, 80 on the right. The status area ends at the plot's right edge,
    // 770 + 150 = 920.
    QTest::newRow("everything shown") << QSize(1000, 600) << true << true << QRect(70, 10, 850, 535)
                                      << QRect(5, 575, 990, 20) << QRect(770, 10, 150, 20);
    // A hidden part gives its height to the plot: 535 + 25 for the scroll bar is 560, and 30 more
    // for the time axis is 590. The bar's own rectangle stays the same.
    QTest::newRow("scroll bar hidden")
        << QSize(1000, 600) << false << true << QRect(70, 10, 850, 560) << QRect(5, 575, 990, 20)
        << QRect(770, 10, 150, 20);
    QTest::newRow("both hidden") << QSize(1000, 600) << false << false << QRect(70, 10, 850, 590)
                                 << QRect(5, 575, 990, 20) << QRect(770, 10, 150, 20);
    // 120 − 150 and 40 − 65 are negative, so the plot is held at 1 × 1. The status area still ends
    // at its right edge: 70 + 1 − 150 = −79.
    QTest::newRow("narrower than the margins")
        << QSize(120, 40) << true << true << QRect(70, 10, 1, 1) << QRect(5, 15, 110, 20)
        << QRect(-79, 10, 150, 20);
}

void TestUnifiedPlotDrawing::layoutGivesPlotScrollBarAndStatusAreas()
{
    QFETCH(QSize, window);
    QFETCH(bool, scrollBar);
    QFETCH(bool, timeAxis);
    UnifiedLinePlot plot;
    plot.setScrollBarShown(scrollBar);
    plot.setTimeAxisShown(timeAxis);
    const PlotLayout layout = plot.layoutFor(window);
    QTEST(layout.plot, "plot");
    QTEST(layout.scrollBar, "bar");
    QTEST(layout.status, "status");
}

void TestUnifiedPlotDrawing::normalizedLinesFillThePlotWithTheirOwnRange()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    const QColor green(0, 255, 0);
    const QColor blue(0, 0, 255);
    // From 7 to 7 there is no span to scale by, so the range is opened by 1 each way to 6 … 8.
    // EMPTY has no samples and must leave no blue pixel.
    shown.ramp("FLAT", green, 0, 7.0f, 7.0f);
    shown.plot->addLine("EMPTY", blue, "default", 1);
    QVERIFY(shown.show());
    QVERIFY(shown.nextFrame());

    const UnifiedLineEntry& flat = shown.plot->lines()["FLAT"];
    QCOMPARE(flat.line->yMin, 6.0f);
    QCOMPARE(flat.line->yMax, 8.0f);
    QCOMPARE(shown.plot->timeAxis().rect(), QRectF(70, 545, 850, 30));
    const QImage image = shown.grab();
    // Starts at x = 200 rather than 70 to keep out the legend, which carries the lines' colours
    // too.
    const QRect plotArea(200, 10, 700, 535);
    // The middle of 6 … 8 is the middle of the plot area.
    const QList<int> rows = rowsWithColor(image, plotArea, green);
    QVERIFY(!rows.isEmpty());
    QVERIFY2(std::abs(rows.first() - (10 + 535 / 2)) <= 2,
             qPrintable(QString::number(rows.first())));
    QVERIFY(rows.last() - rows.first() <= 2);
    QVERIFY(rowsWithColor(image, plotArea, blue).isEmpty());
}

void TestUnifiedPlotDrawing::sharedScaleDrawsEveryLineOnOneRange()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    const QColor green(0, 255, 0);
    const QColor blue(0, 0, 255);
    shown.plot->setYAxisMode(YAxisMode::SHARED_SCALE);
    shown.ramp("SMALL", green, 0, 0.0f, 1.0f);
    shown.ramp("LARGE", blue, 1, 0.0f, 1000.0f);
    QVERIFY(shown.show());
    QVERIFY(shown.nextFrame());
    // yMin and yMax hold the plain common range; the 5 % padding is added in drawing and makes it
    // −50 … 1050. So 0 stands 50 / 1100 × 535 ≈ 24 pixels above the bottom edge at 545, near row
    // 521.
    for (const UnifiedLineEntry& entry : shown.plot->lines()) {
        QCOMPARE(entry.line->yMin, 0.0f);
        QCOMPARE(entry.line->yMax, 1000.0f);
    }
    const QRect plotArea(200, 10, 700, 535);
    QImage image = shown.grab();
    // 0 … 1 of 0 … 1000, padded by 5 %: a flat line about 24 pixels above the bottom.
    QList<int> rows = rowsWithColor(image, plotArea, green);
    QVERIFY(!rows.isEmpty());
    QVERIFY2(rows.first() > 510 && rows.last() < 530, qPrintable(QString::number(rows.first())));
    QVERIFY(rowsWithColor(image, plotArea, blue).first() < 60);

    // Each to its own range, the small line climbs the whole height.
    shown.plot->setYAxisMode(YAxisMode::NORMALIZED);
    QVERIFY(shown.nextFrame());
    image = shown.grab();
    rows = rowsWithColor(image, plotArea, green);
    QVERIFY2(rows.first() < 60 && rows.last() > 400,
             qPrintable(QStringLiteral("%1 %2").arg(rows.first()).arg(rows.last())));
}

void TestUnifiedPlotDrawing::followTurnsThePageWhenNowReachesTheRightEdge()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    QVERIFY(shown.show());
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->statusText(), QString());

    shown.plot->setLiveMode(true);
    // 29.9 s still belongs to the page 0 … 30. At exactly 30 s the page turns to 30 … 60, so a
    // page includes its left edge but not its right.
    shown.now = kStart + 29'900;
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->viewStart(), 0.0f);
    QCOMPARE(shown.plot->viewEnd(), 30.0f);
    QCOMPARE(shown.plot->statusText(), QStringLiteral("FOLLOW"));

    shown.now = kStart + 30'000;
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->viewStart(), 30.0f);
    QCOMPARE(shown.plot->viewEnd(), 60.0f);

    shown.plot->setLiveMode(false);
    // With following on, 90 s would turn the page again; with live mode off the view has to stay
    // where it was.
    shown.now = kStart + 90'000;
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->viewStart(), 30.0f);
    QCOMPARE(shown.plot->statusText(), QString());
}

void TestUnifiedPlotDrawing::legendIsOrderedByCatalogueAndReadsTheCursorTime()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    const QColor cColor(255, 200, 0);
    // The ramps climb to their top value over 30 s, so at 15 s each reads half of it: C 45, A 15.
    // Series index decides the order, C with 0 before A with 2, and the lines with −1 follow, B
    // then D.
    shown.ramp("A", Qt::green, 2, 0.0f, 30.0f);
    shown.ramp("B", Qt::blue, -1, 0.0f, 60.0f);
    shown.ramp("C", cColor, 0, 0.0f, 90.0f);
    shown.ramp("D", Qt::cyan, -1, 0.0f, 120.0f);
    QVERIFY(shown.show());
    QList<QNanoPainter::DrawnText> drawn;
    shown.plot->painter()->setTextLog(&drawn);
    QVERIFY(shown.nextFrame());
    // The cursor clip x starts at 0: the middle of the view, 15 s.
    QCOMPARE(shown.plot->legendTexts(),
             (QStringList{ "C: 45.00", "A: 15.00", "B: 30.00", "D: 60.00" }));
    const auto drawnAt = [&drawn](const QString& text) {
        for (const auto& d : drawn) {
            if (d.text == text)
                return d.position;
        }
        return QPointF(-1, -1);
    };
    QCOMPARE(drawnAt("C: 45.00").x(), 50.0);
    QCOMPARE(drawnAt("D: 60.00").y(), 80.0);
    QVERIFY(near(shown.grab().pixelColor(25, 20), cColor));

    // Clip x runs from −1 to 1 across the view, so −0.5 is a quarter of it, 7.5 s, where C reads
    // 90 × 7.5 / 30 = 22.50.
    shown.plot->setCursorClipX(-0.5f);
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->legendTexts().first(), QStringLiteral("C: 22.50"));

    // With the pointer away, a linked cursor at the middle of the view decides.
    shown.plot->showSyncCursor(true, 15.0);
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->legendTexts(),
             (QStringList{ "C: 45.00", "A: 15.00", "B: 30.00", "D: 60.00" }));
    // The pointer inside the window takes the legend back.
    shown.pointer = QPoint(300, 200);
    QVERIFY(shown.nextFrame());
    // The pointer's place decides just which cursor is read. The time is that of the clip x set
    // above, still −0.5, and not that of x = 300, which would be about 8.1 s.
    QCOMPARE(shown.plot->legendTexts().first(), QStringLiteral("C: 22.50"));
    // The log is a local that is destroyed before the plot, so the painter has to let go of it
    // first.
    shown.plot->painter()->setTextLog(nullptr);
}

void TestUnifiedPlotDrawing::cursorLineStandsAtThePointerOrTheLinkedTime()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    shown.pointer = QPoint(-10, 100);
    QVERIFY(shown.show());
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->cursorLineX(), -10);
    QVERIFY(redColumns(shown.grab(), 300).isEmpty());

    shown.pointer = QPoint(300, 100);
    QVERIFY(shown.nextFrame());
    QImage image = shown.grab();
    // Rows 1 and 598 lie outside the plot area, so the line must cross the whole window, at most
    // two pixels wide.
    for (int y : { 1, 300, 598 }) {
        const QList<int> columns = redColumns(image, y);
        QVERIFY(!columns.isEmpty());
        QVERIFY(columns.first() >= 300 && columns.last() <= 301);
    }

    // Above the window the line still follows the pointer's x.
    shown.pointer = QPoint(640, -30);
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->cursorLineX(), 640);

    shown.plot->showSyncCursor(true, 7.5);
    QVERIFY(shown.nextFrame());
    // 7.5 s of 30 is a quarter of the plot width: 70 + 212 = 282 in whole pixels. The pointer is
    // above the window, so the linked time takes over.
    QCOMPARE(shown.plot->cursorLineX(), 70 + 850 / 4);
    image = shown.grab();
    QVERIFY(redColumns(image, 300).first() >= 282 && redColumns(image, 300).last() <= 283);
}

void TestUnifiedPlotDrawing::scrollBarCoversTheDataThatNeverShrinks()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    const LabelFormatter& label = shown.plot->scrollBar().labelFormatter();
    QCOMPARE(label(-1), QStringLiteral("--:--"));
    QCOMPARE(label(360001), QStringLiteral(">99h"));
    QCOMPARE(label(61.5), QStringLiteral(" 1:01.500"));

    shown.ramp("A", Qt::green, 0, 1.0f, 2.0f);
    QVERIFY(shown.show());
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->dataEnd(), 60.0);
    QCOMPARE(shown.plot->scrollBar().range(), (QNanoScrollBar::Range{ 0.0, 60.0, 0.0, 30.0 }));
    QCOMPARE(shown.plot->scrollBar().geometry(), QRect(5, 575, 990, 20));

    // The sample at 100 s pushes the end of the data from 60 to 100. Removing the only line leaves
    // it there, so the bar's range does not jump back when a line goes.
    shown.plot->appendSample("A", 100.0f, 3.0f);
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->dataEnd(), 100.0);
    QCOMPARE(shown.plot->scrollBar().range().max, 100.0);

    shown.plot->removeLine("A");
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->dataEnd(), 100.0);
}

void TestUnifiedPlotDrawing::debugTextAndGpuTimingOnlyWhileShown()
{
    KOVR0_REQUIRE_OPENGL();
    // Metrics count only while someone listens.
    kovra::StatsRegistry::instance().addListener();
    // QVERIFY returns from the function on failure, so a guard takes the listener away rather than
    // a last statement. It is made before the plot and so runs after the plot is gone.
    const auto stopListening
        = qScopeGuard([] { kovra::StatsRegistry::instance().removeListener(); });
    Shown shown;
    for (const char* key : { "A", "B", "C" }) {
        shown.plot->addLine(key, Qt::green, "default", -1);
        for (int i = 0; i < 500; ++i)
            shown.plot->appendSample(key, 0.05f * i, float(i));
    }
    QVERIFY(shown.show());
    QVERIFY(shown.nextFrame());
    QCOMPARE(shown.plot->gpuFrameMs(), 0.0);
    // The registry is shared by the whole process, so the count is compared with an earlier
    // reading, not with 0.
    const qint64 before = metricCount("UnifiedLinePlot::gpuDraw");
    QVERIFY(shown.nextFrame());
    QCOMPARE(metricCount("UnifiedLinePlot::gpuDraw"), before);
    // Three lines of 500 samples make the 1500 after "vbo". The text can be read while the overlay
    // is hidden; what stops then is drawing it and timing the GPU.
    QCOMPARE(shown.plot->debugLines().first(),
             QStringLiteral("Mode: NORM    Lines:   3  Zoom:   1.00x  1.00  vbo:      1500"));

    shown.plot->setDebugOverlayShown(true);
    QList<QNanoPainter::DrawnText> drawn;
    shown.plot->painter()->setTextLog(&drawn);
    QVERIFY(shown.nextFrame());
    QVERIFY(shown.plot->gpuFrameMs() > 0.0);
    QVERIFY(metricCount("UnifiedLinePlot::gpuDraw") > before);
    QVERIFY(metricCount("UnifiedLinePlot::gpuFps") > 0);
    QVERIFY(shown.plot->debugLines().last().startsWith(QStringLiteral("cpu: ")));
    bool debugDrawn = false;
    for (const auto& d : drawn)
        debugDrawn = debugDrawn || d.text.startsWith(QStringLiteral("Mode: NORM "));
    QVERIFY(debugDrawn);

    shown.plot->setYAxisMode(YAxisMode::SHARED_SCALE);
    QVERIFY(shown.plot->debugLines().first().startsWith(QStringLiteral("Mode: SHARED  Lines:")));
    shown.plot->painter()->setTextLog(nullptr);
}

QTEST_MAIN(TestUnifiedPlotDrawing)
#include "tst_unifiedplotdrawing.moc"
