/*
 * Publishes jobs into the shared result ring and checks what the monitor window makes of them:
 * which jobs become rows, how a later run changes a row, which results are listed and which views
 * open. Jobs come from job() and reach the ring through publishFromWorker, straight from the GUI
 * thread, or from a script run in the engine window. The window fills its tables on its own ticks,
 * so the tests poll for a row count or a cell text before they compare the rest. A monitor must be
 * open before a job is published, since earlier jobs are not shown. init() drops the last monitor
 * and the comment setting between tests.
 */
#include "inpa/inpasettings.h"
#include "inpa/ui/inpaenginewindow.h"
#include "inpa/ui/inpajobmonitorwindow.h"
#include "jobs/jobkey.h"
#include "jobs/jobresultring.h"
#include "jobservices/jobviews.h"
#include "shell/appsettings.h"
#include "support/inpaenginerig.h"
#include "support/inpascriptfile.h"
#include "support/ringpublish.h"
#include "support/tempworkdir.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using testsupport::publishFromWorker;

namespace {

// Upper limit for the polling checks. They return as soon as their condition holds, so the full
// time is spent only when a check fails.
constexpr int kWaitMs = 10000;

// One result in short form. The single value fills both the integer and the real field of the job
// result, and format tells which field, or the text, counts.
struct ResultSpec
{
    const char* name;
    int format;
    double value;
    const char* text;
    const char* unit;
};

// Builds a finished job that has not been published. endTime is in milliseconds since the epoch,
// and the default comment begins with the prefix the monitor accepts when no setting is stored.
JobPtr job(const char* ecu, const char* name, const char* argument, qint64 endTime,
           const QList<ResultSpec>& results = {},
           const char* comment = "source=INPA; mode=Simulator")
{
    auto made = JobPtr::create(ecu, name);
    made->argument = argument;
    made->comment = comment;
    made->endTime = endTime;
    for (const ResultSpec& spec : results) {
        CJobResult result;
        result.name = spec.name;
        result.format = spec.format;
        // The fraction is cut off, so 3.14159265 gives 3 here while realValue keeps it whole. The
        // value must fit a signed 16-bit integer, as converting one outside that range is
        // undefined.
        result.intValue = qint16(spec.value);
        result.realValue = spec.value;
        result.text = QString::fromUtf8(spec.text);
        result.unit = spec.unit;
        made->addResult(result);
    }
    return made;
}

QStringList rowTexts(const QTableWidget& table, int row)
{
    // A cell without an item reads as an empty string, so the list has one text per column and can
    // be compared whole.
    QStringList texts;
    for (int column = 0; column < table.columnCount(); ++column)
        texts << (table.item(row, column) ? table.item(row, column)->text() : QString());
    return texts;
}

// The views the monitor asks for, made by the test in place of the main window.
struct OpenedViews
{
    struct Opened
    {
        JobViews::Kind kind;
        JobKey key;
        QString ecu;
    };
    // The factory captures this, so the object must stay where it is and stay alive while it is
    // registered. Each call records what was asked for, which makes the size of opened the number
    // of views created.
    OpenedViews()
    {
        JobViews::instance()->setViewFactories(
            [this](const CJob& job, JobViews::Kind kind, const JobKey& key) {
                opened.append({ kind, key, QString::fromStdString(job.ecu) });
                auto* view = new QLabel(QStringLiteral("view"));
                views.append(view);
                return view;
            },
            [](QWidget*) {});
    }
    ~OpenedViews()
    {
        // Taken out first, so that no later request can call a factory whose captured object is
        // gone. The labels have no parent and are deleted here, so nothing else may delete them
        // earlier.
        JobViews::instance()->setViewFactories({}, {});
        qDeleteAll(views);
    }
    QList<Opened> opened;
    QList<QWidget*> views;
};

} // namespace

