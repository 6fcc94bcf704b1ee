/*
 * Drives the CSV analysis window against log files written into a temporary folder made anew for
 * each test, and checks the status text, the docks and the plotted points. Most tests call loadCsv
 * and then poll, because rows arrive from the loader's thread; one test calls the query slots
 * itself, so that it decides what each chunk holds. The helpers ahead of the class build the rows
 * and read back dock titles, proposed export names and point counts. Each row gives one point per
 * value column, so n rows of "time;a;b" give 2 * n points.
 */
#include "datalog/csvjoblog.h"
#include "datalog/ui/csvanalysiswindow.h"
#include "jobs/jobmetatypes.h"
#include "liveviews/line.h"
#include "liveviews/ui/docktitlebar.h"
#include "liveviews/ui/linestripwindow.h"
#include "liveviews/ui/plotdocks.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "support/csvlogfixture.h"
#include "support/modalanswerer.h"
#include "support/shownlinestrip.h"
#include "support/testfiles.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// An upper bound, not a delay: the QTRY macros return as soon as their condition holds.
constexpr int kWaitMs = 20000;

// "time;a;b" and one row per index; the row at badRow gets a field too many.
QByteArray rows(int count, int badRow = -1)
{
    // rows(2) gives the header, "0;0;1,5" and "10;1;1,5": the time steps by 10, a counts up and b
    // stays at 1,5. With badRow 1 the last row becomes "10;1;1,5;9", four fields under three
    // headings. The default -1 matches no index.
    QByteArray bytes("time;a;b\r\n");
    for (int i = 0; i < count; ++i)
        bytes += QByteArray::number(i * 10) + ';' + QByteArray::number(i) + ";1,5"
            + (i == badRow ? ";9" : "") + "\r\n";
    return bytes;
}

// Gives "title|objectName" for each dock, sorted so that the result does not depend on the order
// of the child objects. A null window gives an empty list, so a comparison fails instead of
// crashing.
QStringList dockTitles(const QMainWindow* docks)
{
    QStringList titles;
    if (!docks)
        return titles;
    for (const QDockWidget* dock : docks->findChildren<QDockWidget*>())
        titles.append(dock->windowTitle() + QLatin1Char('|') + dock->objectName());
    titles.sort();
    return titles;
}

// The file names each dock's export proposes, the dialog cancelled.
QStringList proposedExports(const QMainWindow* docks)
{
    QStringList names;
    setExportFileChooser(
        [&names](QWidget*, const QString&, const QString& suggested, const QString&) {
            names.append(QFileInfo(suggested).fileName());
            return QString();
        });
    for (QDockWidget* dock : docks->findChildren<QDockWidget*>()) {
        // The cast is null for a dock with another title bar or none; such a dock proposes
        // nothing.
        if (auto* bar = qobject_cast<DockTitleBar*>(dock->titleBarWidget()))
            emit bar->saveRequested();
    }
    // The chooser refers to the local list, so it has to be replaced before this function returns.
    setExportFileChooser({});
    names.sort();
    return names;
}

qsizetype points(const LineStripWindow& view)
{
    qsizetype count = 0;
    for (const QSharedPointer<Line>& line : view.lines())
        count += qsizetype(line->vertices().size());
    return count;
}

} // namespace

// The CSV analysis window over real files, its loader's thread and the real GL views.
class TestCsvAnalysisWindow : public QObject
{
    Q_OBJECT
private slots:
    // Done before the first window exists, since a queued signal between threads can carry only
    // types known to Qt's meta-type system.
    void initTestCase() { registerJobMetaTypes(); }
    void init();

