/*
 * Exercises the multi-curve plot window from job delivery to drawn curves. Jobs reach it either
 * through the real ring, reader and receiver thread or directly through handleJobResult; the
 * window keeps the first job of each key, offers its numeric results for selection and plots only
 * chosen ones. The modal settings dialog is answered by a ModalAnswerer, which has to exist before
 * the call that opens the dialog. Queue, service, ring and receiver thread are shared by the whole
 * process, so the queue is emptied before each test and the thread is stopped after the last.
 */
#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobs/sharedreceiverthread.h"
#include "jobservices/jobservice.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/checklegend.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/multicurveplotsettingsdialog.h"
#include "plots/ui/multicurveplotwindow.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetdata.h"
#include "plots/ui/zoomer.h"
#include "support/jobresultbuilder.h"
#include "support/modalanswerer.h"
#include "support/ringpublish.h"
#include "support/tempworkdir.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <atomic>
#include <memory>

namespace {

using testsupport::jobResult;
using testsupport::ModalAnswerer;
using testsupport::publishFromWorker;

// A run of the job on MOTOR that ended at `endTime` (ms since the epoch).
JobPtr run(const char* jobName, std::initializer_list<CJobResult> results, qint64 endTime,
           const char* virtualName = "")
{
    auto job = JobPtr::create("MOTOR", jobName);
    // A virtual name takes the place of the job name in the key: STATUS_B with the virtual name
    // VIRT_B is known to the window as VIRT_B.
    job->virtualName = virtualName;
    for (const CJobResult& r : results)
        job->addResult(r);
    // The end time places the point on the time axis, counted from the start time of the plot.
    job->endTime = endTime;
    return job;
}

CJobResult real(const char* name, double value)
{
    return jobResult(name, CJobResult::FormatReal, QString::number(value), value);
}

// A job on MOTOR with one real result.
CJob motorJob(const char* jobName, const char* resultName)
{
    CJob job("MOTOR", jobName);
    job.addResult(real(resultName, 1));
    return job;
}

// Tests add their offsets to this start time, so the expected pages do not depend on the clock.
qint64 startOf(const MultiCurvePlotWindow& window)
{
    return window.plot()->feed()->startTime();
}

// Chooses one result and plots one run of it that ended `afterStart` ms into the time axis.
void plotOneRun(MultiCurvePlotWindow& window, qint64 afterStart)
{
    CJob job = motorJob("STATUS_M", "RPM_WERT");
    // The choice has to come before the run, since a result that is not chosen gets no curve.
    window.plot()->onSettingsChanged({ CJobResultPair(job, "RPM_WERT") });
    job.endTime = startOf(window) + afterStart;
    window.handleJobResult(JobPtr::create(job));
    // Called directly so the caller can check pages at once instead of waiting for the redraw
    // timer.
    window.redraw();
}

QStringList resultNames(const QList<CJobResultPair>& pairs)
{
    QStringList out;
    for (const CJobResultPair& p : pairs)
        out << p.jobKey + QLatin1Char('/') + QString::fromStdString(p.resultName);
    return out;
}

// Delivers through the real ring, reader and receiver thread, and waits until the window took
// every job.
void deliver(MultiCurvePlotWindow& window, const QList<JobPtr>& jobs)
{
    // The counter runs for the life of the window, so it is read before publishing. One job
    // followed by a second call with two more must reach 3, not 2.
    const qint64 before = window.reader()->receivedCount();
    publishFromWorker(jobs);
    // The wait keeps the event loop of this thread running, which the window needs to take its
    // deliveries.
    QTRY_COMPARE(window.reader()->receivedCount(), before + jobs.size());
    QCoreApplication::processEvents();
}

QTableWidget* tableOf(QWidget* modal)
{
    return modal->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
}

// The click closes the dialog, so an answerer must finish reading or changing the table before it
// calls this.
void press(QWidget* modal, QDialogButtonBox::StandardButton which)
{
    auto* box = modal->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

// Looks the button up by the object name of its action and gives null when the toolbar has no such
// action.
QToolButton* toolButton(MultiCurvePlotWindow& window, const char* action)
{
    QAction* a = window.toolBar()->findChild<QAction*>(QString::fromLatin1(action));
    return a ? qobject_cast<QToolButton*>(window.toolBar()->widgetForAction(a)) : nullptr;
}

} // namespace

class TestMultiCurvePlotWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void buildsItsToolsAroundThePlot();
    void firstJobOfEachKeyIsKeptAndNothingIsPlotted();
    void candidatesAreTheNumericResultsOnly();
    void queueRemovalForgetsTheKey();
    void openingTheDialogDropsJobsTheServiceNoLongerHolds();
    void chosenResultsGetCurvesWithTickedLegendEntries();
    void cancelKeepsTheSelection();
    void scrollBarFollowsThePages();
    void toolButtonsStepThePageAndClear();
    void wheelLeavesBaseZoomAloneAndReachesTheParent_data();
    void wheelLeavesBaseZoomAloneAndReachesTheParent();
    void destroyingWhileTheRingFloodsReturns();

private:
    testsupport::TempWorkDir m_work;
    // Borrowed singleton, fetched once the working directory has its settings file. The test never
    // deletes it.
    JobService* m_service = nullptr;
};

