/*
 * Shows a LineStripWindow at a known size, feeds it jobs with known times and values and checks
 * where everything is drawn. Positions come from the window's layout, bands and painter text log,
 * colours from grabbed frames. Input is sent as real mouse and key events, and most results are
 * read after a further frame, as drawing is what updates them. Expected pixels follow from the
 * standard window of 1000 by 600: 70 for the value axis, 850 for 30 s of plot and 80 for the value
 * column.
 */
#include "diagnostics/statsregistry.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/datareceiver.h"
#include "liveviews/line.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/seriescatalog.h"
#include "liveviews/ui/linestripwindow.h"
#include "support/shownlinestrip.h"
#include "support/tempworkdir.h"
#include "support/testplatform.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <log4cplus/initializer.h>

#include <memory>

using testsupport::numberedJob;
using testsupport::ShownLineStrip;

namespace {

constexpr qint64 kStart = ShownLineStrip::kStart;

// n lines with two points each inside 0 … 30 s.
void feed(LineStripWindow& window, int n, double scale = 1.0)
{
    // The first job sets up the lines, the batch then adds samples 2 s and 28 s after the start.
    // The second sample has the opposite sign, so each line crosses zero halfway, at 15 s.
    window.onNewJob(numberedJob(n, kStart));
    window.handleJobResultsBatch(
        { numberedJob(n, kStart + 2000, scale), numberedJob(n, kStart + 28000, -scale) });
}

bool isCursorRed(const QColor& c)
{
    // Allows a little deviation in each channel, so the cursor is found even if its red is not
    // exact.
    return c.red() >= 250 && c.green() <= 10 && c.blue() <= 10;
}

bool rowHasCursor(const QImage& image, int y)
{
    for (int x = 0; x < image.width(); ++x) {
        if (isCursorRed(image.pixelColor(x, y)))
            return true;
    }
    return false;
}

qint64 metricCount(const QString& name)
{
    // Gives 0 both for a metric with no samples and for a name that is not registered, so a
    // misspelt name would pass a check for 0.
    for (const kovra::MetricSnapshot& s : kovra::StatsRegistry::instance().snapshot()) {
        if (s.name == name)
            return s.count;
    }
    return 0;
}

const QNanoPainter::DrawnText* textNamed(const QList<QNanoPainter::DrawnText>& log,
                                         const QString& text)
{
    // Returns the first match, ignoring blanks around the text. The pointer leads into the log, so
    // it is valid as long as the list is not changed.
    for (const auto& drawn : log) {
        if (drawn.text.trimmed() == text)
            return &drawn;
    }
    return nullptr;
}

} // namespace

class TestLineStripDrawing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void laysOutPlotAxesScrollBarAndBands();
    void bandsTooLowForTheirLineDrawNoLine();
    void axisLabelsStandWhereTheLinesAreDrawn();
    void labelsStayInsideTheirBandsAndTheWindow();
    void cursorLineStandsAtThePointerOrTheLinkedTime();
    void grabbedFrameShowsTheGlLinesUnderTheOverlay();
    void cursorTimeMapsThePointerOverThePlotPart();
    void readoutIsSampledAgainOnlyWhenItsInputsChange();
    void hoverBoxStaysInsideTheWindow_data();
    void hoverBoxStaysInsideTheWindow();
    void debugOverlayShowsItsLinesAndTimesTheGpuOnlyWhileOn();

private:
    // Keeps log4cplus initialised for as long as the test object lives; as the first member it is
    // set up before the work directory and destroyed after it.
    log4cplus::Initializer m_logInit;
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestLineStripDrawing::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestLineStripDrawing::cleanupTestCase()
{
    stopSharedReceiverThread(5000);
    m_work.reset();
}

