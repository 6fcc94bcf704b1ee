#include "jobs/cjob.h"
#include "jobs/ediabasapi.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobservices/jobservice.h"
#include "liveviews/datareceiver.h"
#include "plots/customqwtcurvedata.h"
#include "plots/plotsettings.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetcontainer.h"
#include "plots/ui/plotwindow.h"
#include "plots/ui/resulttablemodel.h"
#include "plots/ui/resulttableview.h"
#include "shell/appsettings.h"
#include "support/jobresultbuilder.h"
#include "support/plotwindowfixture.h"
#include "support/ringpublish.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"
#include "support/testfiles.h"
#include "support/viewclicks.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <tuple>

namespace {

using testsupport::clickCheckBox;
using testsupport::jobResult;
using testsupport::publishFromWorker;

// The order of the results fixes the table rows the tests tick: row 0 is STAT_RPM_WERT, row 1
// STAT_TEMP_WERT, row 2 JOB_STATUS.
CJob motorJob(const char* ecu = "MSD80")
{
    CJob job(ecu, "STATUS_MESSWERTE");
    job.displayName = "Motor values";
    job.addResult(jobResult("STAT_RPM_WERT", CJobResult::FormatReal, "", 800.0));
    job.addResult(jobResult("STAT_TEMP_WERT", CJobResult::FormatInteger, "90", 90.0));
    job.addResult(jobResult("JOB_STATUS", CJobResult::FormatText, "OKAY"));
    return job;
}

// Works on its own copy of the job and always overwrites the realValue of STAT_RPM_WERT, with 800
// if no rpm is given. A caller that has set another speed in the job must pass it here as well.
// The text of the result is left alone.
JobPtr finished(CJob job, qint64 endTime, double rpm = 800.0)
{
    job.endTime = endTime;
    job.duration = 42;
    for (CJobResult& r : job.results)
        if (r.name == "STAT_RPM_WERT")
            r.realValue = rpm;
    return JobPtr::create(std::move(job));
}

Qt::CheckState checkState(PlotWindow& w, int row)
{
    ResultTableModel* m = w.tableView()->resultModel();
    return static_cast<Qt::CheckState>(m->data(m->index(row, 0), Qt::CheckStateRole).toInt());
}

// A missing label gives a text such as "<no lblUI>" instead of a null pointer, so a renamed widget
// shows up as a readable mismatch rather than a crash.
QString label(PlotWindow& w, const char* name)
{
    auto* l = w.findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// Reads the layout itself, since the map from plotWidgets says nothing about position on screen.
// Layout items without a widget, such as spacers, are skipped.
QList<QWidget*> areasInLayoutOrder(PlotWindow& w)
{
    QList<QWidget*> out;
    auto* column = w.findChild<QScrollArea*>()->widget();
    QLayout* layout = column->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget())
            out.append(widget);
    return out;
}

QCPRange xRange(PlotWidgetContainer* area)
{
    return area->plotWidget()->xAxis->range();
}

// Looks the job up by its queue key, so an equal job queued by someone else counts too.
bool queued(const CJob& job)
{
    return JobQueue::instance()->findJob(JobQueue::keyFor(job)).has_value();
}

} // namespace

class TestPlotWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyWithoutJobNameFiltersByTheWindowsJob();
    void tickingRowsAddsAndRemovesPlotAreas();
    void plotAreasKeepOneTimeRange();
    void plotAreasShareTheColumnHeight();
    void newResultLayoutDropsEveryArea();
    void jobsFromTheReaderReachEachAreaInOrder();
    void translationDecidesTheShownNames_data();
    void translationDecidesTheShownNames();
    void statusRowReadsTheLatestJob();
    void rateStartsAgainFromTheButton();
    void closeReleasesTheLeaseOrDequeues_data();
    void closeReleasesTheLeaseOrDequeues();
    void destroyedWindowLeavesTheLatestJobStore();
    void doubleClickOnTheBackgroundCloses();
    void resizeHoldsTheStatusTimer();
    void closeWhileAResizeSettlesStillReportsIt();
    void demoJobFillsTableAndCurve();

