/*
 * Checks the statistics window and its two table models by the texts and raw values their cells
 * give. The model tests feed hand-made rows; the window tests go the whole way, from recording
 * through a snapshot task started by refresh() to the metrics table. That table takes a result
 * when the window is shown, not minimized and not paused, and at least a second has passed on the
 * test's clock since its last update. The registry, the job service and the result ring are
 * process-wide, so tests look rows up by name and compare against earlier counts.
 */
#include "diagnostics/countermetric.h"
#include "diagnostics/gaugemetric.h"
#include "diagnostics/jobqueuetablemodel.h"
#include "diagnostics/statsregistry.h"
#include "diagnostics/statstablemodel.h"
#include "diagnostics/timingmetric.h"
#include "diagnostics/ui/statswindow.h"
#include "jobs/jobresultring.h"
#include "jobservices/jobservice.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using kovra::JobQueueTableModel;
using kovra::MetricSnapshot;
using kovra::MetricType;
using kovra::StatsTableModel;
using kovra::StatsWindow;

namespace {

constexpr qint64 kNow = 1'800'000'000'000;

MetricSnapshot snapshot(const QString& name, MetricType type, qint64 count = 1)
{
    MetricSnapshot s;
    s.name = name;
    s.type = static_cast<int>(type);
    s.count = count;
    return s;
}

// A cell without data gives an empty string, so comparing with QString() checks that nothing is
// shown.
QString cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role).toString();
}

// Returns -1 when no row has that name in column 0. Row numbers are not fixed, because other
// metrics of the process may be listed too.
int rowOf(const QAbstractItemModel& model, const QString& name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (cell(model, row, 0) == name)
            return row;
    }
    return -1;
}

// A clock the test moves by hand; every window and model of a test reads the same one.
struct TestClock
{
    std::shared_ptr<qint64> now = std::make_shared<qint64>(kNow);
    kovra::EpochClock function() const
    {
        // Captures the shared pointer, not the TestClock, so a window made earlier still has a
        // valid time to read after init() replaces m_clock.
        return [now = now] { return *now; };
    }
    void advance(qint64 ms) { *now += ms; }
};

CJob job(const char* ecu, const char* name)
{
    CJob j;
    j.ecu = ecu;
    j.jobName = name;
    return j;
}

} // namespace

class TestStatsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void valueColumns_data();
    void valueColumns();
    void ageText_data();
    void ageText();
    void numberColumnsAreRightAlignedWithRawNumbers();
    void sameRowsChangeRowByRowNewRowsReset();

    void emptyRegistryShowsOnlyThePublishedRing();
    void publishedRingCountsRateAndAge();
    void tableFollowsAtMostOncePerSecond();
    void jobRowsShowHoldersAndLastExec();
    void pauseDropsSnapshotsAndResumeRefreshesAtOnce();
    void hiddenOrMinimizedWindowDropsResults();
    void intervalIsTheRegistrysOwn();
    void metricsRecordWhileAnyWindowIsOpen();

private:
    // Waits for the window's snapshot task in flight, then lets the next one run.
    void takeSnapshot(StatsWindow& window);

    TestClock m_clock;
    // A member rather than a local, so cleanup() closes the window even when a failed check ended
    // the test early.
    std::unique_ptr<StatsWindow> m_window;
};

// Runs before each test and each data row. The interval lives in the process-wide registry, so one
// test's choice in the combo box would otherwise carry over to the next.
void TestStatsWindow::init()
{
    m_clock = TestClock{};
    kovra::StatsRegistry::instance().setInterval(kovra::StatsRegistry::kDefaultIntervalMs);
}

void TestStatsWindow::cleanup()
{
    // An open window counts as a listener, so it has to go before the check. A count above 0 here
    // means that some listener outlived its test.
    m_window.reset();
    QCOMPARE(kovra::StatsRegistry::instance().listenerCount(), 0);
}

void TestStatsWindow::takeSnapshot(StatsWindow& window)
{
    // A task already in flight is waited for and no second one is started; its result then counts
    // as the snapshot taken.
    if (!window.isRefreshBusy())
        window.refresh();
    QVERIFY(window.isRefreshBusy());
    // Runs the event loop while polling, for up to 10 s. This is a real wait, since moving the
    // test clock does not drive the task.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isRefreshBusy(), 10000);
}

