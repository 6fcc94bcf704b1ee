/*
 * Drives a plot window through its tool bar, context menu, check boxes and keys, and checks what
 * comes out: plot areas, settings, queued jobs, exported files and opened views. Jobs reach the
 * window in two ways: published from a worker thread, after which a test has to wait, or handed
 * straight to its main-thread handler, after which it can check at once. All tests share one
 * fixture for windows and work directory, and the global settings, so stored keys and exported
 * files are cleared before each run and windows closed after it. Menus and dialogs are answered by
 * helpers that must exist before the command that opens them.
 */
#include "jobs/cjob.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobservice.h"
#include "jobservices/jobviews.h"
#include "liveviews/datareceiver.h"
#include "liveviews/ui/qnanogaugegrid.h"
#include "plots/plotsettings.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetcontainer.h"
#include "plots/ui/plotwindow.h"
#include "plots/ui/plotwindowhost.h"
#include "plots/ui/resulttablemodel.h"
#include "plots/ui/resulttableview.h"
#include "shell/appsettings.h"
#include "support/jobresultbuilder.h"
#include "support/logcollector.h"
#include "support/menuchooser.h"
#include "support/modalanswerer.h"
#include "support/plotwindowfixture.h"
#include "support/ringpublish.h"
#include "support/tempworkdir.h"
#include "support/viewclicks.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>

#include <memory>

