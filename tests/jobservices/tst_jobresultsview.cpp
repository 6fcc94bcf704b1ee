/*
 * Drives a JobResultsView through a local JobResultRing and checks its table cells, status label
 * and counters. The cases publish finished jobs into the ring, then let the view read them, by a
 * direct drainRing() call or, in the last case, by its own timer. The ring is declared before the
 * view that gets its address, so the view is destroyed first. The helpers look up child widgets by
 * object name, so tblResults and lblStatus must keep those names in the widget.
 */
#include "jobs/jobresultring.h"
#include "jobservices/ui/jobresultsview.h"
#include "support/logcollector.h"

#include <QLabel>
#include <QTableWidget>
#include <QTest>

namespace {

// The speed goes in at index 0 and JOB_STATUS at index 1. Callers rely on that order when they
// alter results[0], and so does the check on table row 0.
JobPtr speedJob(const char* ecu, double rpm, const char* argument = "")
{
    auto job = JobPtr::create(ecu, "STATUS_MOTORDREHZAHL");
    job->argument = argument;
    job->endTime = 1'700'000'000'000;
    CJobResult speed;
    speed.name = "STAT_MOTORDREHZAHL_WERT";
    speed.format = CJobResult::FormatReal;
    speed.realValue = rpm;
    speed.text = QString::number(rpm, 'f', 3);
    speed.unit = "1/min";
    job->addResult(speed);
    CJobResult status;
    status.name = "JOB_STATUS";
    status.format = CJobResult::FormatText;
    status.text = QStringLiteral("OKAY");
    job->addResult(status);
    return job;
}

// Rows are matched by the tooltip of column 0, not by its visible text. A missing table or row
// gives "<no row>", which keeps it apart from a row whose cell is still empty.
QString cell(const JobResultsView& view, const QString& result, int column)
{
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tblResults"));
    for (int row = 0; table && row < table->rowCount(); ++row) {
        if (table->item(row, 0)->toolTip() == result)
            return table->item(row, column)->text();
    }
    return QStringLiteral("<no row>");
}

QString statusText(const JobResultsView& view)
{
    return view.findChild<QLabel*>(QStringLiteral("lblStatus"))->text();
}

// A tick in the middle of a case would add to updateCount() and upset the exact counts.
constexpr int kNoTimer = 3'600'000; // the tests drain by hand

} // namespace

class TestJobResultsView : public QObject
{
    Q_OBJECT
private slots:
    void showsNewestResultsOfItsOwnJobOnly();
    void describedResultsGiveRowsBeforeTheFirstRun();
    void failedRunKeepsLastValuesAndShowsTheError();
    void realsFollowTheirOwnFormat();
    void overrunIsCountedAndLoggedOnce();
    void timerDrainsTheRing();
};

void TestJobResultsView::showsNewestResultsOfItsOwnJobOnly()
{
    JobResultRing ring;
    // The lower-case ECU is deliberate: the title and the match with "MSD80" runs below hold only
    // if the view ignores its case.
    const CJob job("msd80", "STATUS_MOTORDREHZAHL");
    ring.publish(speedJob("MSD80", 111), 0);
    // Given an empty JobKey, the view has to derive its key from the job, which the next check
    // compares with forJob().
    JobResultsView view(job, JobKey(), nullptr, &ring, kNoTimer);
    QCOMPARE(view.jobKey(), JobKey::forJob(job));
    QCOMPARE(view.windowTitle(), QStringLiteral("MSD80: STATUS_MOTORDREHZAHL"));
    view.drainRing();
    QCOMPARE(view.updateCount(), 0); // published before the view existed

    // The last entry in the ring belongs to GS19, so taking simply the newest one would show 998.
    // The view must pick 900, the newest of its own key.
    ring.publish(speedJob("MSD80", 800), 0);
    ring.publish(speedJob("GS19", 999), 0);
    ring.publish(speedJob("MSD80", 900), 0);
    ring.publish(speedJob("GS19", 998), 0);
    view.drainRing();
    // One update per tick, from the newest job of this key.
    QCOMPARE(view.updateCount(), 1);
    QCOMPARE(cell(view, "STAT_MOTORDREHZAHL_WERT", 1), QStringLiteral("900.000"));
    QCOMPARE(cell(view, "STAT_MOTORDREHZAHL_WERT", 2), QStringLiteral("1/min"));
    QCOMPARE(cell(view, "JOB_STATUS", 1), QStringLiteral("OKAY"));

    // Rows stay where they are as values change.
    ring.publish(speedJob("MSD80", 950), 0);
    view.drainRing();
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tblResults"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("950.000"));

    // A view of one argument ignores runs with another.
    CJob withArgument = job;
    withArgument.argument = "ARG_A";
    // The key comes from forVirtualJob() here, and the checks below need it to tell ARG_A from
    // ARG_B.
    JobResultsView argumentView(withArgument, JobKey::forVirtualJob(withArgument), nullptr, &ring,
                                kNoTimer);
    ring.publish(speedJob("MSD80", 1000, "ARG_B"), 0);
    argumentView.drainRing();
    QCOMPARE(argumentView.updateCount(), 0);
    ring.publish(speedJob("MSD80", 1001, "ARG_A"), 0);
    argumentView.drainRing();
    QCOMPARE(cell(argumentView, "STAT_MOTORDREHZAHL_WERT", 1), QStringLiteral("1001.000"));
}