void TestMultiCurvePlotWindow::initTestCase()
{
    // Signals that cross threads are queued, and Qt can queue only argument types it knows, so
    // registration comes before any delivery.
    registerJobMetaTypes();
    qRegisterMetaType<QCPAbstractPlottable*>();
    m_work.writeFile(QStringLiteral("kovra.ini"), QByteArray());
    m_service = JobService::instance();
}

void TestMultiCurvePlotWindow::init()
{
    // The queue outlives each test, so jobs left in it would carry over into the next one.
    for (CJob job : JobQueue::instance()->jobs())
        JobQueue::instance()->removeJob(job);
}

void TestMultiCurvePlotWindow::cleanupTestCase()
{
    // Windows of several tests use the same receiver thread, so it is stopped once at the end and
    // not after each test.
    stopSharedReceiverThread(5000);
}

void TestMultiCurvePlotWindow::buildsItsToolsAroundThePlot()
{
    MultiCurvePlotWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("MultiCurve"));
    QCOMPARE(window.reader()->drainInterval(), 20);
    // An empty job key means the reader is not tied to one job; the next test delivers several
    // jobs through the same reader.
    QVERIFY(window.reader()->jobKey().job.isEmpty());
    QVERIFY(window.redrawTimer().isActive());
    QCOMPARE(window.redrawTimer().interval(), 20);
    QVERIFY(!window.plot()->isFullReplot());
    QCOMPARE(window.plot()->checkLegend(), window.legend());
    QCOMPARE(window.legend()->maxColumns(), 8);
    // Pages count from 1, so a window without data has exactly one page and the scroll bar cannot
    // move.
    QCOMPARE(window.scrollBar()->minimum(), 1);
    QCOMPARE(window.scrollBar()->maximum(), 1);
    // Nothing enables zooming: the panner stays on, both zoomers off.
    QVERIFY(!window.zoomer(0)->isEnabled());
    QVERIFY(!window.zoomer(1)->isEnabled());
    QVERIFY(window.isPannerEnabled());
    QVERIFY(window.plot()->interactions().testFlag(QCP::iRangeDrag));
    QCOMPARE(window.plot()->selectionRectMode(), QCP::srmNone);
    QCOMPARE(window.zoomer(0)->rubberBandPen().color(), QColor(Qt::green));

    // Four buttons with the bundled images, and a fifth without icon or action.
    const QList<QToolButton*> buttons
        = window.toolBar()->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (const char* name :
         { "actionZoomOut", "actionZoomIn", "actionPreferences", "actionDelete" }) {
        QToolButton* button = toolButton(window, name);
        QVERIFY2(button, name);
        // An icon whose image cannot be loaded yields a null pixmap, which a check for the button
        // alone would miss.
        QVERIFY2(!button->icon().pixmap(16, 16).isNull(), name);
    }
    for (const char* file :
         { ":/icons/Zoom-Out-64.png", ":/icons/Zoom-In-64.png",
           ":/icons/gnome_preferences_system.png", ":/icons/gnome_edit_delete.png" })
        QCOMPARE(QImage(QString::fromLatin1(file)).size(), QSize(64, 64));
    // The extra button is recognised by having neither icon nor action, so the check does not
    // depend on its position or on the total number of buttons.
    const auto blank = std::count_if(buttons.begin(), buttons.end(), [](QToolButton* b) {
        return b->icon().isNull() && !b->defaultAction();
    });
    QCOMPARE(blank, 1);
}