namespace {

using testsupport::clickCheckBox;
using testsupport::jobResult;
using testsupport::publishFromWorker;

// The order of the results matters: tests click table rows by index, so 0 and 1 are the numeric
// rows, 2 the text row and 3 the binary one. No display name is set on the results, which the
// translation test relies on.
CJob motorJob()
{
    CJob job("MSD80", "STATUS_MESSWERTE");
    job.displayName = "Motor values";
    job.addResult(jobResult("STAT_RPM_WERT", CJobResult::FormatReal, "800", 800.0));
    job.addResult(jobResult("STAT_TEMP_WERT", CJobResult::FormatInteger, "42", 42.0));
    job.addResult(jobResult("JOB_STATUS", CJobResult::FormatText, "OKAY"));
    job.addResult(jobResult("STAT_RAW", CJobResult::FormatBinary, "0A0B"));
    return job;
}

// The job is taken by value, so a caller's copy keeps its own end time. The duration of 42 is what
// the job time label is later expected to show.
JobPtr finished(CJob job, qint64 endTime)
{
    job.endTime = endTime;
    job.duration = 42;
    return JobPtr::create(std::move(job));
}

// The job at x ms after the start time with one value text for every result.
JobPtr point(qint64 start, qint64 x, const QString& value)
{
    // Only the text changes, while realValue stays at 800 and 42. The CSV test expects the numbers
    // given here, so the plotted value has to come from the text.
    CJob job = motorJob();
    for (CJobResult& r : job.results)
        r.text = value;
    return finished(job, start + x);
}

// Reading the value as a string lets a stored number such as 20 and the word "realtime" be
// compared in the same way.
QString fpsStored()
{
    return AppSettings::instance()
        ->value(QLatin1String(PlotSettings::kGraphGroup), QLatin1String(PlotSettings::kFpsKey))
        .toString();
}

QComboBox* rateBox(PlotWindow& w)
{
    return w.findChild<QComboBox*>(QStringLiteral("cmbRefreshRate"));
}

// The text must match exactly, so an action that changes its caption, as "Plot all" does, is found
// only under its current one. Without a match the result is null.
QAction* toolAction(PlotWindow& w, const QString& text)
{
    for (QAction* action : w.toolBar()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Tests expect these keys in name order, whatever order the areas were made in.
QStringList areaNames(PlotWindow& w)
{
    return w.plotWidgets().keys();
}

// Sorted by name, so the result can be compared directly with the list an export returns.
QStringList filesIn(const QString& pattern)
{
    return QDir::current().entryList({ pattern }, QDir::Files, QDir::Name);
}

void removeFiles(const QStringList& patterns)
{
    for (const QString& name : QDir::current().entryList(patterns, QDir::Files))
        QFile::remove(name);
}

// QIcon has no equality operator, so both icons are rendered at 16 by 16 and the pixels compared.
// Two icons that fail to load would also compare equal, so a caller should first check that the
// resource exists.
bool sameIcon(const QIcon& a, const QString& resource)
{
    return a.pixmap(16, 16).toImage() == QIcon(resource).pixmap(16, 16).toImage();
}

// Hosts nothing itself: keeps what it is handed and gives each widget a plain frame.
class RecordingHost : public PlotWindowHost
{
public:
    // The widget becomes a child of the new frame and the frame is owned by this host, so
    // destroying the host destroys both. The entries in hosted are plain pointers and own nothing.
    QWidget* addSubWindow(QWidget* widget) override
    {
        hosted.append(widget);
        auto* frame = new QWidget;
        widget->setParent(frame);
        frames.emplace_back(frame);
        return frame;
    }
    // The uneven numbers expose rounding: 60 percent of 1001 by 501 is 600.6 by 300.6, and the
    // gauges test expects a frame of 600 by 300, with the fractions dropped.
    QSize hostSize() const override { return QSize(1001, 501); }
    // Keeps a copy of the job for later checks and opens nothing, so the caller gets null instead
    // of a window.
    QWidget* openLoggingWindow(const CJob& job) override
    {
        loggedJobs.append(job);
        return nullptr;
    }

    QList<QWidget*> hosted;
    // A std::vector is used because unique_ptr can only be moved, which QList's copying does not
    // allow.
    std::vector<std::unique_ptr<QWidget>> frames;
    QList<CJob> loggedJobs;
};

} // namespace

// Qt Test calls init and cleanup around every test function, and once more for each row of a
// data-driven one, so a row never sees the windows of the row before. A slot ending in _data fills
// the table for the slot of the same name.
class TestPlotWindowCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refreshRateFollowsTheStoredValue_data();
    void refreshRateFollowsTheStoredValue();
    void rateChoicesOfBoxAndSubmenu();
    void realtimeRefreshesFromDeliveredJobs();
    void toolBarTakesTheFormsRow();
    void plotAllTicksTheNumericRows();
    void selectAllTicksTheFilteredNumericRows();
    void translateStoresAndRewritesTheTable();
    void argumentNeedsARunLeaseTheServiceHolds_data();
    void argumentNeedsARunLeaseTheServiceHolds();
    void argumentDialogChangesTheRunningJob();
    void csvHasOneFilePerCurveInTheLocalesDecimals_data();
    void csvHasOneFilePerCurveInTheLocalesDecimals();
    void exportNamesAreSafeAndFailuresLogged();
    void screenshotIsTheWindow();
    void keysRunTheirCommands_data();
    void keysRunTheirCommands();
    void plottedResultsJobOrdersByLatestJobThenName();
    void commandsOpenTheirViews_data();
    void commandsOpenTheirViews();
    void gaugesAndDataLogGoThroughTheHost();

private:
    PlotWindow* open(const CJob& job, bool show = false);
    PlotWindow* openWithTable(const CJob& job = motorJob());

    testsupport::PlotWindowFixture m_windows;
    // A fixed base in milliseconds that end times and plot start times are counted from, which
    // keeps the expected time stamps independent of the clock.
    qint64 m_now = 1'700'000'000'000;
};

void TestPlotWindowCommands::initTestCase()
{
    registerJobMetaTypes();
    QString error;
    // The work directory has to exist before the settings are used. The next check proves that the
    // settings file lies inside it, so the tests cannot change the user's own settings. If either
    // check fails, Qt Test runs none of the test functions.
    QVERIFY2(m_windows.makeWorkDir(&error), qPrintable(error));
    QVERIFY(AppSettings::instance()->filePath().startsWith(m_windows.work()->path()));
}

void TestPlotWindowCommands::init()
{
    AppSettings* settings = AppSettings::instance();
    // Opening a window can itself write the refresh rate, so without this a row would start with
    // the value its predecessor left behind. The "none" row depends on the key being absent.
    settings->remove(QLatin1String(PlotSettings::kGroup),
                     QLatin1String(PlotSettings::kTranslateKey));
    settings->remove(QLatin1String(PlotSettings::kGraphGroup),
                     QLatin1String(PlotSettings::kFpsKey));
    // Export names carry a time stamp, so old files would not be overwritten but would be counted
    // by the next test.
    removeFiles({ QStringLiteral("*.csv"), QStringLiteral("*.png") });
}

void TestPlotWindowCommands::cleanup()
{
    // This also runs after a failed check has left the test function early, so neither an open
    // window nor the German default locale reaches the next test.
    m_windows.closeAll();
    QLocale::setDefault(QLocale::c());
}

PlotWindow* TestPlotWindowCommands::open(const CJob& job, bool show)
{
    return m_windows.open(job, JobKey(), show);
}

PlotWindow* TestPlotWindowCommands::openWithTable(const CJob& job)
{
    // Ended before any plot's start, so its values, delivered after the layout, add no point to
    // an area ticked meanwhile.
    return m_windows.openWithTable(job, m_now - 1);
}

// An invalid QVariant stands for a key that is not stored. The runsBeforeShown column tells
// whether the timer already runs in a window that has been opened but not shown.
void TestPlotWindowCommands::refreshRateFollowsTheStoredValue_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("runsBeforeShown");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("storedAfter");
    QTest::newRow("none") << QVariant() << "Realtime" << false << 500 << "realtime";
    // The word is recognised whatever its case and written back in lower case. Unlike a missing
    // value, it has the timer running before the window is shown.
    QTest::newRow("REALTIME") << QVariant("REALTIME") << "Realtime" << true << 500 << "realtime";
    // The interval is 1000 divided by the rate, so 20 per second gives 50 ms.
    QTest::newRow("20") << QVariant(20) << "20Hz" << true << 50 << "20";
    // The rate is honoured by the timer, 1000 / 1 = 1000 ms, yet the box shows Realtime and the
    // stored value is replaced to match the box.
    QTest::newRow("1") << QVariant(1) << "Realtime" << true << 1000 << "realtime";
    // Zero, negative numbers, rates that are not accepted and plain words all behave as if nothing
    // were stored: 500 ms, and no timer until the window is shown.
    for (const char* odd : { "0", "-5", "7", "5000", "abc" })
        QTest::newRow(odd) << QVariant(odd) << "Realtime" << false << 500 << "realtime";
}