void TestLineStripDrawing::laysOutPlotAxesScrollBarAndBands()
{
    ShownLineStrip shown;
    LineStripWindow& window = shown.window();
    feed(window, 3);
    QVERIFY(shown.show());
    QCOMPARE(window.size(), QSize(1000, 600));
    const PlotLayout& layout = window.plotLayout();
    // Below the plot come 30 for the time axis, then the scroll bar of 20 with 5 left under it:
    // 600 - 25 - 30 = 545. To the right the value column takes 80, which leaves 920.
    QCOMPARE(layout.plot, QRect(0, 0, 920, 545));
    QCOMPARE(layout.scrollBar, QRect(5, 575, 990, 20));
    QCOMPARE(window.scrollBar().geometry(), QRect(5, 575, 990, 20));
    QCOMPARE(layout.status, QRect(770, 0, 150, 20));
    QCOMPARE(layout.valueColumn, QRect(920, 0, 80, 545));
    QCOMPARE(layout.timeAxis, QRect(70, 545, 850, 30));
    QCOMPARE(window.bands().size(), 3);
    // 545 does not divide by three: each band gets 181 and the last also takes the remaining 2.
    const QList<int> heights{ 181, 181, 183 };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(window.bands()[i].band.height(), heights[i]);
        // Two pixels stay free at the top and bottom of a band, and the value axis takes 70 at the
        // left. The line's GL viewport has the same height as this inner part.
        QCOMPARE(window.bands()[i].inner, QRect(70, 181 * i + 2, 850, heights[i] - 4));
        QCOMPARE(window.lines()[i]->viewport().height(), heights[i] - 4);
    }
    // The scroll bar spans the data seen so far, at least a minute.
    QCOMPARE(window.scrollBar().range().max, 60.0);

    // Hiding the scroll bar gives its 25 pixels to the plot. The layout changes with the key press
    // itself, while the bands are read after the next frame.
    QTest::keyClick(&window, Qt::Key_S);
    QVERIFY(!window.isScrollBarShown());
    QCOMPARE(window.plotLayout().plot, QRect(0, 0, 920, 570));
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.bands().last().band.bottom(), 569);
    QTest::keyClick(&window, Qt::Key_S);
    QCOMPARE(window.plotLayout().plot.height(), 545);
}

void TestLineStripDrawing::bandsTooLowForTheirLineDrawNoLine()
{
    // 545 pixels for 150 lines leave bands of 3 and no inner part: those lines drew through the
    // GL viewport the previous band had left, on top of other lines.
    ShownLineStrip shown;
    LineStripWindow& window = shown.window();
    feed(window, 150);
    QVERIFY(shown.show());
    QCOMPARE(window.bands().size(), 150);
    // 545 / 150 is 3, and the margins of 2 above and below use that up. The last band takes the
    // remainder, 545 - 149 * 3 = 98, and is the one that draws its two points. The others are
    // initialised all the same.
    for (int i = 0; i < 149; ++i) {
        QVERIFY(window.bands()[i].inner.isEmpty());
        QVERIFY(window.lines()[i]->isInitialized());
        QCOMPARE(window.lines()[i]->lastDrawnCount(), 0);
    }
    QCOMPARE(window.lines()[149]->lastDrawnCount(), 2);
    // Their labels still show.
    QCOMPARE(window.readout().entries().size(), 150);
    QCOMPARE(window.readout().entries()[0].name, QStringLiteral("L0"));
}

void TestLineStripDrawing::axisLabelsStandWhereTheLinesAreDrawn()
{
    // Axes took the tick division's rounded range as theirs, so labels stood off the data.
    ShownLineStrip shown(1);
    LineStripWindow& window = shown.window();
    window.handleJobResultsBatch(
        { numberedJob(1, kStart + 1000, 0.3), numberedJob(1, kStart + 2000, -0.3) });
    // A range that does not begin at 0 shows whether labels are placed relative to its start: 10 s
    // must stand at 70 + 9 / 30 * 850 = 325.
    window.setViewRange(1, 31);
    QVERIFY(shown.show());
    QList<QNanoPainter::DrawnText> drawn;
    window.painter()->setTextLog(&drawn);
    QVERIFY(shown.nextFrame());
    // Detached before the results are read: textNamed returns pointers into this list, and a later
    // frame would change it. The list is also destroyed before the window.
    window.painter()->setTextLog(nullptr);

    const QNanoPainter::DrawnText* tenSeconds = textNamed(drawn, QStringLiteral("0:10"));
    QVERIFY(tenSeconds);
    QCOMPARE(tenSeconds->position.x(), 70 + (10.0 - 1.0) / 30.0 * 850);

    // The value axis spans the padded range over the inner height; the tick at 0, summed up
    // from -0.4 in steps of 0.1, prints as 0.
    const QRect inner = window.bands().first().inner;
    const Line& line = *window.lines().first();
    const auto [lower, upper] = paddedRange(line.yMin, line.yMax);
    const QNanoPainter::DrawnText* zero = textNamed(drawn, QStringLiteral("0.00"));
    QVERIFY(zero);
    const double zeroY
        = inner.y() + inner.height() - (0 - lower) / (upper - lower) * inner.height();
    // The text stands 4 pixels below the height of its tick. The value is mapped upside down, as y
    // grows downwards.
    QVERIFY(std::abs(zero->position.y() - (zeroY + 4)) < 1e-3);
    QCOMPARE(zero->position.x(), 70.0 - 10 - 10);
    // Steps of 0.1 add up to something slightly off 0, which would show as a tiny number in
    // exponent form.
    for (const auto& text : drawn)
        QVERIFY2(!text.text.contains(QStringLiteral("e-")), qPrintable(text.text));
    // Name and value of the line: the name boxed at the band's right, the value in the column.
    const QNanoPainter::DrawnText* name = textNamed(drawn, QStringLiteral("L0"));
    QVERIFY(name);
    QCOMPARE(name->position.y(), 3.0);
    QVERIFY(name->position.x() < 920 - 14 && name->position.x() > 800);
}

