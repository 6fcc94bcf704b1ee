/*
 * Works a LoggingWindow through its own widgets and checks what its job table shows, what filter,
 * rule and sync jobs it builds, and which views and queue entries it starts. Jobs reach the window
 * in two ways: storeLatest() changes the latest jobs the table is built from, while publish()
 * sends one through the receiver as data to log. Settings, preset files and custom jobs are put in
 * place before the window reads them. The rig and the view factories last for the whole run, but
 * the window and the opened views are deleted after each case, because the receiver, queue and
 * views behind them are shared by the process.
 */
#include "datalog/dataloggerutils.h"
#include "datalog/loggingsettingskeys.h"
#include "datalog/ui/loggingwindow.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobkey.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobviews.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/loggingresulttableview.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/loggingwindowrig.h"
#include "support/loggingwindowtest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using testsupport::LogCollector;
using testsupport::LoggingWindowRig;

namespace {

namespace Keys = LoggingSettingsKeys;

// Gives two table rows. Only the STAT_RPM value can be varied, so a test can tell by it which of
// several updates has reached the table.
CJob motorJob(const char* rpm = "800")
{
    CJob job = LoggingWindowRig::job("DME", "STATUS_MOTOR",
                                     { { "STAT_RPM", rpm }, { "STAT_TEMP", "90" } });
    job.displayName = "Motor status";
    // The index follows the order of the list above, so this names STAT_RPM. The heading test
    // reads the text back from column 3.
    job.results[0].displayName = "Drehzahl";
    return job;
}

// Gives one row, so together with motorJob() the table has three rows from two jobs. Several tests
// count on that difference between columns and jobs.
CJob gearJob()
{
    CJob job = LoggingWindowRig::job("EGS", "STATUS_GEAR", { { "STAT_GEAR", "3" } });
    job.displayName = "Gear";
    return job;
}

// Stored only after the window is open, so the presence or absence of its row shows whether a
// later update got through.
CJob wheelJob()
{
    return LoggingWindowRig::job("ABS", "STATUS_WHEEL", { { "SPEED", "12" } });
}

// Replaces the file's whole content, so nothing of an earlier case's presets remains. Only the
// folder "config" under the current directory is created; a path elsewhere needs its folder to
// exist already.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QStringLiteral("config"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// The table rebuilds the update logged, as against its skips.
int rebuilds(const LogCollector& log)
{
    // The digits tell a rebuild from a skip: "...: doJobsChangedUpdate: 4 jobs" counts, "...:
    // doJobsChangedUpdate: skipped, logging in progress" does not. The pattern is static, so it is
    // compiled once for all calls.
    static const QRegularExpression rebuilt(QStringLiteral(": doJobsChangedUpdate: \\d+ jobs$"));
    int count = 0;
    for (const QString& message : log.messages())
        count += rebuilt.match(message).hasMatch() ? 1 : 0;
    return count;
}

// Reads the key held under the user role, not the visible text. The motor job shows as "Motor
// status" but its key is STATUS_MOTOR.
QStringList listKeys(const QListWidget& list)
{
    QStringList keys;
    for (int i = 0; i < list.count(); ++i)
        keys << list.item(i)->data(Qt::UserRole).toString();
    return keys;
}

// Item rectangles are in viewport coordinates and the viewport receives the mouse events, so the
// click goes there and not to the list itself. The row must exist.
void clickEntry(QListWidget& list, int row)
{
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.item(row)).center());
}

// What the view factory was asked to open.
struct OpenedView
{
    CJob job;
    JobViews::Kind kind;
    JobKey key;
    // Turns null if the view is destroyed elsewhere first, so the delete in cleanup() then does
    // nothing instead of hitting a dead widget.
    QPointer<QWidget> view;
};

} // namespace