    void statusFollowsTheLoadUntilTheDocksShowTheRows();
    void failureShowsTheErrorAndItsBox_data();
    void failureShowsTheErrorAndItsBox();
    void logWithoutColumnsShowsNoDataLoaded();
    void exportNamesAreSafeFileNames();
    void skippedRowIsNotedAboveTheDocks();
    void firstChunkWithResultsSetsTheViewsUp();
    void closingSoonAfterTheLastChunkIsSafe();
    void closingDuringAQueryStopsTheLoader();

private:
    QString write(const QByteArray& csv, const QByteArray& info = {});

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test runs this before each test function and each data row. Replacing the pointer deletes the
// previous folder with its files.
void TestCsvAnalysisWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The fixed name matters: the tests expect it in the status text, and as the dock title "drive"
// when the info lists no columns.
QString TestCsvAnalysisWindow::write(const QByteArray& csv, const QByteArray& info)
{
    return testsupport::writeLogFiles(m_dir->filePath(QStringLiteral("drive.csv")), csv, info);
}

void TestCsvAnalysisWindow::statusFollowsTheLoadUntilTheDocksShowTheRows()
{
    CsvAnalysisWindow window(nullptr);
    QCOMPARE(window.statusText(), QStringLiteral("Loading CSV..."));
    window.show();
    window.loadCsv(write(rows(1201)));
    // loadCsv sets this text before it returns, so no polling is needed.
    QCOMPARE(window.statusText(), QStringLiteral("Loading drive.csv..."));
    QTRY_VERIFY_WITH_TIMEOUT(window.dockWindow(), kWaitMs);
    // The docks come when the row count is known, ahead of the points. The text is still updated
    // then, but no longer shown.
    QCOMPARE(window.statusText(), QStringLiteral("Loading 1201 rows..."));
    QVERIFY(!window.isStatusShown());
    QCOMPARE(
        dockTitles(window.dockWindow()),
        (QStringList{ "DUMMYJOB [Line Strip]|DUMMYJOB_ls", "DUMMYJOB [Unified]|DUMMYJOB_ulp" }));
    // A proposed name is the dock's object name plus a suffix for its kind of view.
    QCOMPARE(proposedExports(window.dockWindow()),
             (QStringList{ "DUMMYJOB_ls_linestrip.csv", "DUMMYJOB_ulp_unified.csv" }));
    QTRY_COMPARE_WITH_TIMEOUT(points(*window.lineStrip()), 2 * 1201, kWaitMs);
    QVERIFY(window.linesReady());
    QCOMPARE(window.unifiedPlot()->lines().size(), 2);
    QVERIFY(!window.isStatusShown());
}

void TestCsvAnalysisWindow::failureShowsTheErrorAndItsBox_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("message");
    // %1 is filled in by the test, because the folder, and with it the path, differs for each row.
    QTest::newRow("header only") << true << "CSV has no data rows: %1";
    QTest::newRow("missing file") << false << "Failed to load CSV: %1";
}

void TestCsvAnalysisWindow::failureShowsTheErrorAndItsBox()
{
    QFETCH(bool, exists);
    QFETCH(QString, message);
    const QString path
        = exists ? write("time;a\r\n") : m_dir->filePath(QStringLiteral("missing.csv"));
    // Has to exist before the load: it answers the modal box, which would otherwise wait for a
    // user.
    testsupport::ModalAnswerer answerer;
    CsvAnalysisWindow window(nullptr);
    window.show();
    window.loadCsv(path);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes().size(), 1, kWaitMs);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("CSV Load Error"));
    QCOMPARE(answerer.boxes().first().text, message.arg(path));
    QVERIFY(answerer.boxes().first().warning);
    QCOMPARE(window.statusText(), QStringLiteral("Error: ") + message.arg(path));
    QVERIFY(window.isStatusShown());
    QVERIFY(!window.dockWindow());
}

void TestCsvAnalysisWindow::logWithoutColumnsShowsNoDataLoaded()
{
    CsvAnalysisWindow window(nullptr);
    window.show();
    window.loadCsv(write(rows(3), "<CSVFile/>"));
    // Both conditions are needed, as the status is already shown during loading, when there are no
    // docks.
    QTRY_VERIFY_WITH_TIMEOUT(window.isStatusShown() && window.dockWindow(), kWaitMs);
    QCOMPARE(window.statusText(), QStringLiteral("No data loaded."));
    QCOMPARE(dockTitles(window.dockWindow()),
             (QStringList{ "drive [Line Strip]|drive_ls", "drive [Unified]|drive_ulp" }));
    QVERIFY(!window.linesReady());
    QVERIFY(window.lineStrip()->lines().isEmpty());
}