void TestMultiCurvePlotWindow::firstJobOfEachKeyIsKeptAndNothingIsPlotted()
{
    MultiCurvePlotWindow window;
    const qint64 t = startOf(window) + 100;
    // Three jobs but two keys: the third repeats STATUS_A with a new value and a second result,
    // both of which have to be ignored.
    deliver(window,
            { run("STATUS_A", { real("A_WERT", 1) }, t),
              run("STATUS_B", { real("B_WERT", 2) }, t, "VIRT_B"),
              run("STATUS_A", { real("A_WERT", 3), real("A2_WERT", 4) }, t + 50) });

    QCOMPARE(window.knownJobs().keys().size(), 2);
    QVERIFY(window.knownJobs().contains(QStringLiteral("STATUS_A")));
    QVERIFY(window.knownJobs().contains(QStringLiteral("VIRT_B")));
    // The value 1 of the first run stays; the later run with 3 does not replace it.
    QCOMPARE(window.knownJobs().value(QStringLiteral("STATUS_A")).resultAt(0).realValue, 1.0);
    // Candidates come from the kept job, so a result that first appears in a later run is not
    // offered.
    QCOMPARE(resultNames(window.candidates()).count(QStringLiteral("STATUS_A/A2_WERT")), 0);
    QVERIFY(resultNames(window.candidates()).contains(QStringLiteral("STATUS_A/A_WERT")));
    // No selection yet: no curve.
    window.redraw();
    QVERIFY(window.plot()->feed()->curves().isEmpty());
    QCOMPARE(window.legend()->count(), 0);
}

void TestMultiCurvePlotWindow::candidatesAreTheNumericResultsOnly()
{
    MultiCurvePlotWindow window;
    CJob job("MOTOR", "STATUS_ALLE");
    job.displayName = "All values";
    // The offered keys below therefore start with ALLE and not with STATUS_ALLE.
    job.virtualName = "ALLE";
    job.argument = "1;2";
    // Each result carries the same text and number, so only the format decides. Of these nine,
    // INTEGER, LONG, BINARY and REAL are offered, in the order in which they were added.
    const std::pair<const char*, int> formats[] = {
        { "CHAR", CJobResult::FormatChar },       { "BYTE", CJobResult::FormatByte },
        { "INTEGER", CJobResult::FormatInteger }, { "WORD", CJobResult::FormatWord },
        { "LONG", CJobResult::FormatLong },       { "DWORD", 5 },
        { "TEXT", CJobResult::FormatText },       { "BINARY", CJobResult::FormatBinary },
        { "REAL", CJobResult::FormatReal },
    };
    for (const auto& [name, format] : formats) {
        CJobResult r = jobResult(name, format, QStringLiteral("1"), 1.0);
        r.displayName = std::string("Shown ") + name;
        job.addResult(r);
    }
    window.handleJobResult(JobPtr::create(job));

    const QList<CJobResultPair> offered = window.candidates();
    QCOMPARE(resultNames(offered),
             (QStringList{ "ALLE/INTEGER", "ALLE/LONG", "ALLE/BINARY", "ALLE/REAL" }));
    const CJobResultPair& first = offered.first();
    QCOMPARE(first.jobDescription, std::string("All values"));
    QCOMPARE(first.displayName, std::string("Shown INTEGER"));
    QCOMPARE(first.virtualName, std::string("ALLE"));
    QCOMPARE(first.argument, std::string("1;2"));
    QCOMPARE(first.ecu, std::string("MOTOR"));
    // A candidate takes over the names and the argument but leaves its result member unfilled.
    QVERIFY(first.result.name.empty());
}

void TestMultiCurvePlotWindow::queueRemovalForgetsTheKey()
{
    MultiCurvePlotWindow window;
    CJob a = motorJob("STATUS_A", "A_WERT");
    CJob b = motorJob("STATUS_B", "B_WERT");
    window.handleJobResult(JobPtr::create(a));
    window.handleJobResult(JobPtr::create(b));

    // Adding changes nothing, removing forgets the key.
    CJob queued = a;
    // The window knows its jobs from the deliveries above and not from the queue, so queueing one
    // of them leaves the count at 2.
    QVERIFY(JobQueue::instance()->addJob(queued));
    QCOMPARE(window.knownJobs().size(), 2);
    JobQueue::instance()->removeJob(queued);
    // Only the key of the removed job goes; STATUS_B was never queued and stays known.
    QCOMPARE(window.knownJobs().keys(), QList<QString>{ QStringLiteral("STATUS_B") });
}