// What the logging window logs and starts: the job table kept current from the latest jobs, the
// heading source, the filter, sync jobs, the rule, the jobs it starts and the window fixed to
// one plot's job. Own-logger mode over the process-wide job receiver, queue and views.
class TestLoggingWindowJobs : public testsupport::LoggingWindowTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void steadyStreamStillUpdatesTheTable();
    void updatesAreSkippedWhileTheTableIsHeld_data();
    void updatesAreSkippedWhileTheTableIsHeld();
    void updatesKeepTheChecks_data();
    void updatesKeepTheChecks();
    void plotJobWindowShowsOnlyThatJobAllTicked();

    void storedHeadingSourceIsSelected_data();
    void storedHeadingSourceIsSelected();
    void chosenHeadingSourceIsStoredAndReachesTheHeadings();
    void filterTextShowsMatchingRowsOnly_data();
    void filterTextShowsMatchingRowsOnly();

    void syncJobsListEachJobOnceAndMoveBetweenLists();
    void rulesListTheCheckedColumnsFirstCheckedCurrent();
    void ruleIsBuiltFromTheRulesTab_data();
    void ruleIsBuiltFromTheRulesTab();
    void stopEndsTheRuleSoNoFurtherFileOpens();

    void startJobsWithAnEmptyTableOnlyTakesTheFocus();
    void startJobsOpensPlotViewsWithTheCustomJobs();

private:
    // Index 1 is the page with the sync job lists and index 2 the one with the rule. Tests have to
    // switch to a page before reading it, because its lists are filled on entry.
    QTabWidget* tabs() const { return child<QTabWidget>("tabWidget"); }
    QComboBox* headings() const { return child<QComboBox>("cmbHeadings"); }
    QComboBox* ruleColumns() const { return child<QComboBox>("cmbJobs"); }
    // Typed as a new preset name: every row unticked and updates no longer held.
    void typeUnstoredName();
    void chooseRuleColumn(const char* result, const char* min, const char* max);

    // Filled by the view factory in the order the views are asked for, and emptied after each
    // case.
    QList<OpenedView> m_opened;
};

void TestLoggingWindowJobs::initTestCase()
{
    QVERIFY(makeRig());
    // Records each request and hands back a plain widget, which is enough because the tests look
    // only at what was asked for. The function captures this object, so it has to be taken out
    // again before the object goes away.
    JobViews::instance()->setViewFactories(
        [this](const CJob& job, JobViews::Kind kind, const JobKey& key) {
            auto* view = new QWidget;
            m_opened.append({ job, kind, key, view });
            return view;
        },
        [](QWidget*) {});
}

void TestLoggingWindowJobs::init()
{
    m_rig->reset();
}

void TestLoggingWindowJobs::cleanup()
{
    // Deleting a null pointer does nothing, so a case that ended before open() passes through here
    // as well.
    delete m_window.data();
    for (const OpenedView& opened : std::as_const(m_opened))
        delete opened.view.data();
    m_opened.clear();
    // Has to follow both deletes: an open view counts as a lease holder ("view:Graphs"), so
    // checking earlier would find the views of startJobsOpensPlotViewsWithTheCustomJobs().
    QVERIFY(LoggingWindowRig::leaseHolders().isEmpty());
}

void TestLoggingWindowJobs::cleanupTestCase()
{
    // JobViews outlives this object, so the factory holding a pointer to it goes first, before the
    // threads and the rig are taken down.
    JobViews::instance()->setViewFactories({}, {});
    LoggingWindowRig::shutdownThreads();
    m_rig.reset();
}

void TestLoggingWindowJobs::typeUnstoredName()
{
    // After open() the window stands on [Active jobs], with every row ticked and the table held. A
    // name that no preset has ends both, so a test can then tick rows of its own.
    presets()->setEditText(QStringLiteral("not stored"));
}

// Enters the rules page first so that the column list is filled, then picks the entry by its
// result name, as the visible text depends on the heading source. With no match, or an empty list,
// the selection stays as it was. The rule is switched on in either case.
void TestLoggingWindowJobs::chooseRuleColumn(const char* result, const char* min, const char* max)
{
    tabs()->setCurrentIndex(2);
    for (int i = 0; i < ruleColumns()->count(); ++i) {
        if (ruleColumns()->itemData(i).value<CJobResultPair>().resultName == result)
            ruleColumns()->setCurrentIndex(i);
    }
    child<QCheckBox>("chkRuleEnable")->setChecked(true);
    child<QLineEdit>("txtMin")->setText(QString::fromLatin1(min));
    child<QLineEdit>("txtMax")->setText(QString::fromLatin1(max));
}