void TestStatsWindow::valueColumns_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<double>("last");
    QTest::addColumn<QString>("lastText");
    QTest::addColumn<QString>("rateText");

    // 123'400 ns are 0.1234 ms. The rate is 2.49 in all rows and shows with one decimal as 2.5;
    // the gauge rows leave that column blank.
    QTest::newRow("timing in ms, four decimals")
        << int(MetricType::Timing) << QString() << qint64(3) << 123400 / 1e6 << "0.1234"
        << "2.5";
    QTest::newRow("whole gauge with unit")
        << int(MetricType::Gauge) << "jobs" << qint64(1) << 3.0 << "3 jobs"
        << "";
    QTest::newRow("fractional gauge")
        << int(MetricType::Gauge) << QString() << qint64(1) << 2.5 << "2.5"
        << "";
    // The value columns stay blank for a counter although the snapshot carries 7.0 in them.
    QTest::newRow("counter shows no values")
        << int(MetricType::Counter) << "jobs" << qint64(7) << 7.0 << ""
        << "2.5";
    // A count of 0 blanks the value columns even though last is 1.0; the rate is shown regardless.
    QTest::newRow("no samples") << int(MetricType::Timing) << QString() << qint64(0) << 1.0 << ""
                                << "2.5";
}

void TestStatsWindow::valueColumns()
{
    QFETCH(int, type);
    QFETCH(QString, unit);
    QFETCH(qint64, count);
    QFETCH(double, last);
    QFETCH(QString, lastText);
    QFETCH(QString, rateText);

    MetricSnapshot s = snapshot(QStringLiteral("m"), MetricType(type), count);
    s.unit = unit;
    // The same number in all four fields lets one lastText check the four value columns.
    s.last = s.windowAvg = s.min = s.max = last;
    s.ratePerSec = 2.49;
    s.lastUpdateMs = kNow - 5000;
    StatsTableModel model(nullptr, m_clock.function());
    model.setSnapshots({ s });

    QCOMPARE(cell(model, 0, StatsTableModel::CountColumn), QString::number(count));
    for (int column : { StatsTableModel::LastColumn, StatsTableModel::AvgColumn,
                        StatsTableModel::MinColumn, StatsTableModel::MaxColumn })
        QCOMPARE(cell(model, 0, column), lastText);
    QCOMPARE(cell(model, 0, StatsTableModel::RateColumn), rateText);
    QCOMPARE(cell(model, 0, StatsTableModel::AgeColumn), QStringLiteral("5s ago"));
    // Indexed by the enum's number, so the test also pins Timing to 0, Counter to 1 and Gauge to
    // 2.
    const char* const types[] = { "Timing", "Counter", "Gauge" };
    QCOMPARE(cell(model, 0, StatsTableModel::TypeColumn), QString::fromLatin1(types[type]));
}

// Ages are cut, not rounded: 59'999 ms is 59 s, and 61'000 ms is 1 minute. There is no unit above
// minutes, so two hours read 120m.
void TestStatsWindow::ageText_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QString>("text");
    QTest::newRow("999 ms") << qint64(999) << "now";
    QTest::newRow("1000 ms") << qint64(1000) << "1s ago";
    QTest::newRow("59999 ms") << qint64(59999) << "59s ago";
    QTest::newRow("60000 ms") << qint64(60000) << "1m ago";
    QTest::newRow("61000 ms") << qint64(61000) << "1m ago";
    QTest::newRow("two hours") << qint64(7'200'000) << "120m ago";
}

void TestStatsWindow::ageText()
{
    QFETCH(qint64, age);
    QFETCH(QString, text);
    QCOMPARE(kovra::metricAgeText(kNow - age, kNow), text);
    // A stamp of 0 gives no text, rather than an age counted from 1970.
    QCOMPARE(kovra::metricAgeText(0, kNow), QString());
}