void TestMultiCurvePlotWindow::openingTheDialogDropsJobsTheServiceNoLongerHolds()
{
    MultiCurvePlotWindow window;
    CJob held = motorJob("STATUS_HELD", "H_WERT");
    CJob released = motorJob("STATUS_GONE", "G_WERT");
    // Held only under its virtual-job key, which the argument makes differ from its job key.
    CJob virtualOnly = motorJob("STATUS_ARG", "V_WERT");
    virtualOnly.argument = "0x10";
    for (const CJob& job : { held, released, virtualOnly })
        window.handleJobResult(JobPtr::create(job));

    // A lease gives the job a row in the service. Opening the dialog keeps the known jobs that
    // have such a row and drops the others.
    JobLease keep = m_service->acquire(held, QStringLiteral("test"), JobLeaseMode::Observe);
    JobLease drop = m_service->acquire(released, QStringLiteral("test"), JobLeaseMode::Observe);
    // Released before the dialog opens, so STATUS_GONE is known to the window but no longer held
    // by the service.
    drop.release();
    QStringList shown;
    // Opening the dialog blocks until it is closed, so the answerer is set up first. The captured
    // list is filled by the time the double click returns.
    ModalAnswerer answerer([&shown](QWidget* modal) {
        QTableWidget* table = tableOf(modal);
        for (int row = 0; row < table->rowCount(); ++row)
            shown << table->item(row, 0)->text() + QLatin1Char('/') + table->item(row, 2)->text();
        // Cancelling is enough for this test, because the known jobs are reduced on opening and
        // not on OK.
        press(modal, QDialogButtonBox::Cancel);
    });
    // A double click opens the dialog too.
    QTest::mouseDClick(&window, Qt::LeftButton);
    // Three jobs went in and one row is left: STATUS_GONE lost its lease, and STATUS_ARG never had
    // one.
    QCOMPARE(shown, QStringList{ "STATUS_HELD/H_WERT" });
    QCOMPARE(window.knownJobs().keys(), QList<QString>{ QStringLiteral("STATUS_HELD") });

    // Without any row every job goes.
    keep.release();
    QVERIFY(m_service->rows().isEmpty());
    window.onPreferences();
    QVERIFY(window.knownJobs().isEmpty());
}

void TestMultiCurvePlotWindow::chosenResultsGetCurvesWithTickedLegendEntries()
{
    MultiCurvePlotWindow window;
    const qint64 t = startOf(window) + 100;
    const auto motor = [](double a, double b, qint64 end) {
        return run("STATUS_M", { real("RPM_WERT", a), real("TEMP_WERT", b) }, end);
    };
    // The dialog can offer only results of jobs already seen, so one run is delivered before
    // anything is chosen.
    deliver(window, { motor(800, 90, t) });
    // Only the identity of the job matters here, hence the zeros. Without this lease the window
    // would drop STATUS_M on opening the dialog and the table would have no rows.
    JobLease lease
        = m_service->acquire(*motor(0, 0, 0), QStringLiteral("test"), JobLeaseMode::Observe);

    ModalAnswerer answerer([](QWidget* modal) {
        QTableWidget* table = tableOf(modal);
        QCOMPARE(table->rowCount(), 2);
        table->item(0, 0)->setCheckState(Qt::Checked);
        table->item(1, 0)->setCheckState(Qt::Checked);
        press(modal, QDialogButtonBox::Ok);
    });
    QTest::mouseClick(toolButton(window, "actionPreferences"), Qt::LeftButton);
    QCOMPARE(resultNames(window.plot()->selectedResults()),
             (QStringList{ "STATUS_M/RPM_WERT", "STATUS_M/TEMP_WERT" }));

    // These two runs arrive after the choice and give each chosen result its curve.
    deliver(window, { motor(900, 91, t + 100), motor(1000, 92, t + 200) });
    window.redraw();
    QCOMPARE(window.plot()->feed()->curves().size(), 2);
    QCOMPARE(window.legend()->count(), 2);

    // An entry left unticked is ticked quietly once the dialog has been closed 200 ms.
    CustomQwtCurve* rpm = window.plot()->curveAt(0);
    QVERIFY(rpm);
    // Puts legend and curve out of step by hand, so there is something for the timer to repair.
    window.legend()->setChecked(rpm, false);
    // Created after the manual change, so the counts below cover only what follows.
    QSignalSpy legendSignals(window.legend(), &CheckLegend::checked);
    window.onPreferences();
    QVERIFY(window.legendTimer().isActive());
    QCOMPARE(window.legendTimer().interval(), 200);
    QVERIFY(window.legendTimer().isSingleShot());
    // Waiting this way lets the event loop run, without which the timer could not fire.
    QTRY_VERIFY(!window.legendTimer().isActive());
    for (int i = 0; i < window.legend()->count(); ++i)
        QVERIFY(window.legend()->entry(i)->isChecked());
    // The repair must not look like a click by the user, so the legend stays silent about it.
    QCOMPARE(legendSignals.count(), 0);
    QVERIFY(rpm->visible());

    // Unticking hides the curve and freezes the left axis; showing it again ticks the entry.
    QVERIFY(window.plot()->isLeftAutoScale());
    QCheckBox* entry = window.legend()->entryFor(rpm);
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    QVERIFY(!entry->isChecked());
    QVERIFY(!rpm->visible());
    QVERIFY(!window.plot()->isLeftAutoScale());
    window.plot()->setCurveVisible(rpm, true);
    QVERIFY(entry->isChecked());
    // The one signal comes from the click. Ticking through setCurveVisible adds none, which keeps
    // plot and legend from answering each other.
    QCOMPARE(legendSignals.count(), 1);
}

