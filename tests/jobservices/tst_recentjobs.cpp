/*
 * Tests the functions behind a list of recent jobs: the wording of a start time, the merge of new
 * rows into old ones, the text for a duration, and the search for the item that a row runs again.
 * They are called with plain values and their results compared, so the tests share no state and
 * can run in any order.
 */
#include "jobservices/recentjobs.h"

#include <QTest>

namespace {

JobData row(const QString& prg, const QString& name, const QString& virt = {},
            const QString& display = {})
{
    JobData job;
    job.prgName = prg;
    job.name = name;
    job.virtualName = virt;
    job.displayName = display;
    return job;
}

// Joins the merge key with the display name. The display name is not part of the key, so this
// shows which of two rows with the same key survived a merge.
QStringList keys(const QList<JobData>& jobs)
{
    QStringList out;
    for (const JobData& job : jobs)
        out << recentJobKey(job) + "#" + job.displayName;
    return out;
}

} // namespace

class TestRecentJobs : public QObject
{
    Q_OBJECT
private slots:
    void relativeTimeText_data();
    void relativeTimeText();
    void mergeKeepsNewRowsFirstAndDropsSharedKeys();
    void mergeKeepsALongNewListWhole();
    void tookText_data();
    void tookText();
    void findsTheItemARowRunsAgain_data();
    void findsTheItemARowRunsAgain();
};

// Passing now as a value keeps the rows independent of the clock. Under 60 s, and for a start in
// the future, the text is "just now"; under an hour it counts whole minutes, rounded down, so 90 s
// gives 1 and 3599 s gives 59.
void TestRecentJobs::relativeTimeText_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("text");
    const QDateTime noon(QDate(2026, 3, 18), QTime(12, 0));
    // Half past midnight puts the day change within reach: 23:50 is 40 minutes back and still
    // reads as minutes, while five hours back is 19:30 and reads as yesterday.
    const QDateTime halfPast(QDate(2026, 3, 18), QTime(0, 30));
    QTest::newRow("invalid") << noon << QDateTime() << "unknown";
    QTest::newRow("30 s") << noon << noon.addSecs(-30) << "just now";
    QTest::newRow("59 s") << noon << noon.addSecs(-59) << "just now";
    QTest::newRow("future") << noon << noon.addSecs(10) << "just now";
    QTest::newRow("90 s") << noon << noon.addSecs(-90) << "1 min ago";
    QTest::newRow("3599 s") << noon << noon.addSecs(-3599) << "59 min ago";
    QTest::newRow("2 h, same day") << noon << noon.addSecs(-7200) << "today 10:00";
    QTest::newRow("minutes win over yesterday")
        << halfPast << QDateTime(QDate(2026, 3, 17), QTime(23, 50)) << "40 min ago";
    QTest::newRow("yesterday, 5 h") << halfPast << halfPast.addSecs(-5 * 3600) << "yesterday 19:30";
    QTest::newRow("3 days") << noon << noon.addDays(-3).addSecs(-60) << "3d ago 11:59";
    // Seven days are 7 * 86400 = 604800 s, so 604799 s is still 6 whole days. One second more, in
    // the next row, switches to the full date.
    QTest::newRow("7 days less 1 s")
        << noon << noon.addSecs(-604799)
        << QString("6d ago ") + noon.addSecs(-604799).toString("HH:mm");
    QTest::newRow("604800 s") << noon << noon.addSecs(-604800) << "2026-03-11 12:00";
    QTest::newRow("8 days") << noon << noon.addDays(-8) << "2026-03-10 12:00";
}

void TestRecentJobs::relativeTimeText()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, start);
    QFETCH(QString, text);
    // The leading :: is needed because inside the class the plain name finds the test slot, which
    // takes no arguments.
    QCOMPARE(::relativeTimeText(start, now), text);
}

