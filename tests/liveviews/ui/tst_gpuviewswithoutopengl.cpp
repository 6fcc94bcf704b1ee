/*
 * Runs the GPU views in a process where no OpenGL context can be made and checks that each shows
 * the replacement message, logs a single warning and still takes its data. Each table row holds a
 * factory that builds a view in its host and feeds it; the test shows the host, counts labels and
 * log lines and then asks the row whether the data arrived. Further tests show a gauge window
 * without a host and open recorded runs in the job and CSV analyses. The platform is set in main
 * before the application object exists, and everything else depends on that.
 */
#include "datalog/ui/csvanalysiswindow.h"
#include "jobdb/ui/jobanalysis.h"
#include "jobs/jobmetatypes.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/line.h"
#include "liveviews/openglprobe.h"
#include "liveviews/ui/gpuviewcontainer.h"
#include "liveviews/ui/linestripwindow.h"
#include "liveviews/ui/map3dwindow.h"
#include "liveviews/ui/nanobargraphwindow.h"
#include "liveviews/ui/plotdocks.h"
#include "liveviews/ui/qnanogaugegrid.h"
#include "liveviews/ui/qnanogaugewindow.h"
#include "liveviews/ui/qnanomultigaugewindow.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "support/csvlogfixture.h"
#include "support/logcollector.h"
#include "support/shownlinestrip.h"
#include "support/tempworkdir.h"
#include "support/testplatform.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using testsupport::LogCollector;

namespace {

// The label must match this text exactly, while the log is searched for the shorter part below,
// whatever view name stands before it.
constexpr char kMessage[] = "OpenGL is not available: this view cannot be drawn";
constexpr char kWarning[] = "cannot be drawn";

// A view as the program hosts it, fed one job after it was made.
struct Hosted
{
    std::unique_ptr<QWidget> host;
    // Holds a plain pointer to the view, so it has to be asked while the host is still alive.
    std::function<bool()> tookTheJob;
};
using Maker = std::function<Hosted()>;

CJob gaugeJob(double value)
{
    CJob job("MOTOR", "STATUS_LESEN");
    CJobResult r;
    r.name = "STAT_SPEED_WERT";
    r.format = CJobResult::FormatReal;
    r.realValue = value;
    job.addResult(r);
    return job;
}

QList<QLabel*> messages(const QWidget& root)
{
    QList<QLabel*> found;
    // findChildren leaves out the root itself, so a root that is a label is put in by hand below.
    // A label counts when it is visible, which also requires its parents to be shown.
    QList<QLabel*> all = root.findChildren<QLabel*>();
    if (auto* self = qobject_cast<QLabel*>(const_cast<QWidget*>(&root)))
        all.prepend(self);
    for (QLabel* label : all) {
        if (label->text() == QLatin1String(kMessage) && label->isVisible())
            found.append(label);
    }
    return found;
}

qsizetype points(const LineStripWindow& view)
{
    // Adds up the vertices of all lines, so two lines with one sample each count as 2.
    qsizetype count = 0;
    for (const auto& line : view.lines())
        count += qsizetype(line->vertices().size());
    return count;
}

} // namespace

Q_DECLARE_METATYPE(Maker)

// The program on a machine that makes no OpenGL context: every GPU view shows a plain message
// in its area, logs one warning and keeps taking its data.
class TestGpuViewsWithoutOpenGL : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyViewShowsTheMessageAndGoesOn_data();
    void everyViewShowsTheMessageAndGoesOn();
    void aWindowShownWithoutItsHostDrawsNothingAndWarnsOnce();
    void recordedRunsOpenInTheirAnalyses();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestGpuViewsWithoutOpenGL::initTestCase()
{
    registerJobMetaTypes();
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // With a working context the views would draw and the message checks would mean nothing, so
    // the whole run stops here.
    QVERIFY2(!OpenGLProbe::available(), "this program must run where no context can be made");
}

