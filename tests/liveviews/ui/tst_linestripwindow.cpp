/*
 * Checks how LineStripWindow turns jobs into lines and points, and how it exports, follows, links
 * and shuts down. A layout job passed to onNewJob or setJob creates the lines; result jobs then
 * add points by direct call, from a worker thread, through the ring and its reader, or as offline
 * batches. Work from other threads reaches the lines through the main thread's event loop, so
 * those tests poll with QTRY macros. The ring and the work folder are shared by the tests and must
 * outlast the readers on the receiver thread.
 */
#include "jobs/jobresultring.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/datareceiver.h"
#include "liveviews/line.h"
#include "liveviews/plotsyncmanager.h"
#include "liveviews/seriescatalog.h"
#include "liveviews/ui/linestripwindow.h"
#include "support/logcollector.h"
#include "support/plotjobs.h"
#include "support/recordingplot.h"
#include "support/tempworkdir.h"
#include "support/testplatform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <log4cplus/initializer.h>

#include <atomic>
#include <memory>

namespace {

constexpr qint64 kStart = 1'700'000'000'000;

CJob makeJob(std::initializer_list<testsupport::ResultValue> values, qint64 endTime = kStart)
{
    return testsupport::valuesJob(values, endTime);
}

CJob realJob(std::initializer_list<std::pair<const char*, double>> values, qint64 endTime = kStart)
{
    return testsupport::realJob(values, endTime);
}

using testsupport::runOnWorker;

// Searches by the shown name, so STAT_A_WERT is found as "A". Returns null if no line has that
// name. The pointer is borrowed from the window and should be looked up again after a layout
// change.
const Line* lineNamed(const LineStripWindow& window, const QString& name)
{
    for (const auto& line : window.lines()) {
        if (line->name() == name)
            return line.get();
    }
    return nullptr;
}

// A null line gives an empty list, so a polling comparison can run while the line does not exist
// yet.
QList<float> valuesOf(const Line* line)
{
    QList<float> out;
    if (line) {
        for (const LineVertex& v : line->vertices())
            out.append(v.y);
    }
    return out;
}

// The window embedded in a widget as its hosts embed it.
struct Shown
{
    Shown()
        : window(new LineStripWindow)
    {
        // The container takes ownership of the window and is itself a child of the host, so
        // destroying the host destroys all three.
        container = QWidget::createWindowContainer(window, &host);
        host.resize(400, 300);
        container->resize(400, 300);
    }
    // Returns true once a first frame has been swapped, false after 5 s without one. The spy
    // exists before the host is shown, so an early swap is not missed.
    bool show()
    {
        QSignalSpy swapped(window, &QOpenGLWindow::frameSwapped);
        host.show();
        return swapped.wait(5000);
    }
    // Requests a repaint and runs the event loop until a swap, so queued calls from other threads
    // may be delivered here as well.
    bool nextFrame()
    {
        QSignalSpy swapped(window, &QOpenGLWindow::frameSwapped);
        window->update();
        return swapped.wait(5000);
    }

    QWidget host;
    QWidget* container = nullptr;
    // Not owned here: the pointer is valid as long as the host lives.
    LineStripWindow* window;
};

// Exposes whether anything is connected to frameSwapped, which needs a subclass because
// isSignalConnected is protected. A QSignalSpy on that signal counts as a connection too, so ask
// before creating one.
class FrameLinkProbe : public LineStripWindow
{
public:
    bool repaintsEveryFrame() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&QOpenGLWindow::frameSwapped));
    }
};

} // namespace

class TestLineStripWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void jobsBeforeTheFirstLayoutLeaveNoPoint();
    void newJobMakesOneColouredLinePerNumericResult();
    void newLayoutRetiresTheOldLinesAndReleasesThemInTheNextFrame();
    void firstJobOfAChangedLayoutLandsOnItsOwnLines_data();
    void firstJobOfAChangedLayoutLandsOnItsOwnLines();
    void readerThreadAndSameThreadGiveTheSamePoints();
    void offlineChunksAppendPerLineAndTrimOnceLoaded();
    void exportWritesTheFirstLinesRowsWithMillisecondTimes();
    void exportFailsWithoutLinesOrAWritableFile();
    void liveModeLinksFrameSwapsOnceAndOfflineDoesNotFollow_data();
    void liveModeLinksFrameSwapsOnceAndOfflineDoesNotFollow();
    void linkedRangeIsTakenWithoutEchoAndOwnMovesAreSent();
    void destroyingTheWindowWhileJobsKeepComingIsSafe();

