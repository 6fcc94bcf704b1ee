/*
 * Tests how JobViews::open ties a window to a job lease: a view is identified by job key, kind and
 * lease mode, and opening the same combination again raises the view that exists. Results are read
 * from the service's rows, the queue's count and findView. init builds a fresh queue, service,
 * host and JobViews for each test, with makeView as the view factory. Flags on the fixture make
 * that factory fail or return a view that keeps its own lease, while a counter and a key list
 * record the calls that reached it.
 */
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobleaseowner.h"
#include "jobservices/jobservice.h"
#include "jobservices/jobviews.h"
#include "shell/ui/windowhandle.h"
#include "support/fakewindowhost.h"
#include "support/logcollector.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <type_traits>

namespace {

// The argument is not part of JobKey::forJob, so two jobs built with the same ecu and name but
// different arguments address the same view.
CJob job(const char* ecu, const char* name, const char* argument = "")
{
    CJob j(ecu, name);
    j.argument = argument;
    return j;
}

// A view that keeps its lease itself, as the plot window does.
class OwningView : public QWidget, public JobLeaseOwner
{
public:
    // The lease comes by value and is moved in, so from here on the view decides when to release
    // it; leaseGoesToOwnerOrChildHolder does that by hand.
    void adoptLease(JobLease lease) override { m_lease = std::move(lease); }
    JobLease m_lease;
};

} // namespace

class TestJobViews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerJobMetaTypes(); }
    void init();
    void cleanup();

    void secondOpenRaisesTheSameView();
    void otherKindOrModeGetsItsOwnView();
    void nullViewLeavesQueueAndRegistryUnchanged();
    void mismatchingKeyIsRefused_data();
    void mismatchingKeyIsRefused();
    void destroyedViewGetsNewViewAndLease();
    void leaseGoesToOwnerOrChildHolder();
    void refusalsWithoutHostOrName();
    void findViewTakesKeyAsGiven();
    void unknownKindHasEmptyKindText();

private:
    QWidget* makeView(const CJob& job, JobViews::Kind kind, const JobKey& key);

    // Declared in order of dependence: the service holds on to the queue's raw pointer and the
    // views are built on the service's. Members are destroyed in reverse, so a new member belongs
    // after whatever it points to.
    std::unique_ptr<JobQueue> m_queue;
    std::unique_ptr<JobService> m_service;
    std::unique_ptr<testsupport::FakeWindowHost> m_host;
    std::unique_ptr<JobViews> m_views;
    // Counts factory calls, including those that return null, so a test can tell a refusal before
    // the factory (0) from a factory that failed (1).
    int m_created = 0;
    // Read at each factory call, so a test may switch it between two opens.
    bool m_failCreate = false;
    bool m_makeOwner = false;
    // Keys exactly as open handed them to the factory, in call order.
    QList<JobKey> m_createdKeys;
};

// QtTest runs all test functions on one fixture object, so the counter, flags and key list must be
// reset here along with the rebuilt objects.
void TestJobViews::init()
{
    m_queue = std::make_unique<JobQueue>();
    m_service = std::make_unique<JobService>(m_queue.get());
    m_host = std::make_unique<testsupport::FakeWindowHost>();
    m_views = std::make_unique<JobViews>(m_service.get());
    m_created = 0;
    m_failCreate = false;
    m_makeOwner = false;
    m_createdKeys.clear();
    // Both callbacks are stored in m_views. The first captures this, which holds because cleanup
    // destroys m_views before the fixture goes.
    m_views->setViewFactories([this](const CJob& j, JobViews::Kind kind,
                                     const JobKey& key) { return makeView(j, kind, key); },
                              [](QWidget* view) {
                                  if (WindowHandle* handle = WindowHandle::forWidget(view))
                                      handle->activate();
                              });
}

// Tears down against the build order, so no object outlives the one whose raw pointer it was
// given.
void TestJobViews::cleanup()
{
    m_views.reset();
    m_host.reset();
    m_service.reset();
    m_queue.reset();
}

// The call is counted and its key stored before the failure check, so failed creations leave a
// trace too. On success the widget is opened at the fake host, which gives it the WindowHandle
// that the raise callback and the close test look up.
QWidget* TestJobViews::makeView(const CJob& j, JobViews::Kind kind, const JobKey& key)
{
    ++m_created;
    m_createdKeys << key;
    // The lease is taken before the view is made, so a Run job is queued by now.
    if (m_failCreate)
        return nullptr;
    // The cast gives both branches a common type: OwningView* and QLabel* do not convert to each
    // other, so the conditional would not compile without it.
    QWidget* view = m_makeOwner ? static_cast<QWidget*>(new OwningView)
                                : new QLabel(QString::fromStdString(j.jobName));
    WindowOptions options;
    options.title = key.job + QLatin1Char(' ') + JobViews::kindName(kind);
    m_host->openWindow(view, options);
    return view;
}