void TestGpuViewsWithoutOpenGL::cleanupTestCase()
{
    // The receiver thread is stopped before the work directory is released, so that it does not
    // outlive the directory.
    stopSharedReceiverThread(5000);
    m_work.reset();
}

void TestGpuViewsWithoutOpenGL::everyViewShowsTheMessageAndGoesOn_data()
{
    QTest::addColumn<Maker>("make");
    // The factories run after this function has returned, so they capture the job by value.
    const CJob layout = testsupport::numberedJob(2, 1000);
    QTest::newRow("line strip") << Maker([layout] {
        auto* view = new LineStripWindow;
        view->setLiveMode(false);
        view->setStartTime(1000);
        Hosted hosted{ std::unique_ptr<QWidget>(makePlotViewContainer(view)), {} };
        view->onNewJob(layout);
        view->handleJobResultsBatch({ testsupport::numberedJob(2, 2000) });
        // The layout job adds no points here; the one job in the batch brings one for each of its
        // two lines.
        hosted.tookTheJob = [view] { return points(*view) == 2; };
        return hosted;
    });
    QTest::newRow("unified plot") << Maker([layout] {
        auto* view = new UnifiedLinePlot;
        view->setLiveMode(false);
        view->timeOrigin = 1000;
        Hosted hosted{ std::unique_ptr<QWidget>(makePlotViewContainer(view)), {} };
        // The plot is told its host by hand; the container is made first so that the pointer
        // exists.
        view->container = hosted.host.get();
        view->onNewJob(layout);
        view->handleJobResultsBatch({ testsupport::numberedJob(2, 2000) });
        hosted.tookTheJob = [view] { return view->lines().size() == 2; };
        return hosted;
    });
    QTest::newRow("bar graph") << Maker([] {
        auto* view = new NanoBarGraphWindow;
        Hosted hosted{ std::unique_ptr<QWidget>(createGpuViewContainer(view)), {} };
        view->handleJobResultMainThread(gaugeJob(40));
        hosted.tookTheJob = [view] { return view->barOrder().size() == 1; };
        return hosted;
    });
    QTest::newRow("gauge grid") << Maker([] {
        auto* grid = new QNanoGaugeGrid;
        // The grid is a widget and serves as its own host, like the 3D window further down; the
        // others are put into a container.
        Hosted hosted{ std::unique_ptr<QWidget>(grid), {} };
        grid->handleJobResultMainThread(gaugeJob(40));
        hosted.tookTheJob = [grid] { return grid->gaugeWindow()->gaugeCount() == 1; };
        return hosted;
    });
    QTest::newRow("single gauge") << Maker([] {
        auto* view = new QNanoGaugeWindow;
        Hosted hosted{ std::unique_ptr<QWidget>(createGpuViewContainer(view)), {} };
        view->onJobFinished(gaugeJob(40), 0);
        hosted.tookTheJob = [view] { return view->isBound() && view->value() == 40.0; };
        return hosted;
    });
    QTest::newRow("3D surface") << Maker([] {
        auto* view = new Map3DWindow;
        Hosted hosted{ std::unique_ptr<QWidget>(view), {} };
        view->onNewJob(testsupport::numberedJob(3, 1000));
        // Runs pending events first, so that whatever onNewJob may have queued is done before the
        // samples come.
        QCoreApplication::processEvents();
        view->handleSampleMainThread(1, 2, 3);
        view->handleSampleMainThread(2, 4, 5);
        // The samples must form a surface in the grid data although no graph object was made.
        hosted.tookTheJob = [view] { return view->grid().hasSurface() && !view->graph(); };
        return hosted;
    });
}

