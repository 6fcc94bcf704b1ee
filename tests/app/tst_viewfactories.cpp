/*
 * Opens job views through a main window, view service and job queue, then checks their titles,
 * sizes, docks, job keys and export names, and that closing them gives back widgets and leases.
 * Tests that need a window call openWindow(), which builds service, views and window anew;
 * cleanup() takes them down in reverse. The queue and the result ring are shared by the whole
 * process: the queue's count shows a lease come and go, and runs published to the ring feed the
 * plots. Naming and splitter arithmetic are tested through static functions, without a main
 * window.
 */
#include "app/mainwindow.h"
#include "app/toollaunchers.h"
#include "app/viewfactories.h"
#include "datalog/ui/loggingwindow.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobservices/jobservice.h"
#include "jobservices/jobviews.h"
#include "liveviews/line.h"
#include "liveviews/plotsyncmanager.h"
#include "liveviews/ui/docktitlebar.h"
#include "liveviews/ui/linestripwindow.h"
#include "liveviews/ui/map3dwindow.h"
#include "liveviews/ui/plotdocks.h"
#include "liveviews/ui/qnanogaugegrid.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "plots/ui/plotwindow.h"
#include "shell/appsettings.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "support/jobresultbuilder.h"
#include "support/logcollector.h"
#include "support/mainwindowrig.h"
#include "support/plotjobs.h"
#include "support/testplatform.h"

#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QOpenGLWindow>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QByteArray kDescription = R"({ "ecus": { "D_MOTOR": { "jobs": {
  "STATUS_LESEN": { "sets": [[ { "name": "N", "format": "real", "value": 800 } ]] },
  "RAM_LESEN": { "sets": [[ { "name": "B", "format": "real", "value": 1 } ]] }
} } } })";

// The virtual name shows up differently by view: "STATUS_LESEN (Boost)" in graph frames and docks,
// plain "Boost" in the title of the 3D surface.
CJob virtualJob()
{
    CJob job("D_MOTOR", "STATUS_LESEN");
    job.virtualName = "Boost";
    return job;
}

// Null when the view has no window handle, so callers verify the result before they use it.
QWidget* frameOf(QWidget* view)
{
    WindowHandle* handle = WindowHandle::forWidget(view);
    return handle ? handle->frame() : nullptr;
}

// The parts of a combined window; one such window at a time, as each test opens it.
struct Combined
{
    // Borrowed pointers, null for a part that partsOf() did not find. They dangle once the window
    // is closed.
    QDockWidget* lineDock = nullptr;
    QDockWidget* unifiedDock = nullptr;
    LineStripWindow* lineStrip = nullptr;
    UnifiedLinePlot* unified = nullptr;
};

// Docks are looked up below the given window by title prefix, the plots among all windows of the
// process. With two combined windows open the last match would win, and the plots could belong to
// the other window's docks.
Combined partsOf(QMainWindow* window)
{
    Combined parts;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
        if (dock->windowTitle().startsWith(QStringLiteral("LineStrip: ")))
            parts.lineDock = dock;
        else if (dock->windowTitle().startsWith(QStringLiteral("Unified: ")))
            parts.unifiedDock = dock;
    }
    // The containers embed the plots, which are no QObject children of them.
    for (QWindow* w : QGuiApplication::allWindows()) {
        if (auto* strip = qobject_cast<LineStripWindow*>(w))
            parts.lineStrip = strip;
        else if (auto* plot = qobject_cast<UnifiedLinePlot*>(w))
            parts.unified = plot;
    }
    return parts;
}

QStringList lineNames(const LineStripWindow& strip)
{
    QStringList names;
    for (const auto& line : strip.lines())
        names << line->name();
    return names;
}

// Gives 0 for an unknown key as well as for an entry without a line, so a test can poll it before
// the first run has arrived.
size_t pointsOf(const UnifiedLinePlot& plot, const QString& key)
{
    const auto found = plot.lines().constFind(key);
    return found == plot.lines().constEnd() || !found->line ? 0 : found->line->vertices().size();
}

