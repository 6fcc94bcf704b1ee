/*
 * Tests the docks that hold a unified plot or a line strip: their title bar buttons, the link
 * between plots, and the CSV export with its XML side file. A test with a dock builds a main
 * window, wraps the plot in a window container and hands both to a dock factory, then clicks the
 * title bar's buttons and reads the outcome from the plot, the sync manager or the written files.
 * The export's file dialog is replaced by a hook that returns a prepared path. That hook, the
 * export setting and the sync group are process-wide, so a test that changes one puts it back
 * before it ends.
 */
#include "datalog/loggingsettingskeys.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/csvinfofile.h"
#include "liveviews/plotsyncmanager.h"
#include "liveviews/ui/docktitlebar.h"
#include "liveviews/ui/linestripwindow.h"
#include "liveviews/ui/plotdocks.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "shell/appsettings.h"
#include "support/modalanswerer.h"
#include "support/plotjobs.h"
#include "support/shownlinestrip.h"
#include "support/temphome.h"
#include "support/tempworkdir.h"
#include "support/testplatform.h"

#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QDomDocument>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <log4cplus/initializer.h>

namespace {

constexpr qint64 kStart = testsupport::ShownLineStrip::kStart;

// Reads the configured export path; a missing entry gives an empty string, because the fallback is
// an invalid QVariant.
QString exportSetting()
{
    return AppSettings::instance()
        ->value(QLatin1String(LoggingSettingsKeys::kGroup),
                QLatin1String(LoggingSettingsKeys::kLogFilePath), QVariant())
        .toString();
}

// An invalid QVariant, as in setExportSetting({}), removes the entry instead of storing an empty
// one, so the code under test sees a setting that was never made.
void setExportSetting(const QVariant& value)
{
    if (value.isValid())
        AppSettings::instance()->setValue(QLatin1String(LoggingSettingsKeys::kGroup),
                                          QLatin1String(LoggingSettingsKeys::kLogFilePath), value);
    else
        AppSettings::instance()->remove(QLatin1String(LoggingSettingsKeys::kGroup),
                                        QLatin1String(LoggingSettingsKeys::kLogFilePath));
}

// The export dialog answers with the path and records what it was asked.
struct ChooserAnswer
{
    explicit ChooserAnswer(QString answer)
    {
        // The hook holds this, so the object has to stay in place and alive while an export can
        // run. It cannot be copied or moved to another address without leaving the hook behind.
        setExportFileChooser([this, answer](QWidget*, const QString& caption,
                                            const QString& suggested, const QString& filter) {
            asked.append({ caption, suggested, filter });
            return answer;
        });
    }
    // Clears the hook rather than restoring an earlier one: after two overlapping answers, the
    // first to go leaves no hook for the other.
    ~ChooserAnswer() { setExportFileChooser({}); }
    QList<QStringList> asked;
};

// Children of the element, as (tag, text), in document order.
QList<QPair<QString, QString>> childrenOf(const QDomElement& element)
{
    QList<QPair<QString, QString>> out;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        out.append({ e.tagName(), e.text() });
    return out;
}

// Gives a null document when the file cannot be opened. Its elements are then null as well and
// childrenOf() returns an empty list, so a missing file shows up as a failed comparison. The raw
// bytes are for checks on details that parsing hides.
QDomDocument readXml(const QString& path, QByteArray* raw = nullptr)
{
    QFile file(path);
    QDomDocument doc;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (raw)
            *raw = bytes;
        doc.setContent(bytes);
    }
    return doc;
}

// Trimming drops the line end, so the header compares equal with either "\n" or "\r\n". A file
// that cannot be opened gives an empty string.
QString firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// An offline unified plot with lines A (unit "rpm" in the job) and B (no unit) and two samples.
UnifiedLinePlot* unifiedWithLines()
{
    // Created without a parent. The callers pass it to QWidget::createWindowContainer(), which
    // takes ownership of the window.
    auto* plot = new UnifiedLinePlot;
    plot->setLiveMode(false);
    plot->timeOrigin = kStart;
    plot->addLine("A", Qt::red, "default", 0);
    plot->addLine("B", Qt::green, "default", 1);
    for (const QString& key : { QStringLiteral("A"), QStringLiteral("B") }) {
        plot->appendSample(key, 0.0f, 1.0f);
        plot->appendSample(key, 1.0f, 2.0f);
    }
    return plot;
}