private:
    PlotWindow* open(const CJob& job, const JobKey& key = JobKey(), bool show = true);

    std::unique_ptr<testsupport::StandinSession> m_session;
    testsupport::PlotWindowFixture m_windows;
    // A fixed base for end times in milliseconds, which keeps the x values independent of the wall
    // clock.
    qint64 m_now = 1'700'000'000'000;
};

void TestPlotWindow::initTestCase()
{
    registerJobMetaTypes();
    const QString demo
        = QDir(qEnvironmentVariable("KOVR0_DEMO_DIR")).filePath(QStringLiteral("standin.json"));
    m_session = std::make_unique<testsupport::StandinSession>(testsupport::readBytes(demo));
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
    // The tests below write and remove settings, so the settings file must lie in the session's
    // work directory before any of them runs.
    QVERIFY(AppSettings::instance()->filePath().startsWith(m_session->work().path()));
}

void TestPlotWindow::init()
{
    // translationDecidesTheShownNames stores this key. Removing it before each test keeps one data
    // row's choice from reaching the next window.
    AppSettings::instance()->remove(QLatin1String(PlotSettings::kGroup),
                                    QLatin1String(PlotSettings::kTranslateKey));
}

void TestPlotWindow::cleanup()
{
    // The windows go first, while the API they may still be using is up.
    m_windows.closeAll();
    apiEnd();
}

PlotWindow* TestPlotWindow::open(const CJob& job, const JobKey& key, bool show)
{
    return m_windows.open(job, key, show);
}

void TestPlotWindow::keyWithoutJobNameFiltersByTheWindowsJob()
{
    // The ECU is given in lower case here, while the published job carries MSD80, so the match
    // must ignore case.
    const CJob job = motorJob("msd80");
    PlotWindow* w = open(job, JobKey(), false);
    QCOMPARE(w->jobKey(), JobKey::forJob(job));
    QCOMPARE(w->dataReceiver()->jobKey(), JobKey::forJob(job));
    QCOMPARE(w->windowTitle(), QStringLiteral("Motor values"));
    QCOMPARE(label(*w, "lblThroughPut"), QStringLiteral("Waiting for data..."));
    QCOMPARE(label(*w, "errorStatus"), QStringLiteral("Not connected / no data yet"));

    // Same job name, different ECU: the name alone must not be enough to pass the filter. Of the
    // two jobs published, receivedCount therefore reaches only 1.
    CJob other("GS19", "STATUS_MESSWERTE");
    other.addResult(jobResult("STAT_GANG_WERT", CJobResult::FormatInteger, "3"));
    publishFromWorker({ finished(other, m_now), finished(motorJob(), m_now) });
    QTRY_COMPARE(w->tableView()->rowCount(), 3);
    QCOMPARE(w->dataReceiver()->receivedCount(), 1);
    QVERIFY(w->plotWidgets().isEmpty());
}

