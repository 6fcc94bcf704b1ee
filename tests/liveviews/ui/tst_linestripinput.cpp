/*
 * Drives a shown LineStripWindow with synthetic key, mouse and wheel events and checks the time
 * range, paging, status text and stored setting that result. Each test builds its own
 * ShownLineStrip, shows it, sends input and reads the state back through the window's getters;
 * goLive is added where the test needs a running clock and following. Input is delivered
 * synchronously, so the range can be checked right after it, while the effect on a linked plot is
 * checked after further frames. The untouched range is 0 to 30 s, which is the base of the
 * expected numbers.
 */
#include "jobs/sharedreceiverthread.h"
#include "liveviews/datareceiver.h"
#include "liveviews/line.h"
#include "liveviews/plotsyncmanager.h"
#include "liveviews/ui/linestripwindow.h"
#include "plots/plotsettings.h"
#include "shell/appsettings.h"
#include "support/recordingplot.h"
#include "support/shownlinestrip.h"
#include "support/tempworkdir.h"
#include "support/testplatform.h"

#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <log4cplus/initializer.h>

#include <memory>

using testsupport::numberedJob;
using testsupport::ShownLineStrip;

namespace {

constexpr qint64 kStart = ShownLineStrip::kStart;

// Builds the event by hand and delivers it synchronously. The pixel delta stays empty, so the
// angle delta alone carries the movement; Qt counts it in eighths of a degree, and 120 is one
// notch of a common mouse wheel. Positive values zoom in, negative ones zoom out.
void wheel(LineStripWindow& window, QPointF at, int delta)
{
    QWheelEvent event(at, window.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &event);
}

} // namespace

class TestLineStripInput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void keysZoomPanAndReset_data();
    void keysZoomPanAndReset();
    void followKeyWorksOnlyLive();
    void pagingKeysWalkThroughTheLines();
    void statusShowsFollowOnlyWithoutPaging();
    void translateKeyStoresTheSettingAndRenamesTheLines();
    void everyKeyPressIsTaken();
    void draggingThePlotShiftsTheRange();
    void draggingTheScrollBarThumbShowsItsWindow();
    void wheelZoomsAboutThePointer();
    void zoomReachesALinkedPlotOnce();