// A finished run of the D_MOTOR job with one real result.
JobPtr run(const char* jobName, const char* result, double value)
{
    CJob job
        = testsupport::realJob({ { result, value } }, QDateTime::currentMSecsSinceEpoch() + 1000);
    job.ecu = "D_MOTOR";
    // The job name decides which plots take the run: a view keyed to RAM_LESEN passes over a
    // STATUS_LESEN run.
    job.jobName = jobName;
    return JobPtr::create(job);
}

} // namespace

// The views JobViews has the main window make, opened through the real views, service and queue.
class TestViewFactories : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void createsTheViewOfEachKind_data();
    void createsTheViewOfEachKind();
    void unknownKindMakesNoViewAndReleasesTheLease();
    void combinedWindowOfAnEmptyKeyTakesEveryJob();
    void combinedPlotsTakeOnlyTheirKeysRunsAndFollowEachOther();
    void combinedExportBaseCarriesTheOpeningTime_data();
    void combinedExportBaseCarriesTheOpeningTime();
    void closedFramesTakeTheirViewsAndLeases_data();
    void closedFramesTakeTheirViewsAndLeases();
    void plotWindowClosingItselfClosesOnlyItsOwnFrame();
    void plotWindowReachesTheMainWindowAsItsHost();
    void surfaceWindowTitlesItsJob_data();
    void surfaceWindowTitlesItsJob();
    void exportBaseIsDatedAndSafeAsAFileName_data();
    void exportBaseIsDatedAndSafeAsAFileName();
    void splittersSettleToSixtyForty_data();
    void splittersSettleToSixtyForty();

private:
    AppSettings& settings() { return *AppSettings::instance(); }
    // The window's own factories over views of its own queue: the process-wide service keeps
    // the queue of the first window in the process.
    void openWindow();

    testsupport::MainWindowRig m_rig;
    // Declared in order of dependence: the views use the service, the window's factories serve the
    // views. Members are destroyed backwards, so the window still goes first if cleanup() has not
    // run.
    std::unique_ptr<JobService> m_service;
    std::unique_ptr<JobViews> m_views;
    std::unique_ptr<MainWindow> m_window;
};

void TestViewFactories::initTestCase()
{
    QString error;
    QVERIFY2(m_rig.setUp(&error), qPrintable(error));
}

void TestViewFactories::init()
{
    // Empties the settings file, so that a value such as the windowMode written by
    // closedFramesTakeTheirViewsAndLeases() is not left in it for the next test.
    QFile ini(settings().filePath());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.close();
    QVERIFY(m_rig.standin().useDescription(kDescription));
}

void TestViewFactories::cleanup()
{
    // The window first: its views release their leases into a service that still exists.
    m_window.reset();
    m_views.reset();
    m_service.reset();
}

// Settings that shape the window, such as windowMode, have to be written before this call. A test
// calls it once, and cleanup() undoes it.
void TestViewFactories::openWindow()
{
    m_service = std::make_unique<JobService>(JobQueue::instance());
    m_views = std::make_unique<JobViews>(m_service.get());
    m_window = testsupport::MainWindowRig::makeWindow(QStringList{ "Kovr0" });
    // From here on m_views->open() gets its windows from the factories of this window.
    m_window->viewFactories()->install(m_views.get());
}