// Only the first result, A, gets a unit. The plot's own lines are added without one, so an "rpm"
// in an exported side file can only come from the job.
CJob jobWithUnits()
{
    CJob job = testsupport::realJob({ { "A", 0 }, { "B", 0 } }, kStart);
    job.results[0].unit = "rpm";
    return job;
}

// Null when the dock has no title bar widget or one of another type.
DockTitleBar* barOf(QDockWidget* dock)
{
    return qobject_cast<DockTitleBar*>(dock->titleBarWidget());
}

} // namespace

// QTest runs the private slots in the order of their declaration. They share the work folder and
// the logger; windows, plots and jobs are built anew in each test that needs them.
class TestPlotDocks : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();

    void exportPathIsCleanedAndTheDefaultFolderAlwaysMade();
    void sideFileListsColumnsOrNone();
    void followButtonSendsFAndMirrorsThePlot();
    void linkButtonFollowsMembershipBothWays();
    void pagingButtonsDriveTheLineStripPages();
    void exportWritesCsvAndSideFileFromTheDocksOwnJobCopy();
    void failedOrCancelledExportWritesNoSideFile();
    void linkedDocksInOneWindowShareTheRange();

private:
    testsupport::TempWorkDir m_dir;
    // Logging lasts as long as the test object, so it is still up when cleanupTestCase() stops the
    // receiver thread.
    log4cplus::Initializer m_logInit;
};

void TestPlotDocks::cleanupTestCase()
{
    stopSharedReceiverThread(5000);
}

// Checks two rules of defaultExportPath(): characters of the name are replaced, and the default
// folder is created even when the setting points somewhere else.
void TestPlotDocks::exportPathIsCleanedAndTheDefaultFolderAlwaysMade()
{
    testsupport::TempHome home;
    setExportSetting({});
    QString base = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Some systems report no desktop folder; the expected base is then the home folder.
    if (base.isEmpty())
        base = QDir::homePath();
    // Ends the test if the base lies outside the temporary home, because the folder below it is
    // deleted recursively further down.
    QVERIFY(base.startsWith(home.path()));
    const QString folder = QDir(base).filePath(QStringLiteral("Kovr0_Logs"));

    // A space becomes "_" and a colon becomes "-", so "a b:c" turns into "a_b-c" before the suffix
    // is added. Separators are converted first because the returned path may use the platform's
    // own.
    QCOMPARE(QDir::fromNativeSeparators(defaultExportPath("a b:c", "_linestrip.csv")),
             folder + QStringLiteral("/a_b-c_linestrip.csv"));
    QVERIFY(QDir(folder).exists());

    // With the folder gone, finding it again at the end proves that the second defaultExportPath()
    // call made it, although that call returned a path under the other folder.
    QVERIFY(QDir(folder).removeRecursively());
    const QString elsewhere = home.filePath(QStringLiteral("logs"));
    setExportSetting(elsewhere);
    // A failed check returns from the function at once, so the setting is removed by a guard and
    // not by a last statement.
    auto restore = qScopeGuard([] { setExportSetting({}); });
    QCOMPARE(exportSetting(), elsewhere);
    QCOMPARE(defaultExportPath("x", "_unified.csv"), QDir(elsewhere).filePath("x_unified.csv"));
    QVERIFY(QDir(folder).exists());
}