void TestLineStripDrawing::labelsStayInsideTheirBandsAndTheWindow()
{
    // The value axes' labels were cut at the window's left edge and ran into the next band.
    KOVR0_REQUIRE_OPENGL();
    ShownLineStrip shown(0, QSize(800, 400));
    LineStripWindow& window = shown.window();
    // Values in the millions make the labels long, and six bands in a low window leave little
    // height for them.
    feed(window, 6, 1e6);
    QVERIFY(shown.show());
    QList<QNanoPainter::DrawnText> log;
    window.painter()->setTextLog(&log);
    QVERIFY(shown.nextFrame());
    window.painter()->setTextLog(nullptr);

    const QRect& plot = window.plotLayout().plot;
    QList<QRectF> placed;
    QList<int> perBand(window.bands().size(), 0);
    for (const QNanoPainter::DrawnText& t : std::as_const(log)) {
        if (t.position.y() >= plot.y() + plot.height())
            continue; // the time axis and the scroll bar
        const QString what = t.text + QStringLiteral(" at ") + QString::number(t.bounds.top());
        QVERIFY2(t.bounds.left() >= 0 && t.bounds.right() <= window.width(), qPrintable(what));
        // Stays -1 when no band holds the whole text, for example when it crosses a border between
        // two bands.
        int in = -1;
        for (qsizetype i = 0; i < window.bands().size(); ++i) {
            const QRect& band = window.bands()[i].band;
            // The lower edge is y plus height, as QRect::bottom() lies one pixel above it.
            if (t.bounds.top() >= band.y() && t.bounds.bottom() <= band.y() + band.height())
                in = int(i);
        }
        QVERIFY2(in >= 0, qPrintable(what));
        // Each text is compared with the axis labels logged before it. Names and values are not
        // put into the list, so they are not compared with one another.
        for (const QRectF& other : std::as_const(placed))
            QVERIFY2(!other.intersects(t.bounds), qPrintable(what));
        if (t.bounds.right() <= window.plotLayout().axisWidth) {
            placed.append(t.bounds);
            ++perBand[in];
        }
    }
    // Every band keeps labels on its axis, and the value column its value, written short where
    // the long form does not fit.
    for (qsizetype i = 0; i < perBand.size(); ++i)
        QVERIFY2(perBand[i] >= 1, qPrintable(QString::number(i)));
    QVERIFY(textNamed(log, QStringLiteral("-5e6")));
    QVERIFY(textNamed(log, QStringLiteral("6e6")));
}

void TestLineStripDrawing::cursorLineStandsAtThePointerOrTheLinkedTime()
{
    ShownLineStrip shown;
    LineStripWindow& window = shown.window();
    feed(window, 2);
    QVERIFY(shown.show());

    // No pointer is in play yet, so the cursor comes from the linked time: 15 of 30 s is half of
    // 850, which puts it at 70 + 425 = 495.
    window.showSyncCursor(true, 15);
    QVERIFY(shown.nextFrame());
    const int x = 0 + 70 + int((15.0 - 0.0) / 30.0 * (920 - 70));
    QCOMPARE(window.cursorLineX(), x);
    QImage image = shown.grab();
    // Clear of the time labels, which are drawn over it.
    for (const int y : { 5, 100, 300, 590 })
        QVERIFY2(isCursorRed(image.pixelColor(x, y)), qPrintable(QString::number(y)));
    // The neighbours on both sides are not red, so the line is one pixel wide.
    QVERIFY(!isCursorRed(image.pixelColor(x - 1, 300)));
    QVERIFY(!isCursorRed(image.pixelColor(x + 1, 300)));

    // The pointer inside takes over from the linked cursor.
    QTest::mouseMove(&window, QPoint(600, 300));
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.cursorLineX(), 600);

    // Left of the window, with nothing linked: no cursor at all.
    window.showSyncCursor(false, 0);
    QTest::mouseMove(&window, QPoint(-20, 300));
    QVERIFY(shown.nextFrame());
    // A negative x stands for no cursor; the grabbed frame must then have no red pixel in either
    // row.
    QVERIFY(window.cursorLineX() < 0);
    image = shown.grab();
    QVERIFY(!rowHasCursor(image, 300));
    QVERIFY(!rowHasCursor(image, 100));
}