void TestLoggingWindowJobs::steadyStreamStillUpdatesTheTable()
{
    // Each notification used to restart the 100 ms timer, so under jobs finishing every 50 ms
    // the table was never brought up to date.
    m_rig->storeLatest(motorJob());
    open();
    typeUnstoredName();
    LogCollector log(QStringLiteral("logging"), log4cplus::DEBUG_LOG_LEVEL);
    // 40 notifications 50 ms apart last about 2 s, which leaves room for some 20 rebuilds at one
    // per 100 ms.
    constexpr int kNotifications = 40;
    int sent = 0;
    QTimer stream;
    connect(&stream, &QTimer::timeout, this, [&] {
        // The value is sent before the counter goes up, so the values run from 0 to 39 and the
        // last one is kNotifications - 1.
        m_rig->storeLatest(motorJob(QByteArray::number(sent).constData()));
        if (++sent == kNotifications)
            stream.stop();
    });
    stream.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(!stream.isActive(), 20000);
    const int whileStreaming = rebuilds(log);
    // At least 3 rebuilds show that the table keeps up while jobs still arrive. At most 30 (40 * 3
    // / 4) show that notifications are gathered and do not cause one rebuild each. The wide gap
    // between the two bounds allows for uneven timers.
    QVERIFY2(whileStreaming >= 3, qPrintable(QString::number(whileStreaming)));
    QVERIFY2(whileStreaming <= kNotifications * 3 / 4, qPrintable(QString::number(whileStreaming)));
    // The last value shows once the stream has ended.
    QTRY_COMPARE(rows()->item(rowOf("STAT_RPM"), 4)->text(), QString::number(kNotifications - 1));
}

void TestLoggingWindowJobs::updatesAreSkippedWhileTheTableIsHeld_data()
{
    QTest::addColumn<bool>("logging");
    QTest::addColumn<QString>("skip");
    QTest::newRow("logging") << true << "doJobsChangedUpdate: skipped, logging in progress";
    // Nothing is typed for this row, so the window stays on the [Active jobs] selection it opens
    // with.
    QTest::newRow("[Active jobs] shown")
        << false << "doJobsChangedUpdate: skipped, active-jobs selection locked";
}

void TestLoggingWindowJobs::updatesAreSkippedWhileTheTableIsHeld()
{
    QFETCH(bool, logging);
    QFETCH(QString, skip);
    m_rig->storeLatest(motorJob());
    open();
    // Typing a name first removes the [Active jobs] hold, so that logging is the only reason left
    // for a skip. It also unticks every row, hence the check of row 0 to have a column to log.
    if (logging) {
        typeUnstoredName();
        check(0);
        QVERIFY(!startLogging().isEmpty());
    }
    const int rowsBefore = rows()->rowCount();
    LogCollector log(QStringLiteral("logging"), log4cplus::DEBUG_LOG_LEVEL);
    m_rig->storeLatest(gearJob());
    // Waiting for the skip message proves that the update was due and was turned down. Without it,
    // the unchanged row count below could simply mean that the timer had not fired yet.
    QTRY_VERIFY2(log.hasMessage(skip), qPrintable(log.messages().join(QLatin1Char('\n'))));
    QCOMPARE(rebuilds(log), 0);
    QCOMPARE(rows()->rowCount(), rowsBefore);

    // Stopping, or typing another preset name, lets the next update through.
    if (logging)
        QTest::mouseClick(exec(), Qt::LeftButton);
    else
        presets()->setEditText(QStringLiteral("mine"));
    m_rig->storeLatest(wheelJob());
    QTRY_COMPARE(rebuilds(log), 1);
    // Two motor rows, one gear row and one wheel row. The gear job that was skipped earlier
    // appears too, because a rebuild takes in all the latest jobs and not just the one that set it
    // off.
    QCOMPARE(rows()->rowCount(), 4);
}