void TestStatsWindow::numberColumnsAreRightAlignedWithRawNumbers()
{
    MetricSnapshot s = snapshot(QStringLiteral("m"), MetricType::Timing, 4);
    s.last = 1.5;
    s.lastUpdateMs = kNow;
    StatsTableModel model(nullptr, m_clock.function());
    model.setSnapshots({ s });
    QCOMPARE(model.columnCount(), 9);
    // The table is flat, so a valid cell used as parent has 0 rows below it.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    for (int column = 0; column < model.columnCount(); ++column) {
        const QVariant alignment = model.data(model.index(0, column), Qt::TextAlignmentRole);
        // Columns 2 to 7 hold numbers. The others return no alignment at all, which leaves them to
        // the view's default.
        const bool right = column >= 2 && column <= 7;
        QCOMPARE(alignment.isValid(), right);
        if (right)
            QCOMPARE(alignment.value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    }
    // UserRole gives the number behind the text. For the age that is the stamp itself, kNow, not
    // the milliseconds passed since.
    QCOMPARE(model.data(model.index(0, StatsTableModel::CountColumn), Qt::UserRole).toLongLong(),
             4);
    QCOMPARE(model.data(model.index(0, StatsTableModel::LastColumn), Qt::UserRole).toDouble(), 1.5);
    QCOMPARE(model.data(model.index(0, StatsTableModel::AgeColumn), Qt::UserRole).toLongLong(),
             kNow);
    QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole), QVariant());
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Last (ms)"));
    QCOMPARE(model.headerData(3, Qt::Vertical), QVariant());
}

// While the names stay the same, the model reports changed rows one by one. A reset, which makes
// attached views drop their selection, is kept for a new set of rows.
void TestStatsWindow::sameRowsChangeRowByRowNewRowsReset()
{
    StatsTableModel model(nullptr, m_clock.function());
    const QList<MetricSnapshot> first
        = { snapshot("a", MetricType::Counter), snapshot("b", MetricType::Counter),
            snapshot("c", MetricType::Counter) };
    model.setSnapshots(first);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QList<MetricSnapshot> second = first;
    second[1].count = 5;
    model.setSnapshots(second);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(changed.count(), 1);
    // One signal covers row 1 from its first to its last column, 0 to 8, and names DisplayRole
    // alone.
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(1, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(1, 8));
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{ Qt::DisplayRole });
    QCOMPARE(cell(model, 1, StatsTableModel::CountColumn), QStringLiteral("5"));

    // The same list again changes no cell, so it must send no signal.
    model.setSnapshots(second);
    QCOMPARE(changed.count(), 1);

    QList<MetricSnapshot> third = second;
    // The new row lands between a and b. The reset stands for all rows at once, so dataChanged
    // stays at its one earlier signal.
    third.insert(1, snapshot("a2", MetricType::Gauge));
    model.setSnapshots(third);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(changed.count(), 1);
}

void TestStatsWindow::emptyRegistryShowsOnlyThePublishedRing()
{
    // Metrics of earlier tests are gone; any the process made on its own stand in the table.
    const int registered = kovra::StatsRegistry::instance().metricCount();
    // The window adds the row for the published ring on top of the registry's metrics, hence
    // registered + 1 below.
    m_window = std::make_unique<StatsWindow>(nullptr, m_clock.function());
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isRefreshBusy(), 10000);
    StatsTableModel& model = *m_window->metricsModel();
    QCOMPARE(model.rowCount(), registered + 1);
    const int ring = rowOf(model, QStringLiteral("Ring: published"));
    QVERIFY(ring >= 0);
    QCOMPARE(cell(model, ring, StatsTableModel::TypeColumn), QStringLiteral("Counter"));
    QCOMPARE(cell(model, ring, StatsTableModel::LastColumn), QString());
    bool labelSeen = false;
    // Labels are searched by their text, so it does not matter where in the window the count is
    // shown.
    for (QLabel* label : m_window->findChildren<QLabel*>())
        labelSeen |= label->text() == QStringLiteral("%1 metrics").arg(registered + 1);
    QVERIFY(labelSeen);
    if (registered == 0)
        QCOMPARE(model.rowCount(), 1);
}