// The job monitor over the real result ring, with jobs published from another thread as the
// bridge publishes them, and end to end from a script on the simulator.
class TestInpaJobMonitorWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void onlyJobsWithTheSourceCommentAreShown_data();
    void onlyJobsWithTheSourceCommentAreShown();
    void runsOfAJobUpdateItsRow();
    void jobsBeforeTheOpeningAreNotShown();
    void firstJobIsShownUntilARowIsChosenAndPlotsOpenItsView();
    void burstArrivingDuringADrainShowsOverLaterTicks();
    void scriptJobsReachTheMonitor();

private:
    std::unique_ptr<InpaJobMonitorWindow> open();
    QTableWidget& table(const char* name) const;

    // Declared before m_monitor and therefore destroyed after it, so the work directory outlasts
    // the window.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<InpaJobMonitorWindow> m_monitor;
};

// Stops the run unless the settings file lies inside the temporary directory, because the tests
// below write and remove settings.
void TestInpaJobMonitorWindow::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(AppSettings::instance()->filePath().startsWith(m_work->path()));
}

// Runs before each test function and each data row. The old window goes first, then the stored
// source comment, so a test that sets nothing starts with the default prefix.
void TestInpaJobMonitorWindow::init()
{
    m_monitor.reset();
    AppSettings::instance()->remove(QLatin1String(InpaSettings::kBridgeGroup),
                                    QLatin1String(InpaSettings::kBridgeSourceCommentKey));
}

// The caller must store the result in m_monitor before using table(), which searches that window.
std::unique_ptr<InpaJobMonitorWindow> TestInpaJobMonitorWindow::open()
{
    auto monitor = std::make_unique<InpaJobMonitorWindow>();
    monitor->show();
    return monitor;
}

// Dereferences the search result directly, so m_monitor must be set and the name must be that of a
// table in it.
QTableWidget& TestInpaJobMonitorWindow::table(const char* name) const
{
    return *m_monitor->findChild<QTableWidget*>(QLatin1String(name));
}

// An empty setting means that nothing is stored. The jobs are the same for both rows, and only the
// prefix decides which of them appear.
void TestInpaJobMonitorWindow::onlyJobsWithTheSourceCommentAreShown_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("default prefix") << "" << QStringList{ "A_INPA", "B_INPA_MORE" };
    QTest::newRow("own prefix") << "origin=bench" << QStringList{ "E_OWN" };
}

void TestInpaJobMonitorWindow::onlyJobsWithTheSourceCommentAreShown()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, shown);
    // Stored before the window is created, so it cannot have started with another prefix.
    if (!setting.isEmpty())
        AppSettings::instance()->setValue(QLatin1String(InpaSettings::kBridgeGroup),
                                          QLatin1String(InpaSettings::kBridgeSourceCommentKey),
                                          setting);
    m_monitor = open();
    // With the default prefix, "source=INPAX" passes because just the start of the comment is
    // compared, while "SOURCE=INPA" fails on case. The job with an empty comment and the null job
    // must give no row either.
    publishFromWorker({ job("A_INPA", "STATUS", "", 1000),
                        job("RUNNER", "STATUS", "", 1000, {}, ""), JobPtr(),
                        job("C_CASE", "STATUS", "", 1000, {}, "SOURCE=INPA; mode=Real"),
                        job("B_INPA_MORE", "STATUS", "", 1000, {}, "source=INPAX"),
                        job("E_OWN", "STATUS", "", 1000, {}, "origin=bench; mode=Real") });
    // A marker behind them tells when the drain has passed them.
    publishFromWorker(
        job("Z_END", "STATUS", "", 1000, {}, setting.isEmpty() ? "source=INPA" : "origin=bench"));
    // The extra row is the marker: 2 + 1 = 3 rows for the default prefix, 1 + 1 = 2 for the own
    // one. The loop below leaves that last row out.
    QTRY_COMPARE_WITH_TIMEOUT(table("jobTable").rowCount(), int(shown.size()) + 1, kWaitMs);
    QStringList ecus;
    for (int row = 0; row < table("jobTable").rowCount() - 1; ++row)
        ecus << table("jobTable").item(row, 0)->text();
    QCOMPARE(ecus, shown);
}

