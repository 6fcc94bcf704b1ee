/*
 * Drives Basic2DChart the way the program does: jobs are published into a ring from a worker
 * thread, and combo boxes, fields and buttons are operated by object name. A job passes from the
 * ring to the receiver on a shared thread, is posted to the chart and ends as a cell in the tables
 * for last, average, minimum, maximum and count. The deliver helper waits for that whole path, so
 * the checks after it see the final state. Saved names go through the application settings, whose
 * file is emptied before each test. The test that stops the receiver thread must stay last,
 * because the others depend on that thread.
 */
#include "jobs/jobresultring.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/datareceiver.h"
#include "plots/plotsettings.h"
#include "plots/ui/basic2dchart.h"
#include "plots/ui/basic2dcharttableview.h"
#include "shell/appsettings.h"
#include "support/jobresultbuilder.h"
#include "support/tempworkdir.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItem>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>

namespace {

using Values = QList<std::pair<const char*, const char*>>;

// The values are the indexes passed to chart.table(), so they must follow the order of the chart's
// tabs. Loops from Last to Count visit all five.
enum Tab { Last = 0, Average = 1, Minimum = 2, Maximum = 3, Count = 4 };

// Every result gets the real format, whatever its text is. The ECU can be changed to check that
// the chart goes by job and result name alone.
CJob job(const char* name, const Values& values, const char* ecu = "MOTOR")
{
    CJob j(ecu, name);
    for (const auto& [result, text] : values)
        j.addResult(
            testsupport::jobResult(result, CJobResult::FormatReal, QString::fromLatin1(text)));
    return j;
}

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// A cell without an item gives an empty string, so a missing value shows up as a failed comparison
// and not as a crash.
QString cellText(const Basic2DChart& chart, int tab, int row, int col)
{
    const QStandardItem* item = chart.table(tab)->cells().item(row, col);
    return item ? item->text() : QString();
}

QString setting(const char* key)
{
    return AppSettings::instance()
        ->value(QString::fromLatin1(PlotSettings::kChart2DGroup), QString::fromLatin1(key))
        .toString();
}

} // namespace

class TestBasic2DChart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();

    void firstRunTakesTheFirstJobsNamesAndPlotsTheDiagonal();
    void rolesWaitAcrossJobsUntilTheCellResultComes();
    void autoScaleGrowsTheLimitsBeforeThePointIsPlaced();
    void typedLimitsPlaceByTruncation_data();
    void typedLimitsPlaceByTruncation();
    void onlyALongerJobOrTheFirstAfterApplyAddsNames();
    void savedNamesTakeTheRolesBackAfterTheUserChoseOthers();
    void closingSavesTheNamesOnlyWithACellResult_data();
    void closingSavesTheNamesOnlyWithACellResult();
    void checkBoxesEnableAndShowTheirFields();
    void badCountsAndZeroStepsKeepEveryValueInAGrid_data();
    void badCountsAndZeroStepsKeepEveryValueInAGrid();
    void destroyingWhileAWriterFloodsTheRingIsSafe();
    // Last: it stops the shared receiver thread.
    void destroyingAfterTheReceiverThreadStoppedReturns();

private:
    // Ends the program when the widget is missing, so callers can use the pointer without a check.
    // A renamed widget shows up here by name.
    template<typename T> T* child(Basic2DChart& chart, const char* name)
    {
        T* found = chart.findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no %s in the chart", name);
        return found;
    }
    void type(Basic2DChart& chart, const char* field, const QString& text)
    {
        child<QLineEdit>(chart, field)->setText(text);
    }
    void click(Basic2DChart& chart, const char* button)
    {
        // As a user's click: checks a check box first, then emits clicked.
        child<QAbstractButton>(chart, button)->click();
    }
    // Publishes from a worker thread, as the runner does, and returns once the chart has taken
    // every job.
    void deliver(Basic2DChart& chart, const QList<CJob>& jobs);

    testsupport::TempWorkDir m_work;
    // Dropped readers are deleted on the receiver thread and may still drain: the ring outlives
    // that thread.
    JobResultRing m_ring;
};