void TestStatsWindow::publishedRingCountsRateAndAge()
{
    m_window = std::make_unique<StatsWindow>(nullptr, m_clock.function());
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isRefreshBusy(), 10000);
    StatsTableModel& model = *m_window->metricsModel();
    const int ring = rowOf(model, QStringLiteral("Ring: published"));
    QVERIFY(ring >= 0);
    // The ring is shared by the whole process and may already have counted publications, so the
    // test compares against this starting value.
    const qint64 before = model.data(model.index(ring, 2), Qt::UserRole).toLongLong();

    const JobPtr shared(new CJob(job("MSD80", "IDENT")));
    for (int i = 0; i < 100; ++i)
        JobResultRing::instance()->publish(shared, 0);
    // One second is enough for the table to accept a result, and it is the divisor of the rate:
    // 100 publications in 1 s read 100.0.
    m_clock.advance(1000);
    takeSnapshot(*m_window);
    const int row = rowOf(model, QStringLiteral("Ring: published"));
    QCOMPARE(model.data(model.index(row, 2), Qt::UserRole).toLongLong(), before + 100);
    QCOMPARE(cell(model, row, StatsTableModel::RateColumn), QStringLiteral("100.0"));
    QCOMPARE(cell(model, row, StatsTableModel::AgeColumn), QStringLiteral("now"));

    // Nothing published: the age keeps the time of the last change.
    m_clock.advance(3000);
    takeSnapshot(*m_window);
    QCOMPARE(cell(model, row, StatsTableModel::RateColumn), QStringLiteral("0.0"));
    QCOMPARE(cell(model, row, StatsTableModel::AgeColumn), QStringLiteral("3s ago"));
}

void TestStatsWindow::tableFollowsAtMostOncePerSecond()
{
    kovra::CounterMetric counter(QStringLiteral("test: counted"), QStringLiteral("jobs"));
    m_window = std::make_unique<StatsWindow>(nullptr, m_clock.function());
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isRefreshBusy(), 10000);
    StatsTableModel& model = *m_window->metricsModel();
    const int row = rowOf(model, QStringLiteral("test: counted"));
    QVERIFY(row >= 0);
    // A metric without samples already has its row, so the steps below can keep using this row
    // number.
    QCOMPARE(cell(model, row, StatsTableModel::CountColumn), QStringLiteral("0"));

    counter.record(3);
    // The task runs and finishes, but 999 ms after the last update its result is not taken into
    // the table.
    m_clock.advance(999);
    takeSnapshot(*m_window);
    QCOMPARE(cell(model, row, StatsTableModel::CountColumn), QStringLiteral("0"));

    // Now 999 + 1 = 1'000 ms have passed since the last accepted result. The dropped one did not
    // restart the second, or the 3 would still be missing.
    m_clock.advance(1);
    takeSnapshot(*m_window);
    QCOMPARE(cell(model, row, StatsTableModel::CountColumn), QStringLiteral("3"));

    // A metric made between two updates changes the row set: one reset.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    kovra::GaugeMetric gauge(QStringLiteral("test: gauge"), QStringLiteral("jobs"));
    m_clock.advance(1000);
    takeSnapshot(*m_window);
    QCOMPARE(reset.count(), 1);
    QVERIFY(rowOf(model, QStringLiteral("test: gauge")) >= 0);
}