// A row stands for ECU, job name and argument together. The run with ARG2 therefore gets a row of
// its own, while the second run without an argument rewrites row 0.
void TestInpaJobMonitorWindow::runsOfAJobUpdateItsRow()
{
    m_monitor = open();
    const qint64 first = QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12, 345)).toMSecsSinceEpoch();
    // 61234 ms is 1 min 1.234 s, which turns 10:11:12.345 into the 10:12:13.579 expected below.
    // The start is built in local time, so the texts do not depend on the time zone.
    const qint64 second = first + 61234;
    publishFromWorker(job("D_MOTOR", "STATUS_LESEN", "", first,
                          { { "RPM", CJobResult::FormatInteger, 1500, "", "1/min" },
                            { "STATE", CJobResult::FormatText, 0, "Ein", "" } }));
    // The number after the job is shown in the last column; the call above passes none and its row
    // shows OK.
    publishFromWorker(job("D_MOTOR", "STATUS_LESEN", "ARG2", first), 5);
    QTableWidget& jobs = table("jobTable");
    QTableWidget& results = table("resultTable");
    QTRY_COMPARE_WITH_TIMEOUT(jobs.rowCount(), 2, kWaitMs);
    QCOMPARE(rowTexts(jobs, 0),
             QStringList({ "D_MOTOR", "STATUS_LESEN", "", "10:11:12.345", "OK" }));
    QCOMPARE(rowTexts(jobs, 1),
             QStringList({ "D_MOTOR", "STATUS_LESEN", "ARG2", "10:11:12.345", "5" }));
    // No row has been chosen, so the results are those of the first job. The ARG2 run that
    // followed has none and must not clear them.
    QCOMPARE(results.rowCount(), 2);
    QCOMPARE(rowTexts(results, 0), QStringList({ "RPM", "1500", "1/min" }));
    QCOMPARE(rowTexts(results, 1), QStringList({ "STATE", "Ein", "" }));

    publishFromWorker(job("D_MOTOR", "STATUS_LESEN", "", second,
                          { { "RPM", CJobResult::FormatReal, 3.14159265, "", "bar" } }),
                      7);
    // The row count stays at 2 in this step, so the wait has to watch the status cell.
    QTRY_COMPARE_WITH_TIMEOUT(jobs.item(0, 4)->text(), QStringLiteral("7"), kWaitMs);
    QCOMPARE(jobs.rowCount(), 2);
    QCOMPARE(rowTexts(jobs, 0),
             QStringList({ "D_MOTOR", "STATUS_LESEN", "", "10:12:13.579", "7" }));
    // The new run replaces the old results: STATE is gone, and RPM now shows its real value with
    // six significant digits.
    QCOMPARE(results.rowCount(), 1);
    QCOMPARE(rowTexts(results, 0), QStringList({ "RPM", "3.14159", "bar" }));
}

// LATE doubles as the marker. Had the window picked up EARLY, that job would have come first and
// taken row 0.
void TestInpaJobMonitorWindow::jobsBeforeTheOpeningAreNotShown()
{
    publishFromWorker(job("EARLY", "STATUS", "", 1000));
    m_monitor = open();
    publishFromWorker(job("LATE", "STATUS", "", 1000));
    QTRY_COMPARE_WITH_TIMEOUT(table("jobTable").rowCount(), 1, kWaitMs);
    QCOMPARE(table("jobTable").item(0, 0)->text(), QStringLiteral("LATE"));
}