void TestPlotWindow::tickingRowsAddsAndRemovesPlotAreas()
{
    PlotWindow* w = open(motorJob());
    QSignalSpy status(w, &PlotWindow::plotWidgetStatusChanged);
    // The table has no rows until a job has arrived, so there is nothing to tick before this.
    // Arriving results alone open no plot area.
    publishFromWorker(finished(motorJob(), m_now));
    QTRY_COMPARE(w->tableView()->rowCount(), 3);
    QVERIFY(w->plotWidgets().isEmpty());

    clickCheckBox(w->tableView(), 0);
    QCOMPARE(checkState(*w, 0), Qt::Checked);
    QCOMPARE(w->plotWidgets().keys(), QStringList{ "STAT_RPM_WERT" });
    QCOMPARE(status.count(), 1);
    QCOMPARE(status[0][0].toInt(), 0);
    // The signal's job argument is read back through QVariant, together with the result name in
    // the third argument.
    QCOMPARE(status[0][1].value<CJob>().jobName, std::string("STATUS_MESSWERTE"));
    QCOMPARE(status[0][2].toString(), QStringLiteral("STAT_RPM_WERT"));
    PlotWidgetContainer* rpm = w->plotWidgets().value(QStringLiteral("STAT_RPM_WERT"));
    QCOMPARE(rpm->resultPair().jobKey, QStringLiteral("STATUS_MESSWERTE"));
    QCOMPARE(rpm->resultPair().ecu, std::string("MSD80"));
    QCOMPARE(rpm->resultPair().resultName, std::string("STAT_RPM_WERT"));

    clickCheckBox(w->tableView(), 1);
    PlotWidgetContainer* temp = w->plotWidgets().value(QStringLiteral("STAT_TEMP_WERT"));
    QVERIFY(temp);
    QCOMPARE(areasInLayoutOrder(*w), (QList<QWidget*>{ rpm, temp }));
    QCOMPARE(status.count(), 2);

    // Adding a result that is already plotted changes nothing: there are still two areas and no
    // further signal is sent.
    w->addPlotWidget(w->tableView()->resultModel()->userData(0, 0).value<CJobResult>());
    QCOMPARE(w->plotWidgets().size(), 2);
    QCOMPARE(status.count(), 2);

    clickCheckBox(w->tableView(), 0);
    QCOMPARE(checkState(*w, 0), Qt::Unchecked);
    QCOMPARE(w->plotWidgets().keys(), QStringList{ "STAT_TEMP_WERT" });
    QCOMPARE(status.count(), 3);
    QCOMPARE(status[2][2].toString(), QStringLiteral("STAT_RPM_WERT"));
    QCOMPARE(areasInLayoutOrder(*w), (QList<QWidget*>{ temp }));
    // Removing a result that has no area is just as quiet, and the signal count stays at 3.
    w->removePlotWidget(QStringLiteral("STAT_RPM_WERT"));
    QCOMPARE(status.count(), 3);
}

void TestPlotWindow::plotAreasShareTheColumnHeight()
{
    // A single plot sat in a strip of its size hint, the column's space left empty under it.
    PlotWindow* w = open(motorJob());
    publishFromWorker(finished(motorJob(), m_now));
    QTRY_COMPARE(w->tableView()->rowCount(), 3);
    auto* column = w->findChild<QScrollArea*>();
    QVERIFY(column);
    clickCheckBox(w->tableView(), 0);
    PlotWidgetContainer* rpm = w->plotWidgets().value(QStringLiteral("STAT_RPM_WERT"));
    // The single area should fill the viewport; a tenth is left for margins. With two areas the
    // limit drops to four tenths each.
    QTRY_VERIFY(rpm->height() >= column->viewport()->height() * 9 / 10);
    clickCheckBox(w->tableView(), 1);
    PlotWidgetContainer* temp = w->plotWidgets().value(QStringLiteral("STAT_TEMP_WERT"));
    QTRY_VERIFY(temp->height() >= column->viewport()->height() * 4 / 10);
    // One pixel of difference is allowed because an odd height cannot be split evenly.
    QVERIFY(qAbs(rpm->height() - temp->height()) <= 1);
}

