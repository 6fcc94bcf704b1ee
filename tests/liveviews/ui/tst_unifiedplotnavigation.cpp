/*
 * Drives a UnifiedLinePlot with synthetic key, mouse and wheel events and checks the visible time
 * range, the follow state, the Y-axis mode and what a linked plot receives. Tests of keys alone
 * work on a plot that is not shown, while tests that depend on pixel positions or frames go
 * through the Shown helper. Events are delivered synchronously, so the plot can be checked
 * straight after sending one, but a range reaches the sync group only when a frame passes.
 * PlotSyncManager is a singleton, so tests that link plots undo the membership through Linked.
 */
#include "jobs/sharedreceiverthread.h"
#include "liveviews/plotsyncmanager.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "plots/plotsettings.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/plotjobs.h"
#include "support/recordingplot.h"
#include "support/shownunifiedplot.h"
#include "support/tempworkdir.h"
#include "support/testplatform.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <log4cplus/initializer.h>

#include <memory>

namespace {

using Shown = testsupport::ShownUnifiedPlot;
// In milliseconds, while view positions are seconds from timeOrigin: a clock 100'000 past kStart
// puts the start of a following view at 100.
constexpr qint64 kStart = Shown::kStart;

// Here button is the one that changed and held is the set still down after the event. A drag move
// therefore passes NoButton with LeftButton held, and a release passes LeftButton with nothing
// held.
void sendMouse(QWindow* window, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    QMouseEvent event(type, at, window->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// The delta goes in as an angle delta with an empty pixel delta, like a notched mouse wheel; 120
// is one notch forward.
void sendWheel(QWindow* window, QPointF at, int deltaY)
{
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &event);
}

// Sends the press without a release, so a test sees the effect of exactly one key press. The event
// can live on the stack because sendEvent returns only after it has been handled.
void keyClick(QWindow* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(window, &press);
}

// A pair is compared with exact float equality, so this suits ranges that are set or restored to
// whole numbers; zoomed ranges go through nearView.
QPair<float, float> view(const UnifiedLinePlot& plot)
{
    return { plot.viewStart(), plot.viewEnd() };
}

// The tolerance covers float storage as well as expected values rounded to four decimals, such as
// 1.3636 for 15 - 15/1.1.
bool nearView(const UnifiedLinePlot& plot, double from, double to)
{
    return qAbs(plot.viewStart() - from) < 1e-3 && qAbs(plot.viewEnd() - to) < 1e-3;
}

// Leaves the linked group whatever a test did to it.
struct Linked
{
    explicit Linked(std::initializer_list<PlotSyncClient*> clients)
        : members(clients)
    {
        for (PlotSyncClient* c : members)
            PlotSyncManager::instance()->join(c);
    }
    // The members are raw pointers that must still be valid here. Declare a Linked after the plots
    // it links, so that it is destroyed before them.
    ~Linked()
    {
        for (PlotSyncClient* c : members)
            PlotSyncManager::instance()->leave(c);
    }
    QList<PlotSyncClient*> members;
};

} // namespace

class TestUnifiedPlotNavigation : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();

    void keysMoveTheViewAndLeaveFollow_data();
    void keysMoveTheViewAndLeaveFollow();
    void wheelZoomsAroundThePointerClampedToThePlot();
    void leftDragPansTheView();
    void resetRestoresTheViewButKeepsTheMode();
    void followKeyOnlyInLiveModeAndJumpsToNow();
    void modeKeyLogsAndTheSharedScaleTakesInEarlierValues();
    void translateKeyStoresAtOnceAndRelabels();
    void cursorTimeCoversTheMarginsNotOutsideTheWindow();
    void receivedRangesStopFollowAndAreNotSentBack();
    void frameBroadcastsOwnChangesToTheGroup();
    void thumbDragStopsFollowButOwnUpdatesDoNot();

private:
    // Members are constructed in this order and destroyed in reverse, so the work directory object
    // exists before log4cplus starts and outlives its shutdown.
    testsupport::TempWorkDir m_dir;
    log4cplus::Initializer m_logInit;
};