void TestViewFactories::createsTheViewOfEachKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<CJob>("job");
    QTest::addColumn<bool>("virtualKey");
    QTest::addColumn<QString>("frameTitle");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QString>("dockName");

    // The display name differs from the job name on purpose: the graphs frame shows "Status
    // lesen", while the docks of the combined window are named after the job, "STATUS_LESEN".
    CJob plain("D_MOTOR", "STATUS_LESEN");
    plain.displayName = "Status lesen";
    QTest::newRow("graphs, virtual key")
        << int(JobViews::Graphs) << virtualJob() << true << QStringLiteral("STATUS_LESEN (Boost)")
        << QSize(800, 400) << QString();
    QTest::newRow("graphs, plain key keeps its own title")
        << int(JobViews::Graphs) << plain << false << QStringLiteral("Status lesen")
        << QSize(800, 400) << QString();
    QTest::newRow("line strip and unified") << int(JobViews::LineStripUnified) << plain << false
                                            << QStringLiteral("LineStrip + Unified")
                                            << QSize(900, 700) << QStringLiteral("STATUS_LESEN");
    QTest::newRow("line strip and unified, virtual key")
        << int(JobViews::LineStripUnified) << virtualJob() << true
        << QStringLiteral("LineStrip + Unified") << QSize(900, 700)
        << QStringLiteral("STATUS_LESEN (Boost)");
}

void TestViewFactories::createsTheViewOfEachKind()
{
    QFETCH(int, kind);
    QFETCH(CJob, job);
    QFETCH(bool, virtualKey);
    QFETCH(QString, frameTitle);
    QFETCH(QSize, frameSize);
    QFETCH(QString, dockName);
    openWindow();
    // Both kinds of key can come from the same job; the virtual one also tells apart jobs that
    // differ in their virtual name.
    const JobKey key = virtualKey ? JobKey::forVirtualJob(job) : JobKey::forJob(job);
    // The caller's job goes before the view does: views keep copies of their own.
    QWidget* view = m_views->open(CJob(job), JobViews::Kind(kind), JobLeaseMode::Run, key);
    QVERIFY(view);
    QWidget* frame = frameOf(view);
    QVERIFY(frame);
    QCOMPARE(frame->windowTitle(), frameTitle);
    QCOMPARE(frame->size(), testsupport::sizeInArea(frame, frameSize));
    QTRY_VERIFY(view->isVisible());
    // A Run lease puts the job into the queue. One open view makes one entry, and the closing
    // tests wait for the count to return to 0.
    QTRY_COMPARE(JobQueue::instance()->count(), 1);

    if (kind == JobViews::Graphs) {
        auto* plot = qobject_cast<PlotWindow*>(view);
        QVERIFY(plot);
        QCOMPARE(plot->jobKey(), key);
        // QCOMPARE needs the same type on both sides, and converting to a base class may also
        // shift the address, so the window is cast to the host interface first.
        QCOMPARE(plot->mainWnd(), static_cast<PlotWindowHost*>(m_window.get()));
        QVERIFY(plot->holdsLease());
        return;
    }
    // The graphs rows have returned by now; what follows holds for the combined window.
    auto* combined = qobject_cast<QMainWindow*>(view);
    QVERIFY(combined);
    QCOMPARE(combined->objectName(), QStringLiteral("MultiCurveDockWindow"));
    QCOMPARE(combined->windowTitle(), QStringLiteral("Multi-Curve Plots"));
    QVERIFY(combined->isDockNestingEnabled());
    QMdiSubWindow* sub = WindowHandle::forWidget(combined)->subWindow();
    QVERIFY(sub);
    // With either option set, the sub-window would move an outline while it is dragged and update
    // the real window at the end.
    QVERIFY(!sub->testOption(QMdiSubWindow::RubberBandResize));
    QVERIFY(!sub->testOption(QMdiSubWindow::RubberBandMove));
    const Combined parts = partsOf(combined);
    QVERIFY(parts.lineDock && parts.unifiedDock && parts.lineStrip && parts.unified);
    QCOMPARE(parts.lineDock->windowTitle(), QStringLiteral("LineStrip: ") + dockName);
    QCOMPARE(parts.unifiedDock->windowTitle(), QStringLiteral("Unified: ") + dockName);
    QCOMPARE(combined->dockWidgetArea(parts.lineDock), Qt::TopDockWidgetArea);
    QCOMPARE(combined->dockWidgetArea(parts.unifiedDock), Qt::BottomDockWidgetArea);
    QCOMPARE(parts.unified->container->parentWidget(), parts.unifiedDock);
    // Both plots have to filter on the key given to open(). In the virtual row a plain key here
    // would mean that the virtual one got lost on the way.
    QCOMPARE(parts.lineStrip->dataReceiver()->jobKey(), key);
    QCOMPARE(parts.unified->dataReceiver()->jobKey(), key);
    QCOMPARE(parts.unified->liveJob.key(), job.key());
    QVERIFY(PlotSyncManager::instance()->contains(parts.lineStrip));
    QVERIFY(PlotSyncManager::instance()->contains(parts.unified));
}