void TestJobResultsView::describedResultsGiveRowsBeforeTheFirstRun()
{
    JobResultRing ring;
    CJob described("MSD80", "STATUS_MOTORDREHZAHL");
    CJobResult speed;
    speed.name = "STAT_MOTORDREHZAHL_WERT";
    speed.unit = "1/min";
    speed.comment = "Motordrehzahl";
    // A result without a value is enough to create a row, with an empty value cell and its unit
    // and comment filled in.
    described.addResult(speed);
    JobResultsView view(described, JobKey(), nullptr, &ring, kNoTimer);
    QCOMPARE(cell(view, "STAT_MOTORDREHZAHL_WERT", 1), QString());
    QCOMPARE(cell(view, "STAT_MOTORDREHZAHL_WERT", 3), QStringLiteral("Motordrehzahl"));

    JobPtr run = speedJob("MSD80", 800);
    // With the unit cleared and no comment in the run, the texts expected below can come only from
    // the description, so a run must not blank them. JOB_STATUS was not described and gets its row
    // from the run.
    run->results[0].unit.clear();
    ring.publish(run, 0);
    view.drainRing();
    QCOMPARE(cell(view, "STAT_MOTORDREHZAHL_WERT", 1), QStringLiteral("800.000"));
    QCOMPARE(cell(view, "STAT_MOTORDREHZAHL_WERT", 2), QStringLiteral("1/min"));
    QCOMPARE(cell(view, "STAT_MOTORDREHZAHL_WERT", 3), QStringLiteral("Motordrehzahl"));
    QCOMPARE(cell(view, "JOB_STATUS", 1), QStringLiteral("OKAY"));
}

void TestJobResultsView::failedRunKeepsLastValuesAndShowsTheError()
{
    JobResultRing ring;
    JobResultsView view(CJob("MSD80", "STATUS_MOTORDREHZAHL"), JobKey(), nullptr, &ring, kNoTimer);
    ring.publish(speedJob("MSD80", 800), 0);
    view.drainRing();
    QVERIFY2(statusText(view).contains("2 results"), qPrintable(statusText(view)));

    // This run has no results at all. It still counts as an update, but the value cell keeps
    // 800.000 from the run before.
    auto failed = JobPtr::create("MSD80", "STATUS_MOTORDREHZAHL");
    failed->errorText = "IFH-0009: NO RESPONSE FROM CONTROLUNIT";
    // The second argument is the error number: 19 turns up in the status text as "error 19", while
    // successful runs pass 0.
    ring.publish(failed, 19);
    view.drainRing();
    QCOMPARE(view.updateCount(), 2);
    QVERIFY2(statusText(view).contains("error 19: IFH-0009"), qPrintable(statusText(view)));
    QCOMPARE(cell(view, "STAT_MOTORDREHZAHL_WERT", 1), QStringLiteral("800.000"));
}

void TestJobResultsView::realsFollowTheirOwnFormat()
{
    JobResultRing ring;
    JobResultsView view(CJob("MSD80", "STATUS_MOTORDREHZAHL"), JobKey(), nullptr, &ring, kNoTimer);
    JobPtr job = speedJob("MSD80", 812.46);
    // The text of this result is "812.460", so the expected "812.5" shows that the cell is
    // formatted from realValue with one decimal.
    job->results[0].numberFormat = "6.1";
    ring.publish(job, 0);
    view.drainRing();
    QCOMPARE(cell(view, "STAT_MOTORDREHZAHL_WERT", 1), QStringLiteral("812.5"));
}

void TestJobResultsView::overrunIsCountedAndLoggedOnce()
{
    JobResultRing ring;
    JobResultsView view(CJob("MSD80", "STATUS_MOTORDREHZAHL"), JobKey(), nullptr, &ring, kNoTimer);
    testsupport::LogCollector log(QStringLiteral("jobresultsview"));
    const JobPtr job = speedJob("MSD80", 800);
    // Ten more jobs than the ring holds overwrite the ten oldest before the view reads them, hence
    // 10 lost. The second round loses 5 more and the counter adds up to 15, while the warning
    // stays at one.
    for (uint64_t i = 0; i < JobResultRing::kCapacity + 10; ++i)
        ring.publish(job, 0);
    view.drainRing();
    QCOMPARE(view.lostJobs(), quint64(10));
    QCOMPARE(view.updateCount(), 1);
    for (uint64_t i = 0; i < JobResultRing::kCapacity + 5; ++i)
        ring.publish(job, 0);
    view.drainRing();
    QCOMPARE(view.lostJobs(), quint64(15));
    QCOMPARE(log.messages(log4cplus::WARN_LOG_LEVEL).size(), 1);
}

void TestJobResultsView::timerDrainsTheRing()
{
    JobResultRing ring;
    // The short interval replaces kNoTimer. QTRY_COMPARE runs the event loop while it waits, which
    // is what lets the timer fire.
    JobResultsView view(CJob("MSD80", "STATUS_MOTORDREHZAHL"), JobKey(), nullptr, &ring, 10);
    ring.publish(speedJob("MSD80", 800), 0);
    QTRY_COMPARE(view.updateCount(), 1);
}

QTEST_MAIN(TestJobResultsView)
#include "tst_jobresultsview.moc"