// Qt Test calls this once, after the last test function, while the application object still
// exists.
void TestUnifiedPlotNavigation::cleanupTestCase()
{
    stopSharedReceiverThread(5000);
}

// Each row starts from a fresh plot showing 0 to 30, so the expected ranges do not build on one
// another.
void TestUnifiedPlotNavigation::keysMoveTheViewAndLeaveFollow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    // Keys zoom by a factor of 1.1 around the middle of the view: 30 / 1.1 = 27.27, half of it on
    // each side of 15, gives 1.3636 to 28.6364. Zooming out gives 30 * 1.1 = 33, hence -1.5 to
    // 31.5.
    QTest::newRow("+") << int(Qt::Key_Plus) << false << 1.3636 << 28.6364;
    QTest::newRow("=") << int(Qt::Key_Equal) << false << 1.3636 << 28.6364;
    QTest::newRow("-") << int(Qt::Key_Minus) << false << -1.5 << 31.5;
    QTest::newRow("_") << int(Qt::Key_Underscore) << false << -1.5 << 31.5;
    // An arrow moves the view by a quarter of its width, 30 / 4 = 7.5; with Shift it moves by the
    // full width. The start may go below zero.
    QTest::newRow("Right") << int(Qt::Key_Right) << false << 7.5 << 37.5;
    QTest::newRow("Shift+Right") << int(Qt::Key_Right) << true << 30.0 << 60.0;
    QTest::newRow("Left") << int(Qt::Key_Left) << false << -7.5 << 22.5;
}

void TestUnifiedPlotNavigation::keysMoveTheViewAndLeaveFollow()
{
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(double, from);
    QFETCH(double, to);
    UnifiedLinePlot plot;
    plot.setClock([] { return kStart; });
    plot.timeOrigin = kStart;
    QVERIFY(plot.isFollowing());
    keyClick(&plot, key, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QVERIFY2(
        nearView(plot, from, to),
        qPrintable(
            QStringLiteral("%1 .. %2").arg(double(plot.viewStart())).arg(double(plot.viewEnd()))));
    // Moving the view by key leaves follow mode as it was, unlike dragging the scroll bar thumb or
    // receiving a range.
    QVERIFY(plot.isFollowing());
}

void TestUnifiedPlotNavigation::wheelZoomsAroundThePointerClampedToThePlot()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    QVERIFY(shown.show());
    UnifiedLinePlot& plot = *shown.plot;
    const QRect area = plot.plotLayout().plot;
    QCOMPARE(area.x(), 70);
    // The pointer is once on the plot's left edge and once in the margin at x = 10. Both must zoom
    // around time 0, because a position outside the plot area is clamped to its nearest edge.
    for (const int x : { area.x(), 10 }) {
        plot.setViewRange(0.0, 30.0);
        sendWheel(&plot, QPointF(x, 100), 120);
        QVERIFY2(nearView(plot, 0.0, 30.0 / 1.1), qPrintable(QString::number(x)));
    }
    // Down, and a purely sideways scroll, zoom out around the right edge.
    plot.setViewRange(0.0, 30.0);
    // Beyond the right edge the anchor is clamped to time 30, so the width grows from 30 to 33
    // entirely on the left: -3 to 30.
    sendWheel(&plot, QPointF(area.right() + 40, 100), -120);
    QVERIFY(nearView(plot, -3.0, 30.0));
    plot.setViewRange(0.0, 30.0);
    // A vertical delta of 0 takes the same branch as a negative one.
    sendWheel(&plot, QPointF(area.right() + 40, 100), 0);
    QVERIFY(nearView(plot, -3.0, 30.0));
}

