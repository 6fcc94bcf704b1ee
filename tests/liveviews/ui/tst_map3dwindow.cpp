/*
 * Drives Map3DWindow through its public entry points and checks its result boxes, sample grid,
 * surface proxy and axes. A job passed to onNewJob lays out the boxes, then samples come in either
 * straight through handleSampleMainThread or as runs published to a JobResultRing that the
 * window's receiver reads. Surface rebuilds and ring deliveries arrive later through the event
 * loop, so tests wait on signals or use the QTRY macros. The settings file is emptied before each
 * test, while the ring and the shared receiver thread last for the whole run. The test that stops
 * that thread therefore has to stay last.
 */
#include "jobs/jobresultring.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/datareceiver.h"
#include "liveviews/ui/map3dwindow.h"
#include "support/ringpublish.h"
#include "support/tempworkdir.h"
#include "support/testplatform.h"

#include <QComboBox>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtDataVisualization/QValue3DAxis>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using Sample = std::array<double, 3>;

// Fills the real, integer and text fields from one number, so the format alone decides which of
// them the window should read.
CJobResult result(const char* name, int format, double value, const char* unit = "",
                  const char* displayName = "")
{
    CJobResult r;
    r.name = name;
    r.format = format;
    r.unit = unit;
    r.displayName = displayName;
    // The real value is stored as given, so infinities, NaN and 1e300 reach the window unchanged.
    r.realValue = value;
    // Values past the integers' range stay out of them: converting those is undefined.
    const bool fits = std::abs(value) < 32768;
    // NaN compares false and infinity is too large, so both give 0 here, as does 40000; 850.7 is
    // cut to 850.
    r.intValue = fits ? int16_t(value) : 0;
    r.longValue = fits ? int32_t(value) : 0;
    r.text = QString::number(value);
    return r;
}

// Results keep the order of the list, which decides the item order in the boxes and so their
// defaults. The default job name makes the jobs built here runs of one and the same job.
CJob job(std::initializer_list<CJobResult> results, const char* name = "STATUS_LESEN")
{
    CJob j("MOTOR", name);
    for (const CJobResult& r : results)
        j.addResult(r);
    return j;
}

// X, Y and Z of the map, in that order.
CJob mapJob(double x, double y, double z)
{
    // The text result sits before the last number, so STAT_VALUE_WERT is the fourth result but the
    // third box item. Code that mixed up the two positions would pick the wrong Z.
    return job({ result("STAT_SPEED_WERT", CJobResult::FormatReal, x, "rpm"),
                 result("STAT_LOAD_WERT", CJobResult::FormatReal, y, "%"),
                 result("STAT_TEXT", CJobResult::FormatText, 0),
                 result("STAT_VALUE_WERT", CJobResult::FormatReal, z) });
}

// Joins each item's visible label and its stored result name as "label=name", so one list
// comparison covers both.
QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i) + QLatin1Char('=') + box->itemData(i).toString();
    return out;
}

// The position is ordered x, height, depth; the row runs along the depth and the column along x.
QVector3D itemAt(const QSurfaceDataProxy* proxy, int row, int column)
{
    return proxy->itemAt(row, column)->position();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, so moving one changes what the
// shared ring and receiver thread have been through before it.
class TestMap3DWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();

    void boxesListTheNumericResults_data();
    void boxesListTheNumericResults();
    void fewResultsFallBackToTheFirstItem();
    void remembersTheChosenNamesAcrossANewLayout();
    void samplesBuildASurfaceOnceTheySpanEveryRange();
    void choosingAnotherResultEmptiesTheGridButKeepsTheSurface();
    void gridChangeMovesTheCellsAndIsStored();
    void gridSettingIsLimited_data();
    void gridSettingIsLimited();
    void runsOfItsJobFromTheRingAddSamples();
    void samplesThatCannotBeDrawnLeaveTheGridAndItsRanges();
    void receiverThreadSeesOneWholeSetOfNames();
    // Last: it stops the shared receiver thread.
    void destroyingTheWindowAfterTheReceiverThreadStoppedReturns();

private:
    QComboBox* box(Map3DWindow& window, const char* name);
    QSpinBox* gridBox(Map3DWindow& window);

    testsupport::TempWorkDir m_work;
    // Dropped readers are deleted on the receiver thread and may still drain: the ring outlives
    // that thread.
    JobResultRing m_ring;
};