// Checks the side file's layout element by element: five fields under "info" when there are
// columns, four when there are none. A column without a unit gets no "unit" element at all.
void TestPlotDocks::sideFileListsColumnsOrNone()
{
    const QString csv = m_dir.filePath(QStringLiteral("side.csv"));
    CsvInfoColumn speed;
    speed.number = 7; // renumbered from 1
    speed.resultName = "SPEED";
    speed.unit = "km/h";
    CsvInfoColumn flags;
    flags.resultName = "FLAGS";
    // Each part that needs padding is below its full width, so the text must come out as
    // 14:07:09.042 and not 14:7:9.42. The date is built in local time and the expected string is
    // local time too.
    const qint64 start = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 42)).toMSecsSinceEpoch();
    writeCsvInfoFile(csv, start, { speed, flags });

    QByteArray raw;
    const QDomDocument doc = readXml(csv + ".info", &raw);
    QVERIFY(raw.startsWith("<?xml version=\"1.0\""));
    // Checked on the raw bytes, because the parsed element text is "," with or without the CDATA
    // section.
    QVERIFY(raw.contains("<![CDATA[,]]>"));
    QCOMPARE(doc.documentElement().tagName(), QStringLiteral("CSVFile"));
    const QDomElement info = doc.documentElement().firstChildElement();
    QCOMPARE(info.tagName(), QStringLiteral("info"));
    const auto fields = childrenOf(info);
    QCOMPARE(fields.size(), 5);
    QCOMPARE(fields[0], qMakePair(QStringLiteral("starttime"), QString::number(start)));
    QCOMPARE(fields[1],
             qMakePair(QStringLiteral("startdate"), QStringLiteral("2024-03-05 14:07:09.042")));
    QCOMPARE(fields[2], qMakePair(QStringLiteral("timeformat"), QStringLiteral("0")));
    QCOMPARE(fields[3], qMakePair(QStringLiteral("CSVSeparator"), QStringLiteral(",")));
    QCOMPARE(fields[4].first, QStringLiteral("columns"));
    const QDomElement columns = info.firstChildElement("columns");
    const QDomElement first = columns.firstChildElement("column");
    QCOMPARE(childrenOf(first),
             (QList<QPair<QString, QString>>{
                 { "number", "1" }, { "resultname", "SPEED" }, { "unit", "km/h" } }));
    // Flags never had a number set, yet it is listed as 2: the position in the list counts, not
    // the field.
    QCOMPARE(childrenOf(first.nextSiblingElement("column")),
             (QList<QPair<QString, QString>>{ { "number", "2" }, { "resultname", "FLAGS" } }));

    // No columns, no "columns"; an existing side file is replaced.
    writeCsvInfoFile(csv, start, {});
    const auto bare = childrenOf(readXml(csv + ".info").documentElement().firstChildElement());
    QCOMPARE(bare.size(), 4);
    QCOMPARE(bare.last().first, QStringLiteral("CSVSeparator"));
}

// Checks both directions between button and plot: a click reaches the plot as an F key press, and
// an F key pressed in the plot changes the button without the signal that a click emits.
void TestPlotDocks::followButtonSendsFAndMirrorsThePlot()
{
    QMainWindow window;
    auto* plot = new UnifiedLinePlot;
    // A clock that stands still keeps the live plot independent of when the test runs.
    plot->setClock([] { return kStart; });
    plot->timeOrigin = kStart;
    QDockWidget* dock = createUnifiedPlotDock(&window, plot, QWidget::createWindowContainer(plot),
                                              nullptr, "Unified", "Unified plot", "job");
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    DockTitleBar* bar = barOf(dock);
    QVERIFY(bar);
    // The window is not shown in this test, so isVisible() would be false for every button.
    // isHidden() tells whether the button itself was hidden.
    QVERIFY(!bar->followButton()->isHidden());
    QVERIFY(bar->layoutButton()->isHidden());
    QVERIFY(bar->followButton()->isChecked());

    // The button sends the key, press and release, no modifiers.
    struct KeyLog : QObject
    {
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
                const auto* k = static_cast<QKeyEvent*>(e);
                keys.append({ int(e->type()), k->key(), int(k->modifiers()) });
            }
            // Returning false lets the event go on to the plot; otherwise the key would be logged
            // but following would not change.
            return false;
        }
        QList<QList<int>> keys;
    } keyLog;
    plot->installEventFilter(&keyLog);
    QSignalSpy toggled(bar, &DockTitleBar::followToggled);
    bar->followButton()->click();
    QVERIFY(!plot->isFollowing());
    QCOMPARE(keyLog.keys,
             (QList<QList<int>>{ { int(QEvent::KeyPress), Qt::Key_F, 0 },
                                 { int(QEvent::KeyRelease), Qt::Key_F, 0 } }));
    QCOMPARE(toggled.size(), 1);

    // A change inside the plot shows on the button without a toggle signal.
    sendKeyClick(plot, Qt::Key_F);
    QVERIFY(plot->isFollowing());
    // Waits, because the button may pick up the plot's state a little later than the key event.
    QTRY_VERIFY_WITH_TIMEOUT(bar->followButton()->isChecked(), 1000);
    QCOMPARE(toggled.size(), 1);
    // The log is destroyed before the window, so it stops listening to the plot first.
    plot->removeEventFilter(&keyLog);
}