void TestUnifiedPlotNavigation::leftDragPansTheView()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    QVERIFY(shown.show());
    UnifiedLinePlot& plot = *shown.plot;
    QCOMPARE(plot.plotLayout().plot.width(), 850);
    // The press fixes where the drag starts; the view changes with the moves that follow.
    sendMouse(&plot, QEvent::MouseButtonPress, { 500, 200 }, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&plot, QEvent::MouseMove, { 540, 200 }, Qt::NoButton, Qt::LeftButton);
    sendMouse(&plot, QEvent::MouseMove, { 585, 200 }, Qt::NoButton, Qt::LeftButton);
    // From 500 to 585 are 85 of 850 pixels, a tenth of the 30 seconds, so the content moves right
    // and the view goes back by 3. Two moves give the same total as one, so the steps must not be
    // counted twice.
    QVERIFY(nearView(plot, -3.0, 27.0));
    // The cursor follows the pointer during the drag too. Its position is in clip coordinates, -1
    // at the plot's left edge (x = 70) and 1 at its right: 515 * 2 / 850 - 1 is about 0.21.
    QCOMPARE(plot.cursorClipX(), float((585 - 70) * 2.0 / 850 - 1.0));
    sendMouse(&plot, QEvent::MouseButtonRelease, { 585, 200 }, Qt::LeftButton, Qt::NoButton);
    // Once released, moving only moves the cursor.
    sendMouse(&plot, QEvent::MouseMove, { 700, 200 }, Qt::NoButton, Qt::NoButton);
    QVERIFY(nearView(plot, -3.0, 27.0));
    // Other buttons do not pan.
    sendMouse(&plot, QEvent::MouseButtonPress, { 500, 200 }, Qt::RightButton, Qt::RightButton);
    sendMouse(&plot, QEvent::MouseMove, { 600, 200 }, Qt::NoButton, Qt::RightButton);
    QVERIFY(nearView(plot, -3.0, 27.0));
}

void TestUnifiedPlotNavigation::resetRestoresTheViewButKeepsTheMode()
{
    UnifiedLinePlot plot;
    plot.setLiveMode(false);
    plot.setYAxisMode(YAxisMode::SHARED_SCALE);
    keyClick(&plot, Qt::Key_Plus);
    keyClick(&plot, Qt::Key_Right);
    // Proves that the two keys really moved the view, since otherwise the check after the reset
    // would hold trivially.
    QVERIFY(!nearView(plot, 0.0, 30.0));
    keyClick(&plot, Qt::Key_R);
    QCOMPARE(view(plot), qMakePair(0.0f, 30.0f));
    QCOMPARE(plot.yAxisMode(), YAxisMode::SHARED_SCALE);
}

void TestUnifiedPlotNavigation::followKeyOnlyInLiveModeAndJumpsToNow()
{
    UnifiedLinePlot plot;
    qint64 now = kStart;
    // The clock captures now by reference, so assigning to now moves the plot's time without
    // waiting.
    plot.setClock([&now] { return now; });
    plot.timeOrigin = kStart;

    plot.setLiveMode(false);
    // Outside live mode the key changes neither the follow state nor the view.
    keyClick(&plot, Qt::Key_F);
    QVERIFY(!plot.isFollowing());
    QCOMPARE(view(plot), qMakePair(0.0f, 30.0f));

    plot.setLiveMode(true);
    QVERIFY(plot.isFollowing());
    now = kStart + 100'000;
    // The plot is following at this point, so the first press switches follow off and leaves the
    // view where it is, although the clock has moved on.
    keyClick(&plot, Qt::Key_F);
    QVERIFY(!plot.isFollowing());
    QCOMPARE(view(plot), qMakePair(0.0f, 30.0f));
    // Switching follow on again moves the view at once: the clock is 100 seconds past timeOrigin,
    // so it shows 100 to 130, keeping its width of 30.
    keyClick(&plot, Qt::Key_F);
    QVERIFY(plot.isFollowing());
    QCOMPARE(view(plot), qMakePair(100.0f, 130.0f));
}