void TestPlotWindowCommands::refreshRateFollowsTheStoredValue()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(bool, runsBeforeShown);
    QFETCH(int, interval);
    QFETCH(QString, storedAfter);
    // The value must be stored before the window is opened, because the checks right after opening
    // already expect it to be applied.
    if (stored.isValid())
        AppSettings::instance()->setValue(QLatin1String(PlotSettings::kGraphGroup),
                                          QLatin1String(PlotSettings::kFpsKey), stored);
    PlotWindow* w = open(motorJob());
    QCOMPARE(rateBox(*w)->currentText(), shown);
    QCOMPARE(w->statusTimer().isActive(), runsBeforeShown);
    // Nothing has been chosen yet, so it is opening the window that normalises the stored value.
    QCOMPARE(fpsStored(), storedAfter);

    // Showing is the first resize: it starts a timer that stood still.
    w->resize(900, 500);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY(w->statusTimer().isActive());
    QCOMPARE(w->statusTimer().interval(), interval);
}

// The two ways to pick a rate differ: the box stores its choice, while the submenu changes only
// the running timer and leaves box and setting alone.
void TestPlotWindowCommands::rateChoicesOfBoxAndSubmenu()
{
    AppSettings::instance()->setValue(QLatin1String(PlotSettings::kGraphGroup),
                                      QLatin1String(PlotSettings::kFpsKey), 20);
    PlotWindow* w = open(motorJob(), true);
    QVERIFY(w);
    {
        // The chooser is created before the signal is emitted and asked right after it, so the
        // menu has opened and closed by the time emit returns. The block ends its life before the
        // next chooser is made.
        testsupport::MenuChooser chooser(QStringLiteral("Display refresh speed/10Hz"));
        emit w->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(chooser.chose());
        QCOMPARE(chooser.offered,
                 (QStringList{ "Job parameters", "Reset graph", "Screenshot", "Save CSV",
                               "Select All", "Display refresh speed" }));
    }
    // 1000 / 10 = 100 ms for the timer, while the box and the setting still say 20.
    QCOMPARE(w->statusTimer().interval(), 100);
    QVERIFY(w->statusTimer().isActive());
    QCOMPARE(rateBox(*w)->currentText(), QStringLiteral("20Hz"));
    QCOMPARE(fpsStored(), QStringLiteral("20"));
    {
        testsupport::MenuChooser chooser(QStringLiteral("Display refresh speed/Realtime"));
        emit w->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(chooser.chose());
    }
    // Realtime from the submenu keeps the timer going at its last interval. Choosing it in the
    // box, further down, stops the timer.
    QCOMPARE(w->statusTimer().interval(), 100);
    QVERIFY(w->statusTimer().isActive());

    rateBox(*w)->setCurrentIndex(rateBox(*w)->findText(QStringLiteral("5Hz")));
    QCOMPARE(w->statusTimer().interval(), 200);
    QCOMPARE(fpsStored(), QStringLiteral("5"));
    // Index 0 is the Realtime entry.
    rateBox(*w)->setCurrentIndex(0);
    QVERIFY(!w->statusTimer().isActive());
    QCOMPARE(fpsStored(), QStringLiteral("realtime"));
}

// The window is opened but never shown, so its timer stands still from start to end and each
// update seen here must come from a delivered job.
void TestPlotWindowCommands::realtimeRefreshesFromDeliveredJobs()
{
    PlotWindow* w = open(motorJob());
    QVERIFY(!w->statusTimer().isActive());
    // The job crosses from a worker thread to the window's thread, so the result appears only once
    // events are processed. That is why the checks after it retry.
    publishFromWorker(finished(motorJob(), m_now));
    QTRY_COMPARE(w->tableView()->rowCount(), 4);
    const auto jobTime = [w] { return w->findChild<QLabel*>("lblJobTime")->text(); };
    // The number is right-aligned: 42 follows three blanks and, further down, 7 follows four.
    QTRY_COMPARE(jobTime(), QStringLiteral("Job:   42 ms"));

    CJob faster = motorJob();
    // The text of this result stays "800". The cell is expected to read 1234.500, so the table
    // formats realValue, with three decimals.
    faster.results[0].realValue = 1234.5;
    JobPtr next = finished(faster, m_now + 10);
    next->duration = 7;
    publishFromWorker(next);
    QTRY_COMPARE(jobTime(), QStringLiteral("Job:    7 ms"));
    QCOMPARE(w->tableView()->model()->index(0, 2).data().toString(), QStringLiteral("1234.500"));
    QVERIFY(!w->statusTimer().isActive());
}