// Joining or leaving through the manager must update the button, and clicking the button must
// change the membership.
void TestPlotDocks::linkButtonFollowsMembershipBothWays()
{
    QMainWindow window;
    auto* plot = new UnifiedLinePlot;
    plot->setLiveMode(false);
    QDockWidget* dock = createUnifiedPlotDock(&window, plot, QWidget::createWindowContainer(plot),
                                              nullptr, "Unified", "Unified plot", "job");
    DockTitleBar* bar = barOf(dock);
    PlotSyncManager* sync = PlotSyncManager::instance();
    QVERIFY(!bar->linkButton()->isChecked());

    QSignalSpy linkToggled(bar, &DockTitleBar::linkToggled);
    sync->join(plot);
    QVERIFY(bar->linkButton()->isChecked());
    // The button was checked by the manager's change, not by the user, so no linkToggled signal
    // may follow; reacting to one would feed the change back into the manager.
    QCOMPARE(linkToggled.size(), 0);

    bar->linkButton()->click();
    QVERIFY(!sync->contains(plot));
    bar->linkButton()->click();
    QVERIFY(sync->contains(plot));
    // Besides testing the way back to the button, this takes the plot out of the shared group
    // before the next test uses it.
    sync->leave(plot);
    QVERIFY(!bar->linkButton()->isChecked());
}