void TestLoggingWindowJobs::updatesKeepTheChecks_data()
{
    QTest::addColumn<bool>("storedPreset");
    QTest::addColumn<bool>("newRowChecked");
    QTest::newRow("typed name") << false << false;
    QTest::newRow("stored preset naming the new row") << true << true;
}

void TestLoggingWindowJobs::updatesKeepTheChecks()
{
    // Every update used to uncheck the rows the user had ticked, and built the save filter
    // before the preset ticked its rows again, so the Sync and Rules tabs listed nothing.
    QFETCH(bool, storedPreset);
    QFETCH(bool, newRowChecked);
    // P names STAT_TEMP, which has a row from the start, and SPEED, whose row comes only with the
    // wheel job. So the preset has to be applied to a row that did not exist when it was chosen.
    writeFile(QString::fromLatin1(DataLoggerUtils::kPresetsPath),
              R"({"loggingSets":{"P":[{"ecu":"DME","job":"STATUS_MOTOR","result":"STAT_TEMP"},
                                      {"ecu":"ABS","job":"STATUS_WHEEL","result":"SPEED"}]}})");
    m_rig->storeLatest(motorJob());
    m_rig->storeLatest(gearJob());
    open();
    if (storedPreset)
        presets()->setCurrentIndex(presets()->findText(QStringLiteral("P")));
    else
        typeUnstoredName();
    // By hand: RPM and GEAR on, and the preset's TEMP off.
    check(rowOf("STAT_RPM"));
    check(rowOf("STAT_GEAR"));
    check(rowOf("STAT_TEMP"), false);

    m_rig->storeLatest(motorJob("900"));
    m_rig->storeLatest(wheelJob());
    // The new reading 900 is the sign that the rebuild has run; the checks below would otherwise
    // look at the old rows.
    QTRY_COMPARE(rows()->item(rowOf("STAT_RPM"), 4)->text(), QStringLiteral("900"));
    QCOMPARE(rows()->rowCount(), 4);
    QVERIFY(rows()->item(rowOf("SPEED"), 0)->isCheckable());
    QCOMPARE(rows()->item(rowOf("STAT_RPM"), 0)->checkState(), Qt::Checked);
    QCOMPARE(rows()->item(rowOf("STAT_GEAR"), 0)->checkState(), Qt::Checked);
    // P names this row, yet it stays off: what the user set by hand outlasts the update, and the
    // preset decides only for the row that is new.
    QCOMPARE(rows()->item(rowOf("STAT_TEMP"), 0)->checkState(), Qt::Unchecked);
    QCOMPARE(rows()->item(rowOf("SPEED"), 0)->checkState(),
             newRowChecked ? Qt::Checked : Qt::Unchecked);

    // Collected by result name and sorted, so the comparison does not depend on the order of the
    // columns.
    QStringList filtered;
    for (const CJobResultPair& pair : m_window->saveFilter())
        filtered << QString::fromStdString(pair.resultName);
    filtered.sort();
    QCOMPARE(filtered,
             newRowChecked ? QStringList({ "SPEED", "STAT_GEAR", "STAT_RPM" })
                           : QStringList({ "STAT_GEAR", "STAT_RPM" }));
    // One ticked column is enough to list its job: STATUS_MOTOR is there through STAT_RPM alone,
    // although STAT_TEMP is off.
    tabs()->setCurrentIndex(1);
    QStringList synced = listKeys(*child<QListWidget>("listSyncJobs"));
    synced.sort();
    QCOMPARE(synced,
             newRowChecked ? QStringList({ "STATUS_GEAR", "STATUS_MOTOR", "STATUS_WHEEL" })
                           : QStringList({ "STATUS_GEAR", "STATUS_MOTOR" }));
}