void TestCsvAnalysisWindow::exportNamesAreSafeFileNames()
{
    // The job name comes from the file: as an export name it must not point into folders.
    CsvAnalysisWindow window(nullptr);
    window.show();
    window.loadCsv(write(rows(2),
                         "<CSVFile><column><number>1</number><ecu>E</ecu><jobname>../up:\tx"
                         "</jobname><resultname>a</resultname></column><column><number>2</number>"
                         "<ecu>E</ecu><jobname>../up:\tx</jobname><resultname>b</resultname>"
                         "</column></CSVFile>"));
    QTRY_VERIFY_WITH_TIMEOUT(window.dockWindow(), kWaitMs);
    // The title keeps the raw job name. In the object name each dot, slash, colon and tab becomes
    // an underscore: "../up:" plus tab plus "x" gives "___up__x".
    QCOMPARE(
        dockTitles(window.dockWindow()),
        (QStringList{ "../up:\tx [Line Strip]|___up__x_ls", "../up:\tx [Unified]|___up__x_ulp" }));
    QCOMPARE(proposedExports(window.dockWindow()),
             (QStringList{ "___up__x_ls_linestrip.csv", "___up__x_ulp_unified.csv" }));
}

void TestCsvAnalysisWindow::skippedRowIsNotedAboveTheDocks()
{
    // A row that did not fit used to end the analysis there, as if the log were complete.
    CsvAnalysisWindow window(nullptr);
    window.show();
    window.loadCsv(write(rows(1201, 700)));
    QTRY_VERIFY_WITH_TIMEOUT(window.dockWindow() && window.isStatusShown(), kWaitMs);
    QCOMPARE(window.statusText(),
             QStringLiteral("1 row(s) did not fit the log's columns and were skipped."));
    // Only the row at index 700 is missing: 1201 - 1 rows in two columns give 2400 points, so the
    // rows after it were read too.
    QTRY_COMPARE_WITH_TIMEOUT(points(*window.lineStrip()), 2 * 1200, kWaitMs);
}

void TestCsvAnalysisWindow::firstChunkWithResultsSetsTheViewsUp()
{
    CsvAnalysisWindow window(nullptr);
    window.show();
    window.onQueryStarted(4, testsupport::numberedJob(0, 0));
    QVERIFY(window.dockWindow());
    window.onChunkReady(
        new QList<CJob>{ testsupport::numberedJob(0, 1), testsupport::numberedJob(0, 2) }, 0, 2);
    // Jobs numbered with a first argument of 0 add no lines, so a chunk of them leaves the views
    // unset.
    QVERIFY(!window.linesReady());
    QVERIFY(window.lineStrip()->lines().isEmpty());
    window.onChunkReady(
        new QList<CJob>{ testsupport::numberedJob(0, 3), testsupport::numberedJob(2, 4) }, 1, 2);
    QVERIFY(window.linesReady());
    // The job made with 2 brings two lines of one point each; the job before it in the same chunk
    // adds nothing.
    QCOMPARE(window.lineStrip()->lines().size(), 2);
    QCOMPARE(window.unifiedPlot()->lines().size(), 2);
    QCOMPARE(points(*window.lineStrip()), 2);
    window.onQueryFinished(4);
    QVERIFY(!window.isStatusShown());
}

void TestCsvAnalysisWindow::closingSoonAfterTheLastChunkIsSafe()
{
    auto window = std::make_unique<CsvAnalysisWindow>(nullptr);
    window->show();
    window->loadCsv(write(rows(10)));
    QTRY_VERIFY_WITH_TIMEOUT(window->linesReady() && points(*window->lineStrip()) == 20, kWaitMs);
    // Called directly so that the delayed step is pending when the window is destroyed on the next
    // line.
    window->onQueryFinished(10);
    window.reset();
    // The splitter step would come 100 ms after the end; it goes with the window.
    QTest::qWait(150);
}

void TestCsvAnalysisWindow::closingDuringAQueryStopsTheLoader()
{
    auto window = std::make_unique<CsvAnalysisWindow>(nullptr);
    window->show();
    // A long log, so that the loader is likely to be still at work when the first lines are there.
    window->loadCsv(write(rows(20000)));
    QTRY_VERIFY_WITH_TIMEOUT(window->linesReady(), kWaitMs);
    // The QPointer turns null when the dock window is destroyed, which shows that it does not
    // outlive the analysis window.
    QPointer<QMainWindow> docks = window->dockWindow();
    window.reset();
    QVERIFY(!docks);
}

QTEST_MAIN(TestCsvAnalysisWindow)
#include "tst_csvanalysiswindow.moc"