void TestPlotWindow::plotAreasKeepOneTimeRange()
{
    PlotWindow* w = open(motorJob());
    publishFromWorker(finished(motorJob(), m_now));
    QTRY_COMPARE(w->tableView()->rowCount(), 3);
    clickCheckBox(w->tableView(), 0);
    PlotWidgetContainer* first = w->plotWidgets().first();
    // Pages are 20000 ms wide and counted from 1, so page 3 starts at (3 - 1) * 20000 = 40000.
    first->plotWidget()->onSliderValueChanged(3);
    QCOMPARE(xRange(first).lower, 40000.0);

    clickCheckBox(w->tableView(), 1);
    PlotWidgetContainer* second = w->plotWidgets().value(QStringLiteral("STAT_TEMP_WERT"));
    // The second area is opened after the paging, so it has to take over the range of the area
    // already there instead of starting at its own default.
    QCOMPARE(xRange(second).lower, 40000.0);
    QCOMPARE(xRange(second).upper, 60000.0);

    // Paging either area moves the other.
    second->plotWidget()->onSliderValueChanged(5);
    QCOMPARE(xRange(first).lower, 80000.0);
    QCOMPARE(xRange(first).upper, 100000.0);
    first->plotWidget()->onSliderValueChanged(2);
    QCOMPARE(xRange(second).lower, 20000.0);

    QSignalSpy secondMoved(second->plotWidget(), &PlotWidget::viewRangeChanged);
    // Shifts both ends by 1e-10, far more than the rounding step of a double near 20000 (about
    // 4e-12), so the numbers really differ. The linked area must treat them as equal and not move;
    // otherwise tiny differences could keep sending range changes between the areas.
    first->plotWidget()->setAxisRange(PlotWidget::xBottom, 20000.0 + 1e-10, 40000.0 - 1e-10);
    QCOMPARE(secondMoved.count(), 0);
    QCOMPARE(xRange(second).lower, 20000.0);

    // Following is shared like the range, and it is checked in both directions: switched on from
    // the first area, off from the second.
    first->plotWidget()->setFollowCurve(true);
    QVERIFY(second->plotWidget()->isFollowingCurve());
    second->plotWidget()->setFollowCurve(false);
    QVERIFY(!first->plotWidget()->isFollowingCurve());
}

