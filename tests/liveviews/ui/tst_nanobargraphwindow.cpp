/*
 * Checks NanoBarGraphWindow, which turns the results of jobs into horizontal bars, at three
 * levels: the bar data it keeps, the pixels of grabbed frames and the texts logged by its painter.
 * Jobs come in directly through handleJobResultMainThread, through handleJobResult, which drops
 * them until OpenGL is set up, or from a ring read on the shared receiver thread. Tests that look
 * at pixels show the window first and then wait for a new frame after each change. Fading is
 * tested with a clock the test moves itself. The last test stops the shared thread, so none that
 * needs it can follow.
 */
#include "jobs/jobresultring.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/barvisualizationmode.h"
#include "liveviews/datareceiver.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/ui/nanobargraphwindow.h"
#include "support/ringpublish.h"
#include "support/testplatform.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The long field is set 1000 too high: 850 is stored as 850 in the integer field and 1850 in the
// long one, so a bar shows which of them it was fed from.
CJobResult result(const char* name, int format, double value, const char* unit = "")
{
    CJobResult r;
    r.name = name;
    r.format = format;
    r.unit = unit;
    r.realValue = value;
    // Values past the integers' range stay out of them: converting those is undefined.
    const bool fits = std::abs(value) < 32768;
    // The limit is that of a 16-bit integer; NaN fails the comparison and gives 0 as well.
    r.intValue = fits ? int16_t(value) : 0;
    // A wrong field read shows as a wrong value.
    r.longValue = fits ? int32_t(value) + 1000 : 0;
    r.text = QString::number(value);
    return r;
}

// The job name comes first and has no default, because several tests need results from differently
// named jobs.
CJob job(const char* name, std::initializer_list<CJobResult> results)
{
    CJob j("MOTOR", name);
    for (const CJobResult& r : results)
        j.addResult(r);
    return j;
}

// A percent bar is expected to run from 0 to 100 whatever values it has seen, so a value of 40
// ends at 0.4 of the track. The pixel tests rely on that.
CJob percentJob(double value)
{
    return job("STATUS_LAST", { result("LAST", CJobResult::FormatReal, value, "%") });
}

// Accepts only the full green of a value bar. The variance band, with a green between 50 and 90,
// is neither this nor track, so the three can be told apart.
bool isGreen(const QColor& c)
{
    return c.green() > 200 && c.red() < 40 && c.blue() < 40;
}

bool isTrack(const QColor& c)
{
    // The limit lies below the window's clear colour of 30, so a point that misses the track is
    // not taken for an empty part of it.
    return c.red() < 16 && c.green() < 16 && c.blue() < 16;
}

// The panel's fill over the clear colour, at the given opacity of the panel.
int panelGrey(float k)
{
    // At k = 1 alpha is 200 / 255 = 0.784, which gives 30 + 15.7, rounded to 46; at k = 0.5 it is
    // 100 / 255, which gives 38.
    const double alpha = int(200 * k) / 255.0;
    return int(30 + (50 - 30) * alpha + 0.5);
}

} // namespace

// Windows repaint at every swap: each test keeps its window short-lived.
class TestNanoBarGraphWindow : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void realAndIntegerResultsMakeBarsInTheirOrder();
    void aNewLayoutClearsTheBarsButKeepsTheMode();
    void jobsBeforeTheGlSetUpAreDropped();
    void jobsFromTheRingMakeBarsOnTheWindowsThread();
    void barFillsItsTrackUpToItsValue();
    void valuesThatCannotBeDrawnShowNoValueAndKeepTheScale();
    void varianceBandShowsOnlyWhenTheValuesSpread();
    void spaceSwitchesTheModeAndThePanelFades();
    // Last: it stops the shared receiver thread.
    void destroyingTheWindowAfterTheReceiverThreadStoppedReturns();

private:
    // Shows the window and waits for its first frame.
    static bool showAndWait(NanoBarGraphWindow& window);
    static QImage nextFrame(NanoBarGraphWindow& window);
    // Mid-row pixel of the track at a fraction of its length.
    static QColor trackPixel(const QImage& image, const NanoBarGraphWindow& window, int row,
                             float at);

    // Dropped readers are deleted on the receiver thread and may still drain: the ring outlives
    // that thread.
    JobResultRing m_ring;
};