// The two jobs differ in argument, "1" and "2", but share a key. The second open must therefore
// return the first widget, raise it and leave the factory, the holder list and the queued job as
// they were.
void TestJobViews::secondOpenRaisesTheSameView()
{
    testsupport::LogCollector log(QStringLiteral("JobViews"));
    QWidget* first
        = m_views->open(job("MOTOR", "STATUS_RPM", "1"), JobViews::Graphs, JobLeaseMode::Run);
    QVERIFY(first);
    QCOMPARE(m_queue->count(), 1);
    QCOMPARE(m_createdKeys.value(0), JobKey::forJob(job("MOTOR", "STATUS_RPM")));

    QWidget* second
        = m_views->open(job("MOTOR", "STATUS_RPM", "2"), JobViews::Graphs, JobLeaseMode::Run);
    QCOMPARE(second, first);
    QCOMPARE(m_created, 1);
    QVERIFY(log.contains("raise STATUS_RPM.MOTOR Graphs"));
    QCOMPARE(m_host->activated().size(), 1);
    // The fake host records window frames, not the views inside them, so the view's frame is
    // fetched through its handle.
    QCOMPARE(m_host->activated().first(), WindowHandle::forWidget(first)->frame());

    const auto rows = m_service->rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().holders, QStringList{ "view:Graphs" });
    // The queued job keeps the argument of the first open; the "2" of the second has no effect on
    // it.
    QCOMPARE(m_queue->jobs().value(0).argument, std::string("1"));
}

void TestJobViews::otherKindOrModeGetsItsOwnView()
{
    const CJob j = job("MOTOR", "STATUS_RPM");
    QWidget* graphs = m_views->open(j, JobViews::Graphs, JobLeaseMode::Run);
    QWidget* strip = m_views->open(j, JobViews::LineStripUnified, JobLeaseMode::Run);
    QWidget* observed = m_views->open(j, JobViews::Graphs, JobLeaseMode::Observe);
    QVERIFY(graphs && strip && observed);
    QVERIFY(graphs != strip && graphs != observed && strip != observed);
    QCOMPARE(m_created, 3);
    // All three leases meet in one row, listed in the order of the opens. The holder text carries
    // the kind but not the mode, so "view:Graphs" appears twice, once for Run and once for
    // Observe.
    QCOMPARE(m_service->rows().value(0).holders,
             QStringList({ "view:Graphs", "view:LineStripUnified", "view:Graphs" }));
    QCOMPARE(m_views->findView(JobKey::forJob(j), JobViews::Graphs, JobLeaseMode::Observe),
             observed);
}