void TestLoggingWindowJobs::plotJobWindowShowsOnlyThatJobAllTicked()
{
    m_rig->storeLatest(motorJob());
    m_rig->storeLatest(gearJob());
    open();
    // Takes the window off [Active jobs], so the skip expected further down can come only from the
    // window being fixed to one job.
    typeUnstoredName();
    // The value 1234 differs from the stored 800, so the last check can tell that the rows come
    // from the job passed in and not from the latest jobs.
    m_window->prepareForJob(motorJob("1234"));
    QCOMPARE(rows()->rowCount(), 2);
    QCOMPARE(checkedRows(), (QList<int>{ 0, 1 }));
    QCOMPARE(rows()->item(0, 1)->text(), QStringLiteral("STATUS_MOTOR"));
    QCOMPARE(m_window->saveFilter().size(), 2);
    QCOMPARE(m_window->saveFilterJobs().size(), 1);
    QVERIFY(!presets()->isEnabled());

    LogCollector log(QStringLiteral("logging"), log4cplus::DEBUG_LOG_LEVEL);
    m_rig->storeLatest(wheelJob());
    QTRY_VERIFY(
        log.hasMessage(QStringLiteral("doJobsChangedUpdate: skipped, fixed-results window")));
    QCOMPARE(rows()->rowCount(), 2);
    QCOMPARE(rows()->item(rowOf("STAT_RPM"), 4)->text(), QStringLiteral("1234"));
}

void TestLoggingWindowJobs::storedHeadingSourceIsSelected_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << QVariant() << "Description translation (DE -> EN)";
    // Spaces around the stored text and its case are ignored, so " Table " selects the same entry
    // as "table". Text that fits no entry ends at the same default as no setting at all.
    QTest::newRow("padded and capitalised") << QVariant(" Table ") << "ECU table text";
    QTest::newRow("result name") << QVariant("resultname") << "Result name";
    QTest::newRow("unknown") << QVariant("xyz") << "Description translation (DE -> EN)";
}

void TestLoggingWindowJobs::storedHeadingSourceIsSelected()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    // An invalid QVariant means that the key is left unset, not that an empty value is stored. The
    // last check then expects an invalid value back, and for " Table " the padded text just as it
    // was stored.
    if (stored.isValid())
        m_rig->setLogging(Keys::kHeadingSource, stored);
    open();
    QCOMPARE(headings()->count(), 5);
    QCOMPARE(headings()->currentText(), shown);
    // Opening the window stores nothing.
    QCOMPARE(AppSettings::instance()->value(QString::fromLatin1(Keys::kGroup),
                                            QString::fromLatin1(Keys::kHeadingSource)),
             stored);
}

void TestLoggingWindowJobs::chosenHeadingSourceIsStoredAndReachesTheHeadings()
{
    m_rig->storeLatest(motorJob());
    open();
    const int rpm = rowOf("STAT_RPM");
    QCOMPARE(rows()->item(rpm, 3)->text(), QStringLiteral("Drehzahl"));
    headings()->setFocus();
    // Home jumps to the first entry. A key press makes the combo box emit activated(), as a user's
    // choice does, which setCurrentIndex() would not.
    QTest::keyClick(headings(), Qt::Key_Home);
    QCOMPARE(headings()->currentText(), QStringLiteral("Result name"));
    QCOMPARE(
        AppSettings::instance()
            ->value(QString::fromLatin1(Keys::kGroup), QString::fromLatin1(Keys::kHeadingSource))
            .toString(),
        QStringLiteral("resultname"));
    // The result name is shown without its STAT_ prefix, so STAT_RPM reads "RPM". The table
    // follows at once, and the save filter below has to carry the same text.
    QCOMPARE(rows()->item(rpm, 3)->text(), QStringLiteral("RPM"));
    bool found = false;
    for (const CJobResultPair& pair : m_window->saveFilter()) {
        if (pair.resultName == "STAT_RPM") {
            QCOMPARE(pair.displayName, std::string("RPM"));
            found = true;
        }
    }
    QVERIFY(found);

    QVERIFY(!startLogging().isEmpty());
    // The source cannot be changed while logging runs; it opens up again after Stop.
    QVERIFY(!headings()->isEnabled());
    QTest::mouseClick(exec(), Qt::LeftButton);
    QVERIFY(headings()->isEnabled());
}