void TestNanoBarGraphWindow::cleanupTestCase()
{
    // Covers runs in which the last test was not selected and the thread is still going.
    stopSharedReceiverThread(5000);
}

bool TestNanoBarGraphWindow::showAndWait(NanoBarGraphWindow& window)
{
    // A fixed size gives the same layout each time the pixels are read.
    window.resize(800, 400);
    // The spy exists before show, so the first swap cannot slip past it. OpenGL is set up by the
    // time a frame has been swapped, which isReady then confirms.
    QSignalSpy swapped(&window, &QOpenGLWindow::frameSwapped);
    window.show();
    return swapped.wait(5000) && window.isReady();
}

// Waits for a swap that comes after the call, so changes made before it are in the picture. A
// timeout gives a null image, which callers have to expect.
QImage TestNanoBarGraphWindow::nextFrame(NanoBarGraphWindow& window)
{
    QSignalSpy swapped(&window, &QOpenGLWindow::frameSwapped);
    if (!swapped.wait(5000))
        return {};
    return window.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

QColor TestNanoBarGraphWindow::trackPixel(const QImage& image, const NanoBarGraphWindow& window,
                                          int row, float at)
{
    // Positions are worked out in window units while the image is in device pixels: on a screen
    // with a scale of 2, an 800 wide window gives a 1600 wide image and a ratio of 2.
    const double ratio = image.width() / double(window.width());
    const float length = float(window.width()) - 20 - BarVisualizationMode::kTrackInset;
    const float x = BarVisualizationMode::kTrackX + at * length;
    // Rows follow each other at a fixed pitch in the order of barOrder, so row 0 is the first name
    // that arrived.
    const float y = NanoBarGraphWindow::kRowTop + row * NanoBarGraphWindow::kRowPitch
        + BarVisualizationMode::kTrackTop + BarVisualizationMode::kTrackHeight / 2;
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

// Works on the bar data alone, so the window is never shown.
void TestNanoBarGraphWindow::realAndIntegerResultsMakeBarsInTheirOrder()
{
    NanoBarGraphWindow window(nullptr, &m_ring);
    // Only the real and the 16-bit integer result become bars; LONG and TEXT are left out.
    window.handleJobResultMainThread(
        job("STATUS_A",
            { result("TEMP", CJobResult::FormatReal, 80.5, "°C"),
              result("LONG", CJobResult::FormatLong, 3), result("TEXT", CJobResult::FormatText, 4),
              result("RPM", CJobResult::FormatInteger, 850, "rpm") }));
    window.handleJobResultMainThread(job("STATUS_B",
                                         { result("VOLT", CJobResult::FormatReal, 13.5, "V"),
                                           result("RPM", CJobResult::FormatInteger, 900, "rpm") }));
    // A bar keeps the place of its first arrival: RPM comes again in the second job and still
    // stands before VOLT.
    QCOMPARE(window.barOrder(), (QStringList{ "TEMP", "RPM", "VOLT" }));
    QCOMPARE(window.bars().size(), 3);
    const BarData rpm = window.bars().value(QStringLiteral("RPM"));
    // One name from two jobs feeds one bar, with its 16-bit value.
    QCOMPARE(rpm.value, 900.0f);
    QCOMPARE(rpm.minSeen, 850.0f);
    // The scale reaches 10 percent of the spread past the values seen: 850 to 900 is 50, so 5 on
    // either side, 845 to 905.
    QCOMPARE(rpm.rangeMin, 845.0f);
    QCOMPARE(rpm.rangeMax, 905.0f);
    // A single 80.5 cannot lead to an upper end of 120 by its spread, so this scale does not come
    // from the values seen.
    QCOMPARE(window.bars().value(QStringLiteral("TEMP")).rangeMax, 120.0f);
    QCOMPARE(window.bars().value(QStringLiteral("TEMP")).unit, QStringLiteral("°C"));

    // Names are compared exactly.
    window.handleJobResultMainThread(
        job("STATUS_A", { result("temp", CJobResult::FormatReal, 1, "°C") }));
    // "temp" does not match "TEMP" and becomes a fourth bar.
    QCOMPARE(window.barOrder().size(), 4);
}

void TestNanoBarGraphWindow::aNewLayoutClearsTheBarsButKeepsTheMode()
{
    NanoBarGraphWindow window(nullptr, &m_ring);
    window.handleJobResultMainThread(percentJob(40));
    // Leaves the starting mode, so that the check after the layout can tell a kept mode from a
    // reset one.
    QTest::keyClick(&window, Qt::Key_Space);
    QCOMPARE(window.currentMode().name(), QStringLiteral("Variance"));
    // Only the layout is taken from this job: its value of 50 makes no bar.
    window.onNewJob(percentJob(50));
    QVERIFY(window.bars().isEmpty());
    QVERIFY(window.barOrder().isEmpty());
    QCOMPARE(window.currentMode().name(), QStringLiteral("Variance"));
    window.handleJobResultMainThread(percentJob(60));
    QCOMPARE(window.barOrder(), QStringList{ "LAST" });
    // A minimum of 60 shows that the 40 from before the layout is forgotten too.
    QCOMPARE(window.bars().value(QStringLiteral("LAST")).minSeen, 60.0f);
}

void TestNanoBarGraphWindow::jobsBeforeTheGlSetUpAreDropped()
{
    NanoBarGraphWindow window(nullptr, &m_ring);
    QVERIFY(!window.isReady());
    // This entry asks whether OpenGL is ready, unlike handleJobResultMainThread, which fills bars
    // in a window that was never shown.
    window.handleJobResult(JobPtr::create(percentJob(10)));
    QVERIFY(window.bars().isEmpty());
    QVERIFY(showAndWait(window));
    window.handleJobResult(JobPtr::create(percentJob(20)));
    // Called on the window's own thread, it has updated the bar by the time it returns, so no
    // waiting is needed.
    QCOMPARE(window.bars().value(QStringLiteral("LAST")).value, 20.0f);
    // Had the early 10 been kept back and added later, the minimum would be 10.
    QCOMPARE(window.bars().value(QStringLiteral("LAST")).minSeen, 20.0f);
}

void TestNanoBarGraphWindow::jobsFromTheRingMakeBarsOnTheWindowsThread()
{
    auto window = std::make_unique<NanoBarGraphWindow>(nullptr, &m_ring);
    // The receiver is already there after construction with a ring; nothing else has to be called.
    QVERIFY(window->dataReceiver());
    QCOMPARE(window->dataReceiver()->drainInterval(), 10);
    // Has to come before publishing, since jobs that arrive before the first frame are dropped.
    QVERIFY(showAndWait(*window));
    // Publishes from a second thread two jobs with different names, one of them twice. The window
    // has no job set and is expected to take both.
    std::unique_ptr<QThread> writer(QThread::create([this] {
        m_ring.publish(JobPtr::create(percentJob(30)), 0);
        m_ring.publish(JobPtr::create(job("OTHER", { result("N", CJobResult::FormatInteger, 7) })),
                       0);
        m_ring.publish(JobPtr::create(percentJob(35)), 0);
    }));
    writer->start();
    writer->wait();
    QTRY_COMPARE(window->barOrder().size(), 2);
    // The bar exists from the first value, 30, so reaching 35 needs a wait of its own.
    QTRY_COMPARE(window->bars().value(QStringLiteral("LAST")).value, 35.0f);
    // Published before the 35 that has just been seen, so it is already there. The long field
    // would have given 1007.
    QCOMPARE(window->bars().value(QStringLiteral("N")).value, 7.0f);

    // Closing stops the deliveries.
    window->close();
    // The window still exists here, so it is the closing and not the destructor that stopped the
    // receiver.
    QVERIFY(window->dataReceiver()->isStopped());
    window.reset();
}

void TestNanoBarGraphWindow::barFillsItsTrackUpToItsValue()
{
    NanoBarGraphWindow window(nullptr, &m_ring);
    QVERIFY(showAndWait(window));
    window.handleJobResultMainThread(percentJob(50));
    // A constant integer collapses its scale: no value bar however large the value.
    const CJob constant = job("STATUS_N", { result("N", CJobResult::FormatInteger, 5, "x") });
    window.handleJobResultMainThread(constant);
    window.handleJobResultMainThread(constant);
    QVERIFY(!window.bars().value(QStringLiteral("N")).hasRange());

    const QImage image = nextFrame(window);
    QVERIFY(!image.isNull());
    QVERIFY(isGreen(trackPixel(image, window, 0, 0.02f)));
    // On the 0 to 100 scale the bar for 50 ends at half the track. The points at 0.48 and 0.52
    // stand a little to each side, so a blurred edge does not matter.
    QVERIFY(isGreen(trackPixel(image, window, 0, 0.48f)));
    QVERIFY(isTrack(trackPixel(image, window, 0, 0.52f)));
    QVERIFY(isTrack(trackPixel(image, window, 0, 0.98f)));
    // Row 1 is the constant integer, whose track must be empty from the left end on.
    QVERIFY(isTrack(trackPixel(image, window, 1, 0.02f)));
    QVERIFY(isTrack(trackPixel(image, window, 1, 0.5f)));
}

void TestNanoBarGraphWindow::valuesThatCannotBeDrawnShowNoValueAndKeepTheScale()
{
    // One +inf used to make the bar read ±inf from then on.
    KOVR0_REQUIRE_OPENGL();
    auto window = std::make_unique<NanoBarGraphWindow>(nullptr, &m_ring);
    QVERIFY(showAndWait(*window));
    // All values go out under one job and result name, so they feed a single bar in row 0.
    const auto publish = [this](std::initializer_list<double> values) {
        QList<CJob> jobs;
        for (double v : values)
            jobs.append(job("STATUS_V", { result("SPEED", CJobResult::FormatReal, v, "km/h") }));
        testsupport::publishFromWorker(m_ring, jobs);
    };
    // Fetches the bar anew at each call, so the waiting macros see it change.
    const auto bar = [&window] { return window->bars().value(QStringLiteral("SPEED")); };
    // The texts of the next frame, each inside its part of the row: the value between the track
    // and the unit, the scale ends apart under the track.
    const auto frameTexts = [&window](QStringList* texts) {
        QList<QNanoPainter::DrawnText> log;
        // The painter writes into this local list until told otherwise, so the log is taken away
        // again before the lambda can return.
        window->painter()->setTextLog(&log);
        const QImage frame = nextFrame(*window);
        window->painter()->setTextLog(nullptr);
        const float length = float(window->width()) - 20 - BarVisualizationMode::kTrackInset;
        const float trackEnd = BarVisualizationMode::kTrackX + length;
        // The scale ends reach into the gap below the row.
        const QRectF row(10, NanoBarGraphWindow::kRowTop, float(window->width()) - 20,
                         NanoBarGraphWindow::kRowPitch);
        QRectF low;
        QRectF high;
        for (const QNanoPainter::DrawnText& t : log) {
            if (!row.contains(t.bounds))
                return false;
            // Texts are recognised by the exact x they were drawn at. If the window's layout
            // arithmetic changes, this sum has to change with it, or the text is no longer found
            // and its check falls away.
            if (t.position.x() == length + 308 && t.bounds.left() < trackEnd)
                return false;
            if (t.position.x() == BarVisualizationMode::kTrackX)
                low = t.bounds;
            if (t.position.x() == trackEnd)
                high = t.bounds;
            texts->append(t.text);
        }
        // With neither scale end found both rectangles stay null, and 0 < 0 makes the result
        // false.
        return !frame.isNull() && low.right() < high.left();
    };
    const float inf = std::numeric_limits<float>::infinity();

    // The spread is 30, so the scale gets 3 more at each end: 47 to 83.
    publish({ 50, 80 });
    QTRY_COMPARE(bar().value, 80.0f);
    QCOMPARE(bar().rangeMin, 47.0f);
    QCOMPARE(bar().rangeMax, 83.0f);

    // 1e300 is finite as a double but too large for the float a bar stores, so it counts as
    // undrawable like the others.
    publish({ inf, std::numeric_limits<double>::quiet_NaN(), -inf, 1e300 });
    // NaN is how a bar says it has no value to show; the range and the largest value seen stay as
    // they were.
    QTRY_VERIFY(std::isnan(bar().value));
    QCOMPARE(bar().rangeMin, 47.0f);
    QCOMPARE(bar().rangeMax, 83.0f);
    QCOMPARE(bar().maxSeen, 80.0f);
    QStringList texts;
    QVERIFY(frameTexts(&texts));
    // In place of a number the row shows a dash.
    QVERIFY2(texts.contains(QStringLiteral("\u2014")), qPrintable(texts.join(u'|')));

    publish({ 60, 3e12 });
    QTRY_COMPARE(bar().value, 3e12f);
    // The minimum from before the unusable values still holds, so they did not restart the bar's
    // history.
    QCOMPARE(bar().minSeen, 50.0f);
    // The lambda appends, so the texts of the frame before have to go first.
    texts.clear();
    QVERIFY(frameTexts(&texts));
    // Written out, the value would take 13 digits; the short form has to fit between the track and
    // the unit, which frameTexts checks.
    QVERIFY2(texts.contains(QStringLiteral("3.00e+12")), qPrintable(texts.join(u'|')));
    window.reset();
}

void TestNanoBarGraphWindow::varianceBandShowsOnlyWhenTheValuesSpread()
{
    NanoBarGraphWindow window(nullptr, &m_ring);
    qint64 now = 1'700'000'000'000;
    // The window reads this variable through the reference, so its time stands still until the
    // test changes it.
    window.setClock([&now] { return now; });
    QVERIFY(showAndWait(window));
    // Row 0 wandered between 40 and 60 and now stands at 40; row 1 never moved.
    window.handleJobResultMainThread(percentJob(60));
    window.handleJobResultMainThread(percentJob(40));
    // It arrives after the percent job and takes row 1. Two equal values leave it without a
    // spread.
    const CJob steady = job("STATUS_S", { result("S", CJobResult::FormatReal, 20, "%") });
    window.handleJobResultMainThread(steady);
    window.handleJobResultMainThread(steady);

    QImage basic = nextFrame(window);
    // In the basic mode the track right of the value 40 is empty even though 60 was seen.
    QVERIFY(isTrack(trackPixel(basic, window, 0, 0.5f)));

    QTest::keyClick(&window, Qt::Key_Space);
    // The mode panel over the first row has faded.
    now += 5000;
    // Logging starts after the panel has faded, so the list holds only the texts of the bars.
    QList<QNanoPainter::DrawnText> texts;
    window.painter()->setTextLog(&texts);
    const QImage variance = nextFrame(window);
    window.painter()->setTextLog(nullptr);
    const QColor band = trackPixel(variance, window, 0, 0.5f);
    // The band covers the stretch from the current 40 to the largest value, 60, in a dim green. At
    // 0.3 the value bar still shows, and at 0.7 there is nothing.
    QVERIFY2(band.green() > 50 && band.green() < 90 && band.red() < 20, qPrintable(band.name()));
    QVERIFY(isGreen(trackPixel(variance, window, 0, 0.3f)));
    QVERIFY(isTrack(trackPixel(variance, window, 0, 0.7f)));
    QVERIFY(isTrack(trackPixel(variance, window, 1, 0.3f)));

    QStringList spreads;
    for (const QNanoPainter::DrawnText& text : texts) {
        if (text.text.startsWith(QStringLiteral("±")))
            spreads << text.text;
    }
    // More than one frame may be drawn while the log is set, which repeats the same texts.
    spreads.removeDuplicates();
    // The text gives the whole spread, 60 - 40 = 20. Row 1 has none and adds no text.
    QCOMPARE(spreads, QStringList{ "±20.0" });
}

void TestNanoBarGraphWindow::spaceSwitchesTheModeAndThePanelFades()
{
    NanoBarGraphWindow window(nullptr, &m_ring);
    qint64 now = 1'700'000'000'000;
    window.setClock([&now] { return now; });
    QCOMPARE(window.currentMode().name(), QStringLiteral("Basic"));
    // No panel is up until the mode has been switched once.
    QVERIFY(!window.panelOpacity());
    QVERIFY(showAndWait(window));

    QTest::keyClick(&window, Qt::Key_Space);
    QCOMPARE(window.currentMode().name(), QStringLiteral("Variance"));
    // The clock has not moved since the key press, so the panel is at full strength.
    QCOMPARE(window.panelOpacity(), std::optional<float>(1.0f));
    QList<QNanoPainter::DrawnText> texts;
    window.painter()->setTextLog(&texts);
    const QImage full = nextFrame(window);
    window.painter()->setTextLog(nullptr);
    QStringList drawn;
    for (const QNanoPainter::DrawnText& text : texts)
        drawn << text.text;
    QVERIFY(drawn.contains(QStringLiteral("Mode: Variance")));
    QVERIFY(drawn.contains(QStringLiteral("Shows variance/health indicators")));

    // A pixel inside the panel, clear of its border and its texts.
    const double ratio = full.width() / double(window.width());
    // In an 800 wide window the point is at x = 250 + 8 = 258 and y = 50, then scaled to image
    // pixels. The same point is read in all three frames.
    const QPoint inside(int(((window.width() - 300) / 2 + 8) * ratio), int(50 * ratio));
    QVERIFY(qAbs(full.pixelColor(inside).red() - panelGrey(1.0f)) <= 2);

    // After 1000 on the clock half the opacity is left; the colour there drops from about 46 to
    // about 38, with 2 allowed for rounding.
    now += 1000;
    QCOMPARE(window.panelOpacity(), std::optional<float>(0.5f));
    const QImage half = nextFrame(window);
    QVERIFY2(qAbs(half.pixelColor(inside).red() - panelGrey(0.5f)) <= 2,
             qPrintable(half.pixelColor(inside).name()));

    // Makes 2001 since the key press, when the panel has to be gone altogether and not merely
    // faint.
    now += 1001;
    QVERIFY(!window.panelOpacity());
    texts.clear();
    window.painter()->setTextLog(&texts);
    const QImage gone = nextFrame(window);
    window.painter()->setTextLog(nullptr);
    // The window has no bars, so without the panel a frame draws no text.
    QVERIFY(texts.isEmpty());
    QCOMPARE(gone.pixelColor(inside).red(), 30);

    // The next press comes back to the first mode and brings the panel up again.
    QTest::keyClick(&window, Qt::Key_Space);
    QCOMPARE(window.currentMode().name(), QStringLiteral("Basic"));
    QCOMPARE(window.currentMode().description(), QStringLiteral("Standard bar visualization"));
    QVERIFY(window.panelOpacity());
}

void TestNanoBarGraphWindow::destroyingTheWindowAfterTheReceiverThreadStoppedReturns()
{
    auto window = std::make_unique<NanoBarGraphWindow>(nullptr, &m_ring);
    // Without a first frame the published job would be dropped, and the wait for its bar would
    // fail.
    QVERIFY(showAndWait(*window));
    std::unique_ptr<QThread> writer(
        QThread::create([this] { m_ring.publish(JobPtr::create(percentJob(7)), 0); }));
    writer->start();
    writer->wait();
    // The bar proves that the receiver delivered before its thread is stopped.
    QTRY_COMPARE(window->barOrder().size(), 1);
    stopSharedReceiverThread(5000);
    // A blocking call onto the stopped thread would never return here.
    window.reset();
    QVERIFY(!window);
}

// The macro defines main, so this file and the other test source each need an executable of their
// own.
QTEST_MAIN(TestNanoBarGraphWindow)
#include "tst_nanobargraphwindow.moc"