void TestMultiCurvePlotWindow::cancelKeepsTheSelection()
{
    MultiCurvePlotWindow window;
    CJob job = motorJob("STATUS_M", "RPM_WERT");
    window.handleJobResult(JobPtr::create(job));
    JobLease lease = m_service->acquire(job, QStringLiteral("test"), JobLeaseMode::Observe);
    // Makes the result an earlier choice, so its row should open ticked.
    window.plot()->onSettingsChanged({ CJobResultPair(job, "RPM_WERT") });

    bool openedChecked = false;
    ModalAnswerer answerer([&openedChecked](QWidget* modal) {
        QTableWidget* table = tableOf(modal);
        openedChecked = table->item(0, 0)->checkState() == Qt::Checked;
        // The row is changed before Cancel, so a dialog that applied edits at once would be
        // noticed.
        table->item(0, 0)->setCheckState(Qt::Unchecked);
        press(modal, QDialogButtonBox::Cancel);
    });
    window.onPreferences();
    QVERIFY(openedChecked);
    QCOMPARE(resultNames(window.plot()->selectedResults()), QStringList{ "STATUS_M/RPM_WERT" });
}

void TestMultiCurvePlotWindow::scrollBarFollowsThePages()
{
    MultiCurvePlotWindow window;
    plotOneRun(window, 65000);
    // Pages are 20000 ms wide. A point at 65000 lies on the page from 60000 to 80000, which is
    // number 80000 / 20000 = 4.
    QCOMPARE(window.plot()->xRangeEnd(), 80000);
    QCOMPARE(window.scrollBar()->maximum(), 4);
    QCOMPARE(window.scrollBar()->value(), 4);
    QVERIFY(window.plot()->isFollowingCurve());

    // A y range is no page: the selector stays on the newest page and the plot keeps following.
    window.plot()->setAxisRange(PlotWidget::yLeft, 0, 500);
    QCOMPARE(window.scrollBar()->value(), 4);
    QVERIFY(window.plot()->isFollowingCurve());

    // Paging back shows that page and stops following.
    window.scrollBar()->setValue(2);
    // Page n starts at (n - 1) times the page width, so page 2 covers 20000 to 40000.
    QCOMPARE(window.plot()->xAxis->range().lower, 20000.0);
    QCOMPARE(window.plot()->xAxis->range().upper, 40000.0);
    QVERIFY(!window.plot()->isFollowingCurve());
}

void TestMultiCurvePlotWindow::toolButtonsStepThePageAndClear()
{
    MultiCurvePlotWindow window;
    // At 20000 ms a page, 33000 lies on the second one.
    plotOneRun(window, 33000);
    QCOMPARE(window.scrollBar()->maximum(), 2);

    QTest::mouseClick(toolButton(window, "actionZoomIn"), Qt::LeftButton);
    // One step takes 5000 off the width. With pages of 15000 the point at 33000 moves to the third
    // page, 30000 to 45000.
    QCOMPARE(window.plot()->xInterval(), 15000);
    QCOMPARE(window.plot()->xRangeEnd(), 45000);
    QCOMPARE(window.scrollBar()->maximum(), 3);
    QCOMPARE(window.scrollBar()->value(), 3);
    QTest::mouseClick(toolButton(window, "actionZoomOut"), Qt::LeftButton);
    QTest::mouseClick(toolButton(window, "actionZoomOut"), Qt::LeftButton);
    // Two steps back go from 15000 over 20000 to 25000. The point then lies between 25000 and
    // 50000, on page 2.
    QCOMPARE(window.plot()->xInterval(), 25000);
    QCOMPARE(window.scrollBar()->maximum(), 2);

    QCOMPARE(window.legend()->count(), 1);
    QTest::mouseClick(toolButton(window, "actionDelete"), Qt::LeftButton);
    QVERIFY(window.plot()->feed()->curves().isEmpty());
    QCOMPARE(window.legend()->count(), 0);
    // Clearing removes the points as well, so the page count returns to that of a new window.
    QCOMPARE(window.scrollBar()->maximum(), 1);
}