void TestPlotWindow::newResultLayoutDropsEveryArea()
{
    PlotWindow* w = open(motorJob());
    publishFromWorker(finished(motorJob(), m_now));
    QTRY_COMPARE(w->tableView()->rowCount(), 3);
    clickCheckBox(w->tableView(), 0);
    clickCheckBox(w->tableView(), 1);
    QCOMPARE(w->plotWidgets().size(), 2);
    QSignalSpy status(w, &PlotWindow::plotWidgetStatusChanged);

    CJob reordered = motorJob();
    // The same three results in a new order already count as a new layout. Rows no longer stand
    // for the results they were ticked for, so the ticks are cleared along with the areas.
    std::swap(reordered.results[0], reordered.results[1]);
    publishFromWorker(finished(reordered, m_now + 100));
    QTRY_VERIFY(w->plotWidgets().isEmpty());
    // One signal for each of the two dropped areas. The spy was made after the ticks, so those are
    // not counted.
    QCOMPARE(status.count(), 2);
    QCOMPARE(w->tableView()->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(checkState(*w, row), Qt::Unchecked);
    QCOMPARE(w->tableView()->model()->index(0, 0).data().toString(),
             QStringLiteral("STAT_TEMP_WERT"));
    QVERIFY(areasInLayoutOrder(*w).isEmpty());
}

void TestPlotWindow::jobsFromTheReaderReachEachAreaInOrder()
{
    PlotWindow* w = open(motorJob());
    publishFromWorker(finished(motorJob(), m_now));
    QTRY_COMPARE(w->tableView()->rowCount(), 3);
    clickCheckBox(w->tableView(), 0);
    clickCheckBox(w->tableView(), 1);
    PlotWidget* rpm = w->plotWidgets().value(QStringLiteral("STAT_RPM_WERT"))->plotWidget();
    PlotWidget* temp = w->plotWidgets().value(QStringLiteral("STAT_TEMP_WERT"))->plotWidget();
    // Sets the zero point of the time axis to the base of the end times used below.
    w->setStartTime(m_now);

    // Handed over faster than the window's loop turns: each area still takes its own result
    // of every job, in the order they ran.
    constexpr int kRuns = 200;
    QList<JobPtr> jobs;
    for (int i = 0; i < kRuns; ++i) {
        CJob job = motorJob();
        job.results[0] = jobResult("STAT_RPM_WERT", CJobResult::FormatReal,
                                   QString::number(1000 + i), 1000 + i);
        job.results[1]
            = jobResult("STAT_TEMP_WERT", CJobResult::FormatInteger, QString::number(-i), -i);
        // The speed is passed again because finished would otherwise overwrite realValue with its
        // default of 800.
        jobs.append(finished(job, m_now + 100 * (i + 1), 1000 + i));
    }
    // The job that filled the table has already been counted, so the wait is for 200 more than
    // this.
    const qint64 before = w->dataReceiver()->receivedCount();
    publishFromWorker(jobs);
    QTRY_COMPARE(w->dataReceiver()->receivedCount(), before + kRuns);
    // The curve may not exist yet, hence the null check before its size is read. The series may
    // also hold an earlier sample, so the size is compared with >= and the last kRuns samples are
    // the ones examined.
    QTRY_VERIFY(rpm->curveAt(0) && rpm->curveAt(0)->seriesData()->size() >= kRuns);
    QTRY_VERIFY(temp->curveAt(0) && temp->curveAt(0)->seriesData()->size() >= kRuns);
    // Expected values are first + step * i. For i = 5 that is 1005 for the speed and -5 for the
    // temperature, so a result landing in the wrong area or out of order is noticed at once.
    for (const auto& [plot, first, step] :
         { std::tuple{ rpm, 1000.0, 1.0 }, std::tuple{ temp, 0.0, -1.0 } }) {
        const CustomQwtCurveData* data = plot->curveAt(0)->seriesData();
        const qsizetype from = data->size() - kRuns;
        for (int i = 0; i < kRuns; ++i) {
            const QPointF p = data->rawSample(from + i);
            QCOMPARE(p.y(), first + step * i);
            // End times are 100 ms apart, so a lost or doubled job would also show as a wrong gap
            // in x.
            if (i > 0)
                QCOMPARE(p.x() - data->rawSample(from + i - 1).x(), 100.0);
        }
    }
}

void TestPlotWindow::translationDecidesTheShownNames_data()
{
    QTest::addColumn<bool>("translate");
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("shown");
    QTest::newRow("off") << false << "MSD80"
                         << "STAT_RPM_WERT";
    QTest::newRow("on") << true << "MSD80"
                        << "Engine speed";
    // For this ECU name, which begins with a space, the display name is shown whether translation
    // is on or off.
    QTest::newRow("off, ADX source") << false << " adx_x"
                                     << "Engine speed";
    QTest::newRow("on, ADX source") << true << " adx_x"
                                    << "Engine speed";
}

void TestPlotWindow::translationDecidesTheShownNames()
{
    QFETCH(bool, translate);
    QFETCH(QString, ecu);
    QFETCH(QString, shown);
    // Stored before the window is opened, so the check box below shows that the window starts from
    // the saved setting.
    AppSettings::instance()->setValue(QLatin1String(PlotSettings::kGroup),
                                      QLatin1String(PlotSettings::kTranslateKey), translate);
    CJob job = motorJob(ecu.toLatin1().constData());
    job.results[0].displayName = "Engine speed";
    PlotWindow* w = open(job, JobKey(), false);
    QCOMPARE(w->findChild<QCheckBox*>(QStringLiteral("chkTranslate"))->isChecked(), translate);
    publishFromWorker(finished(job, m_now));
    QTRY_COMPARE(w->tableView()->rowCount(), 3);
    QCOMPARE(w->tableView()->model()->index(0, 0).data().toString(), shown);
    // A result without a display name shows its name either way.
    QCOMPARE(w->tableView()->model()->index(1, 0).data().toString(),
             QStringLiteral("STAT_TEMP_WERT"));
}

void TestPlotWindow::statusRowReadsTheLatestJob()
{
    PlotWindow* w = open(motorJob(), JobKey(), false);
    qint64 clock = 0;
    // The test moves this clock by hand and calls timerTimeout itself, which makes rates and
    // waiting times exact numbers instead of ranges.
    w->setClock([&clock] { return clock; });
    w->timerTimeout();
    QCOMPARE(label(*w, "lblThroughPut"), QStringLiteral("Waiting for data..."));

    QList<JobPtr> jobs;
    for (int i = 0; i < 10; ++i)
        jobs.append(finished(motorJob(), m_now + i, 800.0 + i));
    // Realtime refreshes as the jobs come: they come at 2000 ms.
    clock = 2000;
    publishFromWorker(jobs);
    QTRY_COMPARE(w->dataReceiver()->receivedCount(), 10);
    // The table is built by the queued hand-over, which may come after the count.
    QTRY_COMPARE(w->tableView()->rowCount(), 3);
    // 10 jobs in the 2000 ms since the clock stood at 0 give 5.0 per second.
    w->timerTimeout();
    QCOMPARE(label(*w, "lblThroughPut"), QStringLiteral("     5.0 msg / sec"));
    QCOMPARE(label(*w, "lblJobTime"), QStringLiteral("Job:   42 ms"));
    QCOMPARE(label(*w, "errorStatus"), QStringLiteral("Job: OK"));
    QCOMPARE(label(*w, "lblReadyWait"), QString());
    QVERIFY(label(*w, "lblUI").startsWith(QStringLiteral("UI: ")));
    // The table shows the last of the ten jobs: i = 9 gives 800 + 9, written with three decimals.
    QCOMPARE(w->tableView()->model()->index(0, 2).data().toString(), QStringLiteral("809.000"));

    // The last job came when the clock stood at 2000, so 5200 - 2000 = 3200 ms have passed without
    // data.
    clock = 5200;
    w->timerTimeout();
    QCOMPARE(label(*w, "lblThroughPut"), QStringLiteral("No data for 3.2 s"));

    // A failed run never reaches the table's layout, but it is the latest job.
    CJob failed = motorJob();
    failed.telegram = "12 05 0B 03";
    failed.serialWait = 12;
    JobPtr failedJob = finished(failed, m_now + 20, 1.0);
    // The error is set through the shared pointer after finished has built the job, and must be in
    // place before the job is published.
    failedJob->errorText = "IFH-0009: NO RESPONSE FROM CONTROLUNIT";
    publishFromWorker(failedJob, 19);
    QTRY_COMPARE(w->dataReceiver()->receivedCount(), 11);
    w->timerTimeout();
    QCOMPARE(label(*w, "errorStatus"),
             QStringLiteral("  Error: IFH-0009: NO RESPONSE FROM CONTROLUNIT"));
    QCOMPARE(label(*w, "lblReadyWait"), QStringLiteral("RWait:   12 ms"));
    // The failed job changed the status labels and the received count, but the rows of the last
    // good run remain.
    QCOMPARE(w->tableView()->rowCount(), 3);
}

void TestPlotWindow::rateStartsAgainFromTheButton()
{
    PlotWindow* w = open(motorJob(), JobKey(), false);
    qint64 clock = 0;
    w->setClock([&clock] { return clock; });
    QList<JobPtr> jobs;
    for (int i = 0; i < 30; ++i)
        jobs.append(finished(motorJob(), m_now + i));
    publishFromWorker(jobs);
    QTRY_COMPARE(w->dataReceiver()->receivedCount(), 30);
    // 30 jobs within the first 1000 ms give 30.0 per second.
    clock = 1000;
    w->timerTimeout();
    QCOMPARE(label(*w, "lblThroughPut"), QStringLiteral("    30.0 msg / sec"));

    auto* restart = w->findChild<QPushButton*>(QStringLiteral("btnThroughPut"));
    // It read "PushButton" and said nothing of what it does.
    QCOMPARE(restart->toolTip(), QStringLiteral("Restart the rate measurement"));
    QVERIFY(restart->text().isEmpty() && !restart->icon().isNull());
    // Restarting drops the 30 jobs counted so far and begins a new period at clock 1000. The two
    // jobs that follow then give 2 in 1 s, or 2.0; without the restart it would be 32 in 2 s, or
    // 16.0.
    restart->click();
    publishFromWorker({ finished(motorJob(), m_now + 50), finished(motorJob(), m_now + 51) });
    QTRY_COMPARE(w->dataReceiver()->receivedCount(), 32);
    clock = 2000;
    w->timerTimeout();
    QCOMPARE(label(*w, "lblThroughPut"), QStringLiteral("     2.0 msg / sec"));
}

void TestPlotWindow::closeReleasesTheLeaseOrDequeues_data()
{
    QTest::addColumn<bool>("lease");
    QTest::addColumn<bool>("otherLease");
    QTest::addColumn<bool>("stillQueued");
    QTest::newRow("own run lease") << true << false << false;
    // A second holder still needs the job, so closing the window may give up only its own lease
    // and must leave the job in the queue.
    QTest::newRow("own and another run lease") << true << true << true;
    QTest::newRow("no lease") << false << false << false;
}

void TestPlotWindow::closeReleasesTheLeaseOrDequeues()
{
    QFETCH(bool, lease);
    QFETCH(bool, otherLease);
    QFETCH(bool, stillQueued);
    const CJob job = motorJob();
    // Declared at the level of the test so that the other lease is still held when the queue is
    // checked at the end.
    JobLease other;
    if (otherLease)
        other = JobService::instance()->acquire(job, QStringLiteral("script"), JobLeaseMode::Run);
    // The window deletes itself after closing. QPointer turns null when that happens, which lets
    // the test wait for it.
    QPointer<PlotWindow> w = open(job);
    if (lease) {
        w->adoptLease(
            JobService::instance()->acquire(job, QStringLiteral("view:Graphs"), JobLeaseMode::Run));
        QVERIFY(w->holdsLease());
    } else {
        // Without a lease the job is put into the queue directly, and closing has to take it out
        // again.
        CJob copy = job;
        QVERIFY(JobQueue::instance()->addJob(copy));
    }
    QTRY_VERIFY(queued(job));

    QSignalSpy closed(w.data(), &PlotWindow::closed);
    // close reports closed and stops the receiver before it returns. The window object is still
    // alive at that point and is deleted later from the event loop, so the receiver can be read
    // here.
    QVERIFY(w->close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(w->dataReceiver()->isStopped());
    QTRY_VERIFY(w.isNull());
    QTRY_COMPARE(queued(job), stillQueued);
}

void TestPlotWindow::destroyedWindowLeavesTheLatestJobStore()
{
    QPointer<PlotWindow> w = open(motorJob(), JobKey(), false);
    publishFromWorker(finished(motorJob(), m_now));
    QTRY_COMPARE(w->tableView()->rowCount(), 3);
    const auto hasJob = [] {
        for (const CJob& j : GlobalJobReceiver::instance()->jobs())
            if (j.jobName == "STATUS_MESSWERTE")
                return true;
        return false;
    };
    QVERIFY(hasJob());
    // Deletes the window without close, so the clean-up has to happen in its destruction. The
    // store is checked right after, with no event loop turn between, so the job must be gone by
    // the time delete returns.
    delete w.data();
    QVERIFY(!hasJob());
}

void TestPlotWindow::doubleClickOnTheBackgroundCloses()
{
    QPointer<PlotWindow> w = open(motorJob());
    QSignalSpy closed(w.data(), &PlotWindow::closed);
    // The point (1, 1) lies in the window's outer corner, on its own background and not on a child
    // widget that would take the click.
    QTest::mouseDClick(w.data(), Qt::LeftButton, {}, QPoint(1, 1));
    QTRY_VERIFY(w.isNull());
    QCOMPARE(closed.count(), 1);
}

void TestPlotWindow::resizeHoldsTheStatusTimer()
{
    PlotWindow* w = open(motorJob());
    QTRY_VERIFY(w->statusTimer().isActive());
    QCOMPARE(w->statusTimer().interval(), PlotWindow::kStatusIntervalMs);
    w->resize(700, 450);
    // Both effects are checked without waiting, so they belong to the resize itself: the timer
    // stops and the window's signals are blocked. The QTRY line below then waits for the size to
    // settle, after which both are undone.
    QVERIFY(!w->statusTimer().isActive());
    QVERIFY(w->signalsBlocked());
    QTRY_VERIFY(w->statusTimer().isActive());
    QVERIFY(!w->signalsBlocked());
}

void TestPlotWindow::closeWhileAResizeSettlesStillReportsIt()
{
    // Whoever stops the window's source listens to closed; a block left by a resize must not
    // swallow it.
    PlotWindow* w = open(motorJob());
    w->resize(640, 420);
    // Makes sure the block is really in place before closing. There must be no wait between resize
    // and close, or the size would settle and the case would not be tested.
    QVERIFY(w->signalsBlocked());
    QSignalSpy closed(w, &PlotWindow::closed);
    QVERIFY(w->close());
    QCOMPARE(closed.count(), 1);
}

void TestPlotWindow::demoJobFillsTableAndCurve()
{
    testsupport::RunnerThreadHarness harness;
    // The runner is started before the window takes its lease, so the job is run and its results
    // come from the demo data. The job is therefore built without results here.
    harness.start();
    CJob job("MSD80", "STATUS_MESSWERTE");
    job.displayName = "STATUS_MESSWERTE";
    PlotWindow* w = open(job);
    w->adoptLease(
        JobService::instance()->acquire(job, QStringLiteral("view:Graphs"), JobLeaseMode::Run));
    QTRY_VERIFY_WITH_TIMEOUT(w->tableView()->rowCount() > 0, 10000);
    const QString first = w->tableView()->model()->index(0, 0).data().toString();
    QCOMPARE(first, QStringLiteral("STAT_MOTORDREHZAHL_WERT"));
    QCOMPARE(w->tableView()->model()->index(0, 1).data().toString(), QStringLiteral("1/min"));

    // Ticks the first result the runner delivered; its name, read from the table, is also the key
    // of the new plot area.
    clickCheckBox(w->tableView(), 0);
    PlotWidgetContainer* area = w->plotWidgets().value(first);
    QVERIFY(area);
    // The area has no curve until a job arrives after it was opened, so the test waits for one
    // before reading its data.
    QTRY_VERIFY_WITH_TIMEOUT(area->plotWidget()->curveAt(0), 10000);
    const CustomQwtCurveData* data = area->plotWidget()->curveAt(0)->seriesData();
    // Taken as a starting point, because jobs keep arriving while the test runs. What counts is
    // growth from here, not a fixed number.
    const qsizetype points = data->size();
    const int replots = area->plotWidget()->fullReplotCount();
    QTRY_VERIFY_WITH_TIMEOUT(data->size() >= points + 2, 10000);
    // New points can reach the screen through a full replot or by being painted onto the existing
    // curve. Either one proves that the curve is drawn and not just filled.
    QTRY_VERIFY_WITH_TIMEOUT(
        area->plotWidget()->fullReplotCount() > replots || data->paintedCount() > points, 10000);
    // The window is closed, and its lease given up, while the runner is still working; the runner
    // is stopped after that.
    QVERIFY(w->close());
    QVERIFY(harness.stop());
}

QTEST_MAIN(TestPlotWindow)
#include "tst_plotwindow.moc"