private:
    log4cplus::Initializer m_logInit;
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    // Used by the tests that go through a real reader. Each of them attaches its own window to it.
    std::unique_ptr<JobResultRing> m_ring;
};

void TestLineStripWindow::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_ring = std::make_unique<JobResultRing>();
}

void TestLineStripWindow::cleanupTestCase()
{
    // Dropped readers go on the receiver thread; the ring only after that thread took them.
    stopSharedReceiverThread(5000);
    m_ring.reset();
    m_work.reset();
}

// Jobs that come before a layout are dropped on all three ways in: main thread, worker thread and
// batch. They must not be kept and drawn once the lines exist.
void TestLineStripWindow::jobsBeforeTheFirstLayoutLeaveNoPoint()
{
    LineStripWindow window;
    window.setLiveMode(false);
    window.setStartTime(kStart);
    const CJob job = realJob({ { "A", 1 } }, kStart + 1000);
    window.handleJobResult(QSharedPointer<CJob>::create(job));
    runOnWorker([&] { window.handleJobResult(QSharedPointer<CJob>::create(job)); });
    window.handleJobResultsBatch({ job });
    // Delivers whatever the worker call queued for the main thread, while there are still no
    // lines.
    QCoreApplication::processEvents();
    QVERIFY(!window.linesReady());

    // The layout job only defines the lines; its own value does not become a point.
    window.onNewJob(job);
    QCoreApplication::processEvents();
    QCOMPARE(window.lines().size(), 1);
    QVERIFY(window.lines().first()->vertices().empty());
}

void TestLineStripWindow::newJobMakesOneColouredLinePerNumericResult()
{
    LineStripWindow window;
    window.setLiveMode(false);
    window.setStartTime(kStart);
    const CJob job = makeJob({ { "STAT_A_WERT", CJobResult::FormatInteger, 3 },
                               { "B", CJobResult::FormatText, 4 },
                               { "C", CJobResult::FormatReal, 2.5 } },
                             kStart + 500);
    window.onNewJob(job);
    QVERIFY(window.linesReady());
    QCOMPARE(window.lines().size(), 2);
    QCOMPARE(window.lines()[0]->name(), QStringLiteral("A"));
    QCOMPARE(window.lines()[1]->name(), QStringLiteral("C"));
    window.handleJobResultMainThread(job);
    QCOMPARE(window.lines()[0]->color(), QColor(242, 61, 61));
    QCOMPARE(valuesOf(window.lines()[0].get()), (QList<float>{ 3 }));
    QCOMPARE(valuesOf(window.lines()[1].get()), (QList<float>{ 2.5f }));
    const LineVertex& v = window.lines()[0]->vertices().front();
    QCOMPARE(v.x, 0.5f);
    // Vertices carry the colour as floats; converting back to 8 bits per channel avoids comparing
    // rounded fractions such as 242 / 255.
    QCOMPARE(QColor::fromRgbF(v.r, v.g, v.b).rgb(), QColor(242, 61, 61).rgb());

    CJob wide("MOTOR", "ALL");
    wide.endTime = kStart;
    for (int i = 0; i < 25; ++i) {
        CJobResult r;
        r.name = "R" + std::to_string(i);
        r.format = CJobResult::FormatLong;
        r.longValue = i;
        wide.addResult(r);
    }
    window.onNewJob(wide);
    window.handleJobResultMainThread(wide);
    QCOMPARE(window.lines().size(), 25);
    const QColor golden = window.lines()[24]->color();
    QCOMPARE(golden, seriesColor(24));
    // The expected hue is the fractional part of 24 * 0.6180340 = 14.8328157. The tolerance
    // absorbs the rounding in QColor, which stores its components as integers.
    QVERIFY(std::abs(golden.hsvHueF() - 0.8328157f) < 1e-3f);
}

