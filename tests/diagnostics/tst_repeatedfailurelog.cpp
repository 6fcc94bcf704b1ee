/*
 * Tests RepeatedFailureLog under a hand-set clock: admit decides by key and failure text whether a
 * failure is logged now or just counted. The helper occur wraps it, so a test gets the answer and
 * its repeat count together. Time moves when a test changes now, so the interval limits are met to
 * the millisecond.
 */
#include "diagnostics/repeatedfailurelog.h"

#include <QTest>

// A failure seen at every poll: logged the first time, then once a minute with its repeats.
class TestRepeatedFailureLog : public QObject
{
    Q_OBJECT
private slots:
    void repeatsWaitForTheIntervalAndAreCounted();
    void aNewFailureOrAKeyThatRecoveredIsLoggedAtOnce();
    void keysAreCountedApart();
};

namespace {

struct Occurrence
{
    bool logged;
    int repeats;
};

Occurrence occur(RepeatedFailureLog& log, const QString& key, const QString& failure)
{
    // A refused occurrence reports -1, which cannot be mistaken for a true count of zero.
    int repeats = -1;
    const bool logged = log.admit(key, failure, &repeats);
    return { logged, logged ? repeats : -1 };
}

} // namespace

void TestRepeatedFailureLog::repeatsWaitForTheIntervalAndAreCounted()
{
    qint64 now = 1000;
    RepeatedFailureLog log(60000, [&now] { return now; });
    const Occurrence first = occur(log, "port", "no answer");
    QVERIFY(first.logged);
    QCOMPARE(first.repeats, 0);
    // 1199 polls of 50 ms end at 60950, just 50 ms short of the interval that began at 1000; the
    // poll at 61000 reaches it and is logged.
    for (int i = 0; i < 1199; ++i) {
        now += 50;
        QVERIFY(!occur(log, "port", "no answer").logged);
    }
    now = 1000 + 60000;
    const Occurrence minute = occur(log, "port", "no answer");
    QVERIFY(minute.logged);
    QCOMPARE(minute.repeats, 1199);
    QVERIFY(!occur(log, "port", "no answer").logged);

    QCOMPARE(RepeatedFailureLog::repeatNote(1199),
             QStringLiteral(" (1199 more since the last report)"));
    QCOMPARE(RepeatedFailureLog::repeatNote(0), QString());
}

void TestRepeatedFailureLog::aNewFailureOrAKeyThatRecoveredIsLoggedAtOnce()
{
    qint64 now = 0;
    RepeatedFailureLog log(60000, [&now] { return now; });
    QVERIFY(occur(log, "A", "connect: no answer").logged);
    QVERIFY(!occur(log, "A", "connect: no answer").logged);
    // Another text is news.
    const Occurrence changed = occur(log, "A", "TEMPERATURES: checksum");
    QVERIFY(changed.logged);
    // The one refused repeat of the old text is not carried over to the new one.
    QCOMPARE(changed.repeats, 0);
    QVERIFY(!occur(log, "A", "TEMPERATURES: checksum").logged);
    QVERIFY(!occur(log, "A", "TEMPERATURES: checksum").logged);

    // clear returns the repeats held back since the last logged one and forgets the key, so the
    // same text is logged at once afterwards.
    QCOMPARE(log.clear("A"), 2);
    QCOMPARE(log.clear("A"), 0);
    QVERIFY(occur(log, "A", "TEMPERATURES: checksum").logged);
}

void TestRepeatedFailureLog::keysAreCountedApart()
{
    qint64 now = 0;
    RepeatedFailureLog log(1000, [&now] { return now; });
    // Two jobs failing in turn: alternating keys must not reset each other.
    QVERIFY(occur(log, "A", "x").logged);
    QVERIFY(occur(log, "B", "x").logged);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(!occur(log, "A", "x").logged);
        QVERIFY(!occur(log, "B", "x").logged);
    }
    now = 1000;
    QCOMPARE(occur(log, "A", "x").repeats, 5);
    QCOMPARE(occur(log, "B", "x").repeats, 5);
}

QTEST_APPLESS_MAIN(TestRepeatedFailureLog)
#include "tst_repeatedfailurelog.moc"