// Qt Test calls this before each test and before each data row. Without the empty file, the grid
// size of 16 stored by one test would become the starting size of windows in later ones.
void TestMap3DWindow::init()
{
    m_work.writeFile(QStringLiteral("kovra.ini"), QByteArray());
}

void TestMap3DWindow::cleanupTestCase()
{
    // Needed when only chosen tests are run and the last one, which also stops the thread, is not
    // among them. The test object with its ring is destroyed only after this call.
    stopSharedReceiverThread(5000);
}

// Looks the box up by its object name. findChild returns null for an unknown name and the callers
// use the result unchecked, so renaming a box in the window means renaming it here.
QComboBox* TestMap3DWindow::box(Map3DWindow& window, const char* name)
{
    return window.findChild<QComboBox*>(QString::fromLatin1(name));
}

QSpinBox* TestMap3DWindow::gridBox(Map3DWindow& window)
{
    return window.findChild<QSpinBox*>(QStringLiteral("spnGrid"));
}

void TestMap3DWindow::boxesListTheNumericResults_data()
{
    // Each expected entry is "label=result name" in box order; the test takes the axis titles from
    // the part before the equals sign.
    QTest::addColumn<bool>("translate");
    QTest::addColumn<QStringList>("expected");
    // Without translation the STAT_ or status_ prefix and the _WERT suffix go, in either case of
    // letters, and a unit follows in brackets. RAW has neither affix nor unit and stays as it is.
    QTest::newRow("short names") << false
                                 << QStringList{ "MOTORTEMPERATUR [°C]=STAT_MOTORTEMPERATUR_WERT",
                                                 "drehzahl=status_drehzahl", "RAW=RAW",
                                                 "WEG [km]=STAT_WEG_WERT" };
    // A result without a display name falls back to its full name, so status_drehzahl keeps the
    // prefix that the short form drops.
    QTest::newRow("translated") << true
                                << QStringList{ "Engine temperature [°C]=STAT_MOTORTEMPERATUR_WERT",
                                                "status_drehzahl=status_drehzahl", "RAW=RAW",
                                                "Distance [km]=STAT_WEG_WERT" };
}

// Checks which formats are offered, how they are labelled, which items start selected and which
// axis gets which title.
void TestMap3DWindow::boxesListTheNumericResults()
{
    QFETCH(bool, translate);
    QFETCH(QStringList, expected);
    // Written before the window is built, so the setting is in place whenever the window reads it.
    if (translate)
        m_work.writeFile(QStringLiteral("kovra.ini"), "[plotwindow]\ntranslate=true\n");
    Map3DWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("3D Surface"));
    // Real, integer, binary and long results are expected in the boxes; the text and word results
    // are not. That leaves four items from six results.
    window.onNewJob(job({ result("STAT_MOTORTEMPERATUR_WERT", CJobResult::FormatReal, 80, "°C",
                                 "Engine temperature"),
                          result("STATUS_TEXT", CJobResult::FormatText, 0),
                          result("status_drehzahl", CJobResult::FormatInteger, 800),
                          result("STAT_WORD", CJobResult::FormatWord, 1),
                          result("RAW", CJobResult::FormatBinary, 0),
                          result("STAT_WEG_WERT", CJobResult::FormatLong, 10, "km", "Distance") }));
    for (const char* name : { "cmbX", "cmbY", "cmbZ" })
        QCOMPARE(items(box(window, name)), expected);
    // With enough items the boxes start on different ones, the first, second and third.
    QCOMPARE(box(window, "cmbX")->currentIndex(), 0);
    QCOMPARE(box(window, "cmbY")->currentIndex(), 1);
    QCOMPARE(box(window, "cmbZ")->currentIndex(), 2);

    // The graph's vertical axis carries Z, its depth axis Y.
    const Q3DSurface* graph = window.graph();
    // Cuts the label out of the expected entry: "RAW=RAW" gives "RAW".
    QCOMPARE(graph->axisX()->title(), expected[0].section(QLatin1Char('='), 0, 0));
    QCOMPARE(graph->axisZ()->title(), expected[1].section(QLatin1Char('='), 0, 0));
    QCOMPARE(graph->axisY()->title(), expected[2].section(QLatin1Char('='), 0, 0));
    QVERIFY(graph->axisX()->isTitleVisible());
    QVERIFY(graph->axisY()->isTitleVisible());
    QVERIFY(graph->axisZ()->isTitleVisible());
}