void TestLoggingWindowJobs::filterTextShowsMatchingRowsOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("shown");
    QTest::newRow("none") << "" << 3;
    QTest::newRow("any case") << "gEaR" << 1;
    // The text works as a regular expression that ignores case. "rpm|TEMP" finds both motor rows,
    // and "^egs$" finds the one row with a cell that is EGS from start to end.
    QTest::newRow("alternatives") << "rpm|TEMP" << 2;
    QTest::newRow("anchored, ECU column") << "^egs$" << 1;
}

void TestLoggingWindowJobs::filterTextShowsMatchingRowsOnly()
{
    QFETCH(QString, text);
    QFETCH(int, shown);
    m_rig->storeLatest(motorJob());
    m_rig->storeLatest(gearJob());
    open();
    QTest::keyClicks(child<QLineEdit>("txtFilter"), text);
    // Asks the view for its model, since that is the one the filter narrows. The empty text leaves
    // all 3 rows.
    QCOMPARE(child<LoggingResultTableView>("tableView")->model()->rowCount(), shown);
    // Checked rows the filter hides are logged all the same.
    QCOMPARE(m_window->buildStartParams().columns.size(), 3);
}

void TestLoggingWindowJobs::syncJobsListEachJobOnceAndMoveBetweenLists()
{
    m_rig->storeLatest(motorJob());
    m_rig->storeLatest(gearJob());
    open();
    // No preset name is typed, so all three columns are ticked. They belong to two jobs, and each
    // job is to be listed once.
    QCOMPARE(m_window->saveFilter().size(), 3);
    auto* available = child<QListWidget>("listSyncJobs");
    auto* selected = child<QListWidget>("listSelectedSyncJobs");
    tabs()->setCurrentIndex(1);
    QCOMPARE(available->count(), 2);
    const QList<QListWidgetItem*> motor
        = available->findItems(QStringLiteral("Motor status"), Qt::MatchExactly);
    QCOMPARE(motor.size(), 1);
    QCOMPARE(motor.first()->data(Qt::UserRole).toString(), QStringLiteral("STATUS_MOTOR"));
    QCOMPARE(motor.first()->toolTip(), QStringLiteral("STATUS_MOTOR"));

    clickEntry(*available, available->row(motor.first()));
    QCOMPARE(listKeys(*available), QStringList{ "STATUS_GEAR" });
    QCOMPARE(listKeys(*selected), QStringList{ "STATUS_MOTOR" });
    // Refilled on each visit, the chosen job shows on both sides.
    tabs()->setCurrentIndex(0);
    tabs()->setCurrentIndex(1);
    QCOMPARE(available->count(), 2);
    QCOMPARE(listKeys(*selected), QStringList{ "STATUS_MOTOR" });

    // The row is looked up by key, so the test does not depend on the order the refill gives the
    // list.
    clickEntry(*available, int(listKeys(*available).indexOf(QStringLiteral("STATUS_GEAR"))));
    // STATUS_GEAR was clicked last but stands first. The start parameters take the jobs over in
    // the order of this list.
    QCOMPARE(listKeys(*selected), (QStringList{ "STATUS_GEAR", "STATUS_MOTOR" }));
    QCOMPARE(m_window->buildStartParams().syncJobs, (QStringList{ "STATUS_GEAR", "STATUS_MOTOR" }));

    clickEntry(*selected, 1);
    QCOMPARE(listKeys(*selected), QStringList{ "STATUS_GEAR" });
    QCOMPARE(listKeys(*available).first(), QStringLiteral("STATUS_MOTOR"));
    QCOMPARE(m_window->buildStartParams().syncJobs, QStringList{ "STATUS_GEAR" });
}

void TestLoggingWindowJobs::rulesListTheCheckedColumnsFirstCheckedCurrent()
{
    m_rig->storeLatest(motorJob());
    open();
    typeUnstoredName();
    // Ticked by hand, with no update since: the tab used to list the columns built before.
    check(0);
    check(1);
    tabs()->setCurrentIndex(2);
    QCOMPARE(ruleColumns()->count(), 2);
    const CJobResultPair first = m_window->saveFilter().first();
    // Of the two entries, the first checked column is at index 1, so the list runs in the opposite
    // order to the save filter. It is still the current entry, so a rule starts out on the first
    // checked column.
    QCOMPARE(ruleColumns()->itemText(1), QString::fromStdString(first.displayName));
    QCOMPARE(ruleColumns()->currentIndex(), 1);
    QCOMPARE(ruleColumns()->currentData().value<CJobResultPair>().resultName, first.resultName);
}