void TestPlotWindowCommands::toolBarTakesTheFormsRow()
{
    PlotWindow* w = open(motorJob());
    QToolBar* bar = w->toolBar();
    QStringList texts;
    // Separators and embedded widgets are actions as well, but have no text, so they are left out
    // of the comparison.
    for (QAction* action : bar->actions())
        if (!action->text().isEmpty())
            texts << action->text();
    QCOMPARE(texts, (QStringList{ "Plot all", "Multiplot", "Gauges", "Data Log", "Streaming..." }));
    QCOMPARE(w->plotAllAction()->toolTip(), QStringLiteral("Plot / clear all numeric results"));
    // The streaming action is in the list above although it is hidden and disabled, since
    // actions() also returns invisible ones.
    QVERIFY(!w->streamingAction()->isEnabled());
    QVERIFY(!w->streamingAction()->isVisible());
    // These widgets come from the form and are moved into the tool bar, so they must be found
    // there under their old object names, and the layout that held them must be gone.
    for (const char* name : { "chkTranslate", "label_2", "txtFilter", "label", "cmbRefreshRate" })
        QCOMPARE(w->findChild<QWidget*>(name)->parentWidget(), bar);
    QCOMPARE(w->findChild<QLineEdit*>("txtFilter")->maximumWidth(), 220);
    QVERIFY(!w->findChild<QLayout*>(QStringLiteral("horizontalLayout")));
    // The tool bar sits where the row was: above the line and the splitter.
    QLayout* column = w->findChild<QLayout*>(QStringLiteral("verticalLayout_5"));
    QCOMPARE(column->indexOf(bar), 0);
    QCOMPARE(rateBox(*w)->count(), 6);
    // The item data is the timer interval in milliseconds, not the rate: the last of the six
    // entries is 20Hz, so 1000 / 20 = 50.
    QCOMPARE(rateBox(*w)->itemData(5).toInt(), 50);
}

void TestPlotWindowCommands::plotAllTicksTheNumericRows()
{
    PlotWindow* w = openWithTable();
    QVERIFY(w);
    // Both files are checked first because two missing icons would give two empty images, and the
    // icon comparisons below would pass without proving anything.
    QVERIFY(QFile::exists(QStringLiteral(":/icons/toolbar/plot-all.svg")));
    QVERIFY(QFile::exists(QStringLiteral(":/icons/toolbar/clear-plots.svg")));
    clickCheckBox(w->tableView(), 2); // the text row, by hand
    QCOMPARE(areaNames(*w), QStringList{ "JOB_STATUS" });

    w->plotAllAction()->trigger();
    // Only the two numeric rows are added. The binary row gets no area, and the text row ticked by
    // hand keeps its own.
    QCOMPARE(areaNames(*w), (QStringList{ "JOB_STATUS", "STAT_RPM_WERT", "STAT_TEMP_WERT" }));
    QCOMPARE(w->plotAllAction()->text(), QStringLiteral("Clear plots"));
    QVERIFY(
        sameIcon(w->plotAllAction()->icon(), QStringLiteral(":/icons/toolbar/clear-plots.svg")));

    w->plotAllAction()->trigger();
    // Clearing takes away the numeric areas only, so the area ticked by hand outlives both
    // presses.
    QCOMPARE(areaNames(*w), QStringList{ "JOB_STATUS" });
    QCOMPARE(w->plotAllAction()->text(), QStringLiteral("Plot all"));
    QVERIFY(sameIcon(w->plotAllAction()->icon(), QStringLiteral(":/icons/toolbar/plot-all.svg")));

    // A new result layout starts over with the flag cleared.
    w->plotAllAction()->trigger();
    CJob reordered = motorJob();
    // The same results in another order already count as a new layout. This time all areas go,
    // including the one for JOB_STATUS that was ticked by hand.
    std::swap(reordered.results[0], reordered.results[1]);
    publishFromWorker(finished(reordered, m_now + 10));
    QTRY_VERIFY(w->plotWidgets().isEmpty());
    QVERIFY(!w->plotsAllResults());
    QCOMPARE(w->plotAllAction()->text(), QStringLiteral("Plot all"));
}

void TestPlotWindowCommands::selectAllTicksTheFilteredNumericRows()
{
    CJob job = motorJob();
    job.addResult(jobResult("STAT_RPM_MAX_WERT", CJobResult::FormatInteger, "6000", 6000.0));
    job.addResult(jobResult("RPM_TEXT", CJobResult::FormatText, "high"));
    PlotWindow* w = openWithTable(job);
    QVERIFY(w);
    QTest::keyClicks(w->findChild<QLineEdit*>("txtFilter"), QStringLiteral("rpm"));
    // The filter ignores case: "rpm" finds STAT_RPM_WERT, STAT_RPM_MAX_WERT and RPM_TEXT.
    QCOMPARE(w->tableView()->model()->rowCount(), 3);

    testsupport::MenuChooser chooser(QStringLiteral("Select All"));
    emit w->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(chooser.chose());
    // RPM_TEXT is visible but not numeric, and STAT_TEMP_WERT is numeric but filtered out, so
    // neither gets an area. The plot-all flag stays off because this command covers just the
    // filtered rows.
    QCOMPARE(areaNames(*w), (QStringList{ "STAT_RPM_MAX_WERT", "STAT_RPM_WERT" }));
    QVERIFY(!w->plotsAllResults());
    QCOMPARE(w->plotAllAction()->text(), QStringLiteral("Plot all"));

    // A pattern that does not compile filters as plain text.
    w->findChild<QLineEdit*>("txtFilter")->setText(QStringLiteral("RPM_T["));
    // No name contains the bracket itself, so no row is left. Dropping the bad character instead
    // would have found RPM_TEXT.
    QCOMPARE(w->tableView()->model()->rowCount(), 0);
    w->findChild<QLineEdit*>("txtFilter")->setText(QStringLiteral("(rpm"));
    QCOMPARE(w->tableView()->model()->rowCount(), 0);
    // An ordinary pattern works again after the broken ones; only RPM_TEXT contains it.
    w->findChild<QLineEdit*>("txtFilter")->setText(QStringLiteral("_TEX"));
    QCOMPARE(w->tableView()->model()->rowCount(), 1);
}