// Also runs before each data row. Without the empty file, names saved when one chart closes would
// choose the roles in the next test.
void TestBasic2DChart::init()
{
    m_work.writeFile(QStringLiteral("kovra.ini"), QByteArray());
}

// In a full run the last test has stopped the thread already and this is a second call; when
// single tests are picked, it is the one that stops it.
void TestBasic2DChart::cleanupTestCase()
{
    stopSharedReceiverThread(5000);
}

// A failed wait in here returns from this function only, not from the test that called it, so
// later checks of that test still run.
void TestBasic2DChart::deliver(Basic2DChart& chart, const QList<CJob>& jobs)
{
    // The receiver's count keeps running over the chart's life, so the target is taken from it
    // before anything is published.
    const qint64 target = chart.dataReceiver()->receivedCount() + jobs.size();
    // The lambda works on its own copy of the list, and the thread has finished before the wait
    // for the receiver begins.
    std::unique_ptr<QThread> writer(QThread::create([this, jobs] {
        for (const CJob& j : jobs)
            m_ring.publish(JobPtr::create(j), 0);
    }));
    writer->start();
    writer->wait();
    QTRY_COMPARE(chart.dataReceiver()->receivedCount(), target);
    // The handler posts each job from within the drain pass: once an empty call has run on the
    // receiver thread after it, every post is in the queue.
    QMetaObject::invokeMethod(
        chart.dataReceiver(), [] {}, Qt::BlockingQueuedConnection);
    // Runs the posted jobs on this thread, where the chart lives; after it the boxes and tables
    // can be checked.
    QCoreApplication::processEvents();
}

// With nothing saved, all three roles fall on the first name, so x, y and cell value are the same
// number and the points lie on the diagonal.
void TestBasic2DChart::firstRunTakesTheFirstJobsNamesAndPlotsTheDiagonal()
{
    Basic2DChart chart(nullptr, &m_ring);
    QCOMPARE(chart.dataReceiver()->drainInterval(), Basic2DChart::kDrainIntervalMs);
    QVERIFY(chart.dataReceiver()->jobKey().job.isEmpty());
    QVERIFY(!chart.isReady());
    QSignalSpy points(&chart, &Basic2DChart::valueRowSet);

    deliver(chart, { job("STATUS", { { "RPM", "1000" }, { "LOAD", "40" } }) });
    const QStringList names{ "STATUS.RPM", "STATUS.LOAD" };
    for (const char* box : { "cmbXResult", "cmbYResult", "cmbCell" }) {
        QCOMPARE(items(child<QComboBox>(chart, box)), names);
        QCOMPARE(child<QComboBox>(chart, box)->currentIndex(), 0);
    }
    QVERIFY(chart.isReady());
    QCOMPARE(chart.cellResult(), QStringLiteral("STATUS.RPM"));
    // The first job only supplied the names; its own values were not plotted.
    QCOMPARE(points.count(), 0);

    // Auto-scaled: the first point sets the limits, the second falls inside them.
    deliver(chart,
            { job("STATUS", { { "RPM", "2000" }, { "LOAD", "45" } }),
              job("STATUS", { { "RPM", "1000" }, { "LOAD", "50" } }) });
    // The signal carries row, column and value. The first point raises both limits to 2000, which
    // makes ten steps of 200: 2000 lands at index 10 and 1000 at index 5.
    QCOMPARE(points.count(), 2);
    QCOMPARE(points[0], (QList<QVariant>{ 10, 10, 2000.0 }));
    QCOMPARE(points[1], (QList<QVariant>{ 5, 5, 1000.0 }));
    QCOMPARE(cellText(chart, Last, 5, 5), QStringLiteral("1000"));
    QCOMPARE(cellText(chart, Count, 10, 10), QStringLiteral("1"));
}