void TestLoggingWindowJobs::ruleIsBuiltFromTheRulesTab_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("column");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<bool>("active");
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    // Both rows without a rule expect limits of 0: the build has to clear the 99 put in beforehand
    // even when it makes no rule.
    QTest::newRow("off") << false << true << "10.5"
                         << "100" << false << 0.0 << 0.0;
    QTest::newRow("no column") << true << false << "10.5"
                               << "100" << false << 0.0 << 0.0;
    QTest::newRow("decimal point") << true << true << "10.5"
                                   << "100" << true << 10.5 << 100.0;
    // A decimal comma used to read as 0, so the rule held for any positive value.
    QTest::newRow("decimal comma") << true << true << "10,5"
                                   << "1 000" << true << 10.5 << 1000.0;
    // Text that holds no number counts as 0 and does not switch the rule off.
    QTest::newRow("no number") << true << true << "abc"
                               << "" << true << 0.0 << 0.0;
}

void TestLoggingWindowJobs::ruleIsBuiltFromTheRulesTab()
{
    QFETCH(bool, enabled);
    QFETCH(bool, column);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(bool, active);
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    CJob job = motorJob();
    // With a virtual name set, the rule must refer to the job as MOTOR_V and not as STATUS_MOTOR.
    job.virtualName = "MOTOR_V";
    m_rig->storeLatest(job);
    open();
    // Unticks every row, so the column list on the rules page stays empty and there is nothing to
    // build a rule on.
    if (!column)
        typeUnstoredName();
    chooseRuleColumn("STAT_RPM", "", "");
    // Comes after chooseRuleColumn(), which always switches the rule on and would undo an earlier
    // setting.
    child<QCheckBox>("chkRuleEnable")->setChecked(enabled);
    child<QLineEdit>("txtMin")->setText(min);
    child<QLineEdit>("txtMax")->setText(max);

    LoggingRule rule;
    rule.minValue = 99; // reset by the build
    QCOMPARE(m_window->buildLoggingRule(rule), active);
    QCOMPARE(rule.active, active);
    QCOMPARE(rule.minValue, minValue);
    QCOMPARE(rule.maxValue, maxValue);
    QCOMPARE(rule.minCompare, active ? 1 : 0);
    QCOMPARE(rule.maxCompare, 0);
    QCOMPARE(rule.jobKey, active ? std::string("MOTOR_V") : std::string());
    QCOMPARE(rule.resultName, active ? std::string("STAT_RPM") : std::string());
    // The start parameters must agree with the rule built directly, both in the flag and in the
    // limits.
    const LoggingStartParams params = m_window->buildStartParams();
    QCOMPARE(params.rule, active);
    QCOMPARE(params.loggingRule.minValue, minValue);
}

void TestLoggingWindowJobs::stopEndsTheRuleSoNoFurtherFileOpens()
{
    // The rule stayed in force after Stop and opened a new file with the next job that met it.
    m_rig->storeLatest(motorJob());
    open();
    // The range 100 to 1000 takes in every value published below, so after Stop each of the jobs
    // would still meet the rule.
    chooseRuleColumn("STAT_RPM", "100", "1000");
    QVERIFY(!startLogging().isEmpty());
    LoggingWindowRig::publish(motorJob("500"));
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 1"));
    QTest::mouseClick(exec(), Qt::LeftButton);
    QCOMPARE(pill(), QStringLiteral("Stopped"));
    // The receiver's count keeps growing, so it is read before the three jobs are sent and the
    // wait is for a difference of 3.
    const qint64 received = m_window->dataReceiver()->receivedCount();
    for (const char* rpm : { "600", "700", "800" })
        LoggingWindowRig::publish(motorJob(rpm));
    // Once the third is counted the window has handed the first two on.
    QTRY_COMPARE(m_window->dataReceiver()->receivedCount(), received + 3);
    QVERIFY(LoggingWindowRig::syncServiceThread());
    // The one file is the one opened by the job with 500. It is counted only after the service
    // thread has been synced, so that a file opened late would show.
    QCOMPARE(QDir(m_rig->logDir()).entryList({ QStringLiteral("*.csv") }, QDir::Files).size(), 1);
    QCOMPARE(pill(), QStringLiteral("Stopped"));
}