void TestPlotWindowCommands::translateStoresAndRewritesTheTable()
{
    PlotWindow* w = openWithTable();
    QVERIFY(w);
    const auto firstLabel = [w] { return w->tableView()->model()->index(0, 0).data().toString(); };
    QCOMPARE(firstLabel(), QStringLiteral("STAT_RPM_WERT"));
    auto* translate = w->findChild<QCheckBox*>("chkTranslate");
    const auto stored = [] {
        return AppSettings::instance()
            ->value(QLatin1String(PlotSettings::kGroup), QLatin1String(PlotSettings::kTranslateKey))
            .toString();
    };

    // The click goes near the left edge because a check box reacts only over its indicator and
    // label, and a layout may make the widget wider than those.
    QTest::mouseClick(translate, Qt::LeftButton, {}, QPoint(5, translate->height() / 2));
    QVERIFY(translate->isChecked());
    QCOMPARE(stored(), QStringLiteral("1"));
    QCOMPARE(firstLabel(), QStringLiteral("Engine speed"));
    // The latest job is every reader's: its names are not the window's to change.
    QCOMPARE(w->dataReceiver()->lastJobPtr()->results[0].displayName, std::string());

    QTest::mouseClick(translate, Qt::LeftButton, {}, QPoint(5, translate->height() / 2));
    QCOMPARE(stored(), QStringLiteral("0"));
    QCOMPARE(firstLabel(), QStringLiteral("STAT_RPM_WERT"));
}

// Each row removes one condition for changing an argument: the first holds a lease that only
// observes, the second a run lease whose service has been destroyed.
void TestPlotWindowCommands::argumentNeedsARunLeaseTheServiceHolds_data()
{
    QTest::addColumn<bool>("observe");
    QTest::addColumn<QString>("warning");
    QTest::newRow("observe lease")
        << true << "applyArgument: STATUS_MESSWERTE does not run its job, argument not changed";
    QTest::newRow("service gone")
        << false << "applyArgument: STATUS_MESSWERTE argument not changed (job no longer held)";
}

void TestPlotWindowCommands::argumentNeedsARunLeaseTheServiceHolds()
{
    QFETCH(bool, observe);
    QFETCH(QString, warning);
    testsupport::LogCollector log(QStringLiteral("plotwindow"));
    PlotWindow* w = open(motorJob(), true);
    QVERIFY(w);
    // A private queue and service are used so that the service can be destroyed in the middle of
    // the test without touching the shared instance. The service is declared after the queue it
    // points to, so it is destroyed first.
    JobQueue queue;
    auto service = std::make_unique<JobService>(&queue);
    w->adoptLease(service->acquire(motorJob(), QStringLiteral("view:Graphs"),
                                   observe ? JobLeaseMode::Observe : JobLeaseMode::Run));
    QVERIFY(w->holdsLease());
    if (observe) {
        testsupport::MenuChooser chooser(QStringLiteral("Job parameters"));
        emit w->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(!chooser.chose());
        // With an observe lease the menu entry is shown but disabled, so the chooser cannot pick
        // it. The direct call below must be refused as well.
        QCOMPARE(chooser.disabled, QStringList{ "Job parameters" });
    } else {
        // The window still holds its lease at this point; the lease has merely lost the service
        // behind it.
        service.reset();
    }

    // A refusal has three parts: the call returns false, the window's own job keeps its empty
    // argument, and exactly one warning is logged.
    QVERIFY(!w->applyArgument(QStringLiteral("1;2")));
    QCOMPARE(w->job().argument, std::string());
    QVERIFY2(log.count(warning, log4cplus::WARN_LOG_LEVEL) == 1,
             qPrintable(log.messages().join('\n')));
}

void TestPlotWindowCommands::argumentDialogChangesTheRunningJob()
{
    testsupport::LogCollector log(QStringLiteral("plotwindow"));
    const CJob job = motorJob();
    PlotWindow* w = open(job, true);
    QVERIFY(w);
    // The shared service is needed here, because the argument is looked up in the shared queue
    // afterwards.
    w->adoptLease(
        JobService::instance()->acquire(job, QStringLiteral("view:Graphs"), JobLeaseMode::Run));
    // The key is built from the unchanged local job each time, so finding the new argument later
    // also shows that the key does not depend on it. The marker text tells a job that is not
    // queued from one with an empty argument.
    const auto queuedArgument = [&job]() -> std::string {
        const auto queued = JobQueue::instance()->findJob(JobQueue::keyFor(job));
        return queued ? queued->argument : std::string("<not queued>");
    };
    QTRY_COMPARE(queuedArgument(), std::string());

    QString shownArgument = QStringLiteral("<no dialog>");
    // Set up before the menu is triggered, since the dialog blocks until someone closes it. It
    // records the text shown, enters a new one and accepts, with either kind of text edit.
    testsupport::ModalAnswerer answerer([&shownArgument](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        auto* edit = modal->findChild<QPlainTextEdit*>();
        auto* rich = modal->findChild<QTextEdit*>();
        shownArgument = edit ? edit->toPlainText() : rich ? rich->toPlainText() : QString();
        if (edit)
            edit->setPlainText(QStringLiteral("0x12;ON"));
        else if (rich)
            rich->setPlainText(QStringLiteral("0x12;ON"));
        dialog->accept();
    });
    testsupport::MenuChooser chooser(QStringLiteral("Job parameters"));
    emit w->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(chooser.chose());
    // An empty string means that the dialog opened with the job's current argument. If no dialog
    // had appeared, the marker text would still be here.
    QCOMPARE(shownArgument, QString());
    QCOMPARE(w->job().argument, std::string("0x12;ON"));
    QTRY_COMPARE(queuedArgument(), std::string("0x12;ON"));
    QVERIFY2(
        log.hasMessage(QStringLiteral("applyArgument: MSD80/STATUS_MESSWERTE argument: 0x12;ON")),
        qPrintable(log.messages().join('\n')));
}