// Paging buttons are disabled in the single view and work only after the layout button has
// switched to pages.
void TestPlotDocks::pagingButtonsDriveTheLineStripPages()
{
    QMainWindow window;
    auto* strip = new LineStripWindow;
    strip->setLiveMode(false);
    strip->setStartTime(kStart);
    strip->setClock([] { return kStart; });
    strip->onNewJob(testsupport::numberedJob(4, kStart));
    QDockWidget* dock = createLineStripDock(&window, strip, QWidget::createWindowContainer(strip),
                                            nullptr, "Lines", "Line strip", "job");
    window.addDockWidget(Qt::TopDockWidgetArea, dock);
    DockTitleBar* bar = barOf(dock);
    const QList<QToolButton*> paging{ bar->previousPageButton(), bar->nextPageButton(),
                                      bar->fewerRowsButton(), bar->moreRowsButton() };
    QVERIFY(!bar->layoutButton()->isHidden());
    for (QToolButton* b : paging)
        QVERIFY(!b->isEnabled());
    QCOMPARE(bar->layoutButton()->toolTip(), QStringLiteral("Layout: single view (F12 for pages)"));

    bar->layoutButton()->click();
    QCOMPARE(strip->layoutMode(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(bar->nextPageButton()->isEnabled(), 1000);
    for (QToolButton* b : paging)
        QVERIFY(b->isEnabled());
    QCOMPARE(bar->layoutButton()->toolTip(),
             QStringLiteral("Layout: pages of rows (F12 for single view)"));
    QCOMPARE(bar->fewerRowsButton()->toolTip(), QStringLiteral("Fewer rows per page (Down)"));
    QCOMPARE(bar->moreRowsButton()->toolTip(), QStringLiteral("More rows per page (Up)"));

    // One more row and then two fewer give perPage + 1 - 2 = perPage - 1. Starting from 3, for
    // example, the count would go 4, 3, 2, and the job's four lines would fill pages 0 and 1.
    const int perPage = strip->paging().linesPerPage();
    bar->moreRowsButton()->click();
    QCOMPARE(strip->paging().linesPerPage(), perPage + 1);
    bar->fewerRowsButton()->click();
    bar->fewerRowsButton()->click();
    QCOMPARE(strip->paging().linesPerPage(), perPage - 1);
    bar->nextPageButton()->click();
    // Pages count from 0, so 1 is the second page.
    QCOMPARE(strip->paging().page(), 1);
    bar->previousPageButton()->click();
    QCOMPARE(strip->paging().page(), 0);

    // A dock in a window that is not shown is invisible anyway, so the close button can only be
    // tested once the dock is on screen.
    window.show();
    QTRY_VERIFY(dock->isVisible());
    bar->closeButton()->click();
    QVERIFY(!dock->isVisible());
}

// Exports from a dock whose job argument is already destroyed, then from a line strip, and
// compares the dialog's texts, the CSV header and the side file.
void TestPlotDocks::exportWritesCsvAndSideFileFromTheDocksOwnJobCopy()
{
    QMainWindow window;
    UnifiedLinePlot* plot = unifiedWithLines();
    QDockWidget* dock = nullptr;
    {
        // The main window passes its own argument: a temporary that is gone before the export.
        CJob temporary = jobWithUnits();
        dock = createUnifiedPlotDock(&window, plot, QWidget::createWindowContainer(plot),
                                     &temporary, "Unified", "Unified plot", "MOTOR: a b");
    }
    const QString path = m_dir.filePath(QStringLiteral("unified.csv"));
    ChooserAnswer chooser(path);
    // Records the message boxes that open during the export; the check below expects none.
    testsupport::ModalAnswerer answerer;
    barOf(dock)->saveButton()->click();

    // A failed check ends the test here, which keeps the indexing below within the list.
    QCOMPARE(chooser.asked.size(), 1);
    QCOMPARE(chooser.asked[0][0], QStringLiteral("Export Unified plot data to CSV"));
    QVERIFY(chooser.asked[0][1].endsWith(QStringLiteral("/MOTOR-_a_b_unified.csv")));
    QCOMPARE(chooser.asked[0][2], QStringLiteral("CSV files (*.csv);;All files (*.*)"));
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    QCOMPARE(firstLine(path), QStringLiteral("time_s,A,B"));

    // The start time comes out as kStart, and the unit "rpm" on A proves that the dock still has
    // the job's data after the temporary is gone.
    const QDomElement info = readXml(path + ".info").documentElement().firstChildElement();
    QCOMPARE(info.firstChildElement("starttime").text(), QString::number(kStart));
    const QDomElement a = info.firstChildElement("columns").firstChildElement("column");
    QCOMPARE(childrenOf(a),
             (QList<QPair<QString, QString>>{
                 { "number", "1" }, { "resultname", "A" }, { "unit", "rpm" } }));
    QCOMPARE(childrenOf(a.nextSiblingElement("column")),
             (QList<QPair<QString, QString>>{ { "number", "2" }, { "resultname", "B" } }));

    // The line strip's export names its own file and CSV.
    auto* strip = new LineStripWindow;
    strip->setLiveMode(false);
    strip->setStartTime(kStart);
    strip->onNewJob(testsupport::numberedJob(2, kStart));
    strip->handleJobResultsBatch({ testsupport::numberedJob(2, kStart + 500) });
    QDockWidget* stripDock
        = createLineStripDock(&window, strip, QWidget::createWindowContainer(strip), nullptr,
                              "Lines", "Line strip", "job");
    const QString stripPath = m_dir.filePath(QStringLiteral("strip.csv"));
    // Takes over the hook from the first answer, so the strip's request is recorded here and the
    // first list stays at one entry.
    ChooserAnswer stripChooser(stripPath);
    barOf(stripDock)->saveButton()->click();
    // value(0) gives an empty entry when nothing was asked, so the comparison fails instead of
    // indexing past the end.
    QCOMPARE(stripChooser.asked.value(0).value(0), QStringLiteral("Export LineStrip data to CSV"));
    QVERIFY(stripChooser.asked.value(0).value(1).endsWith(QStringLiteral("/job_linestrip.csv")));
    QCOMPARE(firstLine(stripPath), QStringLiteral("time_s,L0,L1"));
    QVERIFY(QFile::exists(stripPath + ".info"));
}

// An empty path means the user cancelled: no box, no file. A path that cannot be written gives one
// warning box and no side file.
void TestPlotDocks::failedOrCancelledExportWritesNoSideFile()
{
    QMainWindow window;
    UnifiedLinePlot* plot = unifiedWithLines();
    CJob job = jobWithUnits();
    QDockWidget* dock = createUnifiedPlotDock(&window, plot, QWidget::createWindowContainer(plot),
                                              &job, "Unified", "Unified plot", "job");
    testsupport::ModalAnswerer answerer;
    {
        // Braces are needed here: with parentheses the line would declare a function instead of an
        // object.
        ChooserAnswer chooser{ QString() };
        barOf(dock)->saveButton()->click();
        QCOMPARE(chooser.asked.size(), 1);
    }
    QVERIFY(answerer.boxes().isEmpty());

    // A folder already sits at the chosen path, so opening it as a file for writing must fail.
    const QString folder = m_dir.filePath(QStringLiteral("a-folder"));
    QVERIFY(QDir().mkpath(folder));
    ChooserAnswer chooser(folder);
    barOf(dock)->saveButton()->click();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes()[0].title, QStringLiteral("Export failed"));
    QCOMPARE(answerer.boxes()[0].text, QStringLiteral("Could not write file:\n") + folder);
    QVERIFY(answerer.boxes()[0].warning);
    QVERIFY(!QFile::exists(folder + ".info"));
}

// Zooms one of two linked plots with the plus key and expects the other to show the same time
// range.
void TestPlotDocks::linkedDocksInOneWindowShareTheRange()
{
    KOVR0_REQUIRE_OPENGL();
    QMainWindow window;
    window.resize(1000, 800);
    auto* strip = new LineStripWindow;
    strip->setLiveMode(false);
    strip->setStartTime(kStart);
    strip->setClock([] { return kStart; });
    strip->onNewJob(testsupport::numberedJob(2, kStart));
    auto* plot = new UnifiedLinePlot;
    plot->setLiveMode(false);
    plot->timeOrigin = kStart;
    // Reports a pointer outside the plot, wherever the real mouse is, so it cannot influence the
    // result.
    plot->setPointerSource([] { return QPoint(-100, -100); });
    CJob job = testsupport::numberedJob(2, kStart);
    window.addDockWidget(Qt::TopDockWidgetArea,
                         createLineStripDock(&window, strip, QWidget::createWindowContainer(strip),
                                             &job, "Lines", "Line strip", "job"));
    window.addDockWidget(Qt::BottomDockWidgetArea,
                         createUnifiedPlotDock(&window, plot, QWidget::createWindowContainer(plot),
                                               &job, "Unified", "Unified plot", "job"));
    PlotSyncManager* sync = PlotSyncManager::instance();
    sync->join(strip);
    sync->join(plot);
    // Runs before the window is destroyed, so both plots leave the shared group while they still
    // exist, also after a failed check.
    auto leave = qScopeGuard([&] {
        sync->leave(strip);
        sync->leave(plot);
    });
    QSignalSpy swapped(plot, &QOpenGLWindow::frameSwapped);
    window.show();
    // The first frame has to be on screen before the key is sent.
    QVERIFY(swapped.wait(5000));

    sendKeyClick(plot, Qt::Key_Plus);
    swapped.clear();
    // Requests a further frame, so the ranges are read after the plot has drawn with the new zoom.
    plot->update();
    QVERIFY(swapped.wait(5000));
    double from = 0;
    double to = 0;
    strip->viewRange(from, to);
    QVERIFY2(qAbs(from - double(plot->viewStart())) < 1e-4
                 && qAbs(to - double(plot->viewEnd())) < 1e-4,
             qPrintable(QStringLiteral("%1 .. %2").arg(from).arg(to)));
    // Agreement alone would not notice a wrong range that both plots share, so the start is
    // compared with a fixed number as well.
    QVERIFY(qAbs(from - 1.3636) < 1e-3);
}

QTEST_MAIN(TestPlotDocks)
#include "tst_plotdocks.moc"