private:
    // Declared first, so it is destroyed last: logging stays set up while the work folder object
    // goes.
    log4cplus::Initializer m_logInit;
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestLineStripInput::initTestCase()
{
    KOVR0_REQUIRE_OPENGL();
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestLineStripInput::cleanupTestCase()
{
    // The receiver thread has to end before the work folder is given up, so that nothing on it
    // still runs at that point.
    stopSharedReceiverThread(5000);
    m_work.reset();
}

void TestLineStripInput::keysZoomPanAndReset_data()
{
    QTest::addColumn<int>("before"); // a key pressed first, 0 for none
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    // The last three columns are the expected result; the test body reads them by name through
    // QTEST.
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<bool>("follow");
    // Zooming in keeps two thirds of the width about the middle: 30 s become 20 s around 15, so 5
    // to 25. Zooming leaves following on.
    QTest::newRow("+") << 0 << int(Qt::Key_Plus) << false << 5.0 << 25.0 << true;
    QTest::newRow("=") << 0 << int(Qt::Key_Equal) << false << 5.0 << 25.0 << true;
    // Zooming out is the inverse factor, 1.5: 30 s become 45 s around 15, so -7.5 to 37.5. The
    // range may start before zero.
    QTest::newRow("-") << 0 << int(Qt::Key_Minus) << false << -7.5 << 37.5 << true;
    QTest::newRow("_") << 0 << int(Qt::Key_Underscore) << false << -7.5 << 37.5 << true;
    // An arrow key pans by a quarter of the width, 30 / 4 = 7.5 s, and ends following; otherwise
    // the clock could take the range back.
    QTest::newRow("right") << 0 << int(Qt::Key_Right) << false << 7.5 << 37.5 << false;
    QTest::newRow("left") << 0 << int(Qt::Key_Left) << false << -7.5 << 22.5 << false;
    // With Shift the step is the whole width, 30 s, so the new range touches the old one without
    // overlap.
    QTest::newRow("shift left") << 0 << int(Qt::Key_Left) << true << -30.0 << 0.0 << false;
    QTest::newRow("shift right") << 0 << int(Qt::Key_Right) << true << 30.0 << 60.0 << false;
    QTest::newRow("R after a zoom")
        << int(Qt::Key_Plus) << int(Qt::Key_R) << false << 0.0 << 30.0 << true;
}

void TestLineStripInput::keysZoomPanAndReset()
{
    QFETCH(int, before);
    QFETCH(int, key);
    QFETCH(bool, shift);
    ShownLineStrip shown(1);
    LineStripWindow& window = shown.window();
    // Live, ten seconds in: following, without a page jump yet.
    shown.goLive(10'000);
    QVERIFY(shown.show());
    QVERIFY(window.timeWindow().follow);
    if (before)
        QTest::keyClick(&window, Qt::Key(before));
    QTest::keyClick(&window, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
    // QTEST compares with the column of the given name in the current data row, so the expected
    // values need no QFETCH.
    QTEST(window.timeWindow().from, "from");
    QTEST(window.timeWindow().to, "to");
    QTEST(window.timeWindow().follow, "follow");
    // Panning brings the scroll bar along at once.
    if (key == Qt::Key_Left || key == Qt::Key_Right)
        QCOMPARE(window.scrollBar().range().viewStart, window.timeWindow().from);
}

// F toggles following, but only in live mode. The clock is put at 100 s, outside the initial 0 to
// 30 s, so that a jump to the current time shows in the range.
void TestLineStripInput::followKeyWorksOnlyLive()
{
    ShownLineStrip shown(1);
    LineStripWindow& window = shown.window();
    window.setClock([] { return kStart + 100'000; });
    QVERIFY(shown.show());
    // Still offline: the key must neither turn following on nor move the range to the clock.
    QTest::keyClick(&window, Qt::Key_F);
    QVERIFY(!window.timeWindow().follow);
    QCOMPARE(window.timeWindow().from, 0.0);
    QCOMPARE(window.timeWindow().to, 30.0);

    shown.goLive(100'000);
    QVERIFY(shown.nextFrame());
    // Going live turned following on, so this first press switches it off.
    QTest::keyClick(&window, Qt::Key_F);
    QVERIFY(!window.timeWindow().follow);
    // R restores the range but leaves following off. If it turned following on, the next F would
    // switch it off again and the check after it would fail.
    QTest::keyClick(&window, Qt::Key_R);
    QCOMPARE(window.timeWindow().from, 0.0);
    QTest::keyClick(&window, Qt::Key_F);
    QVERIFY(window.timeWindow().follow);
    // Following starts the page at the current time and keeps the width: 100 to 130 s.
    QCOMPARE(window.timeWindow().from, 100.0);
    QCOMPARE(window.timeWindow().to, 130.0);
    window.setLiveMode(false);
}

// Walks one window through the paging keys, so each step starts from the page and page size the
// previous one left. F12 switches paging on and off, PageUp and PageDown change the page, Up and
// Down change the lines per page. The page index counts from 0, the status text from 1.
void TestLineStripInput::pagingKeysWalkThroughTheLines()
{
    ShownLineStrip shown(10);
    LineStripWindow& window = shown.window();
    QVERIFY(shown.show());
    QCOMPARE(window.bands().size(), 10);
    const auto press = [&](Qt::Key key, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&window, key);
    };
    press(Qt::Key_F12);
    // F12 starts with half of the lines here: 10 give 5, and further down 3 give 1, rounded down.
    QCOMPARE(window.paging().linesPerPage(), 5);
    QCOMPARE(window.statusText(), QStringLiteral("Lines 1-5 of 10 (Page 1/2)"));
    QCOMPARE(window.bands().size(), 5);
    QCOMPARE(window.bands().first().lineIndex, 0);
    QCOMPARE(window.bands().first().band.height(), 109);
    press(Qt::Key_PageDown);
    QCOMPARE(window.statusText(), QStringLiteral("Lines 6-10 of 10 (Page 2/2)"));
    QCOMPARE(window.bands().first().lineIndex, 5);
    // Already on the last page, so the index stays at 1.
    press(Qt::Key_PageDown);
    QCOMPARE(window.paging().page(), 1);
    press(Qt::Key_Down);
    QCOMPARE(window.statusText(), QStringLiteral("Lines 5-8 of 10 (Page 2/3)"));
    QCOMPARE(window.bands().size(), 4);
    QCOMPARE(window.bands().first().lineIndex, 4);
    press(Qt::Key_Down, 12);
    QCOMPARE(window.paging().linesPerPage(), 1);
    QCOMPARE(window.statusText(), QStringLiteral("Lines 2-2 of 10 (Page 2/10)"));
    // The page size stops at the number of lines. With all 10 on one page, index 1 no longer
    // exists and falls back to 0.
    press(Qt::Key_Up, 20);
    QCOMPARE(window.paging().linesPerPage(), 10);
    QCOMPARE(window.statusText(), QStringLiteral("Lines 1-10 of 10 (Page 1/1)"));
    press(Qt::Key_PageUp);
    QCOMPARE(window.paging().page(), 0);
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.bands().size(), 10);

    // Few lines: one per page; a smaller layout pulls the page back.
    press(Qt::Key_F12);
    QVERIFY(window.statusText().isEmpty());
    window.onNewJob(numberedJob(3, kStart));
    press(Qt::Key_F12);
    QCOMPARE(window.paging().linesPerPage(), 1);
    press(Qt::Key_PageDown, 2);
    QCOMPARE(window.statusText(), QStringLiteral("Lines 3-3 of 3 (Page 3/3)"));
    // The page index was 2; two lines at one per page leave indices 0 and 1, so it is pulled back
    // to 1 and paging stays on.
    window.onNewJob(numberedJob(2, kStart));
    QCOMPARE(window.statusText(), QStringLiteral("Lines 2-2 of 2 (Page 2/2)"));
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.bands().size(), 1);
    QCOMPARE(window.bands().first().lineIndex, 1);
}

// The status has three sources in order: nothing without lines, the page text while paging is on,
// and FOLLOW only when paging is off and the window follows live.
void TestLineStripInput::statusShowsFollowOnlyWithoutPaging()
{
    ShownLineStrip shown;
    LineStripWindow& window = shown.window();
    QVERIFY(shown.show());
    shown.goLive(1000);
    QVERIFY(window.statusText().isEmpty()); // no lines yet
    window.onNewJob(numberedJob(4, kStart));
    QCOMPARE(window.statusText(), QStringLiteral("FOLLOW"));
    QTest::keyClick(&window, Qt::Key_F12);
    QCOMPARE(window.statusText(), QStringLiteral("Lines 1-2 of 4 (Page 1/2)"));
    QTest::keyClick(&window, Qt::Key_F12);
    window.setLiveMode(false);
    QVERIFY(window.statusText().isEmpty());
}

// T flips the name translation, stores it in the shared settings and renames existing lines in
// place. The series key must stay the same, since only the shown name may change.
void TestLineStripInput::translateKeyStoresTheSettingAndRenamesTheLines()
{
    AppSettings* settings = AppSettings::instance();
    // Reads the setting anew on each call, so the checks see what was stored and not the window's
    // own flag.
    const auto stored = [settings] {
        return settings
            ->value(QLatin1String(PlotSettings::kGroup), QLatin1String(PlotSettings::kTranslateKey))
            .toBool();
    };
    CJob job("MOTOR", "STATUS_LESEN");
    CJobResult r;
    r.name = "STAT_N_WERT";
    r.displayName = "Drehzahl";
    r.unit = "1/min";
    r.format = CJobResult::FormatReal;
    job.addResult(r);

    ShownLineStrip shown;
    LineStripWindow& window = shown.window();
    QVERIFY(!window.translatesNames());
    QVERIFY(shown.show());
    // Without a layout the setting still flips.
    QTest::keyClick(&window, Qt::Key_T);
    QVERIFY(window.translatesNames());
    QVERIFY(stored());
    QTest::keyClick(&window, Qt::Key_T);
    QVERIFY(!stored());

    window.onNewJob(job);
    // Untranslated, the name is the result name without its STAT_ and _WERT parts, followed by the
    // unit in brackets.
    QCOMPARE(window.lines().first()->name(), QStringLiteral("N [1/min]"));
    QTest::keyClick(&window, Qt::Key_T);
    QVERIFY(stored());
    QCOMPARE(window.lines().first()->name(), QStringLiteral("Drehzahl [1/min]"));
    QCOMPARE(window.catalog().series.first().key, QStringLiteral("STAT_N_WERT"));
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.readout().entries().first().name, QStringLiteral("Drehzahl [1/min]"));

    // A new window reads the stored choice.
    {
        // Never shown: the stored choice has to be in effect once the constructor is done.
        LineStripWindow other;
        QVERIFY(other.translatesNames());
    }
    // Switches the setting back, because windows created by later tests read it too.
    QTest::keyClick(&window, Qt::Key_T);
    QVERIFY(!stored());
    QCOMPARE(window.lines().first()->name(), QStringLiteral("N [1/min]"));
}

void TestLineStripInput::everyKeyPressIsTaken()
{
    ShownLineStrip shown(2);
    LineStripWindow& window = shown.window();
    QVERIFY(shown.show());
    for (const int key : { int(Qt::Key_A), int(Qt::Key_F5), int(Qt::Key_Escape), int(Qt::Key_Plus),
                           int(Qt::Key_Space), int(Qt::Key_Tab) }) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Qt events start out accepted. Without this call the check below would pass even if the
        // window ignored the key.
        press.ignore();
        QVERIFY(QCoreApplication::sendEvent(&window, &press));
        QVERIFY2(press.isAccepted(), qPrintable(QString::number(key, 16)));
    }
}

// The plot area is 920 pixels wide for 30 s, so dragging 92 pixels shifts by 92 * 30 / 920 = 3 s.
// Dragging to the right brings earlier times into view: 0 to 30 becomes -3 to 27, and following
// ends.
void TestLineStripInput::draggingThePlotShiftsTheRange()
{
    ShownLineStrip shown(2);
    LineStripWindow& window = shown.window();
    shown.goLive(10'000);
    QVERIFY(shown.show());
    QVERIFY(window.timeWindow().follow);
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(&window, QPoint(346, 200));
    QTest::mouseMove(&window, QPoint(392, 200));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(392, 200));
    QVERIFY(!window.timeWindow().follow);
    QCOMPARE(window.timeWindow().from, -3.0);
    QCOMPARE(window.timeWindow().to, 27.0);
    // Moving without a button changes nothing.
    QTest::mouseMove(&window, QPoint(500, 200));
    QCOMPARE(window.timeWindow().from, -3.0);
    window.setLiveMode(false);
}

void TestLineStripInput::draggingTheScrollBarThumbShowsItsWindow()
{
    ShownLineStrip shown(2);
    LineStripWindow& window = shown.window();
    shown.goLive(10'000);
    QVERIFY(shown.show());
    QVERIFY(shown.nextFrame());
    // The window sets the bar's range every frame; that never counts as a user's drag.
    QVERIFY(window.timeWindow().follow);
    QCOMPARE(window.scrollBar().range().viewEnd, 30.0);
    // Grabbing the thumb at its centre makes the press start a drag; the move of 99 pixels then
    // stands for 99 * 30 / 495 = 6 s.
    const QPoint grab = window.scrollBar().thumbRect().center().toPoint();
    QTest::mousePress(&window, Qt::LeftButton, {}, grab);
    QVERIFY(window.scrollBar().isDragging());
    QTest::mouseMove(&window, grab + QPoint(99, 0));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, grab + QPoint(99, 0));
    QVERIFY(!window.scrollBar().isDragging());
    QVERIFY(!window.timeWindow().follow);
    const QNanoScrollBar::Range range = window.scrollBar().range();
    QCOMPARE(window.timeWindow().from, range.viewStart);
    QCOMPARE(window.timeWindow().to, range.viewEnd);
    // A thumb half the bar long moves by (60 - 30) / (990 - 495) seconds per pixel.
    QVERIFY(std::abs(window.timeWindow().from - 99 * 30.0 / 495) < 1e-6);
    // The next frame writes the window's range back to the bar. The dragged position must survive
    // that round trip.
    QVERIFY(shown.nextFrame());
    QVERIFY(std::abs(window.timeWindow().from - 99 * 30.0 / 495) < 1e-6);
    window.setLiveMode(false);
}

// The time under the pointer stays fixed while the width changes by 2/3 or 3/2. At x = 0 the
// anchor is 0 s, so 30 s shrink to 0 to 20.
void TestLineStripInput::wheelZoomsAboutThePointer()
{
    ShownLineStrip shown(1);
    LineStripWindow& window = shown.window();
    QVERIFY(shown.show());
    wheel(window, QPointF(0, 200), 120);
    QCOMPARE(window.timeWindow().from, 0.0);
    QCOMPARE(window.timeWindow().to, 20.0);
    // Right of the plot the anchor is clamped to its right edge.
    wheel(window, QPointF(990, 200), -120);
    QCOMPARE(window.timeWindow().from, -10.0);
    QCOMPARE(window.timeWindow().to, 20.0);
    // 460 is the middle of the 920 pixel plot, so the anchor is 5 s and the width goes from 30 to
    // 20 s: -5 to 15.
    wheel(window, QPointF(460, 200), 120);
    QCOMPARE(window.timeWindow().from, -5.0);
    QCOMPARE(window.timeWindow().to, 15.0);
    // A zero delta, as a purely horizontal scroll would give, must not zoom.
    wheel(window, QPointF(460, 200), 0);
    QCOMPARE(window.timeWindow().to, 15.0);
}

void TestLineStripInput::zoomReachesALinkedPlotOnce()
{
    ShownLineStrip shown(1);
    LineStripWindow& window = shown.window();
    testsupport::RecordingPlot other;
    PlotSyncManager* sync = PlotSyncManager::instance();
    sync->join(&other);
    sync->join(&window);
    QVERIFY(shown.show());
    QVERIFY(shown.nextFrame());
    QCOMPARE(other.setCalls, 0);
    QTest::keyClick(&window, Qt::Key_Plus);
    // Two frames, because a range that is sent again with each frame would only show in the second
    // one.
    QVERIFY(shown.nextFrame());
    QVERIFY(shown.nextFrame());
    QCOMPARE(other.setCalls, 1);
    QCOMPARE(other.from, 5.0);
    QCOMPARE(other.to, 25.0);
    // What comes back from the link is not sent again.
    window.setViewRange(1, 2);
    QVERIFY(shown.nextFrame());
    QCOMPARE(other.setCalls, 1);
    // The manager outlives this function, so both plots leave it before they go out of scope.
    sync->leave(&other);
    sync->leave(&window);
}

// The test class declares Q_OBJECT inside a .cpp file, so its moc file is included here, after the
// class definition.
QTEST_MAIN(TestLineStripInput)
#include "tst_linestripinput.moc"