void TestBasic2DChart::rolesWaitAcrossJobsUntilTheCellResultComes()
{
    Basic2DChart chart(nullptr, &m_ring);
    // Supplies the names X, Y and Z at indexes 0, 1 and 2. X stays the x role by default, and the
    // next lines choose the other two.
    deliver(chart, { job("STATUS", { { "X", "0" }, { "Y", "0" }, { "Z", "0" } }) });
    child<QComboBox>(chart, "cmbYResult")->setCurrentIndex(1);
    child<QComboBox>(chart, "cmbCell")->setCurrentIndex(2);
    // This button is Apply: the chart takes over the names chosen in the boxes.
    click(chart, "pushButton");
    QCOMPARE(chart.yResult(), QStringLiteral("STATUS.Y"));
    QSignalSpy points(&chart, &Basic2DChart::valueRowSet);

    // X and Y are remembered, but a point is placed only when the cell result arrives.
    deliver(chart, { job("STATUS", { { "X", "100" }, { "Y", "50" } }) });
    QCOMPARE(points.count(), 0);
    // Another ECU's job of the same name brings the cell value; the point takes the waiting X
    // and Y.
    deliver(chart, { job("STATUS", { { "Z", "7.25" } }, "EGS") });
    QCOMPARE(points.count(), 1);
    QCOMPARE(points[0], (QList<QVariant>{ 10, 10, 7.25 }));
    QCOMPARE(cellText(chart, Last, 10, 10), QStringLiteral("7.25"));
    // The flags were cleared: a cell value alone places nothing.
    deliver(chart, { job("STATUS", { { "Z", "9" } }) });
    QCOMPARE(points.count(), 1);
    // A text that is no number still counts, as 0.
    deliver(chart, { job("STATUS", { { "X", "abc" }, { "Y", "0" }, { "Z", "3" } }) });
    QCOMPARE(points.count(), 2);
    QCOMPARE(points[1], (QList<QVariant>{ 0, 0, 3.0 }));
}

void TestBasic2DChart::autoScaleGrowsTheLimitsBeforeThePointIsPlaced()
{
    Basic2DChart chart(nullptr, &m_ring);
    const ChartVariables& vars = chart.chartVars();
    QCOMPARE(vars.rows, 10);
    QCOMPARE(vars.cols, 10);
    for (double limit : { vars.xMin, vars.xMax, vars.yMin, vars.yMax })
        QCOMPARE(limit, 0.0);
    // Ten columns plus one: a value exactly at the upper limit has index 10 and needs a column of
    // its own.
    QCOMPARE(chart.table(Count)->cells().columnCount(), 11);
    // Emitted right after each grid change.
    QSignalSpy rebuilt(&chart, &Basic2DChart::formatTable);
    QSignalSpy points(&chart, &Basic2DChart::valueRowSet);

    // Set Value needs no chosen names.
    type(chart, "txtXVal", QStringLiteral("800"));
    type(chart, "txtYVal", QStringLiteral("30"));
    type(chart, "txtCellValue", QStringLiteral("5"));
    click(chart, "btnSetVal");
    QCOMPARE(vars.xMax, 800.0);
    QCOMPARE(vars.yMax, 30.0);
    // Both limits grew, yet the grid was rebuilt once for the point and not once per axis.
    QCOMPARE(rebuilt.count(), 1);
    QCOMPARE(points.count(), 1);
    QCOMPARE(points[0], (QList<QVariant>{ 10, 10, 5.0 }));
    // After a single value, last, average, minimum and maximum are all 5, and the count is 1.
    for (int tab = Last; tab <= Count; ++tab)
        QCOMPARE(cellText(chart, tab, 10, 10),
                 tab == Count ? QStringLiteral("1") : QStringLiteral("5"));
    QCOMPARE(chart.table(Last)->cells().horizontalHeaderItem(10)->text(), QStringLiteral("800"));

    // Inside the limits nothing rebuilds.
    type(chart, "txtXVal", QStringLiteral("400"));
    click(chart, "btnSetVal");
    QCOMPARE(rebuilt.count(), 1);
    QCOMPARE(cellText(chart, Last, 10, 5), QStringLiteral("5"));
}