// Buffers of a line can only be freed with the OpenGL context current, which is the case while
// painting. A layout change therefore sets the old lines aside, and the next frame releases them.
void TestLineStripWindow::newLayoutRetiresTheOldLinesAndReleasesThemInTheNextFrame()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    LineStripWindow& window = *shown.window;
    window.setLiveMode(false);
    window.setStartTime(kStart);
    const CJob first = realJob({ { "A", 1 }, { "B", 2 } }, kStart + 1000);
    window.onNewJob(first);
    window.handleJobResultMainThread(first);
    QVERIFY(shown.show());
    QVERIFY(window.isShaderLinked());
    // The upload happens in a frame, so it is polled for; the old line must really own buffers
    // before its release can be tested.
    QTRY_VERIFY(window.lines()[0]->isInitialized() && window.lines()[0]->uploadedCount() == 1);
    // This shared pointer keeps the line object alive after the window drops it, so its released
    // state can still be read.
    const QSharedPointer<Line> old = window.lines()[0];

    window.onNewJob(realJob({ { "X", 1 } }, kStart + 2000));
    // A and B are waiting for release, while X is already in place without points.
    QCOMPARE(window.retiredLineCount(), 2);
    QCOMPARE(window.lines().size(), 1);
    QVERIFY(window.lines()[0]->vertices().empty());
    QVERIFY(shown.nextFrame());
    QCOMPARE(window.retiredLineCount(), 0);
    QVERIFY(!old->isInitialized());
    QVERIFY(old->vertices().empty());
    QVERIFY(window.lines()[0]->isInitialized());
}

void TestLineStripWindow::firstJobOfAChangedLayoutLandsOnItsOwnLines_data()
{
    QTest::addColumn<bool>("throughRing");
    QTest::newRow("reader thread, direct") << false;
    QTest::newRow("real ring and reader") << true;
}

void TestLineStripWindow::firstJobOfAChangedLayoutLandsOnItsOwnLines()
{
    // The reader's thread mapped the first job of a new layout with the old name map, so its
    // values landed on the lines that the old indices name in the new layout.
    QFETCH(bool, throughRing);
    LineStripWindow window;
    window.setLiveMode(false);
    window.setStartTime(kStart);
    const CJob ab = realJob({ { "A", 1 }, { "B", 2 } }, kStart + 1000);
    const CJob ba = realJob({ { "B", 20 }, { "A", 10 } }, kStart + 2000);
    if (throughRing) {
        window.ensureDataReceiver(m_ring.get());
        window.setJob(ab);
        m_ring->publish(JobPtr::create(ab), 0);
        QTRY_COMPARE(valuesOf(lineNamed(window, QStringLiteral("A"))), (QList<float>{ 1 }));
        m_ring->publish(JobPtr::create(ba), 0);
    } else {
        // On the main thread layout and job take effect at once, so the old map is in use before
        // the worker starts.
        window.onNewJob(ab);
        window.handleJobResultMainThread(ab);
        // The worker announces the layout and hands over its first job back to back, before the
        // main thread has had a chance to rebuild the lines.
        runOnWorker([&] {
            window.onNewJob(ba);
            window.handleJobResult(JobPtr::create(ba));
        });
    }
    // Waits for both the rebuilt lines and the first point on A. The new layout alone could be
    // visible before its job has been applied.
    QTRY_VERIFY(window.lines()[0]->name() == QStringLiteral("B")
                && !window.lines()[1]->vertices().empty());
    QCOMPARE(window.lines()[0]->name(), QStringLiteral("B"));
    QCOMPARE(valuesOf(lineNamed(window, QStringLiteral("A"))), (QList<float>{ 10 }));
    QCOMPARE(valuesOf(lineNamed(window, QStringLiteral("B"))), (QList<float>{ 20 }));

    // Later jobs of the layout go by the published map again.
    const CJob next = realJob({ { "B", 21 }, { "A", 11 } }, kStart + 3000);
    if (throughRing)
        m_ring->publish(JobPtr::create(next), 0);
    else
        runOnWorker([&] { window.handleJobResult(JobPtr::create(next)); });
    QTRY_COMPARE(valuesOf(lineNamed(window, QStringLiteral("A"))), (QList<float>{ 10, 11 }));
    QCOMPARE(valuesOf(lineNamed(window, QStringLiteral("B"))), (QList<float>{ 20, 21 }));
}