void TestViewFactories::unknownKindMakesNoViewAndReleasesTheLease()
{
    openWindow();
    testsupport::LogCollector log;
    const CJob job("D_MOTOR", "STATUS_LESEN");
    const int windowsBefore = int(m_window->windowHost()->windows().size());
    // The factories make nothing for kind 7, so open() returns null although a Run lease was asked
    // for.
    QVERIFY(!m_views->open(job, JobViews::Kind(7), JobLeaseMode::Run));
    QVERIFY2(log.contains(QStringLiteral("open: host made no window for ")
                          + JobKey::forJob(job).toString()),
             qPrintable(log.messages().join('\n')));
    // The lease of the failed open has to be given back, or the job would stay queued with no
    // window to close.
    QTRY_COMPARE(JobQueue::instance()->count(), 0);
    QCOMPARE(int(m_window->windowHost()->windows().size()), windowsBefore);
}

void TestViewFactories::combinedWindowOfAnEmptyKeyTakesEveryJob()
{
    openWindow();
    // Calls the factory directly, past m_views, with an empty job and an empty key. The dock
    // titles then end after their prefix.
    auto* combined = qobject_cast<QMainWindow*>(
        m_window->viewFactories()->createJobView(CJob(), JobKey(), JobViews::LineStripUnified));
    QVERIFY(combined);
    const Combined parts = partsOf(combined);
    QVERIFY(parts.lineDock && parts.unifiedDock && parts.lineStrip && parts.unified);
    QCOMPARE(parts.lineDock->windowTitle(), QStringLiteral("LineStrip: "));
    QCOMPARE(parts.unifiedDock->windowTitle(), QStringLiteral("Unified: "));
    QVERIFY(parts.lineStrip->dataReceiver()->jobKey().job.isEmpty());
    QVERIFY(parts.unified->dataReceiver()->jobKey().job.isEmpty());
    // An empty job in the key acts as a wildcard: it matches a RAM_LESEN run it was never told
    // about.
    QVERIFY(parts.lineStrip->dataReceiver()->jobKey().matches(*run("RAM_LESEN", "A", 1)));
    WindowHandle::forWidget(combined)->close();
}