void TestBasic2DChart::typedLimitsPlaceByTruncation_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("column"); // -1: no cell
    QTest::newRow("just below one step") << 999.9 << 0;
    // The x step is 1000, so -500 is -0.5 steps. Truncation towards zero gives column 0 where
    // rounding down would give -1.
    QTest::newRow("half a step below the limit") << -500.0 << 0;
    QTest::newRow("one and a half steps below") << -1500.0 << -1;
    QTest::newRow("the upper limit") << 10000.0 << 10;
}

void TestBasic2DChart::typedLimitsPlaceByTruncation()
{
    QFETCH(double, x);
    QFETCH(int, column);
    Basic2DChart chart(nullptr, &m_ring);
    // Switching auto-scale off has no effect on the limits until Apply, so this click has to come
    // first. The untouched fields then give 0 to 10000 and 0 to 100.
    click(chart, "chkAutoScale");
    click(chart, "pushButton");
    QCOMPARE(chart.chartVars().xMax, 10000.0);
    QCOMPARE(chart.chartVars().yMax, 100.0);
    QSignalSpy points(&chart, &Basic2DChart::valueRowSet);

    type(chart, "txtXVal", QString::number(x));
    type(chart, "txtYVal", QStringLiteral("50"));
    type(chart, "txtCellValue", QStringLiteral("1"));
    click(chart, "btnSetVal");
    // Typed limits never grow.
    QCOMPARE(chart.chartVars().xMin, 0.0);
    // The signal is sent even when the column is -1; only the tables leave the value out.
    QCOMPARE(points.count(), 1);
    QCOMPARE(points[0][1].toInt(), column);
    const TableValueStore& store = chart.table(Count)->valueStore();
    if (column < 0) {
        QVERIFY(store.values.empty());
    } else {
        // y = 50 with a step of 10 gives row 5.
        QCOMPARE(cellText(chart, Count, 5, column), QStringLiteral("1"));
    }
}

void TestBasic2DChart::onlyALongerJobOrTheFirstAfterApplyAddsNames()
{
    Basic2DChart chart(nullptr, &m_ring);
    auto* xBox = child<QComboBox>(chart, "cmbXResult");
    deliver(chart, { job("A", { { "R1", "1" }, { "R2", "2" }, { "R3", "3" } }) });
    QCOMPARE(chart.knownResultCount(), 3);
    // Two results are not more than the three known, so none of B's names are added.
    deliver(chart, { job("B", { { "R1", "1" }, { "R2", "2" } }) });
    QCOMPARE(xBox->count(), 3);
    // Four results exceed three, and all of C's names are appended after A's, which makes seven
    // entries.
    deliver(chart, { job("C", { { "R1", "1" }, { "R2", "2" }, { "R3", "3" }, { "R4", "4" } }) });
    QCOMPARE(xBox->count(), 7);
    QCOMPARE(xBox->itemText(3), QStringLiteral("C.R1"));

    // Apply resets the known count to 0, so the next job adds its names even though it is shorter
    // than earlier ones.
    click(chart, "pushButton");
    QCOMPARE(chart.knownResultCount(), 0);
    deliver(chart, { job("B", { { "R1", "1" }, { "R2", "2" } }) });
    QCOMPARE(items(child<QComboBox>(chart, "cmbCell")).mid(7), (QStringList{ "B.R1", "B.R2" }));
    QCOMPARE(chart.knownResultCount(), 2);
    // The first entry stays current: appending never moves the selection.
    QCOMPARE(xBox->currentText(), QStringLiteral("A.R1"));
}