// Feeds the same jobs to one window from a worker and to another on the main thread, and compares
// the points. The jobs include a text result, one without A and one with the unknown name Z, so
// the name lookup is compared as well as the plain case.
void TestLineStripWindow::readerThreadAndSameThreadGiveTheSamePoints()
{
    LineStripWindow viaReader;
    LineStripWindow direct;
    const CJob layout = makeJob({ { "A", CJobResult::FormatInteger, 0 },
                                  { "T", CJobResult::FormatText, 0 },
                                  { "B", CJobResult::FormatReal, 0 } });
    const QList<CJob> jobs{
        makeJob({ { "A", CJobResult::FormatInteger, 7 },
                  { "T", CJobResult::FormatText, 1 },
                  { "B", CJobResult::FormatReal, -1.25 } },
                kStart + 1500),
        makeJob({ { "B", CJobResult::FormatReal, 3.5 } }, kStart + 2750),
        makeJob({ { "Z", CJobResult::FormatReal, 9 }, { "A", CJobResult::FormatInteger, -4 } },
                kStart + 4001),
    };
    for (LineStripWindow* w : { &viaReader, &direct }) {
        w->setLiveMode(false);
        w->setStartTime(kStart);
        w->onNewJob(layout);
    }
    runOnWorker([&] {
        for (const CJob& job : jobs)
            viaReader.handleJobResult(JobPtr::create(job));
    });
    for (const CJob& job : jobs)
        direct.handleJobResult(JobPtr::create(job));
    // A's second point comes from the last job, so the wait ends only when the worker's last job
    // has reached the lines.
    QTRY_COMPARE(viaReader.lines()[0]->vertices().size(), size_t(2));
    for (int i = 0; i < 2; ++i) {
        const auto& a = viaReader.lines()[i]->vertices();
        const auto& b = direct.lines()[i]->vertices();
        QCOMPARE(a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k) {
            QCOMPARE(a[k].x, b[k].x);
            QCOMPARE(a[k].y, b[k].y);
            QCOMPARE(a[k].r, b[k].r);
        }
    }
    const auto& a = direct.lines()[0]->vertices();
    QCOMPARE(a[0].x, 1.5f);
    QCOMPARE(a[1].x, 4.001f);
    // A is missing from the second job, so its second point is the -4 of the third one, at 4.001
    // s. Z has no line and leaves nothing behind.
    QCOMPARE(a[1].y, -4.0f);
    QCOMPARE(direct.lines()[1]->vertices()[1].x, 2.75f);
}

// Loads history in chunks and watches the capacity of each line. Room is reserved per line by the
// points it really gets, and the surplus is given back once, in finishBatchLoad, after the last
// chunk.
void TestLineStripWindow::offlineChunksAppendPerLineAndTrimOnceLoaded()
{
    // Created before the batch runs, so that it catches the message checked below.
    testsupport::LogCollector log(QStringLiteral("linestrip"));
    LineStripWindow window;
    window.setLiveMode(false);
    window.setKeepOwnUnits(true);
    window.setStartTime(kStart);
    const QList<CJob> chunk{
        realJob({ { "A", 1 }, { "C", 10 } }, kStart),
        realJob({ { "A", 2 } }, kStart + 100),
        realJob({ { "C", 30 }, { "A", 3 }, { "X", 99 } }, kStart + 200),
        realJob({ { "A", 4 }, { "C", 40 } }, kStart + 300),
    };
    window.onNewJob(chunk.first());
    window.handleJobResultsBatch({});
    QVERIFY(window.lines()[0]->vertices().empty());

    window.handleJobResultsBatch(chunk);
    // These references stay usable because no new layout follows in this test; a layout change
    // would replace the lines.
    const Line& a = *window.lines()[0];
    const Line& c = *window.lines()[1];
    QCOMPARE(valuesOf(&a), (QList<float>{ 1, 2, 3, 4 }));
    QCOMPARE(valuesOf(&c), (QList<float>{ 10, 30, 40 }));
    // The second job has no C, so C's second point comes from the third job, 200 ms after the
    // start.
    QCOMPARE(c.vertices()[1].x, 0.2f);
    QCOMPARE(c.color(), seriesColor(1));
    // The first chunk of a run reserves exactly.
    QCOMPARE(a.capacity(), 4);
    QCOMPARE(c.capacity(), 3);
    QVERIFY(log.contains(QStringLiteral("handleJobResultsBatch: processed 4 jobs")));

    // Trimming after every chunk made the next one copy the whole line again.
    window.handleJobResultsBatch(chunk.mid(1, 1));
    // The fifth point no longer fits into 4. The room grows to 6 rather than 5, which leaves a
    // spare place for the next chunk; C got nothing and keeps its 3 points.
    QCOMPARE(a.capacity(), 6);
    QCOMPARE(valuesOf(&c).size(), 3);
    window.finishBatchLoad();
    QCOMPARE(a.capacity(), 5);
    QCOMPARE(c.capacity(), 3);
}