void TestInpaJobMonitorWindow::firstJobIsShownUntilARowIsChosenAndPlotsOpenItsView()
{
    OpenedViews views;
    m_monitor = open();
    auto* plot = m_monitor->findChild<QPushButton*>(QStringLiteral("plotButton"));
    auto* lineStrip = m_monitor->findChild<QPushButton*>(QStringLiteral("lineStripButton"));
    QVERIFY(!plot->isEnabled() && !lineStrip->isEnabled());
    publishFromWorker({ job("FIRST", "STATUS", "", 1000, { { "A", 2, 1, "", "" } }),
                        job("SECOND", "STATUS", "X", 1000, { { "B", 2, 2, "", "" } }) });
    QTableWidget& jobs = table("jobTable");
    QTRY_COMPARE_WITH_TIMEOUT(jobs.rowCount(), 2, kWaitMs);
    // The results of the first job are listed although no row is chosen, and the plot buttons stay
    // disabled, since they need a chosen row.
    QCOMPARE(table("resultTable").item(0, 0)->text(), QStringLiteral("A"));
    QVERIFY(!plot->isEnabled() && !lineStrip->isEnabled());
    plot->click(); // nothing chosen: nothing opens
    QVERIFY(views.opened.isEmpty());

    // A double-click on a row first chooses it. A widget's double click arrives after the press
    // and release of its first click.
    const QPoint at = jobs.visualItemRect(jobs.item(1, 1)).center();
    QTest::mouseClick(jobs.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(jobs.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(jobs.currentRow(), 1);
    QCOMPARE(table("resultTable").item(0, 0)->text(), QStringLiteral("B"));
    QVERIFY(plot->isEnabled() && lineStrip->isEnabled());
    // One view after a click and a double-click: choosing a row opens nothing by itself.
    QCOMPARE(views.opened.size(), 1);
    // Made from a second job object with the same fields, so the comparison shows that the key
    // depends on the job's values and not on the object.
    const JobKey key = JobKey::forVirtualJob(*job("SECOND", "STATUS", "X", 1000));
    QCOMPARE(views.opened.first().kind, JobViews::Graphs);
    QCOMPARE(views.opened.first().key, key);
    QCOMPARE(views.opened.first().ecu, QStringLiteral("SECOND"));
    QVERIFY(JobViews::instance()->findView(key, JobViews::Graphs, JobLeaseMode::Observe));

    // The same row is still chosen. The other kind has a view of its own under the same key, so
    // the factory is called again.
    lineStrip->click();
    QCOMPARE(views.opened.size(), 2);
    QCOMPARE(views.opened.last().kind, JobViews::LineStripUnified);
    QVERIFY(JobViews::instance()->findView(key, JobViews::LineStripUnified, JobLeaseMode::Observe));
}

void TestInpaJobMonitorWindow::burstArrivingDuringADrainShowsOverLaterTicks()
{
    // The drain used to read until the ring was empty, so jobs that kept arriving while it ran
    // held the GUI thread in one tick. Here every row shown publishes two more jobs.
    constexpr int kJobs = 255;
    m_monitor = open();
    QTableWidget& jobs = table("jobTable");
    QStringList expected;
    // Publishes on the calling thread, so from the rowsInserted handler the new jobs are in the
    // ring before the insertion returns to the drain. Names are numbered, which gives every job
    // its own row and lets the final check see order and loss.
    const auto publishNext = [&expected] {
        if (expected.size() == kJobs)
            return;
        expected << QStringLiteral("BURST_%1").arg(expected.size());
        JobResultRing::instance()->publish(job(qPrintable(expected.last()), "STATUS", "", 1000), 0);
    };
    // Declared after the list and the lambda it feeds from, so it is destroyed first and breaks
    // the connection. The monitor lives on until the next init() and could otherwise call into
    // dead locals, also when a check fails early.
    QObject feed; // ends the feeding with the test
    connect(jobs.model(), &QAbstractItemModel::rowsInserted, &feed, [&] {
        publishNext();
        publishNext();
    });
    // One job starts the chain. After n rows, 1 + 2n jobs have been published, so the ring stays
    // ahead of the drain until row 127 brings the total to 255.
    publishNext();
    QTRY_VERIFY_WITH_TIMEOUT(jobs.rowCount() > 0, kWaitMs);
    QVERIFY2(jobs.rowCount() < kJobs, "one drain took the whole burst");
    QTRY_COMPARE_WITH_TIMEOUT(jobs.rowCount(), kJobs, kWaitMs);
    QStringList ecus;
    for (int row = 0; row < jobs.rowCount(); ++row)
        ecus << jobs.item(row, 0)->text();
    QCOMPARE(ecus, expected);
}

void TestInpaJobMonitorWindow::scriptJobsReachTheMonitor()
{
    const QString json = m_work->writeFile(
        QStringLiteral("sim/jobs.json"),
        R"({ "jobs": { "STATUS_LESEN": { "results": { "RPM": { "type": "int", "value": 800 } } } } })");
    // The script runs the job, reads RPM into global 0 and sets that as the title, so the title
    // 800 shows that the result came back to the script.
    const QString path = testsupport::writeInpaScript(
        m_work->filePath(QStringLiteral("JOB.IPO")),
        testsupport::inpaTitledScript(
            QStringLiteral("job"),
            testsupport::inpaSysCall(QStringLiteral("INPAapiInit"))
                + testsupport::inpaSysCall(QStringLiteral("INPAapiJob"),
                                           { "D_MOTOR", "STATUS_LESEN", "", "" })
                + QStringLiteral("frame|pushref global 0|load const \"RPM\"|pushimm int 1|"
                                 "load const \"\"|call sys INPAapiResultText|")
                + testsupport::inpaSysCall(QStringLiteral("INPAapiEnd"))
                + QStringLiteral("frame|load global 0|call sys settitle|")));
    testsupport::InpaEngineRig rig;
    for (QAction* action : rig.window().findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("&Job Monitor..."))
            action->trigger();
    }
    // Guarded because the window deletes itself when closed; the last check waits for this pointer
    // to become null.
    QPointer<InpaJobMonitorWindow> monitor;
    // The menu action hands back no pointer, so the window is looked up among the top-level
    // widgets. init() has already destroyed the fixture's own monitor, which leaves this one to be
    // found.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<InpaJobMonitorWindow*>(widget))
            monitor = found;
    }
    // The monitor has to exist before the script is started, as it does not show jobs published
    // earlier.
    QVERIFY(monitor);
    rig.mode().setCurrentIndex(1);
    rig.field("simJsonEdit").setText(json);
    rig.field("ipoEdit").setText(path);
    rig.button("runIpoButton").click();
    QVERIFY(rig.waitForTitle(QStringLiteral("800")));

    auto* jobs = monitor->findChild<QTableWidget*>(QStringLiteral("jobTable"));
    QTRY_COMPARE_WITH_TIMEOUT(jobs->rowCount(), 1, kWaitMs);
    // Argument and end time are left out, as the time depends on when the script ran.
    QCOMPARE(rowTexts(*jobs, 0).mid(0, 2), QStringList({ "D_MOTOR", "STATUS_LESEN" }));
    QCOMPARE(jobs->item(0, 4)->text(), QStringLiteral("OK"));
    auto* results = monitor->findChild<QTableWidget*>(QStringLiteral("resultTable"));
    QStringList names;
    for (int row = 0; row < results->rowCount(); ++row)
        names << results->item(row, 0)->text() + QLatin1Char('=') + results->item(row, 1)->text();
    // Looks for the one pair instead of comparing the list, so further result rows do no harm.
    QVERIFY2(names.contains(QStringLiteral("RPM=800")), qPrintable(names.join(", ")));
    monitor->close();
    QTRY_VERIFY(!monitor);
}

QTEST_MAIN(TestInpaJobMonitorWindow)
#include "tst_inpajobmonitorwindow.moc"