void TestUnifiedPlotNavigation::modeKeyLogsAndTheSharedScaleTakesInEarlierValues()
{
    testsupport::LogCollector log(QStringLiteral("unifiedplot"));
    UnifiedLinePlot plot;
    plot.setLiveMode(false);
    plot.timeOrigin = kStart;
    plot.onNewJob(testsupport::realJob({ { "A", 0 }, { "B", 0 } }, kStart));
    // Recorded while each line keeps its own range: the shared one stays at its start.
    plot.handleJobResultsBatch({ testsupport::realJob({ { "A", -20 }, { "B", 400 } }, kStart),
                                 testsupport::realJob({ { "A", 5 }, { "B", 350 } }, kStart) });
    QCOMPARE(plot.sharedMinimum(), 0.0f);
    QCOMPARE(plot.sharedMaximum(), 1.0f);

    keyClick(&plot, Qt::Key_M);
    QCOMPARE(plot.yAxisMode(), YAxisMode::SHARED_SCALE);
    // Switching to the shared scale works the range out from samples already stored, across both
    // lines: the lowest is A's -20 and the highest B's 400. Without that pass it would still be 0
    // to 1 here.
    QCOMPARE(plot.sharedMinimum(), -20.0f);
    QCOMPARE(plot.sharedMaximum(), 400.0f);
    keyClick(&plot, Qt::Key_M);
    QCOMPARE(plot.yAxisMode(), YAxisMode::NORMALIZED);
    // Back in normalised mode new values leave the shared range alone.
    plot.appendSample("A", 1.0f, 900.0f);
    QCOMPARE(plot.sharedMaximum(), 400.0f);

    const QStringList infos = log.messages(log4cplus::INFO_LOG_LEVEL);
    QCOMPARE(infos,
             (QStringList{ "unifiedplot: Y-axis mode changed to: SHARED_SCALE",
                           "unifiedplot: Y-axis mode changed to: NORMALIZED" }));
}

void TestUnifiedPlotNavigation::translateKeyStoresAtOnceAndRelabels()
{
    // Reads the settings anew on each call, so the checks see what the key press stored. An empty
    // result would match neither "true" nor "false".
    const auto stored = [] {
        return AppSettings::instance()
            ->value(QLatin1String(PlotSettings::kGroup), QLatin1String(PlotSettings::kTranslateKey),
                    QVariant())
            .toString();
    };
    UnifiedLinePlot plot;
    plot.setLiveMode(false);
    // The starting state is taken as found, and the later expectations are phrased relative to it,
    // so the test works from either setting.
    const bool before = plot.translatesNames();
    keyClick(&plot, Qt::Key_T);
    QCOMPARE(plot.translatesNames(), !before);
    QCOMPARE(stored(), !before ? QStringLiteral("true") : QStringLiteral("false"));
    // Without a layout job there are no lines to relabel, and the switch must not create any.
    QVERIFY(plot.lines().isEmpty());

    // With a layout job the labels follow the switch: display names while translating.
    CJob job = testsupport::realJob({ { "SPEED", 0 } }, kStart);
    job.results[0].displayName = "Geschwindigkeit";
    plot.onNewJob(job);
    const QString first = plot.lines()["SPEED"].label;
    keyClick(&plot, Qt::Key_T);
    QCOMPARE(stored(), before ? QStringLiteral("true") : QStringLiteral("false"));
    const QString second = plot.lines()["SPEED"].label;
    QVERIFY2(first != second, qPrintable(first));
    // The order of the two labels depends on the starting state, so the test only asks that they
    // differ and that one is the plain result name.
    QVERIFY(QStringList({ first, second }).contains(QStringLiteral("SPEED")));
}

void TestUnifiedPlotNavigation::cursorTimeCoversTheMarginsNotOutsideTheWindow()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    QVERIFY(shown.show());
    UnifiedLinePlot& plot = *shown.plot;
    double time = 0.0;
    shown.pointer = { 35, 100 };
    QVERIFY(plot.cursorTime(&time));
    // The plot starts at x = 70, so x = 35 lies 35 pixels to its left. The time is extrapolated at
    // the plot's scale, 30 seconds over 850 pixels, to about -1.24, not clamped to 0.
    QVERIFY2(qAbs(time - (-35.0 / 850.0 * 30.0)) < 1e-6, qPrintable(QString::number(time)));
    shown.pointer = { -5, 100 };
    QVERIFY(!plot.cursorTime(&time));
    shown.pointer = { 35, 100 };
    keyClick(&plot, Qt::Key_R);
    // An empty range is ignored, so the view keeps its width and the cursor still maps to a time.
    plot.setViewRange(5.0, 5.0);
    QVERIFY(plot.cursorTime(&time));
}