void TestLineStripDrawing::grabbedFrameShowsTheGlLinesUnderTheOverlay()
{
    // Read after the swap, the frame could come back black: no line, no label.
    KOVR0_REQUIRE_OPENGL();
    ShownLineStrip shown(0, QSize(600, 300));
    feed(shown.window(), 1);
    QVERIFY(shown.show());
    const QImage image = shown.grab();
    QVERIFY(!image.isNull());
    const QColor line = seriesColor(0);
    int linePixels = 0;
    int labelPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Accepts up to 39 of difference in each channel, so that line pixels blended with the
            // background still count. The two limits at the end just tell a drawn frame from an
            // empty one.
            if (std::abs(c.red() - line.red()) < 40 && std::abs(c.green() - line.green()) < 40
                && std::abs(c.blue() - line.blue()) < 40)
                ++linePixels;
            if (c.red() > 200 && c.green() > 200 && c.blue() < 60)
                ++labelPixels; // the yellow value column
        }
    }
    QVERIFY2(linePixels > 100, qPrintable(QString::number(linePixels)));
    QVERIFY2(labelPixels > 10, qPrintable(QString::number(labelPixels)));
}

void TestLineStripDrawing::cursorTimeMapsThePointerOverThePlotPart()
{
    ShownLineStrip shown;
    LineStripWindow& window = shown.window();
    feed(window, 1);
    QVERIFY(shown.show());
    // A start value that none of the positions can give, so a call that returns true without
    // writing the time is noticed.
    double time = -100;
    QTest::mouseMove(&window, QPoint(495, 200));
    QVERIFY(window.cursorTime(&time));
    QCOMPARE(time, 15.0);
    // Over the value axis: a time before the range.
    QTest::mouseMove(&window, QPoint(35, 200));
    QVERIFY(window.cursorTime(&time));
    // The mapping goes on to the left of the plot instead of stopping at its start: -35 / 850 * 30
    // is about -1.24 s.
    QCOMPARE(time, (35.0 - 70.0) / 850.0 * 30.0);
    // Beyond the window's width of 1000 there is no time to give, and the same holds once the
    // pointer has left.
    QTest::mouseMove(&window, QPoint(1010, 200));
    QVERIFY(!window.cursorTime(&time));
    QTest::mouseMove(&window, QPoint(400, 200));
    QVERIFY(window.cursorTime(&time));
    shown.pointerLeaves();
    QVERIFY(!window.cursorTime(&time));
}

void TestLineStripDrawing::readoutIsSampledAgainOnlyWhenItsInputsChange()
{
    ShownLineStrip shown;
    LineStripWindow& window = shown.window();
    feed(window, 2, 10);
    QVERIFY(shown.show());
    QTest::mouseMove(&window, QPoint(495, 100));
    QVERIFY(shown.nextFrame());
    // The count at this point is the base for the rest: further frames with the same pointer and
    // data must not raise it, and each later change must raise it by exactly one.
    const int builds = window.readout().buildCount();
    QVERIFY(builds >= 1);
    QVERIFY(shown.nextFrame());
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.readout().buildCount(), builds);
    // At 15 s between the samples 10 (2 s) and -10 (28 s) of line 0.
    QVERIFY(std::abs(window.readout().entries()[0].value - 10.0f * (1 - 2 * 13.0f / 26)) < 1e-3);

    QTest::mouseMove(&window, QPoint(600, 100));
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.readout().buildCount(), builds + 1);
    // A new layout with the same names.
    feed(window, 2, 10);
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.readout().buildCount(), builds + 2);
    QTest::keyClick(&window, Qt::Key_F12);
    QVERIFY(shown.nextFrame());
    // The key changes which lines the readout shows, from two to one, so it has to be built again
    // although pointer and data are the same.
    QCOMPARE(window.readout().buildCount(), builds + 3);
    QCOMPARE(window.readout().entries().size(), 1);
}