void TestViewFactories::combinedPlotsTakeOnlyTheirKeysRunsAndFollowEachOther()
{
    KOVR0_REQUIRE_OPENGL();
    openWindow();
    auto* combined = qobject_cast<QMainWindow*>(m_views->open(
        CJob("D_MOTOR", "RAM_LESEN"), JobViews::LineStripUnified, JobLeaseMode::Observe));
    QVERIFY(combined);
    const Combined parts = partsOf(combined);
    QVERIFY(parts.lineStrip && parts.unified);
    // Waits for a first drawn frame before anything is published; the zoom check further down
    // counts on the same signal.
    QSignalSpy swapped(parts.unified, &QOpenGLWindow::frameSwapped);
    QVERIFY(swapped.wait(5000));

    for (int i = 0; i < 3; ++i) {
        // The foreign job goes in first in each round, so by the time A shows up a wrongly
        // accepted B would have had its turn.
        JobResultRing::instance()->publish(run("STATUS_LESEN", "B", i), 0);
        JobResultRing::instance()->publish(run("RAM_LESEN", "A", i), 0);
    }
    QTRY_COMPARE(lineNames(*parts.lineStrip), QStringList{ "A" });
    QTRY_COMPARE(parts.unified->lines().keys(), QStringList{ "A" });
    JobResultRing::instance()->publish(run("STATUS_LESEN", "B", 9), 0);
    JobResultRing::instance()->publish(run("RAM_LESEN", "A", 9), 0);
    // B's last run went in before A's last one: once that is drawn, B had its chance.
    QTRY_COMPARE(pointsOf(*parts.unified, QStringLiteral("A")), size_t(4));
    // Three runs from the loop and one after it make 4 vertices, one for each run.
    QTRY_COMPARE(parts.lineStrip->lines().first()->vertices().size(), size_t(4));
    QCOMPARE(lineNames(*parts.lineStrip), QStringList{ "A" });
    QCOMPARE(parts.unified->lines().keys(), QStringList{ "A" });

    // A zoom in the unified plot reaches the line strip with the next frame.
    parts.unified->setLiveMode(false);
    parts.lineStrip->setLiveMode(false);
    sendKeyClick(parts.unified, Qt::Key_Plus);
    swapped.clear();
    // Asks for the frame that carries the new range over to the line strip; the wait below ends
    // when it has been swapped.
    parts.unified->update();
    QVERIFY(swapped.wait(5000));
    double from = 0;
    double to = 0;
    parts.lineStrip->viewRange(from, to);
    // Both ends are compared, since one matching end could hide a wrong zoom width. The small
    // tolerance allows for rounding between the two plots' number types.
    QVERIFY2(qAbs(from - double(parts.unified->viewStart())) < 1e-4
                 && qAbs(to - double(parts.unified->viewEnd())) < 1e-4,
             qPrintable(QStringLiteral("%1 .. %2 against %3 .. %4")
                            .arg(from)
                            .arg(to)
                            .arg(parts.unified->viewStart())
                            .arg(parts.unified->viewEnd())));
}

void TestViewFactories::combinedExportBaseCarriesTheOpeningTime_data()
{
    QTest::addColumn<CJob>("job");
    QTest::addColumn<bool>("virtualKey");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << CJob("D_MOTOR", "RAM_LESEN") << false
                           << QStringLiteral("RAM_LESEN_2026-03-03_14-05-09");
    // The shown name "RAM_LESEN (../ram dump)" turns into "RAM_LESEN__.._ram_dump_": spaces,
    // brackets and the slash each become an underscore, the inner dots stay. One more underscore
    // joins the date.
    CJob fromPhone("D_MOTOR", "RAM_LESEN");
    fromPhone.virtualName = "../ram dump";
    QTest::newRow("virtual name from a phone")
        << fromPhone << true << QStringLiteral("RAM_LESEN__.._ram_dump__2026-03-03_14-05-09");
}

void TestViewFactories::combinedExportBaseCarriesTheOpeningTime()
{
    QFETCH(CJob, job);
    QFETCH(bool, virtualKey);
    QFETCH(QString, base);
    openWindow();
    // Set before open(), because the base name carries the time at which the window was opened,
    // not the time of the click on save.
    m_window->viewFactories()->setClock(
        [] { return QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9)); });
    QStringList suggested;
    // Takes the place of the file dialog: it notes the suggested name and answers with an empty
    // path, so no file is chosen.
    setExportFileChooser([&](QWidget*, const QString&, const QString& path, const QString&) {
        suggested << QFileInfo(path).fileName();
        return QString(); // cancelled
    });
    // The chooser is global and its lambda refers to the local list, so it has to be taken out on
    // each way out of the test, a failed check included.
    auto restore = qScopeGuard([] { setExportFileChooser({}); });
    const JobKey key = virtualKey ? JobKey::forVirtualJob(job) : JobKey::forJob(job);
    auto* combined = qobject_cast<QMainWindow*>(
        m_views->open(job, JobViews::LineStripUnified, JobLeaseMode::Observe, key));
    QVERIFY(combined);
    const Combined parts = partsOf(combined);
    for (QDockWidget* dock : { parts.lineDock, parts.unifiedDock }) {
        auto* bar = qobject_cast<DockTitleBar*>(dock->titleBarWidget());
        QVERIFY(bar);
        bar->saveButton()->click();
    }
    // The order follows the clicks, line strip first. The suffixes keep the two exports of one
    // window from sharing a name.
    QCOMPARE(suggested,
             (QStringList{ base + QStringLiteral("_linestrip.csv"),
                           base + QStringLiteral("_unified.csv") }));
}