// The first line after the header is the curve's origin, followed by the points in order of
// arrival. From one hour on the milliseconds are dropped: 3723004 ms becomes 01:02:03, while 83004
// ms becomes 00:01:23.004. Values have six significant digits, so 1234567 becomes 1.23457e+06.
void TestPlotWindowCommands::csvHasOneFilePerCurveInTheLocalesDecimals_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("rpmLines");
    QTest::newRow("point")
        << QLocale::c()
        << "Time;STAT_RPM_WERT\n00:00:00.000;0\n01:02:03;12.5\n00:01:23.004;-0.25\n"
           "00:01:23.000;1.23457e+06\n";
    // The decimal comma applies to the times as well as to the values. Fields are parted by
    // semicolons, so the comma causes no ambiguity.
    QTest::newRow("German")
        << QLocale(QLocale::German, QLocale::Germany)
        << "Time;STAT_RPM_WERT\n00:00:00,000;0\n01:02:03;12,5\n00:01:23,004;-0,25\n"
           "00:01:23,000;1,23457e+06\n";
}

void TestPlotWindowCommands::csvHasOneFilePerCurveInTheLocalesDecimals()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, rpmLines);
    // Set before the window is opened and put back in cleanup, which also runs when a check fails.
    QLocale::setDefault(locale);
    PlotWindow* w = openWithTable();
    QVERIFY(w);
    w->setStartTime(m_now);
    // Row 1 is ticked before row 0 on purpose: the files must still come out in name order, with
    // STAT_RPM_WERT first.
    clickCheckBox(w->tableView(), 1);
    clickCheckBox(w->tableView(), 0);
    // Calling the handler directly adds the point at once, so no waiting is needed. The end time
    // is the start time plus the given offset, which makes that offset the time in the file.
    w->handleJobResultMainThread(point(m_now, 3723004, QStringLiteral("12.5")));
    // This point and the next are earlier in time than the one before, which shows that the export
    // does not sort by time.
    w->handleJobResultMainThread(point(m_now, 83004, QStringLiteral("-0.25")));
    w->handleJobResultMainThread(point(m_now, 83000, QStringLiteral("1234567")));
    // An area without a curve yet writes no file.
    clickCheckBox(w->tableView(), 2);
    QCOMPARE(w->plotWidgets().size(), 3);

    const QStringList written = w->saveCsv();
    QCOMPARE(written.size(), 2);
    const QRegularExpression name(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d{9}_Motor values_(STAT_RPM_WERT|STAT_TEMP_WERT)"
                       "\\.csv$"));
    QVERIFY2(name.match(written[0]).hasMatch(), qPrintable(written[0]));
    QVERIFY(written[0].endsWith(QStringLiteral("_STAT_RPM_WERT.csv")));
    QVERIFY(written[1].endsWith(QStringLiteral("_STAT_TEMP_WERT.csv")));
    QCOMPARE(filesIn(QStringLiteral("*.csv")), written);

    QFile rpm(written[0]);
    QVERIFY(rpm.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(rpm.readAll()), rpmLines);
    QFile temp(written[1]);
    QVERIFY(temp.open(QIODevice::ReadOnly));
    const QStringList tempLines = QString::fromUtf8(temp.readAll()).split(QLatin1Char('\n'));
    // Header, origin and three points make five lines; the sixth entry is the empty string after
    // the last line break.
    QCOMPARE(tempLines.size(), 6);
    QCOMPARE(tempLines[0], QStringLiteral("Time;STAT_TEMP_WERT"));
    QVERIFY(tempLines[2].startsWith(QStringLiteral("01:02:03;")));
}