void TestLineStripDrawing::hoverBoxStaysInsideTheWindow_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("above");
    QTest::newRow("room everywhere") << QPoint(400, 200) << false << false;
    // The box normally stands 20 to the right of the pointer and 20 below it. From x = 990 that
    // would start at 1010, outside the window, so it moves to the other side; the same goes for y
    // = 590.
    QTest::newRow("near the right edge") << QPoint(990, 200) << true << false;
    QTest::newRow("near the bottom") << QPoint(400, 590) << false << true;
    QTest::newRow("bottom right corner") << QPoint(990, 590) << true << true;
}

void TestLineStripDrawing::hoverBoxStaysInsideTheWindow()
{
    QFETCH(QPoint, pointer);
    QFETCH(bool, left);
    QFETCH(bool, above);
    ShownLineStrip shown;
    LineStripWindow& window = shown.window();
    feed(window, 3);
    QVERIFY(shown.show());
    QTest::mouseMove(&window, pointer);
    QVERIFY(shown.nextFrame());
    // Moving the pointer alone shows no box; it has to be switched on with the key first.
    QVERIFY(window.hoverBoxRect().isNull());
    QTest::keyClick(&window, Qt::Key_I);
    QVERIFY(window.isHoverBoxOn());
    QVERIFY(shown.nextFrame());
    const QRect box = window.hoverBoxRect();
    QVERIFY(!box.isNull());
    // On the flipped side the gap of 20 lies between the pointer and the box's far edge, so the
    // box's own size is subtracted too.
    QCOMPARE(box.x(), left ? pointer.x() - box.width() - 20 : pointer.x() + 20);
    QCOMPARE(box.y(), above ? pointer.y() - box.height() - 20 : pointer.y() + 20);
    QVERIFY(QRect(0, 0, 1000, 600).contains(box));
    // Title and three rows.
    QVERIFY(box.height() > 4 * 12);
}

void TestLineStripDrawing::debugOverlayShowsItsLinesAndTimesTheGpuOnlyWhileOn()
{
    kovra::StatsRegistry::instance().addListener();
    // A failing check returns from the function at once, so the listener is removed by a guard and
    // not by a last line that might not be reached.
    const auto stopListening
        = qScopeGuard([] { kovra::StatsRegistry::instance().removeListener(); });
    ShownLineStrip shown;
    LineStripWindow& window = shown.window();
    feed(window, 2);
    QVERIFY(shown.show());
    QTest::mouseMove(&window, QPoint(460, 300));
    QVERIFY(shown.nextFrame());
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.gpuFrameMs(), 0.0);
    // The registry is shared by the whole process, so this 0 also requires that no earlier test
    // here has switched the debug overlay on.
    QCOMPARE(metricCount(QStringLiteral("LineStripWindow::gpuDraw")), 0);
    QCOMPARE(metricCount(QStringLiteral("LineStripWindow::gpuFps")), 0);

    QTest::keyClick(&window, Qt::Key_D);
    QVERIFY(window.isDebugOverlayOn());
    QVERIFY(shown.nextFrame());
    QVERIFY(shown.nextFrame());
    QVERIFY(window.cpuFrameMs() > 0);
    QVERIFY(window.gpuFrameMs() > 0);
    // Kept for the end of the test: once the overlay is off again, two more frames must leave this
    // count as it is.
    const qint64 timed = metricCount(QStringLiteral("LineStripWindow::gpuDraw"));
    QVERIFY(timed >= 2);
    QVERIFY(metricCount(QStringLiteral("LineStripWindow::gpuFps")) >= 2);
    const QStringList lines = window.debugLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("nX:   0.0000  nY:   0.0000  scale(     0.000,     30.000)"));
    // Two lines with two points each.
    QCOMPARE(lines[1], QStringLiteral("vbo:         4"));
    // Numbers are padded with blanks on the left to a fixed width, 8 characters for milliseconds
    // and 7 for frames per second, so the pattern accepts blanks before the last whole digit.
    const QRegularExpression times(QStringLiteral(
        R"(^cpu: [ \d]{3}\d\.\d{3} ms \([ \d]{4}\d\.\d fps\)   gpu: [ \d]{3}\d\.\d{3} ms \([ \d]{4}\d\.\d fps\)$)"));
    QVERIFY2(times.match(lines[2]).hasMatch(), qPrintable(lines[2]));

    QTest::keyClick(&window, Qt::Key_D);
    QVERIFY(shown.nextFrame());
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.gpuFrameMs(), 0.0);
    QCOMPARE(metricCount(QStringLiteral("LineStripWindow::gpuDraw")), timed);
}

QTEST_MAIN(TestLineStripDrawing)
#include "tst_linestripdrawing.moc"