void TestViewFactories::closedFramesTakeTheirViewsAndLeases_data()
{
    QTest::addColumn<QString>("windowMode");
    QTest::addColumn<int>("kind");
    // Two window modes times two kinds give four rows, as each mode has frames of its own to
    // close.
    for (const char* mode : { "mdi", "ads" }) {
        QTest::addRow("graphs, %s", mode) << QString::fromLatin1(mode) << int(JobViews::Graphs);
        QTest::addRow("line strip and unified, %s", mode)
            << QString::fromLatin1(mode) << int(JobViews::LineStripUnified);
    }
}

void TestViewFactories::closedFramesTakeTheirViewsAndLeases()
{
    QFETCH(QString, windowMode);
    QFETCH(int, kind);
    settings().setValue(QStringLiteral("ui"), QStringLiteral("windowMode"), windowMode);
    openWindow();
    // QPointer turns null when its widget is destroyed, which lets the checks below tell deleted
    // from merely hidden.
    const QPointer<QWidget> view
        = m_views->open(CJob("D_MOTOR", "RAM_LESEN"), JobViews::Kind(kind), JobLeaseMode::Run);
    QVERIFY(view);
    QTRY_COMPARE(JobQueue::instance()->count(), 1);
    const QPointer<QWidget> frame = frameOf(view);
    QVERIFY(frame);
    // Without this attribute close() would just hide the frame, and the view would keep its lease.
    QVERIFY(frame->testAttribute(Qt::WA_DeleteOnClose));

    // At once: the combined window closes before its splitters settle.
    QVERIFY(frame->close());
    // Deletion on close runs through the event loop, hence the polling instead of a direct check.
    QTRY_VERIFY(frame.isNull());
    QTRY_VERIFY(view.isNull());
    QTRY_COMPARE(JobQueue::instance()->count(), 0);
}

void TestViewFactories::plotWindowClosingItselfClosesOnlyItsOwnFrame()
{
    openWindow();
    const QPointer<QWidget> first
        = m_views->open(CJob("D_MOTOR", "STATUS_LESEN"), JobViews::Graphs, JobLeaseMode::Observe);
    const QPointer<QWidget> second
        = m_views->open(CJob("D_MOTOR", "RAM_LESEN"), JobViews::Graphs, JobLeaseMode::Observe);
    QVERIFY(first && second);
    const QPointer<QWidget> firstFrame = frameOf(first);
    const QPointer<QWidget> secondFrame = frameOf(second);
    // The second view was opened last, so the first is activated explicitly. Otherwise the double
    // click might hit the active window and prove nothing.
    WindowHandle::forWidget(first)->activate();
    QTRY_COMPARE(m_window->windowHost()->activeWindow(), WindowHandle::forWidget(first));

    // A double click closes the plot window that is not the active one.
    QTest::mouseDClick(second.data(), Qt::LeftButton);
    QTRY_VERIFY(secondFrame.isNull());
    // No waiting here: once the frame is gone, its view must be gone too.
    QVERIFY(second.isNull());
    // The clicked frame used to stay behind empty; the active one must not close in its place.
    QVERIFY(firstFrame && first);
    QVERIFY(first->isVisible());
}

