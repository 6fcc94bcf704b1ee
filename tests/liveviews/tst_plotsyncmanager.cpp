/*
 * Checks how PlotSyncManager keeps linked plots on one view range and one time cursor. Fake plots
 * join a manager, record the calls they get and apply the ranges they are given, so each test can
 * compare exactly which member was told what. The tests cover joining and leaving, range
 * broadcasts, answers sent from within a broadcast, and the rule that the plot which showed the
 * cursor owns it. Most of them use a manager of their own; the last one goes through the shared
 * instance.
 */
#include "liveviews/plotsyncclient.h"
#include "liveviews/plotsyncmanager.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// A linked plot that notes what the manager asks of it and keeps the range it is given.
class FakePlot : public PlotSyncClient
{
public:
    FakePlot(double from, double to)
        : from(from)
        , to(to)
    {
    }
    void viewRange(double& f, double& t) const override
    {
        f = from;
        t = to;
    }
    void setViewRange(double f, double t) override
    {
        // The call is noted before the range is checked, so a call with an empty or reversed range
        // would also show up in the list.
        rangeCalls << qMakePair(f, t);
        if (f < t) {
            from = f;
            to = t;
        }
        // The hook runs after the new range is stored, so a broadcast started from it already
        // sends the new values.
        if (onSetViewRange)
            onSetViewRange();
    }
    bool cursorTime(double*) const override { return false; }
    void showSyncCursor(bool visible, double time) override
    {
        cursorCalls << qMakePair(visible, time);
    }

    // The range is open to the tests, which change it directly to stand for a plot that moved by
    // itself, without leaving an entry in the call list.
    double from;
    double to;
    QList<QPair<double, double>> rangeCalls;
    QList<QPair<bool, double>> cursorCalls;
    std::function<void()> onSetViewRange;
};

} // namespace

class TestPlotSyncManager : public QObject
{
    Q_OBJECT
private slots:
    void joiningTakesAMembersRangeAndCountsOnce();
    void rangeBroadcastReachesOnlyMembersThatDiffer();
    void broadcastStartedInsideABroadcastIsDropped();
    void onlyTheCursorOwnerHidesTheCursor();
    void ownerLeavingHidesTheCursorEverywhere();
    void instanceIsOneManager();
};

void TestPlotSyncManager::joiningTakesAMembersRangeAndCountsOnce()
{
    PlotSyncManager manager;
    QSignalSpy membership(&manager, &PlotSyncManager::membershipChanged);
    FakePlot first(0, 30);
    FakePlot second(100, 200);
    manager.join(&first);
    // The first member has nobody to copy from and keeps its own range.
    QVERIFY(first.rangeCalls.isEmpty());
    manager.join(&second);
    QCOMPARE(second.rangeCalls, (QList<QPair<double, double>>{ { 0, 30 } }));
    QCOMPARE(second.from, 0.0);
    QCOMPARE(second.to, 30.0);

    // A second join of the same plot and a null pointer emit nothing, so the count stays at two.
    // The signal carries the plot and whether it joined.
    manager.join(&second);
    manager.join(nullptr);
    QCOMPARE(membership.count(), 2);
    QCOMPARE(membership.at(1).at(0).value<PlotSyncClient*>(), &second);
    QCOMPARE(membership.at(1).at(1).toBool(), true);
    QVERIFY(manager.contains(&second));

    manager.leave(&second);
    // Leaving twice emits one signal, not two.
    manager.leave(&second);
    QVERIFY(!manager.contains(&second));
    QCOMPARE(membership.count(), 3);
    QCOMPARE(membership.at(2).at(1).toBool(), false);
}

void TestPlotSyncManager::rangeBroadcastReachesOnlyMembersThatDiffer()
{
    PlotSyncManager manager;
    FakePlot source(0, 10);
    FakePlot same(0, 10);
    FakePlot other(0, 10);
    FakePlot outsider(50, 60);
    manager.join(&source);
    manager.join(&same);
    manager.join(&other);
    // Joining may already have set ranges, so the lists are emptied to count only the broadcasts
    // that follow.
    same.rangeCalls.clear();
    other.rangeCalls.clear();

    source.from = 5;
    source.to = 15;
    // This member already shows the range about to be sent, so it needs no call.
    same.from = 5;
    same.to = 15;
    manager.broadcastViewRange(&source);
    QVERIFY(same.rangeCalls.isEmpty());
    QCOMPARE(other.rangeCalls, (QList<QPair<double, double>>{ { 5, 15 } }));
    QVERIFY(source.rangeCalls.isEmpty());

    // A plot that is not linked is neither a source nor a target.
    manager.broadcastViewRange(&outsider);
    QCOMPARE(other.rangeCalls.size(), 1);
    QVERIFY(outsider.rangeCalls.isEmpty());
}