// The merged list is limited to 100 rows. Three new rows and the 99 old ones without a matching
// key would make 102, so the last two, OLD_98 and OLD_99, drop out.
void TestRecentJobs::mergeKeepsNewRowsFirstAndDropsSharedKeys()
{
    QList<JobData> old;
    for (int i = 0; i < 100; ++i)
        old << row("ECU", QString("OLD_%1").arg(i));
    old[5] = row("ECU", "SHARED", "V", "old display");
    const QList<JobData> fresh{ row("ECU", "NEW_A"), row("ECU", "SHARED", "V", "new display"),
                                row("ECU", "NEW_B") };

    const QList<JobData> merged = mergeRecentJobs(fresh, old);
    QCOMPARE(merged.size(), 100);
    QStringList expected = keys(fresh);
    QList<JobData> others = old;
    // Index 5 is the old SHARED row, replaced by the new one that stands second in the merged
    // list. Of the other 99 rows the first 97 fit behind the three new ones.
    others.removeAt(5);
    expected += keys(others.mid(0, 97));
    QCOMPARE(keys(merged), expected);
    QCOMPARE(keys(merged).filter("SHARED").size(), 1);

    // A same job under another virtual name is another row.
    const QList<JobData> two = mergeRecentJobs({ row("ECU", "SHARED", "W") }, { old[5] });
    QCOMPARE(two.size(), 2);
}

// The limit of 100 does not cut new rows: all 120 stay, and the old row finds no place.
void TestRecentJobs::mergeKeepsALongNewListWhole()
{
    QList<JobData> fresh;
    for (int i = 0; i < 120; ++i)
        fresh << row("ECU", QString("NEW_%1").arg(i));
    const QList<JobData> merged = mergeRecentJobs(fresh, { row("ECU", "OLD") });
    QCOMPARE(keys(merged), keys(fresh));
}

// An empty duration and "0ms" both show as a dash; other texts pass through unchanged.
void TestRecentJobs::tookText_data()
{
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << ""
                          << "-";
    QTest::newRow("zero") << "0ms"
                          << "-";
    QTest::newRow("75 s") << "1m 15s"
                          << "1m 15s";
    QTest::newRow("short") << "250ms"
                           << "250ms";
}

void TestRecentJobs::tookText()
{
    QFETCH(QString, duration);
    QFETCH(QString, text);
    JobData job;
    job.durationText = duration;
    QCOMPARE(recentTookText(job), text);
}

// The job name is compared without regard to case, as "status_x" shows. The display name counts if
// the row also has a virtual name; otherwise the first item of the job is taken, and -1 means no
// match.
void TestRecentJobs::findsTheItemARowRunsAgain_data()
{
    QTest::addColumn<JobData>("job");
    QTest::addColumn<int>("index");
    QTest::newRow("virtual and display: the matching text")
        << row("ECU", "status_x", "V1", "Second") << 2;
    QTest::newRow("virtual and display: none fits") << row("ECU", "STATUS_X", "V1", "Other") << -1;
    QTest::newRow("no virtual name: the first of the job")
        << row("ECU", "STATUS_X", "", "Second") << 1;
    QTest::newRow("virtual without display: the first of the job")
        << row("ECU", "STATUS_X", "V1") << 1;
    QTest::newRow("unknown job") << row("ECU", "GONE") << -1;
}

void TestRecentJobs::findsTheItemARowRunsAgain()
{
    QFETCH(JobData, job);
    QFETCH(int, index);
    // IDENT at index 0 carries the text "Second" too, so matching by text alone would give 0.
    // Indexes 2 and 3 are equal, and the first of them has to win.
    const QList<RecentJobItem> items{ { "IDENT", "Second" },
                                      { "STATUS_X", "First" },
                                      { "STATUS_X", "Second" },
                                      { "STATUS_X", "Second" } };
    QCOMPARE(findRecentJobItem(items, job), index);
}

QTEST_GUILESS_MAIN(TestRecentJobs)
#include "tst_recentjobs.moc"