void TestGpuViewsWithoutOpenGL::everyViewShowsTheMessageAndGoesOn()
{
    QFETCH(Maker, make);
    LogCollector log(QStringLiteral("gpuview"), log4cplus::WARN_LOG_LEVEL);
    Hosted hosted = make();
    QWidget& host = *hosted.host;
    host.resize(500, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Asks any window still inside the host for a frame, which must bring neither a second message
    // nor a second warning.
    for (QWindow* window : host.findChildren<QWindow*>())
        window->requestUpdate();
    QCoreApplication::processEvents();

    QCOMPARE(messages(host).size(), 1);
    QCOMPARE(log.count(QLatin1String(kWarning), log4cplus::WARN_LOG_LEVEL), 1);
    QVERIFY(hosted.tookTheJob());
    host.close();
    hosted.host.reset();
    // Counted again after closing and destroying the host, as tearing down must not warn either.
    QCOMPARE(log.count(QLatin1String(kWarning), log4cplus::WARN_LOG_LEVEL), 1);
}

void TestGpuViewsWithoutOpenGL::aWindowShownWithoutItsHostDrawsNothingAndWarnsOnce()
{
    LogCollector log(QStringLiteral("gpuview"), log4cplus::WARN_LOG_LEVEL);
    // Shown directly, without the container that would put the message in its place, so the window
    // itself has to cope. Several requests to draw must give one warning, and painter and dial
    // stay null.
    QNanoMultiGaugeWindow window;
    window.addGauge(GaugeDef());
    window.resize(300, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.update();
    window.requestUpdate();
    QCoreApplication::processEvents();
    QVERIFY(!window.canDraw());
    QVERIFY(!window.painter());
    QVERIFY(!window.dial());
    QCOMPARE(log.count(QStringLiteral("QNanoMultiGaugeWindow cannot be drawn")), 1);
    window.close();
}

void TestGpuViewsWithoutOpenGL::recordedRunsOpenInTheirAnalyses()
{
    LogCollector log(QStringLiteral("gpuview"), log4cplus::WARN_LOG_LEVEL);
    {
        CJob base = testsupport::numberedJob(2, 1000);
        auto analysis = std::make_unique<JobAnalysis>(base);
        analysis->feed({ base, testsupport::numberedJob(2, 2000) });
        // The analysis is destroyed while its window is open. The QPointer turns null if the
        // window went with it, so the check below proves that the window lives on by itself; the
        // test then deletes it.
        QPointer<QMainWindow> window = analysis->window();
        LineStripWindow* lineStrip = analysis->lineStrip();
        analysis->show(nullptr);
        analysis.reset();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        QCOMPARE(messages(*window).size(), 2);
        // Two jobs with two values each; the strip is read before its window is deleted.
        QCOMPARE(points(*lineStrip), 4);
        delete window.data();
    }
    // One warning for each of the two views in the window. The collector keeps counting, so the
    // CSV part below ends at 4.
    QCOMPARE(log.count(QLatin1String(kWarning)), 2);

    QTemporaryDir dir;
    const QString path = testsupport::writeLogFiles(dir.filePath(QStringLiteral("drive.csv")),
                                                    "time;a;b\r\n0;1;2\r\n10;3;4\r\n20;5;6\r\n");
    QVERIFY(!path.isEmpty());
    CsvAnalysisWindow csv(nullptr);
    csv.show();
    csv.loadCsv(path);
    // Loading goes on after loadCsv returns, so the results are polled for. Three rows with two
    // value columns must end as 6 points.
    QTRY_VERIFY_WITH_TIMEOUT(csv.linesReady(), 20000);
    QVERIFY(csv.dockWindow());
    QTRY_COMPARE(messages(*csv.dockWindow()).size(), 2);
    QTRY_COMPARE(points(*csv.lineStrip()), 6);
    QCOMPARE(log.count(QLatin1String(kWarning)), 4);
}

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform when it is constructed; QTEST_MAIN
    // would leave no room for this call.
    testsupport::useOffscreenWithoutOpenGL();
    QApplication app(argc, argv);
    TestGpuViewsWithoutOpenGL test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gpuviewswithoutopengl.moc"