void TestPlotSyncManager::broadcastStartedInsideABroadcastIsDropped()
{
    PlotSyncManager manager;
    FakePlot a(0, 10);
    FakePlot b(0, 10);
    FakePlot c(0, 10);
    manager.join(&a);
    manager.join(&b);
    manager.join(&c);
    b.rangeCalls.clear();
    c.rangeCalls.clear();
    // Each target answers with a range of its own, as a plot repainting at once would.
    for (FakePlot* p : { &b, &c })
        p->onSetViewRange = [p, &manager] {
            p->to += 1;
            manager.broadcastViewRange(p);
        };
    a.to = 20;
    manager.broadcastViewRange(&a);
    // Without the guard, the answers of b and c would come back to a and to each other.
    QVERIFY(a.rangeCalls.isEmpty());
    QCOMPARE(b.rangeCalls.size(), 1);
    QCOMPARE(c.rangeCalls.size(), 1);

    // The guard is only held while passing on: the next broadcast goes through.
    b.onSetViewRange = {};
    c.onSetViewRange = {};
    // b went to 0 .. 20 and then moved its own end to 21, while a still shows 0 .. 20 and so gets
    // a call.
    manager.broadcastViewRange(&b);
    QCOMPARE(a.rangeCalls.size(), 1);
}

void TestPlotSyncManager::onlyTheCursorOwnerHidesTheCursor()
{
    PlotSyncManager manager;
    FakePlot a(0, 10);
    FakePlot b(0, 10);
    manager.join(&a);
    manager.join(&b);
    manager.broadcastCursor(&a, true, 4.5);
    QCOMPARE(manager.cursorOwner(), &a);
    QCOMPARE(b.cursorCalls, (QList<QPair<bool, double>>{ { true, 4.5 } }));
    QVERIFY(a.cursorCalls.isEmpty());

    // b has not shown the cursor, so its request to hide it changes neither the owner nor the
    // other plot.
    manager.broadcastCursor(&b, false, 0);
    QVERIFY(a.cursorCalls.isEmpty());
    QCOMPARE(manager.cursorOwner(), &a);

    manager.broadcastCursor(&a, false, 0);
    QCOMPARE(b.cursorCalls.last(), qMakePair(false, 0.0));
    QCOMPARE(manager.cursorOwner(), nullptr);
}

void TestPlotSyncManager::ownerLeavingHidesTheCursorEverywhere()
{
    PlotSyncManager manager;
    FakePlot owner(0, 10);
    FakePlot b(0, 10);
    FakePlot c(0, 10);
    FakePlot quiet(0, 10);
    manager.join(&owner);
    manager.join(&b);
    manager.join(&c);
    manager.broadcastCursor(&owner, true, 2);
    manager.leave(&owner);
    // The leaving plot is told to hide as well, since no later broadcast would reach it.
    QCOMPARE(owner.cursorCalls, (QList<QPair<bool, double>>{ { false, 0 } }));
    for (FakePlot* p : { &b, &c })
        QCOMPARE(p->cursorCalls.last(), qMakePair(false, 0.0));
    QCOMPARE(manager.cursorOwner(), nullptr);

    // A member that never owned the cursor leaves without hiding it for the others.
    manager.join(&quiet);
    manager.broadcastCursor(&b, true, 3);
    const int before = c.cursorCalls.size();
    manager.leave(&quiet);
    QCOMPARE(c.cursorCalls.size(), before);
    // The leaving plot still clears its own copy of b's cursor.
    QCOMPARE(quiet.cursorCalls.last(), qMakePair(false, 0.0));
}

void TestPlotSyncManager::instanceIsOneManager()
{
    QCOMPARE(PlotSyncManager::instance(), PlotSyncManager::instance());
    FakePlot plot(0, 1);
    PlotSyncManager::instance()->join(&plot);
    QVERIFY(PlotSyncManager::instance()->contains(&plot));
    // The shared manager outlives this local plot, so the plot leaves before it is destroyed.
    PlotSyncManager::instance()->leave(&plot);
}

QTEST_GUILESS_MAIN(TestPlotSyncManager)
#include "tst_plotsyncmanager.moc"