void TestUnifiedPlotNavigation::receivedRangesStopFollowAndAreNotSentBack()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    UnifiedLinePlot& plot = *shown.plot;
    plot.setLiveMode(true);
    QVERIFY(shown.show());
    testsupport::RecordingPlot other;
    Linked linked{ &plot, &other };
    QVERIFY(shown.nextFrame());
    // Joining and the first frame may already have sent a range, so counting starts only now.
    other.setCalls = 0;

    // An empty range is dropped entirely: it neither moves the view nor ends follow mode.
    plot.setViewRange(10.0, 10.0);
    QVERIFY(plot.isFollowing());
    QCOMPARE(view(plot), qMakePair(0.0f, 30.0f));

    plot.setViewRange(10.0, 20.0);
    QVERIFY(!plot.isFollowing());
    QCOMPARE(view(plot), qMakePair(10.0f, 20.0f));
    QVERIFY(shown.nextFrame());
    // A range set from outside must not be broadcast on the next frame, or linked plots would keep
    // sending each other the same change.
    QCOMPARE(other.setCalls, 0);
}

void TestUnifiedPlotNavigation::frameBroadcastsOwnChangesToTheGroup()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    UnifiedLinePlot& plot = *shown.plot;
    QVERIFY(shown.show());
    testsupport::RecordingPlot other;
    Linked linked{ &plot, &other };
    QVERIFY(shown.nextFrame());
    keyClick(&plot, Qt::Key_Right);
    // The key only changes the plot's own view; the frame is what passes the new range on.
    QVERIFY(shown.nextFrame());
    QCOMPARE(other.from, 7.5);
    QCOMPARE(other.to, 37.5);
    const int calls = other.setCalls;
    // A frame without a change in between sends nothing more.
    QVERIFY(shown.nextFrame());
    QCOMPARE(other.setCalls, calls);

    // Unlinked, nothing is sent.
    PlotSyncManager::instance()->leave(&plot);
    keyClick(&plot, Qt::Key_Right);
    QVERIFY(shown.nextFrame());
    // The plot still moves by key after leaving, but the other plot hears nothing of it. Linked
    // calls leave() for this plot a second time at the end of the test.
    QCOMPARE(other.setCalls, calls);
}

void TestUnifiedPlotNavigation::thumbDragStopsFollowButOwnUpdatesDoNot()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    UnifiedLinePlot& plot = *shown.plot;
    plot.setLiveMode(true);
    QVERIFY(shown.show());
    QVERIFY(shown.nextFrame());
    QVERIFY(shown.nextFrame());
    // Frames in follow mode have run by now, and the plot's own updates must not be mistaken for
    // the user moving the thumb.
    QVERIFY(plot.isFollowing());

    const QPointF thumb = plot.scrollBar().thumbRect().center();
    sendMouse(&plot, QEvent::MouseButtonPress, thumb, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(plot.scrollBar().isDragging());
    // Moving the thumb ends follow mode at once, before the button is released, so the live view
    // does not pull against the drag.
    sendMouse(&plot, QEvent::MouseMove, thumb + QPointF(100, 0), Qt::NoButton, Qt::LeftButton);
    QVERIFY(!plot.isFollowing());
    QVERIFY(plot.viewStart() > 0.0f);
    sendMouse(&plot, QEvent::MouseButtonRelease, thumb + QPointF(100, 0), Qt::LeftButton,
              Qt::NoButton);
    QVERIFY(!plot.scrollBar().isDragging());
}

// The plots are windows, so this main is needed for its GUI application object. The moc include
// below it supplies the meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(TestUnifiedPlotNavigation)
#include "tst_unifiedplotnavigation.moc"