void TestBasic2DChart::savedNamesTakeTheRolesBackAfterTheUserChoseOthers()
{
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(PlotSettings::kChart2DGroup);
    settings->setValue(group, QString::fromLatin1(PlotSettings::kLastXResultKey), "S.B");
    settings->setValue(group, QString::fromLatin1(PlotSettings::kLastYResultKey), "S.A");
    settings->setValue(group, QString::fromLatin1(PlotSettings::kLastZResultKey), "S.C");
    // A saved name of the wrong case is no match.
    settings->setValue(group, QString::fromLatin1(PlotSettings::kLastZResultKey), "s.c");
    Basic2DChart chart(nullptr, &m_ring);
    const Values abc{ { "A", "1" }, { "B", "2" }, { "C", "3" } };
    deliver(chart, { job("S", abc) });
    QCOMPARE(chart.xResult(), QStringLiteral("S.B"));
    QCOMPARE(chart.yResult(), QStringLiteral("S.A"));
    // No entry matches the saved lower-case name, so the cell role stays on the first entry.
    QCOMPARE(chart.cellResult(), QStringLiteral("S.A"));

    settings->setValue(group, QString::fromLatin1(PlotSettings::kLastZResultKey), "S.C");
    // Index 2 is S.C. Both roles now differ from their saved names, S.B and S.A.
    child<QComboBox>(chart, "cmbXResult")->setCurrentIndex(2);
    child<QComboBox>(chart, "cmbYResult")->setCurrentIndex(2);
    click(chart, "pushButton");
    QCOMPARE(chart.xResult(), QStringLiteral("S.C"));
    QCOMPARE(chart.yResult(), QStringLiteral("S.C"));
    // The first job after Apply brings its names again, and with them the saved names win over
    // what the user had chosen. The cell name matches this time.
    deliver(chart, { job("S", abc) });
    QCOMPARE(chart.xResult(), QStringLiteral("S.B"));
    QCOMPARE(chart.yResult(), QStringLiteral("S.A"));
    QCOMPARE(chart.cellResult(), QStringLiteral("S.C"));
}

void TestBasic2DChart::closingSavesTheNamesOnlyWithACellResult_data()
{
    QTest::addColumn<bool>("names");
    QTest::newRow("empty lists") << false;
    QTest::newRow("chosen names") << true;
}

void TestBasic2DChart::closingSavesTheNamesOnlyWithACellResult()
{
    QFETCH(bool, names);
    {
        Basic2DChart chart(nullptr, &m_ring);
        if (names) {
            deliver(chart, { job("S", { { "A", "1" }, { "B", "2" } }) });
            // Apply is not clicked, yet S.B is what gets saved for y below.
            child<QComboBox>(chart, "cmbYResult")->setCurrentIndex(1);
        }
    }
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(PlotSettings::kChart2DGroup);
    QCOMPARE(settings->contains(group, QString::fromLatin1(PlotSettings::kLastXResultKey)), names);
    QCOMPARE(settings->contains(group, QString::fromLatin1(PlotSettings::kLastZResultKey)), names);
    if (names) {
        QCOMPARE(setting(PlotSettings::kLastXResultKey), QStringLiteral("S.A"));
        QCOMPARE(setting(PlotSettings::kLastYResultKey), QStringLiteral("S.B"));
        QCOMPARE(setting(PlotSettings::kLastZResultKey), QStringLiteral("S.A"));
    }
}

void TestBasic2DChart::checkBoxesEnableAndShowTheirFields()
{
    Basic2DChart chart(nullptr, &m_ring);
    const char* const limitWidgets[] = { "txtXMin", "txtXMax", "txtYMin", "txtYMax",
                                         "lblXMin", "lblXMax", "lblYMin", "lblYMax" };
    auto* debug = child<QWidget>(chart, "widgetDebug");
    // The chart is never shown, so isVisible would be false for every widget. isHidden tells
    // whether the widget itself is hidden.
    QVERIFY(debug->isHidden());
    QVERIFY(child<QWidget>(chart, "txtOutput")->isHidden());
    for (const char* name : limitWidgets)
        QVERIFY2(!child<QWidget>(chart, name)->isEnabled(), name);

    click(chart, "chkAutoScale");
    click(chart, "chkDebug");
    for (const char* name : limitWidgets)
        QVERIFY2(child<QWidget>(chart, name)->isEnabled(), name);
    QVERIFY(!debug->isHidden());
    // The limits only change at the next Apply.
    QCOMPARE(chart.chartVars().xMax, 0.0);

    click(chart, "chkAutoScale");
    click(chart, "chkDebug");
    QVERIFY(!child<QWidget>(chart, "txtXMax")->isEnabled());
    QVERIFY(debug->isHidden());
}