void TestLoggingWindowJobs::startJobsWithAnEmptyTableOnlyTakesTheFocus()
{
    open();
    QSignalSpy markers(m_window.data(), &LoggingWindow::markerEvent);
    QTest::mouseClick(child<QPushButton>("btnStartJobs"), Qt::LeftButton);
    QVERIFY(m_opened.isEmpty());
    // Where the keys go once the window is active: the button the click focused gave it up.
    QCOMPARE(m_window->focusWidget(), m_window.data());
    QTest::keyClick(m_window->focusWidget(), Qt::Key_Enter);
    // With the focus on the window itself, Enter becomes a marker event, even though no job was
    // started and nothing is being logged.
    QCOMPARE(markers.size(), 1);
}

void TestLoggingWindowJobs::startJobsOpensPlotViewsWithTheCustomJobs()
{
    // The preset's job VIRT equals the first entry's virtual name, so it has to open as
    // STATUS_REAL with ARG1. The second entry shares only its job name with the preset's
    // STATUS_GEAR, and its virtual name is OTHER, so it must not be used: the lookup goes by
    // virtual name.
    writeFile(QStringLiteral("config/customjobs.xml"),
              "<customjobs>"
              "<customjob ecu=\"DME\"><jobname>STATUS_REAL</jobname><virtualname>VIRT"
              "</virtualname><comment>real</comment><argument>ARG1</argument></customjob>"
              "<customjob ecu=\"EGS\"><jobname>STATUS_GEAR</jobname><virtualname>OTHER"
              "</virtualname><comment/><argument>X</argument></customjob>"
              "</customjobs>");
    writeFile(QString::fromLatin1(DataLoggerUtils::kPresetsPath),
              R"({"loggingSets":{"P":[{"ecu":"DME","job":"VIRT","result":"A"},
                                      {"ecu":"EGS","job":"STATUS_GEAR","result":"STAT_GEAR"}]}})");
    // Only the gear job is among the latest jobs. The row for VIRT comes from the preset alone and
    // is started all the same.
    m_rig->storeLatest(gearJob());
    open();
    presets()->setCurrentIndex(presets()->findText(QStringLiteral("P")));
    QTest::mouseClick(child<QPushButton>("btnStartJobs"), Qt::LeftButton);

    // One view for each job of the preset, in the preset's order.
    QCOMPARE(m_opened.size(), 2);
    const OpenedView& custom = m_opened.at(0);
    QCOMPARE(custom.job.jobName, std::string("STATUS_REAL"));
    QCOMPARE(custom.job.virtualName, std::string("VIRT"));
    QCOMPARE(custom.job.argument, std::string("ARG1"));
    QCOMPARE(custom.kind, JobViews::Graphs);
    // The key is made from the job after the custom job was filled in, not from the name in the
    // preset.
    QCOMPARE(custom.key, JobKey::forJob(custom.job));
    // A job no custom job's virtual name equals opens as it is.
    QCOMPARE(m_opened.at(1).job.jobName, std::string("STATUS_GEAR"));
    QVERIFY(m_opened.at(1).job.virtualName.empty());

    QCOMPARE(LoggingWindowRig::leaseHolders(), (QStringList{ "view:Graphs", "view:Graphs" }));
    QStringList queued;
    for (const CJob& job : JobQueue::instance()->jobs())
        queued << JobQueue::keyFor(job);
    // The order in the queue is not under test. The expected list below is written in sorted
    // order, with the gear job's key first.
    queued.sort();
    QCOMPARE(queued,
             (QStringList{ JobQueue::keyFor(m_opened.at(1).job), JobQueue::keyFor(custom.job) }));
}

QTEST_MAIN(TestLoggingWindowJobs)
#include "tst_loggingwindowjobs.moc"