void TestMap3DWindow::fewResultsFallBackToTheFirstItem()
{
    Map3DWindow window;
    // With two items the Z box has no third one to start on, so it takes the first and shares A
    // with the X box.
    window.onNewJob(
        job({ result("A", CJobResult::FormatReal, 1), result("B", CJobResult::FormatReal, 2) }));
    QCOMPARE(box(window, "cmbX")->currentData().toString(), QStringLiteral("A"));
    QCOMPARE(box(window, "cmbY")->currentData().toString(), QStringLiteral("B"));
    QCOMPARE(box(window, "cmbZ")->currentData().toString(), QStringLiteral("A"));

    // Samples need all three names, which a job without numeric results leaves empty.
    window.onNewJob(job({ result("T", CJobResult::FormatText, 0) }));
    QCOMPARE(box(window, "cmbX")->count(), 0);
    QSignalSpy samples(&window, &Map3DWindow::sampleAdded);
    window.handleJobResult(JobPtr::create(job({ result("T", CJobResult::FormatText, 0) })));
    // A sample may be queued rather than delivered at once, so the queue is run before the count
    // of zero means anything.
    QCoreApplication::processEvents();
    QCOMPARE(samples.count(), 0);
}

void TestMap3DWindow::remembersTheChosenNamesAcrossANewLayout()
{
    Map3DWindow window;
    window.onNewJob(
        job({ result("A", CJobResult::FormatReal, 1), result("B", CJobResult::FormatReal, 2),
              result("C", CJobResult::FormatReal, 3) }));
    // X now stands for C and Z for A, while Y keeps its default B.
    box(window, "cmbX")->setCurrentIndex(2);
    box(window, "cmbZ")->setCurrentIndex(0);
    // B moves from position 1 to 3 and A from 0 to 1, so a box that remembered its position rather
    // than its name would show another result.
    window.onNewJob(
        job({ result("NEW", CJobResult::FormatReal, 0), result("A", CJobResult::FormatReal, 1),
              result("C", CJobResult::FormatReal, 3), result("B", CJobResult::FormatReal, 2) }));
    QCOMPARE(box(window, "cmbX")->currentData().toString(), QStringLiteral("C"));
    QCOMPARE(box(window, "cmbY")->currentData().toString(), QStringLiteral("B"));
    QCOMPARE(box(window, "cmbZ")->currentData().toString(), QStringLiteral("A"));

    // A name the new layout lacks falls back to its box's default item.
    window.onNewJob(
        job({ result("A", CJobResult::FormatReal, 1), result("D", CJobResult::FormatReal, 3),
              result("E", CJobResult::FormatReal, 2) }));
    // X wanted C and Y wanted B, both gone, so they take items 0 and 1. Z still finds A and keeps
    // it, although its default would be item 2, E.
    QCOMPARE(box(window, "cmbX")->currentData().toString(), QStringLiteral("A"));
    QCOMPARE(box(window, "cmbY")->currentData().toString(), QStringLiteral("D"));
    QCOMPARE(box(window, "cmbZ")->currentData().toString(), QStringLiteral("A"));
}