void TestBasic2DChart::badCountsAndZeroStepsKeepEveryValueInAGrid_data()
{
    // The count typed for the columns, plus one for the upper limit, is expected: 11 for 10. For
    // -3 the grid has two columns, as a count of 1 would give.
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("cols");
    QTest::addColumn<int>("columnCount");
    QTest::newRow("zero rows") << "0"
                               << "10" << 11;
    QTest::newRow("rows not a number") << "abc"
                                       << "10" << 11;
    QTest::newRow("negative cols") << "10"
                                   << "-3" << 2;
}

void TestBasic2DChart::badCountsAndZeroStepsKeepEveryValueInAGrid()
{
    QFETCH(QString, rows);
    QFETCH(QString, cols);
    QFETCH(int, columnCount);
    Basic2DChart chart(nullptr, &m_ring);
    type(chart, "txtRows", rows);
    type(chart, "txtCols", cols);
    click(chart, "pushButton");
    for (int tab = Last; tab <= Count; ++tab) {
        QVERIFY(chart.table(tab)->cells().rowCount() >= 2);
        QCOMPARE(chart.table(tab)->cells().columnCount(), columnCount);
    }
    // Auto-scaled with every X at 0: the X step stays 0 and the value goes to column 0.
    QSignalSpy points(&chart, &Basic2DChart::valueRowSet);
    type(chart, "txtXVal", QStringLiteral("0"));
    type(chart, "txtYVal", QStringLiteral("0"));
    type(chart, "txtCellValue", QStringLiteral("4"));
    click(chart, "btnSetVal");
    // A step of 0 must not lead to a division that loses the point: it is reported once, at row 0
    // and column 0.
    QCOMPARE(points.count(), 1);
    QCOMPARE(points[0], (QList<QVariant>{ 0, 0, 4.0 }));
    QCOMPARE(cellText(chart, Maximum, 0, 0), QStringLiteral("4"));
    QCOMPARE(chart.table(Last)->cells().horizontalHeaderItem(0)->text(), QStringLiteral("0"));
}

void TestBasic2DChart::destroyingWhileAWriterFloodsTheRingIsSafe()
{
    auto chart = std::make_unique<Basic2DChart>(nullptr, &m_ring);
    deliver(*chart, { job("S", { { "A", "1" }, { "B", "2" } }) });
    // Written and read by both threads, hence atomic. The writer holds references to both flags,
    // so they must outlive it.
    std::atomic_bool stop{ false };
    std::atomic<int> published{ 0 };
    std::unique_ptr<QThread> writer(QThread::create([this, &stop, &published] {
        // One job is built and the same pointer published again and again, which keeps the writer
        // fast enough to flood the ring.
        const JobPtr run = JobPtr::create(job("S", { { "A", "3" }, { "B", "4" } }));
        // Bounded, so a hang elsewhere cannot keep it running.
        for (int i = 0; i < 2000000 && !stop.load(); ++i) {
            m_ring.publish(run, 0);
            published.store(i + 1);
        }
    }));
    writer->start();
    // Waits until the receiver has taken over a thousand jobs, so the chart is destroyed while
    // jobs are still streaming in.
    QTRY_VERIFY(chart->dataReceiver()->receivedCount() > 1000);
    QCoreApplication::processEvents();
    chart.reset();
    // Posted jobs of the gone chart are dropped with it.
    QCoreApplication::processEvents();
    // The writer is stopped and waited for before the function ends, since it uses local variables
    // and the ring.
    stop.store(true);
    writer->wait();
    QVERIFY(published.load() > 1000);
}

void TestBasic2DChart::destroyingAfterTheReceiverThreadStoppedReturns()
{
    auto chart = std::make_unique<Basic2DChart>(nullptr, &m_ring);
    // One delivered job makes sure that the receiver thread is running and the chart is connected
    // to it before the thread is stopped.
    deliver(*chart, { job("S", { { "A", "1" } }) });
    QVERIFY(chart->isReady());
    stopSharedReceiverThread(5000);
    // A blocking call onto the stopped thread would never return here.
    chart.reset();
    QVERIFY(!chart);
}

QTEST_MAIN(TestBasic2DChart)
#include "tst_basic2dchart.moc"