// Writes a CSV with one row per point of the first line and the raw result names as headings.
// Times have three decimals, while values keep six significant digits, so 1234567 is written as
// 1.23457e+06.
void TestLineStripWindow::exportWritesTheFirstLinesRowsWithMillisecondTimes()
{
    // Six significant digits made 2 ms samples after a quarter hour share one time.
    LineStripWindow window;
    window.setLiveMode(false);
    window.setStartTime(kStart);
    window.onNewJob(realJob({ { "STAT_A_WERT", 0 }, { "C", 0 } }, kStart));
    // 1234.567 s after the start. With six digits this time and the one 2 ms later would both read
    // 1234.57. A float still separates them here, as its step at this size is about 0.0001 s.
    const qint64 t0 = kStart + 1'234'567;
    window.handleJobResultsBatch({
        realJob({ { "STAT_A_WERT", 1.5 }, { "C", 1 } }, t0),
        realJob({ { "STAT_A_WERT", 1234567 }, { "C", 2 } }, t0 + 2),
        realJob({ { "STAT_A_WERT", -0.25 }, { "C", 3 } }, t0 + 4),
        realJob({ { "C", 4 } }, t0 + 6),
        realJob({ { "C", 5 } }, t0 + 8),
    });
    const QString path = m_work->filePath(QStringLiteral("strip.csv"));
    // Removes a file left from before, so the content read below can only come from this export.
    QFile::remove(path);
    QVERIFY(window.exportCsv(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // STAT_A_WERT has three points and C has five, so the last two values of C get no row.
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("time_s,STAT_A_WERT,C\n"
                            "1234.567,1.5,1\n"
                            "1234.569,1.23457e+06,2\n"
                            "1234.571,-0.25,3\n"));
}

// Export reports failure through its return value. Without lines it must not even create the file,
// and a missing folder is not created on the way.
void TestLineStripWindow::exportFailsWithoutLinesOrAWritableFile()
{
    LineStripWindow window;
    window.setLiveMode(false);
    const QString path = m_work->filePath(QStringLiteral("empty.csv"));
    QVERIFY(!window.exportCsv(path));
    QVERIFY(!QFile::exists(path));

    window.onNewJob(realJob({ { "A", 1 } }, kStart));
    QVERIFY(!window.exportCsv(m_work->filePath(QStringLiteral("missing/folder/x.csv"))));
    // A folder where the file should be.
    QVERIFY(QDir(m_work->path()).mkpath(QStringLiteral("taken.csv")));
    QVERIFY(!window.exportCsv(m_work->filePath(QStringLiteral("taken.csv"))));
}

void TestLineStripWindow::liveModeLinksFrameSwapsOnceAndOfflineDoesNotFollow_data()
{
    QTest::addColumn<bool>("live");
    QTest::newRow("live follows") << true;
    QTest::newRow("offline stays") << false;
}

// A window starts live and following, with frame swaps linked to repainting. Setting the same mode
// twice must not add a second link, and going offline ends following as well.
void TestLineStripWindow::liveModeLinksFrameSwapsOnceAndOfflineDoesNotFollow()
{
    KOVR0_REQUIRE_OPENGL();
    QFETCH(bool, live);
    // Owned by the container and through it by the host, so it is not deleted here.
    auto* probe = new FrameLinkProbe;
    QWidget host;
    QWidget::createWindowContainer(probe, &host)->resize(200, 100);
    QVERIFY(probe->repaintsEveryFrame());
    QVERIFY(probe->timeWindow().follow);
    probe->setLiveMode(false);
    probe->setLiveMode(false);
    QVERIFY(!probe->repaintsEveryFrame());
    probe->setLiveMode(true);
    probe->setLiveMode(true);
    probe->setLiveMode(false);
    // Linked twice, one unlink would have left a link.
    QVERIFY(!probe->repaintsEveryFrame());
    QVERIFY(!probe->timeWindow().follow);

    probe->setLiveMode(live);
    probe->setStartTime(kStart);
    probe->setClock([] { return kStart + 100'000; });
    // The spy is itself connected to frameSwapped, so repaintsEveryFrame is no longer asked from
    // here on.
    QSignalSpy swapped(probe, &QOpenGLWindow::frameSwapped);
    host.resize(200, 100);
    host.show();
    QVERIFY(swapped.wait(5000));
    if (live) {
        // The clock stands at 100 s, outside 0 to 30, so the live row jumps to a page that starts
        // there. Offline the same clock has no effect.
        QCOMPARE(probe->timeWindow().from, 100.0);
        QCOMPARE(probe->timeWindow().to, 130.0);
    } else {
        QCOMPARE(probe->timeWindow().from, 0.0);
        QCOMPARE(probe->timeWindow().to, 30.0);
    }
    probe->setLiveMode(false);
}

void TestLineStripWindow::linkedRangeIsTakenWithoutEchoAndOwnMovesAreSent()
{
    KOVR0_REQUIRE_OPENGL();
    Shown shown;
    LineStripWindow& window = *shown.window;
    window.setLiveMode(false);
    window.setStartTime(kStart);
    window.setClock([] { return kStart + 100'000; });
    testsupport::RecordingPlot other;
    PlotSyncManager* sync = PlotSyncManager::instance();
    sync->join(&other);
    sync->join(&window);
    QVERIFY(shown.show());
    QCOMPARE(other.setCalls, 0);

    // An empty and a reversed range are ignored; the default 0 to 30 remains.
    window.setViewRange(5, 5);
    window.setViewRange(6, 5);
    double from = 0;
    double to = 0;
    window.viewRange(from, to);
    QCOMPARE(from, 0.0);
    QCOMPARE(to, 30.0);

    // Plays the part of the link: the other plot already shows 40 to 50 and the window is told to
    // take it. The window stops following and must not send the range back.
    other.from = 40;
    other.to = 50;
    window.setViewRange(40, 50);
    QVERIFY(!window.timeWindow().follow);
    QVERIFY(shown.nextFrame());
    QCOMPARE(other.setCalls, 0);

    // Following the clock moves the window's own range: the others take it.
    window.setLiveMode(true);
    QVERIFY(shown.nextFrame());
    window.setLiveMode(false);
    // Going live resumed following. The page starts at the clock's 100 s and keeps the width taken
    // from the link, 10 s.
    QCOMPARE(other.from, 100.0);
    QCOMPARE(other.to, 110.0);
    sync->leave(&other);
    sync->leave(&window);
}

// Destroys the window while a writer thread keeps publishing at full pace. The window has to leave
// the plot link, and its reader has to go, without the writer being paused first.
void TestLineStripWindow::destroyingTheWindowWhileJobsKeepComingIsSafe()
{
    KOVR0_REQUIRE_OPENGL();
    auto shown = std::make_unique<Shown>();
    LineStripWindow* window = shown->window;
    window->ensureDataReceiver(m_ring.get());
    const CJob job = realJob({ { "A", 1 }, { "B", 2 } }, QDateTime::currentMSecsSinceEpoch());
    window->setJob(job);
    PlotSyncManager::instance()->join(window);
    QVERIFY(shown->show());
    // The reader is deleted on the receiver thread; the QPointer turns null when that has happened
    // and so makes it observable.
    QPointer<DataReceiver> reader = window->dataReceiver();
    QVERIFY(reader);

    // Both are shared with the writer thread, which captures them by reference; it must have ended
    // before this function returns.
    std::atomic_bool stop{ false };
    std::atomic<int> published{ 0 };
    std::unique_ptr<QThread> writer(QThread::create([&] {
        while (!stop.load()) {
            m_ring->publish(JobPtr::create(job), 0);
            ++published;
            QThread::usleep(200);
        }
    }));
    writer->start();
    // More than 20 points prove that jobs flow from the ring through the reader to the lines
    // before the window is taken away.
    QTRY_VERIFY(!window->lines().isEmpty() && window->lines()[0]->vertices().size() > 20);
    // Destroys the host and with it the container and the window, on the main thread and in the
    // middle of the stream.
    shown.reset();
    QVERIFY(!PlotSyncManager::instance()->contains(window));
    // Polled, because the deletion runs on another thread and may come after the window is gone.
    QTRY_VERIFY(reader.isNull());
    // Jobs keep arriving with nobody left to take them.
    const int gone = published.load();
    // Another hundred jobs go into the ring after the reader has gone, which shows that the writer
    // neither stops nor blocks without one.
    QTRY_VERIFY(published.load() > gone + 100);
    stop.store(true);
    writer->wait();
}

QTEST_MAIN(TestLineStripWindow)
#include "tst_linestripwindow.moc"