void TestViewFactories::plotWindowReachesTheMainWindowAsItsHost()
{
    openWindow();
    auto* plot = qobject_cast<PlotWindow*>(
        m_views->open(CJob("D_MOTOR", "STATUS_LESEN"), JobViews::Graphs, JobLeaseMode::Observe));
    QVERIFY(plot);
    QCOMPARE(plot->mainStyleSheet(), m_window->styleSheet());

    // Its plot areas are relayed as the main window's own signal.
    QSignalSpy relayed(m_window.get(), &MainWindow::plotWidgetStatusChanged);
    // A settling resize holds the window's signals.
    QTRY_VERIFY(!plot->signalsBlocked());
    plot->addPlotWidget(testsupport::jobResult("N", CJobResult::FormatReal, "800", 800));
    QCOMPARE(relayed.size(), 1);
    // The third argument of the relayed signal carries the result name.
    QCOMPARE(relayed.first().at(2).toString(), QStringLiteral("N"));

    // The gauges go into the main window's host, at 60 % of its size.
    plot->onGaugeTriggered();
    auto* gauges = m_window->findChild<QNanoGaugeGrid*>();
    QVERIFY(gauges);
    WindowHandle* gaugeHandle = WindowHandle::forWidget(gauges);
    QVERIFY(gaugeHandle);
    // Read after the gauges are open. The shares are cut to whole pixels, so a host width of 1001
    // gives 600.
    const QSize host = m_window->hostSize();
    QCOMPARE(gaugeHandle->frame()->size(),
             QSize(int(host.width() * 0.6), int(host.height() * 0.6)));

    // The data log is a logging window of the main window, set up for the plotted result.
    plot->onDataLogTriggered();
    auto* logging = m_window->findChild<LoggingWindow*>();
    QVERIFY(logging);
    QVERIFY(WindowHandle::forWidget(logging));
    // Exactly one entry: the log starts with the plotted result and nothing else.
    QCOMPARE(logging->saveFilter().size(), 1);
    QCOMPARE(logging->saveFilter().first().resultName, std::string("N"));
}

void TestViewFactories::surfaceWindowTitlesItsJob_data()
{
    QTest::addColumn<CJob>("job");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty job") << CJob() << QStringLiteral("3D Surface");
    QTest::newRow("job") << CJob("D_MOTOR", "RAM_LESEN") << QStringLiteral("3D Surface: RAM_LESEN");
    // A virtual job shows its virtual name alone here, without the job name the docks put before
    // it.
    QTest::newRow("virtual job") << virtualJob() << QStringLiteral("3D Surface: Boost");
}

void TestViewFactories::surfaceWindowTitlesItsJob()
{
    QFETCH(CJob, job);
    QFETCH(QString, title);
    openWindow();
    // This returns the frame and not the view, so the surface is looked up among the frame's
    // children.
    const QPointer<QWidget> frame = ToolLaunchers::openSurfaceWindow(*m_window, job);
    QVERIFY(frame);
    QCOMPARE(frame->windowTitle(), title);
    QCOMPARE(frame->size(), testsupport::sizeInArea(frame, QSize(900, 650)));
    auto* surface = frame->findChild<Map3DWindow*>();
    QVERIFY(surface);
    QCOMPARE(surface->job().key(), job.key());
    QVERIFY(surface->dataReceiver());
    QCOMPARE(surface->dataReceiver()->jobKey().job, job.key());
    QVERIFY(frame->close());
    QTRY_VERIFY(frame.isNull());
}