void TestStatsWindow::jobRowsShowHoldersAndLastExec()
{
    JobService* service = JobService::instance();
    CJob held = job("STATS_ECU", "STATUS_HELD");
    held.requestorId = "phone-1";
    // Two holders observe the same job and share one row, which lists both. Observing does not
    // queue the job, so the label below reads 0 jobs while the row is there.
    const JobLease a = service->acquire(held, QStringLiteral("a"), JobLeaseMode::Observe);
    const JobLease b = service->acquire(held, QStringLiteral("b"), JobLeaseMode::Observe);

    m_window = std::make_unique<StatsWindow>(nullptr, m_clock.function());
    // No wait is needed: the job rows are there once the constructor returns, unlike the metrics,
    // which come from the task.
    JobQueueTableModel& model = *m_window->jobQueueModel();
    QCOMPARE(model.columnCount(), 8);
    int row = -1;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (cell(model, r, JobQueueTableModel::JobColumn) == QStringLiteral("STATUS_HELD"))
            row = r;
    }
    QVERIFY(row >= 0);
    QCOMPARE(cell(model, row, JobQueueTableModel::EcuColumn), QStringLiteral("STATS_ECU"));
    QCOMPARE(cell(model, row, JobQueueTableModel::RequestorColumn), QStringLiteral("phone-1"));
    QCOMPARE(cell(model, row, JobQueueTableModel::LastExecColumn), QStringLiteral("\u2014"));
    QCOMPARE(cell(model, row, JobQueueTableModel::HeldByColumn),
             QStringLiteral("a, b  (not in queue)"));
    QCOMPARE(cell(model, row, JobQueueTableModel::ResultsColumn), QStringLiteral("0"));
    QCOMPARE(model.data(model.index(row, JobQueueTableModel::ResultsColumn), Qt::TextAlignmentRole)
                 .value<Qt::Alignment>(),
             Qt::AlignRight | Qt::AlignVCenter);
    bool labelSeen = false;
    for (QLabel* label : m_window->findChildren<QLabel*>())
        labelSeen |= label->text() == QStringLiteral("0 jobs in queue");
    QVERIFY(labelSeen);

    // Replaces the rows with one that has run: 61 s ago shows as 1m ago, three results as 3, and a
    // queued job carries no note after its holder.
    JobServiceRow run;
    run.job = job("X", "Y");
    run.job.endTime = kNow - 61000;
    run.job.results.resize(3);
    run.holders = { QStringLiteral("queue") };
    run.inQueue = true;
    model.setRows({ run });
    QCOMPARE(cell(model, 0, JobQueueTableModel::LastExecColumn), QStringLiteral("1m ago"));
    QCOMPARE(cell(model, 0, JobQueueTableModel::ResultsColumn), QStringLiteral("3"));
    QCOMPARE(cell(model, 0, JobQueueTableModel::HeldByColumn), QStringLiteral("queue"));
}

void TestStatsWindow::pauseDropsSnapshotsAndResumeRefreshesAtOnce()
{
    kovra::CounterMetric counter(QStringLiteral("test: paused"), QStringLiteral("jobs"));
    m_window = std::make_unique<StatsWindow>(nullptr, m_clock.function());
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isRefreshBusy(), 10000);
    // Takes the first push button found in the window; the text check below makes sure it is the
    // pause button.
    auto* pause = m_window->findChild<QPushButton*>();
    QVERIFY(pause);
    QCOMPARE(pause->text(), QStringLiteral("Pause"));

    // A task under way when the user pauses finishes, and its list is dropped.
    counter.record(2);
    // Well past the one-second limit, so only the pause can explain why the count stays 0 below.
    m_clock.advance(5000);
    m_window->refresh();
    QVERIFY(m_window->isRefreshBusy());
    // The task was still busy on the line before and no events run in between, so its result
    // cannot have reached the table before the pause.
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("Resume"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isRefreshBusy(), 10000);
    const int row = rowOf(*m_window->metricsModel(), QStringLiteral("test: paused"));
    QCOMPARE(cell(*m_window->metricsModel(), row, StatsTableModel::CountColumn),
             QStringLiteral("0"));
    // While paused, refresh() starts no task at all, which differs from a hidden window, where the
    // task runs and its result is dropped.
    m_window->refresh();
    QVERIFY(!m_window->isRefreshBusy());

    // Paused, the job table stays as it was.
    const int jobRows = m_window->jobQueueModel()->rowCount();
    const JobLease lease = JobService::instance()->acquire(
        job("STATS_ECU", "WHILE_PAUSED"), QStringLiteral("p"), JobLeaseMode::Observe);
    QCOMPARE(m_window->jobQueueModel()->rowCount(), jobRows);

    // Resuming starts a task within the click itself; there is no wait for the next tick.
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    QVERIFY(m_window->isRefreshBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isRefreshBusy(), 10000);
    QCOMPARE(cell(*m_window->metricsModel(), row, StatsTableModel::CountColumn),
             QStringLiteral("2"));
    // The job acquired during the pause appears now: the change was held back, not lost.
    QCOMPARE(m_window->jobQueueModel()->rowCount(), jobRows + 1);
}