void TestMultiCurvePlotWindow::wheelLeavesBaseZoomAloneAndReachesTheParent_data()
{
    QTest::addColumn<int>("delta");
    QTest::newRow("away from the user") << 120;
    QTest::newRow("towards the user") << -120;
}

void TestMultiCurvePlotWindow::wheelLeavesBaseZoomAloneAndReachesTheParent()
{
    QFETCH(int, delta);
    QWidget parent;
    // Owned by the parent on the stack, which deletes it when the test ends.
    auto* window = new MultiCurvePlotWindow(&parent);
    // Left unaccepted, a wheel event from the window system goes on to the parent.
    const auto wheelAccepted = [&] {
        const QPointF at(10, 10);
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window, &event);
        // A QEvent starts out accepted, so false means that the window ignored it.
        return event.isAccepted();
    };
    // At the base there is no zoom to go to, so neither direction may change the ranges.
    const QCPRange x = window->plot()->xAxis->range();
    const QCPRange y = window->plot()->yAxis->range();
    QVERIFY(!wheelAccepted());
    QCOMPARE(window->plot()->xAxis->range(), x);
    QCOMPARE(window->plot()->yAxis->range(), y);
    QVERIFY(window->zoomer(0)->atBase());

    // With a zoom above the base, turning away goes to the deepest one; towards stays put.
    Zoomer* zoomer = window->zoomer(0);
    zoomer->zoom(QRectF(1000, 1, 4000, 2));
    zoomer->zoom(QRectF(2000, 1.5, 1000, 0.5));
    // Goes back two steps but keeps both zooms on the stack, so index 0 is current and index 2 is
    // still the deepest.
    zoomer->zoomBy(-2);
    QVERIFY(zoomer->atBase());
    QVERIFY(!wheelAccepted());
    // A delta of 120 jumps from 0 straight to 2, not to 1. A delta of -120 has nothing below the
    // base and stays at 0.
    QCOMPARE(zoomer->zoomRectIndex(), delta > 0 ? 2 : 0);
}

void TestMultiCurvePlotWindow::destroyingWhileTheRingFloodsReturns()
{
    // Written by the test thread and read by the writer thread, so it has to be atomic.
    std::atomic_bool stop{ false };
    std::unique_ptr<QThread> writer(QThread::create([&stop] {
        qint64 i = 0;
        while (!stop.load()) {
            auto job = JobPtr::create("MOTOR", "STATUS_FLOOD");
            // Values run from 1 to 999, then 0, and start again, so they stay bounded however long
            // the writer runs.
            job->addResult(real("RPM_WERT", double(++i % 1000)));
            job->endTime = QDateTime::currentMSecsSinceEpoch();
            JobResultRing::instance()->publish(job, 0);
            QThread::yieldCurrentThread();
        }
    }));
    // Stopped however the test ends: a running thread must not be destroyed.
    const auto stopWriter = qScopeGuard([&] {
        // The flag must be set before waiting, or the writer loop would never end. The guard is
        // declared after the writer and so runs before the thread object is destroyed.
        stop.store(true);
        writer->wait();
    });
    writer->start();
    // Later rounds build a new window while the writer keeps publishing, so a receiver upset by
    // the previous destruction would show up here.
    for (int round = 0; round < 3; ++round) {
        auto window = std::make_unique<MultiCurvePlotWindow>();
        // Waits until a job has arrived, so the window is known to be receiving when it is
        // destroyed.
        QTRY_VERIFY(!window->knownJobs().isEmpty());
        // The writer is still running here. A destructor that waited for the ring to become quiet
        // would hang the test.
        window.reset();
        // Deliveries still queued for the dead window go with it.
        QCoreApplication::processEvents();
    }
}

QTEST_MAIN(TestMultiCurvePlotWindow)
#include "tst_multicurveplotwindow.moc"