// The rows fix the naming rule: spaces, brackets, slashes, backslashes, colons and non-ASCII
// characters each turn into one underscore, and so does a leading dot. An underscore and the date
// follow.
void TestViewFactories::exportBaseIsDatedAndSafeAsAFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << "RAM_LESEN"
                           << "RAM_LESEN_2026-03-03_14-05-09";
    QTest::newRow("virtual") << "STATUS_LESEN (Boost)"
                             << "STATUS_LESEN__Boost__2026-03-03_14-05-09";
    // Just the first dot is replaced, the second stays: "../a/b\c" gives "_._a_b_c", which has no
    // path separator left.
    QTest::newRow("path parts") << "../a/b\\c"
                                << "_._a_b_c_2026-03-03_14-05-09";
    QTest::newRow("hidden file") << ".x"
                                 << "_x_2026-03-03_14-05-09";
    // The umlaut is one character and gives one underscore, though it takes two bytes in UTF-8.
    QTest::newRow("non-ASCII and colon") << "Dr\u00fcck:1"
                                         << "Dr_ck_1_2026-03-03_14-05-09";
    // An empty name leaves the joining underscore and the date, so the result is never empty.
    QTest::newRow("empty") << ""
                           << "_2026-03-03_14-05-09";
}

void TestViewFactories::exportBaseIsDatedAndSafeAsAFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, base);
    const QDateTime at(QDate(2026, 3, 3), QTime(14, 5, 9));
    QCOMPARE(ViewFactories::exportBaseName(name, at), base);
}

void TestViewFactories::splittersSettleToSixtyForty_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("sizes");
    // 60 % of 701 is 420.6 and 40 % is 280.4; both are cut down, so the sizes add up to 700. A
    // height of 1 gives two zeros, a height of 0 an empty list.
    QTest::newRow("701") << 701 << QList<int>{ 420, 280 };
    QTest::newRow("1") << 1 << QList<int>{ 0, 0 };
    QTest::newRow("none") << 0 << QList<int>{};
}

void TestViewFactories::splittersSettleToSixtyForty()
{
    QFETCH(int, height);
    QFETCH(QList<int>, sizes);
    QCOMPARE(ViewFactories::settledSizes(height), sizes);
    // The tiny heights test the arithmetic alone; the 701 row goes on to real splitters.
    if (height < 100)
        return;

    QMainWindow window;
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* pair = new QSplitter(Qt::Vertical);
    pair->addWidget(new QWidget);
    pair->addWidget(new QWidget);
    // Starts far from 60:40, so the check at the end cannot pass unless the sizes were really
    // changed.
    pair->setSizes({ 10, 500 });
    // The counterpart with three panes: it gets the same two flags as the pair, but its sizes must
    // stay as they are.
    auto* three = new QSplitter(Qt::Vertical);
    for (int i = 0; i < 3; ++i)
        three->addWidget(new QWidget);
    layout->addWidget(pair);
    layout->addWidget(three);
    window.setCentralWidget(central);
    window.resize(400, 2 * height);
    window.show();
    QTRY_VERIFY(pair->height() > 100);
    // Taken after the window is shown and laid out, since sizes read earlier would change by
    // themselves.
    const QList<int> threeBefore = three->sizes();

    ViewFactories::settleSplitters(&window);
    for (QSplitter* splitter : { pair, three }) {
        QVERIFY(splitter->opaqueResize());
        QVERIFY(!splitter->childrenCollapsible());
    }
    // Qt spreads the pair's sizes over the height left beside the handle.
    const QList<int> settled = pair->sizes();
    // At 60:40 twice the first size equals three times the second, as in 420 * 2 = 280 * 3 = 840.
    // Moving one pixel across the handle shifts the difference by 2 + 3 = 5, so the limit allows
    // for one pixel of rounding.
    QVERIFY2(qAbs(settled[0] * 2 - settled[1] * 3) <= 5,
             qPrintable(QStringLiteral("%1 : %2").arg(settled[0]).arg(settled[1])));
    QCOMPARE(three->sizes(), threeBefore);
}

// Widgets need an application object, which this macro creates before the tests run.
QTEST_MAIN(TestViewFactories)
#include "tst_viewfactories.moc"