// The lease is taken before the factory runs, so a null view has to undo it: the queued job, the
// service row and any registry entry must all be gone afterwards.
void TestJobViews::nullViewLeavesQueueAndRegistryUnchanged()
{
    testsupport::LogCollector log(QStringLiteral("JobViews"));
    m_failCreate = true;
    const CJob j = job("MOTOR", "STATUS_RPM");
    QVERIFY(!m_views->open(j, JobViews::Graphs, JobLeaseMode::Run));
    QCOMPARE(m_created, 1);
    QVERIFY(
        log.contains("open: host made no window for STATUS_RPM.MOTOR", log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(m_queue->count(), 0);
    QVERIFY(m_service->rows().isEmpty());
    QVERIFY(!m_views->findView(JobKey::forJob(j), JobViews::Graphs, JobLeaseMode::Run));

    // The same open must work once the factory delivers. The count of 2 is the failed call plus
    // this one, which shows that the failure was not remembered.
    m_failCreate = false;
    QVERIFY(m_views->open(j, JobViews::Graphs, JobLeaseMode::Run));
    QCOMPARE(m_created, 2);
}

void TestJobViews::mismatchingKeyIsRefused_data()
{
    QTest::addColumn<JobKey>("key");
    const CJob j = job("MOTOR", "STATUS_RPM", "7");
    JobKey otherJob = JobKey::forJob(j);
    otherJob.job = QStringLiteral("STATUS_ECU");
    JobKey otherEcu = JobKey::forJob(j);
    otherEcu.prg = QStringLiteral("DME");
    // A virtual key includes the argument, so "8" contradicts the job's "7" although job name and
    // ECU agree. The two rows above change one part of a plain key instead.
    JobKey otherVirtual = JobKey::forVirtualJob(j);
    otherVirtual.argument = QStringLiteral("8");
    QTest::newRow("other job name") << otherJob;
    QTest::newRow("other ECU") << otherEcu;
    QTest::newRow("other virtual part") << otherVirtual;
}

// The factory count of 0 shows that the key is checked before a view is made, and the empty rows
// show that no lease is left behind.
void TestJobViews::mismatchingKeyIsRefused()
{
    QFETCH(JobKey, key);
    testsupport::LogCollector log(QStringLiteral("JobViews"));
    QVERIFY(
        !m_views->open(job("MOTOR", "STATUS_RPM", "7"), JobViews::Graphs, JobLeaseMode::Run, key));
    QVERIFY(log.contains("is not this job's", log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(m_created, 0);
    QVERIFY(m_service->rows().isEmpty());
}

void TestJobViews::destroyedViewGetsNewViewAndLease()
{
    const CJob j = job("MOTOR", "STATUS_RPM");
    QPointer<QWidget> first = m_views->open(j, JobViews::Graphs, JobLeaseMode::Run);
    QVERIFY(first);
    WindowHandle* handle = WindowHandle::forWidget(first);
    QVERIFY(handle);
    // The spy is attached before close(), since the signal may come during that call.
    QSignalSpy closed(handle, &WindowHandle::closed);
    handle->close();
    // The QPointer turns null when the widget is destroyed. QTRY_VERIFY keeps the event loop
    // running meanwhile, so a deferred deletion can take place; the lease and registry checks
    // below depend on it.
    QTRY_VERIFY(first.isNull());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(m_queue->count(), 0);
    QVERIFY(m_service->rows().isEmpty());
    QVERIFY(!m_views->findView(JobKey::forJob(j), JobViews::Graphs, JobLeaseMode::Run));

    QWidget* second = m_views->open(j, JobViews::Graphs, JobLeaseMode::Run);
    QVERIFY(second);
    QCOMPARE(m_created, 2);
    QCOMPARE(m_queue->count(), 1);
    QCOMPARE(m_service->rows().value(0).holders, QStringList{ "view:Graphs" });
}

// A lease ends up in one of two places. A plain widget gets a child object named "jobLease", which
// Qt deletes together with its parent; a JobLeaseOwner receives the lease through adoptLease and
// gets no such child.
void TestJobViews::leaseGoesToOwnerOrChildHolder()
{
    QWidget* plain = m_views->open(job("MOTOR", "JOB_A"), JobViews::Graphs, JobLeaseMode::Run);
    QVERIFY(plain);
    QObject* holder = plain->findChild<QObject*>(QStringLiteral("jobLease"));
    QVERIFY(holder);
    QCOMPARE(holder->parent(), plain);

    m_makeOwner = true;
    auto* owner = dynamic_cast<OwningView*>(
        m_views->open(job("MOTOR", "JOB_B"), JobViews::Graphs, JobLeaseMode::Observe));
    QVERIFY(owner);
    QVERIFY(owner->m_lease.isValid());
    QCOMPARE(owner->m_lease.mode(), JobLeaseMode::Observe);
    QVERIFY(!owner->findChild<QObject*>(QStringLiteral("jobLease")));

    // The owner's release (on close) ends the lease while the view lives on.
    owner->m_lease.release();
    // What remains is the row and the queue entry of JOB_A, whose child holder was not touched.
    QCOMPARE(m_service->rows().size(), 1);
    QCOMPARE(m_queue->count(), 1);
}

void TestJobViews::refusalsWithoutHostOrName()
{
    testsupport::LogCollector log(QStringLiteral("JobViews"));
    QVERIFY(!m_views->open(CJob(), JobViews::Graphs, JobLeaseMode::Run));
    QVERIFY(log.contains("open: job without a name", log4cplus::WARN_LOG_LEVEL));

    // Built without setViewFactories, so it has no means of making a window. It shares the
    // fixture's service, which lets the final checks cover both refusals.
    JobViews bare(m_service.get());
    QVERIFY(!bare.open(job("MOTOR", "STATUS_RPM"), JobViews::Graphs, JobLeaseMode::Run));
    QVERIFY(log.contains("open: no window host", log4cplus::WARN_LOG_LEVEL));
    QVERIFY(m_service->rows().isEmpty());
    QCOMPARE(m_queue->count(), 0);
}

// A key passed to open is the one the view is registered under; it is not recomputed from the job.
// Looking up the plain key of the same job, or an empty key, must therefore find nothing.
void TestJobViews::findViewTakesKeyAsGiven()
{
    const CJob j = job("MOTOR", "STATUS_RPM", "Boost");
    const JobKey virtualKey = JobKey::forVirtualJob(j);
    QWidget* view = m_views->open(j, JobViews::LineStripUnified, JobLeaseMode::Observe, virtualKey);
    QVERIFY(view);
    QCOMPARE(m_createdKeys.value(0), virtualKey);
    QCOMPARE(m_views->findView(virtualKey, JobViews::LineStripUnified, JobLeaseMode::Observe),
             view);
    QVERIFY(
        !m_views->findView(JobKey::forJob(j), JobViews::LineStripUnified, JobLeaseMode::Observe));
    QVERIFY(!m_views->findView(JobKey(), JobViews::LineStripUnified, JobLeaseMode::Observe));
}

// A kind outside the named values is not refused: its name is empty, the view opens all the same,
// and the holder text is the bare prefix "view:".
void TestJobViews::unknownKindHasEmptyKindText()
{
    // Without a fixed type the enum held only 0 and 1, so this cast was undefined.
    static_assert(std::is_same_v<std::underlying_type_t<JobViews::Kind>, int>);
    const auto kind = static_cast<JobViews::Kind>(5);
    QCOMPARE(JobViews::kindName(kind), QString());
    QVERIFY(m_views->open(job("MOTOR", "STATUS_RPM"), kind, JobLeaseMode::Run));
    QCOMPARE(m_service->rows().value(0).holders, QStringList{ "view:" });
}

QTEST_MAIN(TestJobViews)
#include "tst_jobviews.moc"