// Follows the surface from its placeholder through the first real build to a rebuild after the
// ranges have grown.
void TestMap3DWindow::samplesBuildASurfaceOnceTheySpanEveryRange()
{
    Map3DWindow window;
    window.resize(700, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.onNewJob(mapJob(0, 0, 0));
    QSignalSpy rebuilt(&window, &Map3DWindow::surfaceRebuilt);
    QSurfaceDataProxy* proxy = window.proxy();

    // One sample leaves minimum and maximum equal in all three directions, so no surface can be
    // laid out and the 2 by 2 placeholder stays in the proxy.
    window.handleSampleMainThread(1000, 20, 5);
    QCoreApplication::processEvents();
    QCOMPARE(rebuilt.count(), 0);
    QCOMPARE(proxy->rowCount(), 2);
    QCOMPARE(itemAt(proxy, 1, 1), QVector3D(1, 0.5f, 1));

    // Now x spans 1000 to 2000, y 20 to 40 and z 5 to 7, which is enough for a surface.
    window.handleSampleMainThread(2000, 40, 7);
    QVERIFY(rebuilt.wait(5000));
    QCOMPARE(proxy->rowCount(), 48);
    QCOMPARE(proxy->columnCount(), 48);
    // (x, height, depth): the depth is the Y result.
    QCOMPARE(itemAt(proxy, 0, 0), QVector3D(1000, 5, 20));
    QCOMPARE(itemAt(proxy, 47, 47), QVector3D(2000, 7, 40));
    // No sample fell into this cell, so it is drawn at the lowest Z, which is 5.
    QCOMPARE(itemAt(proxy, 10, 30).y(), 5.0f);
    const Q3DSurface* graph = window.graph();
    QCOMPARE(graph->axisX()->min(), 1000.0f);
    QCOMPARE(graph->axisX()->max(), 2000.0f);
    QCOMPARE(graph->axisZ()->min(), 20.0f);
    QCOMPARE(graph->axisZ()->max(), 40.0f);
    // The height axis gets a margin of 5 percent of the spread at both ends: 7 - 5 = 2, so 0.1
    // below and above. The two horizontal axes get none.
    QCOMPARE(graph->axisY()->min(), 4.9f);
    QCOMPARE(graph->axisY()->max(), 7.1f);

    // A burst of samples in one pass of the event loop rebuilds once.
    rebuilt.clear();
    // The x range grows to 1000..3000, so the earlier sample at 2000 moves from column 47 to 1000
    // / 2000 * 47 = 23.5, rounded to 24.
    window.handleSampleMainThread(3000, 40, 9);
    window.handleSampleMainThread(1500, 30, 6);
    window.handleSampleMainThread(1500, 30, 8);
    QVERIFY(rebuilt.wait(5000));
    // wait returns at the first rebuild, so the queue is run once more to let a second one show up
    // in the count.
    QCoreApplication::processEvents();
    QCOMPARE(rebuilt.count(), 1);
    // Items stand at their cell's centre, which the 2000 sample was moved to.
    QCOMPARE(itemAt(proxy, 47, 24), QVector3D(float(1000 + 24.0 / 47 * 2000), 7, 40));
    // x 1500 gives 0.25 * 47 = 11.75, column 12, and y 30 gives 23.5, row 24. Both samples of the
    // burst land there, and the cell holds the later 8, not 6 or their mean 7.
    QCOMPARE(itemAt(proxy, 24, 12).y(), 8.0f);
    QCOMPARE(graph->axisX()->max(), 3000.0f);
}

// Old samples mean nothing under a new choice of result, so the grid is emptied, but the last
// surface stays visible until new samples can replace it.
void TestMap3DWindow::choosingAnotherResultEmptiesTheGridButKeepsTheSurface()
{
    Map3DWindow window;
    window.onNewJob(mapJob(0, 0, 0));
    QSignalSpy rebuilt(&window, &Map3DWindow::surfaceRebuilt);
    window.handleSampleMainThread(1000, 20, 5);
    window.handleSampleMainThread(2000, 40, 7);
    QVERIFY(rebuilt.wait(5000));

    // Item 0 is the speed, so X and Z now both show it.
    box(window, "cmbZ")->setCurrentIndex(0);
    QVERIFY(!window.grid().rangesSet());
    // An empty grid keeps its maximum at a huge negative number, so the first sample of ordinary
    // size replaces it.
    QCOMPARE(window.grid().xMax(), -1e300);
    // A single sample spans no range, so nothing is rebuilt: the count stays at 1 and the proxy
    // keeps the old corner (2000, 7, 40).
    window.handleSampleMainThread(1000, 20, 1000);
    QCoreApplication::processEvents();
    QCOMPARE(rebuilt.count(), 1);
    QCOMPARE(window.proxy()->rowCount(), 48);
    QCOMPARE(itemAt(window.proxy(), 47, 47), QVector3D(2000, 7, 40));
    // The title follows the choice at once, ahead of the surface itself.
    QCOMPARE(window.graph()->axisY()->title(), QStringLiteral("SPEED [rpm]"));
}

void TestMap3DWindow::gridChangeMovesTheCellsAndIsStored()
{
    Map3DWindow window;
    QSpinBox* grid = gridBox(window);
    QCOMPARE(grid->value(), 48);
    // The suffix repeats the value, so the box reads "48 × 48" and has to change along with the
    // number.
    QCOMPARE(grid->suffix(), QStringLiteral(" × 48"));
    QCOMPARE(grid->minimum(), 16);
    QCOMPARE(grid->maximum(), 128);
    QCOMPARE(grid->singleStep(), 8);
    window.onNewJob(mapJob(0, 0, 0));
    window.handleSampleMainThread(1000, 20, 5);
    window.handleSampleMainThread(2000, 40, 7);
    window.handleSampleMainThread(3000, 40, 9);
    // isFilled takes row, then column: y 40 is the top row 47, and x 2000 lies halfway between
    // 1000 and 3000, in column 24.
    QVERIFY(window.grid().isFilled(47, 24));

    QSignalSpy rebuilt(&window, &Map3DWindow::surfaceRebuilt);
    // Samples must survive the change of size. The halfway sample goes to column 8, whether worked
    // out from its value (0.5 * 15 = 7.5) or from its old cell (24 / 47 * 15 = 7.66).
    grid->setValue(16);
    QCOMPARE(window.grid().size(), 16);
    QVERIFY(window.grid().isFilled(15, 8));
    QVERIFY(window.grid().isFilled(15, 15));
    QVERIFY(window.grid().isFilled(0, 0));
    QCOMPARE(grid->suffix(), QStringLiteral(" × 16"));
    // Read back through a separate QSettings, so group and key are checked as they stand in the
    // file, where the next window looks for them.
    QSettings ini(m_work.filePath(QStringLiteral("kovra.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("3dsurface/gridResolution")).toInt(), 16);
    QVERIFY(rebuilt.wait(5000));
    QCOMPARE(window.proxy()->rowCount(), 16);
    // An item stands at its cell's centre, so with 16 cells the sample taken at 2000 is drawn at
    // 1000 + 8 / 15 * 2000, about 2066.7.
    QCOMPARE(itemAt(window.proxy(), 15, 8), QVector3D(float(1000 + 8.0 / 15 * 2000), 7, 40));

    // The next window starts with the size chosen last.
    Map3DWindow next;
    QCOMPARE(next.grid().size(), 16);
}

void TestMap3DWindow::gridSettingIsLimited_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("size");
    // Sizes outside 16..128 are pulled to the nearer limit: 200 becomes 128 and 4 becomes 16.
    QTest::newRow("none") << QByteArray() << 48;
    QTest::newRow("too large") << QByteArray("[3dsurface]\ngridResolution=200\n") << 128;
    QTest::newRow("too small") << QByteArray("[3dsurface]\ngridResolution=4\n") << 16;
    QTest::newRow("in range") << QByteArray("[3dsurface]\ngridResolution=64\n") << 64;
    // Text that is no number gives the default of 48. Taking it as 0 and limiting that would give
    // 16.
    QTest::newRow("not a number") << QByteArray("[3dsurface]\ngridResolution=fine\n") << 48;
}

void TestMap3DWindow::gridSettingIsLimited()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, size);
    m_work.writeFile(QStringLiteral("kovra.ini"), ini);
    Map3DWindow window;
    // The grid, the number in the box and its suffix have to agree from the start, before anything
    // has changed the box's value.
    QCOMPARE(window.grid().size(), size);
    QCOMPARE(gridBox(window)->value(), size);
    QCOMPARE(gridBox(window)->suffix(), QStringLiteral(" × %1").arg(size));
}

void TestMap3DWindow::runsOfItsJobFromTheRingAddSamples()
{
    // Held by pointer so that the test can end the window at a chosen point, while the ring and
    // the receiver thread are still there.
    auto window = std::make_unique<Map3DWindow>();
    window->ensureDataReceiver(&m_ring);
    // Asking again must not add a second reader, which would deliver each run twice and spoil the
    // sample counts below.
    window->ensureDataReceiver(&m_ring);
    CJob mine = mapJob(0, 0, 0);
    window->setJob(&mine);
    QCOMPARE(window->dataReceiver()->drainInterval(), 2);
    // The receiver's key comes from the job set above, and runs are matched against it.
    QCOMPARE(window->dataReceiver()->jobKey(), JobKey::forJob(mine));
    QSignalSpy samples(window.get(), &Map3DWindow::sampleAdded);

    const auto publish
        = [this](const QList<CJob>& jobs) { testsupport::publishFromWorker(m_ring, jobs); };
    // The first run only brings the layout: its sample comes before the boxes are filled.
    publish({ mapJob(1, 2, 3) });
    // Waits with the event loop running, because the layout travels from the receiver thread to
    // the window's thread.
    QTRY_COMPARE(box(*window, "cmbX")->count(), 3);
    QCoreApplication::processEvents();
    // Drops whatever the layout run may have added, so the count below starts from zero.
    samples.clear();

    // It has the same results as the window's own job and differs only in name, so nothing but the
    // job key can keep 50, 60, 70 out.
    CJob other = mapJob(50, 60, 70);
    other.jobName = "STATUS_ANDERS";
    publish({ mapJob(1000, 20, 5), other, mapJob(2000, 40, 7) });
    // Two of the three runs count, and they arrive in the order they were published.
    QTRY_COMPARE(samples.count(), 2);
    QCOMPARE(samples[0], (QList<QVariant>{ 1000.0, 20.0, 5.0 }));
    QCOMPARE(samples[1], (QList<QVariant>{ 2000.0, 40.0, 7.0 }));
    QTRY_COMPARE(window->proxy()->rowCount(), 48);
    window.reset();
}

void TestMap3DWindow::samplesThatCannotBeDrawnLeaveTheGridAndItsRanges()
{
    // One +inf used to blank the surface for good.
    KOVR0_REQUIRE_OPENGL();
    auto window = std::make_unique<Map3DWindow>();
    window->ensureDataReceiver(&m_ring);
    QSignalSpy samples(window.get(), &Map3DWindow::sampleAdded);
    const auto publish
        = [this](const QList<CJob>& jobs) { testsupport::publishFromWorker(m_ring, jobs); };
    // As in the test before, the first run only fills the boxes.
    publish({ mapJob(0, 0, 0) });
    QTRY_COMPARE(box(*window, "cmbX")->count(), 3);
    QCoreApplication::processEvents();
    samples.clear();

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only three of the seven runs can be drawn. Others hold an infinity or a NaN, and 1e300 is
    // finite as a double but beyond the largest float, about 3.4e38, in which the graph keeps its
    // positions. One bad value is enough to drop the whole sample.
    publish({ mapJob(1000, 20, 5), mapJob(2000, 40, 7), mapJob(inf, 30, 6), mapJob(1500, nan, 6),
              mapJob(1500, 30, 1e300), mapJob(-inf, -inf, -inf), mapJob(3000, 40, 9) });
    // The 3000 run was published last, so once it is counted the unusable ones before it have
    // already been passed over.
    QTRY_COMPARE(samples.count(), 3);
    QCOMPARE(samples[2], (QList<QVariant>{ 3000.0, 40.0, 9.0 }));
    const SurfaceGrid& grid = window->grid();
    QCOMPARE(grid.xMax(), 3000.0);
    QCOMPARE(grid.yMin(), 20.0);
    QCOMPARE(grid.zMax(), 9.0);
    const Q3DSurface* graph = window->graph();
    QTRY_COMPARE(graph->axisX()->max(), 3000.0f);
    // Z runs from 5 to 9, so the 5 percent margin is 0.2 at each end.
    QCOMPARE(graph->axisY()->min(), 4.8f);
    QCOMPARE(graph->axisY()->max(), 9.2f);
    // Item positions are worked out from the ranges, so one infinite limit would spread to whole
    // rows or columns; hence the look at every cell.
    for (int r = 0; r < window->proxy()->rowCount(); ++r) {
        for (int c = 0; c < window->proxy()->columnCount(); ++c) {
            const QVector3D at = itemAt(window->proxy(), r, c);
            QVERIFY(std::isfinite(at.x()) && std::isfinite(at.y()) && std::isfinite(at.z()));
        }
    }
    QCOMPARE(graph->axisX()->labelFormat(), QStringLiteral("%.2f"));

    // A finite x of 13 digits gets labels that keep their width.
    publish({ mapJob(1e12, 40, 9) });
    QTRY_COMPARE(samples.count(), 4);
    QTRY_COMPARE(graph->axisX()->labelFormat(), QStringLiteral("%.2e"));
    // The format is chosen for each axis by itself: the height still ends near 9 and keeps plain
    // decimals.
    QCOMPARE(graph->axisY()->labelFormat(), QStringLiteral("%.2f"));
    window.reset();
}

// One thread keeps delivering the same run while the window's thread switches the three names. A
// sample such as 40, 20, 30 would prove that the names were read halfway through a switch.
void TestMap3DWindow::receiverThreadSeesOneWholeSetOfNames()
{
    Map3DWindow window;
    // Every result has a value of its own: a sample shows which names it was taken with.
    const JobPtr run = JobPtr::create(job(
        { result("R0", CJobResult::FormatReal, 10), result("R1", CJobResult::FormatReal, 20),
          result("R2", CJobResult::FormatReal, 30), result("R3", CJobResult::FormatReal, 40),
          result("R4", CJobResult::FormatReal, 50), result("R5", CJobResult::FormatReal, 60) }));
    // The boxes start on items 0, 1 and 2, which is the set called first; items 3, 4 and 5 give
    // second.
    window.onNewJob(*run);
    const Sample first{ 10, 20, 30 };
    const Sample second{ 40, 50, 60 };
    QList<Sample> seen;
    // Posted but not yet taken: keeps the worker from burying the event queue.
    std::atomic_int inFlight{ 0 };
    // With the window as context the lambda runs on the window's thread, so the list needs no
    // lock; only the counter is shared with the worker.
    connect(&window, &Map3DWindow::sampleAdded, &window,
            [&seen, &inFlight](double x, double y, double z) {
                seen.append({ x, y, z });
                inFlight.fetch_sub(1);
            });

    std::atomic_bool stop{ false };
    std::unique_ptr<QThread> worker(QThread::create([&] {
        while (!stop.load()) {
            if (inFlight.load() > 200) {
                QThread::yieldCurrentThread();
                continue;
            }
            // Counted before the call, since the sample could otherwise be taken, and the counter
            // lowered, before it was raised. Each call has to yield exactly one sample, or the
            // count would creep up until the worker only waits.
            inFlight.fetch_add(1);
            window.handleJobResult(run);
        }
    }));
    worker->start();
    QComboBox* x = box(window, "cmbX");
    QComboBox* y = box(window, "cmbY");
    QComboBox* z = box(window, "cmbZ");
    for (int i = 1; i <= 40; ++i) {
        // Odd rounds give 3, which selects R3 to R5, and even rounds give 0, which selects R0 to
        // R2.
        const int offset = (i % 2) * 3;
        // All three names change in one step: the Z box's change takes the other two along.
        x->blockSignals(true);
        // With signals on, changing X alone would make 40, 20, 30 a properly chosen set, and the
        // final check would reject it.
        y->blockSignals(true);
        x->setCurrentIndex(offset);
        y->setCurrentIndex(offset + 1);
        x->blockSignals(false);
        y->blockSignals(false);
        // The index alternates between 5 and 2, so it differs from the current one each round. A
        // combo box reports only real changes, and without this one the new names would not be
        // taken over.
        z->setCurrentIndex(offset + 2);
        const Sample wanted = offset ? second : first;
        // Only samples seen after the switch count. A few with the old names may still come first,
        // so the wanted one is looked for anywhere after this point.
        const qsizetype since = seen.size();
        QTRY_VERIFY(seen.mid(since).contains(wanted));
    }
    stop.store(true);
    worker->wait();
    // The worker has ended, so this takes in the last posted samples and the list is complete
    // before it is checked.
    QCoreApplication::processEvents();
    for (const Sample& s : std::as_const(seen)) {
        QVERIFY2(s == first || s == second,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(s[0]).arg(s[1]).arg(s[2])));
    }
}

void TestMap3DWindow::destroyingTheWindowAfterTheReceiverThreadStoppedReturns()
{
    auto window = std::make_unique<Map3DWindow>();
    window->ensureDataReceiver(&m_ring);
    // The run is published on a thread of its own, which is joined before the test goes on.
    std::unique_ptr<QThread> writer(
        QThread::create([this] { m_ring.publish(JobPtr::create(mapJob(1, 2, 3)), 0); }));
    writer->start();
    writer->wait();
    // Filled boxes prove that the receiver was up and delivering before its thread is stopped.
    QTRY_COMPARE(box(*window, "cmbX")->count(), 3);
    stopSharedReceiverThread(5000);
    // A blocking call onto the stopped thread would never return here.
    window.reset();
    // Getting here is the real result, as the pointer is empty after any reset that returns.
    QVERIFY(!window);
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestMap3DWindow)
#include "tst_map3dwindow.moc"