void TestPlotWindowCommands::exportNamesAreSafeAndFailuresLogged()
{
    CJob job = motorJob();
    // Twelve different characters, among them slash, backslash, dot and tab, part the letters a to
    // m. Each has to become one underscore in the file names.
    job.displayName = "a/b\\c,d:e.f<g>h\"i|j?k*l\tm";
    PlotWindow* w = openWithTable(job);
    QVERIFY(w);
    w->setStartTime(m_now);
    clickCheckBox(w->tableView(), 0);
    w->handleJobResultMainThread(point(m_now, 1000, QStringLiteral("1")));
    const QStringList csv = w->saveCsv();
    QCOMPARE(csv.size(), 1);
    // The CSV name starts with the time stamp and ends with the result, while the screenshot name
    // starts with the job and ends with the time stamp.
    QVERIFY2(csv[0].endsWith(QStringLiteral("_a_b_c_d_e_f_g_h_i_j_k_l_m_STAT_RPM_WERT.csv")),
             qPrintable(csv[0]));
    QVERIFY(QFile::exists(csv[0]));
    const QString png = w->saveScreenshot();
    QVERIFY2(QRegularExpression(QStringLiteral("^a_b_c_d_e_f_g_h_i_j_k_l_m_\\d{4}-\\d\\d-\\d\\d-"
                                               "\\d{9}\\.png$"))
                 .match(png)
                 .hasMatch(),
             qPrintable(png));
    QVERIFY(QFile::exists(png));

    // A name the file system refuses is no silent loss.
    testsupport::LogCollector log(QStringLiteral("plotwindow"));
    // 300 characters are more than common file systems allow in one name, so opening the file
    // fails. The name is read at each export, so changing it in the open window is enough.
    w->job().displayName = std::string(300, 'x');
    QVERIFY(w->saveCsv().isEmpty());
    QVERIFY(w->saveScreenshot().isEmpty());
    const QString longName(300, QLatin1Char('x'));
    QCOMPARE(log.count(QStringLiteral("saveCsv: cannot write "), log4cplus::WARN_LOG_LEVEL), 1);
    QVERIFY(log.contains(QStringLiteral("_%1_STAT_RPM_WERT.csv").arg(longName),
                         log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(log.count(QStringLiteral("saveScreenshot: cannot write %1_").arg(longName),
                       log4cplus::WARN_LOG_LEVEL),
             1);
    // None of the earlier names contains an x, so this would find anything a failed export had
    // left behind.
    QCOMPARE(filesIn(QStringLiteral("*x*")), QStringList());
}

void TestPlotWindowCommands::screenshotIsTheWindow()
{
    PlotWindow* w = openWithTable();
    QVERIFY(w);
    const QString path = w->saveScreenshot();
    QVERIFY(path.startsWith(QStringLiteral("Motor values_")));
    QCOMPARE(filesIn(QStringLiteral("*.png")), QStringList{ path });
    QImage picture(path);
    QVERIFY(!picture.isNull());
    // The picture is measured in device pixels, so on a scaled display it is larger than the
    // window's logical size by the pixel ratio.
    QCOMPARE(picture.size(), w->size() * w->devicePixelRatio());
}

void TestPlotWindowCommands::keysRunTheirCommands_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("resets");
    QTest::addColumn<QString>("writes");
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(Qt::ControlModifier) << false << "*.csv";
    QTest::newRow("Ctrl+E") << int(Qt::Key_E) << int(Qt::ControlModifier) << false << "*.png";
    // Ctrl+R must do nothing although R and Shift+R reset the plot, and a plain S further down
    // must not export.
    QTest::newRow("Ctrl+R") << int(Qt::Key_R) << int(Qt::ControlModifier) << false << "";
    QTest::newRow("R") << int(Qt::Key_R) << int(Qt::NoModifier) << true << "";
    QTest::newRow("Shift+R") << int(Qt::Key_R) << int(Qt::ShiftModifier) << true << "";
    QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier) << true << "";
    QTest::newRow("S") << int(Qt::Key_S) << int(Qt::NoModifier) << false << "";
}

void TestPlotWindowCommands::keysRunTheirCommands()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, resets);
    QFETCH(QString, writes);
    PlotWindow* w = openWithTable();
    QVERIFY(w);
    w->setStartTime(m_now);
    clickCheckBox(w->tableView(), 0);
    w->handleJobResultMainThread(point(m_now, 1000, QStringLiteral("1")));
    // The pointer is kept to show that a reset empties the existing area instead of replacing it
    // with a new one.
    PlotWidgetContainer* area = w->plotWidgets().first();
    QVERIFY(area->plotWidget()->curveAt(0));

    QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w->plotWidgets().size(), 1);
    QCOMPARE(w->plotWidgets().first(), area);
    // A reset removes the curve object itself, so the slot is null until the next job arrives.
    // With the other keys the curve has to stay.
    QCOMPARE(area->plotWidget()->curveAt(0) == nullptr, resets);
    // Counting both kinds of file also catches a key that writes the wrong kind or one file too
    // many.
    QCOMPARE(filesIn(QStringLiteral("*.csv")).size() + filesIn(QStringLiteral("*.png")).size(),
             writes.isEmpty() ? 0 : 1);
    if (!writes.isEmpty())
        QCOMPARE(filesIn(writes).size(), 1);
    if (resets) {
        // The curve starts again from its origin with the next job; time counts from the reset.
        w->handleJobResultMainThread(
            finished(motorJob(), QDateTime::currentMSecsSinceEpoch() + 1000));
        // The origin plus one new point. The job ends a second after the current time because the
        // reset moved the start to now; a job based on m_now would lie before it.
        QCOMPARE(area->plotWidget()->curveAt(0)->seriesData()->size(), 2);
    }
}

