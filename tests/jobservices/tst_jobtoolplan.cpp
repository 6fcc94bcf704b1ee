/*
 * Checks planJobToolRun(), which turns a set of text fields into the semicolon-joined arguments of
 * a series of jobs, or into an error. The start value goes up by the step from job to job, and the
 * series ends by a total length or by a count. The rows start from the default fields, directly or
 * through count4, and change a few of them, so new defaults in JobToolFields alter many expected
 * lists.
 */
#include "jobservices/jobtoolplan.h"

#include <QTest>

Q_DECLARE_METATYPE(JobToolFields)

class TestJobToolPlan : public QObject
{
    Q_OBJECT
private slots:
    void plansTheJobs_data();
    void plansTheJobs();
};

void TestJobToolPlan::plansTheJobs_data()
{
    QTest::addColumn<JobToolFields>("fields");
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<QString>("error");

    const JobToolFields initial;
    // Four steps of 254 reach 1016, which is 0x3F8, and the last job takes the remaining 8 of
    // 1024.
    QTest::newRow("initial values")
        << initial
        << QStringList{ "LAR;0x000000;254", "LAR;0x0000FE;254", "LAR;0x0001FC;254",
                        "LAR;0x0002FA;254", "LAR;0x0003F8;8" }
        << QString();
    JobToolFields count4 = initial;
    count4.totalMode = false;
    // The count gives the repeats after the first job, so 4 yields five jobs. The last one keeps
    // its full 254 because the total plays no part.
    QTest::newRow("count 4") << count4
                             << QStringList{ "LAR;0x000000;254", "LAR;0x0000FE;254",
                                             "LAR;0x0001FC;254", "LAR;0x0002FA;254",
                                             "LAR;0x0003F8;254" }
                             << QString();
    JobToolFields count5 = count4;
    count5.iterationCount = QStringLiteral("5");
    QTest::newRow("count 5") << count5 << QStringList{ "LAR;0x000000;254", "LAR;0x0000FE;254",
                                                       "LAR;0x0001FC;254", "LAR;0x0002FA;254",
                                                       "LAR;0x0003F8;254", "LAR;0x0004F6;254" }
                             << QString();
    JobToolFields multiple = initial;
    multiple.totalLength = QStringLiteral("1016");
    // 1016 is exactly 4 times 254, and the plan still ends with a job of length 0.
    QTest::newRow("total a multiple of the step")
        << multiple
        << QStringList{ "LAR;0x000000;254", "LAR;0x0000FE;254", "LAR;0x0001FC;254",
                        "LAR;0x0002FA;254", "LAR;0x0003F8;0" }
        << QString();
    JobToolFields noPrefix = initial;
    noPrefix.args[1] = QStringLiteral("000000");
    noPrefix.totalLength = QStringLiteral("300");
    // The output gains the 0x and keeps six digits; 300 less 254 leaves 46.
    QTest::newRow("start without 0x")
        << noPrefix << QStringList{ "LAR;0x000000;254", "LAR;0x0000FE;46" } << QString();
    JobToolFields narrow = count4;
    narrow.args[1] = QStringLiteral("0x0");
    narrow.iterationCount = QStringLiteral("1");
    QTest::newRow("narrow field grows")
        << narrow << QStringList{ "LAR;0x0;254", "LAR;0xFE;254" } << QString();
    JobToolFields same = count4;
    same.amountArg = QStringLiteral("arg2");
    same.args[1] = QStringLiteral("10");
    same.iterationCount = QStringLiteral("1");
    // The same "10" is read in two ways: as hex it is the start 0x10, and as decimal the step 10.
    // 16 plus 10 is 26, or 0x1A.
    QTest::newRow("both lists name arg2")
        << same << QStringList{ "LAR;0x10;254", "LAR;0x1A;254" } << QString();
    JobToolFields gap = count4;
    gap.args = { QStringLiteral("LAR"), QString(), QStringLiteral("254"), QString() };
    gap.iterationCount = QStringLiteral("0");
    // The empty start counts as 0, and the 254 behind it still serves as the step but is not
    // written out.
    QTest::newRow("a gap among the fields") << gap << QStringList{ "LAR;0x0" } << QString();
    JobToolFields negative = count4;
    negative.iterationCount = QStringLiteral("-1");
    // One job more than the count makes zero jobs, and this is not an error.
    QTest::newRow("count -1") << negative << QStringList{} << QString();
    // A step of 0 would never advance, so it is refused like text that is no number, with an empty
    // list.
    const QString refused = QStringLiteral("Amount to increment must be a positive number");
    JobToolFields zero = initial;
    zero.args[2] = QStringLiteral("0");
    QTest::newRow("step 0") << zero << QStringList{} << refused;
    JobToolFields text = initial;
    text.args[2] = QStringLiteral("abc");
    QTest::newRow("step not a number") << text << QStringList{} << refused;
}

void TestJobToolPlan::plansTheJobs()
{
    QFETCH(JobToolFields, fields);
    QFETCH(QStringList, jobs);
    QFETCH(QString, error);
    const JobToolPlan plan = planJobToolRun(fields);
    QCOMPARE(plan.arguments, jobs);
    QCOMPARE(plan.error, error);
}

// The planner is a plain function, so no application object is needed.
QTEST_APPLESS_MAIN(TestJobToolPlan)
#include "tst_jobtoolplan.moc"