void TestStatsWindow::hiddenOrMinimizedWindowDropsResults()
{
    kovra::CounterMetric counter(QStringLiteral("test: hidden"), QStringLiteral("jobs"));
    m_window = std::make_unique<StatsWindow>(nullptr, m_clock.function());
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isRefreshBusy(), 10000);
    // Never shown: the first snapshot was dropped too.
    QCOMPARE(m_window->metricsModel()->rowCount(), 0);
    counter.record(1);
    m_clock.advance(2000);
    // The task runs for a window that is not shown too. The clock moves 2 s before each snapshot,
    // so the one-second limit cannot be what keeps the table empty.
    takeSnapshot(*m_window);
    QCOMPARE(m_window->metricsModel()->rowCount(), 0);

    m_window->showMinimized();
    m_clock.advance(2000);
    takeSnapshot(*m_window);
    // A platform may not minimize on request, so the check applies only where the window reports
    // that state.
    if (m_window->isMinimized())
        QCOMPARE(m_window->metricsModel()->rowCount(), 0);

    m_window->showNormal();
    m_clock.advance(2000);
    takeSnapshot(*m_window);
    QVERIFY(rowOf(*m_window->metricsModel(), QStringLiteral("test: hidden")) >= 0);
}

void TestStatsWindow::intervalIsTheRegistrysOwn()
{
    kovra::StatsRegistry& registry = kovra::StatsRegistry::instance();
    m_window = std::make_unique<StatsWindow>(nullptr, m_clock.function());
    auto* box = m_window->findChild<QComboBox*>();
    QVERIFY(box);
    QCOMPARE(box->count(), 4);
    QCOMPARE(registry.interval(), int(kovra::StatsRegistry::kDefaultIntervalMs));
    QCOMPARE(box->currentText(), QStringLiteral("500 ms"));

    // Choosing an entry writes to the registry at once, without a separate step to apply it.
    box->setCurrentIndex(box->findText(QStringLiteral("1 s")));
    QCOMPARE(registry.interval(), 1000);

    // A second window shows the interval the first one set, and changes nothing.
    StatsWindow second(nullptr, m_clock.function());
    QCOMPARE(second.findChild<QComboBox*>()->currentText(), QStringLiteral("1 s"));
    QCOMPARE(registry.interval(), 1000);
    QCOMPARE(second.findChild<QComboBox*>()->itemData(3).toInt(), 5000);
}

void TestStatsWindow::metricsRecordWhileAnyWindowIsOpen()
{
    kovra::StatsRegistry& registry = kovra::StatsRegistry::instance();
    kovra::TimingMetric timing(QStringLiteral("test: timing"));
    auto first = std::make_unique<StatsWindow>(nullptr, m_clock.function());
    auto second = std::make_unique<StatsWindow>(nullptr, m_clock.function());
    // Each window adds one listener, so recording and ticking go on until the last one closes.
    QCOMPARE(registry.listenerCount(), 2);
    QVERIFY(registry.isTicking());

    // Closing a window while its snapshot task runs leaves the task to finish on its own.
    first->refresh();
    first.reset();
    QCOMPARE(registry.listenerCount(), 1);
    QVERIFY(registry.isTicking());
    // Recorded, because the second window still listens. The same call after second.reset() leaves
    // the count at 1.
    timing.record(2'000'000);
    QCOMPARE(timing.snapshot().count, 1);

    second.reset();
    QCOMPARE(registry.listenerCount(), 0);
    QVERIFY(!registry.isTicking());
    timing.record(2'000'000);
    QCOMPARE(timing.snapshot().count, 1);
    // Lets the task left behind by the first window end within this test, as no window is there to
    // wait for it any more.
    QThreadPool::globalInstance()->waitForDone(10000);
}

QTEST_MAIN(TestStatsWindow)
#include "tst_statswindow.moc"