void TestPlotWindowCommands::plottedResultsJobOrdersByLatestJobThenName()
{
    CJob layout("MSD80", "STATUS_MESSWERTE");
    layout.displayName = "Motor values";
    layout.argument = "ARG";
    // The order B, A, C differs from name order, so the two sorting rules can be told apart.
    for (const char* name : { "B", "A", "C" })
        layout.addResult(jobResult(name, CJobResult::FormatReal, "1", 1.0));
    PlotWindow* w = openWithTable(layout);
    QVERIFY(w);
    // Areas keep the result as it was when they were made.
    for (const char* name : { "D", "C", "A" }) {
        CJobResult result = jobResult(name, CJobResult::FormatReal, "5", 5.0);
        // The unit marks where a result came from: the layout job has none, so finding it in the
        // returned job proves that the area's own copy is used.
        result.unit = std::string("unit of ") + name;
        w->addPlotWidget(result);
    }
    QCOMPARE(w->plotWidgets().size(), 3);

    const CJob plotted = w->plottedResultsJob();
    QCOMPARE(plotted.ecu, std::string("MSD80"));
    QCOMPARE(plotted.jobName, std::string("STATUS_MESSWERTE"));
    QCOMPARE(plotted.argument, std::string("ARG"));
    QStringList names;
    for (const CJobResult& r : plotted.results) {
        names << QString::fromStdString(r.name);
        QCOMPARE(r.unit, "unit of " + r.name);
    }
    // A and C follow the latest job's order, B has no area, and D is unknown to the latest job, so
    // it comes last.
    QCOMPARE(names, (QStringList{ "A", "C", "D" }));

    // Areas the latest job lacks follow by name.
    w->removePlotWidget(QStringLiteral("A"));
    w->addPlotWidget(jobResult("0", CJobResult::FormatReal, "1", 1.0));
    names.clear();
    for (const CJobResult& r : w->plottedResultsJob().results)
        names << QString::fromStdString(r.name);
    // C comes first because the latest job has it, although "0" would sort before it. The two
    // others follow by name.
    QCOMPARE(names, (QStringList{ "C", "0", "D" }));
}

// Without a lease the new view is expected in observe mode; otherwise it takes over the mode of
// the window's own lease.
void TestPlotWindowCommands::commandsOpenTheirViews_data()
{
    QTest::addColumn<int>("lease"); // -1 none, else the mode
    QTest::addColumn<int>("mode");
    QTest::newRow("no lease") << -1 << int(JobLeaseMode::Observe);
    QTest::newRow("run lease") << int(JobLeaseMode::Run) << int(JobLeaseMode::Run);
    QTest::newRow("observe lease") << int(JobLeaseMode::Observe) << int(JobLeaseMode::Observe);
}

void TestPlotWindowCommands::commandsOpenTheirViews()
{
    QFETCH(int, lease);
    QFETCH(int, mode);
    PlotWindow* w = open(motorJob());
    if (lease >= 0)
        w->adoptLease(JobService::instance()->acquire(motorJob(), QStringLiteral("view:Graphs"),
                                                      static_cast<JobLeaseMode>(lease)));
    struct Made
    {
        JobViews::Kind kind;
        JobKey key;
        std::string ecu;
    };
    QList<Made> made;
    std::vector<std::unique_ptr<QWidget>> views;
    // The factory records what it is asked for and returns a plain widget that the local vector
    // owns.
    JobViews::instance()->setViewFactories(
        [&](const CJob& job, JobViews::Kind kind, const JobKey& key) {
            made.append({ kind, key, job.ecu });
            views.push_back(std::make_unique<QWidget>());
            return views.back().get();
        },
        {});
    toolAction(*w, QStringLiteral("Multiplot"))->trigger();
    // The factory refers to local variables, so it is taken out before they go out of scope.
    JobViews::instance()->setViewFactories({}, {});

    QCOMPARE(made.size(), 1);
    QCOMPARE(made[0].kind, JobViews::LineStripUnified);
    QCOMPARE(made[0].key, w->jobKey());
    QCOMPARE(made[0].ecu, std::string("MSD80"));
    // The new view must be registered under the window's own key and the expected mode, or a later
    // request could not find it.
    QCOMPARE(JobViews::instance()->findView(w->jobKey(), JobViews::LineStripUnified,
                                            static_cast<JobLeaseMode>(mode)),
             views[0].get());
    views.clear();
}

void TestPlotWindowCommands::gaugesAndDataLogGoThroughTheHost()
{
    RecordingHost host;
    PlotWindow* w = openWithTable();
    QVERIFY(w);
    w->setMainWnd(&host);
    toolAction(*w, QStringLiteral("Gauges"))->trigger();
    QCOMPARE(host.hosted.size(), 1);
    auto* grid = qobject_cast<QNanoGaugeGrid*>(host.hosted[0]);
    QVERIFY(grid);
    // It had no title and was listed as "(untitled)".
    QCOMPARE(grid->windowTitle(), QStringLiteral("Gauges: STATUS_MESSWERTE"));
    // The host gives the frame no size, so this one is set by the command, as is the frame's
    // visibility.
    QCOMPARE(host.frames[0]->size(), QSize(600, 300));
    QVERIFY(host.frames[0]->isVisible());

    clickCheckBox(w->tableView(), 1);
    toolAction(*w, QStringLiteral("Data Log"))->trigger();
    QCOMPARE(host.loggedJobs.size(), 1);
    QCOMPARE(host.loggedJobs[0].jobName, std::string("STATUS_MESSWERTE"));
    // The job has four results but only the plotted one is passed on, which is the row ticked just
    // before.
    QCOMPARE(host.loggedJobs[0].resultCount(), 1);
    QCOMPARE(host.loggedJobs[0].results[0].name, std::string("STAT_TEMP_WERT"));
}

// Provides main with an application object. The moc output is included below because a class with
// Q_OBJECT that is defined in a source file needs its generated code in the same unit.
QTEST_MAIN(TestPlotWindowCommands)
#include "tst_plotwindowcommands.moc"
