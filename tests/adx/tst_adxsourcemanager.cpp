/*
 * Checks how AdxSourceManager ties the job queue to its AdxSource: which queued jobs it registers,
 * with which file and command, and how a reply turns into a job published in the ring. No serial
 * line is involved, as the tests pass replies of their own to onReply() while the source thread is
 * held in its hand-over callable. Queue and settings are shared by the whole process, so cleanup()
 * empties the one and removes the period from the other. Most tests start the manager and then
 * queue jobs; one reverses this to check that start() takes what is already waiting.
 */
#include "adx/adxsourcemanager.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "shell/appsettings.h"
#include "support/adxdemo.h"
#include "support/logcollector.h"
#include "support/ringrecorder.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

using testsupport::LogCollector;
using testsupport::RingRecorder;

namespace {

AdxReading reading(const char* id, const char* label, const char* unit, double value, int decimals)
{
    AdxReading r;
    r.id = QString::fromLatin1(id);
    r.label = QString::fromLatin1(label);
    r.unit = QString::fromLatin1(unit);
    r.value = value;
    r.decimals = decimals;
    return r;
}

// Builds the reply the source would send for this job. The key comes from JobQueue::keyFor(), the
// same function that names registered jobs, so onReply() can find the job in the queue.
AdxSource::Reply replyFor(const CJob& job, bool ok)
{
    AdxSource::Reply reply;
    reply.key = JobQueue::keyFor(job);
    reply.ok = ok;
    // The tests expect this number unchanged as the published endTime, without the 42 ms of
    // elapsedMs added.
    reply.startMs = 1700000000123;
    reply.elapsedMs = ok ? 42 : 0;
    return reply;
}

} // namespace

// The real job queue, registry and ring; the source thread is started but held in its
// hand-over until the test ends, so nothing but the test's own replies reaches the ring.
class TestAdxSourceManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registersQueuedJobsWithTheirCommand_data();
    void registersQueuedJobsWithTheirCommand();
    void namesAreQueueDrivenAndNeverRunnable();
    void periodComesFromTheSettings_data();
    void periodComesFromTheSettings();
    void failedReplyIsPublishedWithoutResults();
    void goodReplyGivesOneRealResultPerReadingAndTheHooks();
    void replyForARemovedJobIsDropped();
    void startTakesQueuedJobsAndADeletedFileStillLeaves();

private:
    void startManager();
    CJob queue(const char* ecu, const char* job);

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    QString m_demo;
    QString m_mapped;
    std::unique_ptr<AdxSourceManager> m_manager;
    // Shared with the hand-over callable, which holds its own reference and so can still wait on
    // it whatever this object does.
    std::shared_ptr<QSemaphore> m_gate;
    std::shared_ptr<std::atomic_int> m_hookCalls;
};

void TestAdxSourceManager::initTestCase()
{
    registerJobMetaTypes();
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    const QByteArray demo = testsupport::adxdemo::definition();
    QVERIFY(!demo.isEmpty());
    m_demo = m_work->writeFile("config/adx/demo.adx", demo);
    // Lies outside the library folder, so only the setting below leads to it. The setting holds
    // the path with a space at each end, and the registered path must come out without them.
    m_mapped = m_work->writeFile("elsewhere/mine.adx", demo);
    QVERIFY(!m_demo.isEmpty() && !m_mapped.isEmpty());
    // Written as the user typed it; registered as written and upper-cased.
    QVERIFY(AppSettings::instance()->setValue("adx", "MyEcu", " " + m_mapped + " "));
}

void TestAdxSourceManager::init()
{
    // A fresh semaphore per test: permits left from the last cleanup() would let the next source
    // thread straight through.
    m_gate = std::make_shared<QSemaphore>();
    m_hookCalls = std::make_shared<std::atomic_int>(0);
}

void TestAdxSourceManager::cleanup()
{
    // The jobs leave while the manager still exists, so it unregisters them and the thread finds
    // no work once the gate opens.
    for (CJob job : JobQueue::instance()->jobs())
        JobQueue::instance()->removeJob(job);
    // The source thread may be blocked in acquire(), where no stop request reaches it, so the
    // permits must come before the manager is destroyed. 1000 is far more than one test can use
    // up.
    m_gate->release(1000);
    m_manager.reset();
    // A period stored by one row would otherwise become the starting value of the next, and
    // "missing" would not be missing.
    AppSettings::instance()->remove("adxSource", "period_ms");
}

void TestAdxSourceManager::startManager()
{
    m_manager = std::make_unique<AdxSourceManager>();
    // Blocks the source thread at its first job. Once released it refuses with an empty token, so
    // no port is ever opened.
    m_manager->source().handOver = [gate = m_gate](QString* error) {
        gate->acquire();
        *error = QStringLiteral("test over");
        return std::shared_ptr<void>();
    };
    // Ten minutes between attempts, so a refusal is not followed by another try within the test.
    m_manager->source().retryMs = 600000;
    // Leaves two traces: the counter tells whether the hook ran, and the HOOKED result tells
    // whether it ran before publication.
    m_manager->jobHook = [calls = m_hookCalls](CJob& job) {
        ++*calls;
        CJobResult extra;
        extra.name = "HOOKED";
        job.addResult(extra);
    };
    m_manager->start();
}

// Returns the job as built here, so a test can derive its key or remove it again later.
CJob TestAdxSourceManager::queue(const char* ecu, const char* job)
{
    CJob j(ecu, job);
    JobQueue::instance()->addJob(j);
    return j;
}

void TestAdxSourceManager::registersQueuedJobsWithTheirCommand_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("file"); // "library", "mapped" or "" for not registered
    QTest::addColumn<QString>("command");
    // An empty command stands for the monitor itself. The job name MONITOR leads to it in either
    // case of letters, while another name is passed on as the command.
    QTest::newRow("monitor") << "ADX_DEMO"
                             << "MONITOR"
                             << "library"
                             << "";
    QTest::newRow("monitor, lower case") << "ADX_DEMO"
                                         << "monitor"
                                         << "library"
                                         << "";
    QTest::newRow("other command, lower-case ECU") << "adx_demo"
                                                   << "TEMPERATURES"
                                                   << "library"
                                                   << "TEMPERATURES";
    // For an ECU mapped in the settings the job name does not matter: STATUS and IDENT both end in
    // an empty command, which is the monitor.
    QTest::newRow("mapped ECU runs the monitor") << "MyEcu"
                                                 << "STATUS"
                                                 << "mapped"
                                                 << "";
    QTest::newRow("mapped ECU in upper case") << "MYECU"
                                              << "IDENT"
                                              << "mapped"
                                              << "";
    // The prefix alone is not enough to be registered; a file has to match the name.
    QTest::newRow("ADX name without a file") << "ADX_NONE"
                                             << "MONITOR"
                                             << ""
                                             << "";
    QTest::newRow("EDIABAS job") << "MOTOR"
                                 << "STATUS"
                                 << ""
                                 << "";
}

void TestAdxSourceManager::registersQueuedJobsWithTheirCommand()
{
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, file);
    QFETCH(QString, command);
    startManager();
    LogCollector log("adx");
    const CJob queued = queue(ecu.toUtf8(), job.toUtf8());
    // Read without any waiting, so the manager has to register the job within addJob() itself. The
    // same holds for removeJob() below.
    const QList<AdxSourceJob> jobs = m_manager->source().registeredJobs();
    if (file.isEmpty()) {
        QVERIFY(jobs.isEmpty());
        return;
    }
    QCOMPARE(jobs.size(), 1);
    const QString key = JobQueue::keyFor(queued);
    const QString path = file == "library" ? m_demo : m_mapped;
    QCOMPARE(jobs[0].key, key);
    // Both sides go through cleanPath() so that a doubled separator or a "." in the path does not
    // count as a difference.
    QCOMPARE(QDir::cleanPath(jobs[0].filePath), QDir::cleanPath(path));
    QCOMPARE(jobs[0].command, command);
    QVERIFY(log.contains("ADX job added: " + key, log4cplus::INFO_LOG_LEVEL));

    CJob leaving = queued;
    JobQueue::instance()->removeJob(leaving);
    QVERIFY(m_manager->source().registeredJobs().isEmpty());
    QVERIFY(log.contains("ADX job removed: " + key, log4cplus::INFO_LOG_LEVEL));
}

void TestAdxSourceManager::namesAreQueueDrivenAndNeverRunnable()
{
    startManager();
    ExternalSourceRegistry* registry = ExternalSourceRegistry::instance();
    // Covers the mapped name as typed and in upper case, and the prefix in either case.
    // "adx_anything" has no file, yet it is still kept from the runner.
    for (const char* name : { "MyEcu", "MYECU", "ADX_DEMO", "adx_anything" })
        QVERIFY2(registry->isQueueDriven(name), name);
    QVERIFY(!registry->isQueueDriven("MOTOR"));
    queue("ADX_DEMO", "MONITOR");
    queue("MyEcu", "STATUS");
    QCOMPARE(JobQueue::instance()->count(), 2);
    // Both jobs are in the queue, but none is left for the runner, which would otherwise try to
    // run them itself.
    QCOMPARE(JobQueue::instance()->hasRunnableJobs(), 0);
}

void TestAdxSourceManager::periodComesFromTheSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("period");
    // Only a missing value gives the default of 50. A negative one is raised to 0, and text that
    // is no number reads as 0 rather than falling back to 50.
    QTest::newRow("missing") << QVariant() << 50;
    QTest::newRow("set") << QVariant(120) << 120;
    QTest::newRow("zero") << QVariant(0) << 0;
    QTest::newRow("negative") << QVariant(-5) << 0;
    QTest::newRow("text") << QVariant("x") << 0;
}

void TestAdxSourceManager::periodComesFromTheSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(int, period);
    // The "missing" row carries an invalid QVariant and stores nothing, so the manager meets a key
    // that does not exist.
    if (stored.isValid())
        QVERIFY(AppSettings::instance()->setValue("adxSource", "period_ms", stored));
    // The period is already set after construction; start() is not needed for it.
    AdxSourceManager manager;
    QCOMPARE(manager.source().periodMs, period);
}

void TestAdxSourceManager::failedReplyIsPublishedWithoutResults()
{
    startManager();
    const CJob job = queue("ADX_DEMO", "MONITOR");
    RingRecorder ring;
    AdxSource::Reply reply = replyFor(job, false);
    reply.error = QStringLiteral("connect: ACK: 0 of 3 bytes");
    reply.readings.append(reading("IGNORED", "x", "", 1, 0)); // a failure carries no values
    m_manager->onReply(reply);

    QCOMPARE(ring.take(), 1);
    const RingRecorder::Entry entry = ring.last();
    // A good reply is published with tag 0, so the tag alone tells a reader of the ring that this
    // one failed.
    QCOMPARE(entry.tag, 119);
    QCOMPARE(entry.job->errorText, std::string("ADX connect: ACK: 0 of 3 bytes"));
    QVERIFY(entry.job->results.empty());
    QCOMPARE(entry.job->endTime, int64_t(1700000000123));
    QCOMPARE(entry.job->ecu, std::string("ADX_DEMO"));
    QCOMPARE(entry.job->jobName, std::string("MONITOR"));
    // Hooks work on results, and a failed reply has none to offer.
    QCOMPARE(m_hookCalls->load(), 0);
}

void TestAdxSourceManager::goodReplyGivesOneRealResultPerReadingAndTheHooks()
{
    startManager();
    const CJob job = queue("ADX_DEMO", "MONITOR");
    RingRecorder ring;
    AdxSource::Reply reply = replyFor(job, true);
    // The values are picked for their edge cases: 70000.7 does not fit 16 bits, -2.9 tells
    // truncation from rounding, and the last has no unit and no decimals.
    reply.readings
        = { reading("RPM", "Engine speed", "rpm", 70000.7, 1),
            reading("TRIM", "Fuel trim", "%", -2.9, 2), reading("AC_ON", "A/C on", "", 1, 0) };
    m_manager->onReply(reply);

    QCOMPARE(ring.take(), 1);
    const RingRecorder::Entry entry = ring.last();
    QCOMPARE(entry.tag, 0);
    const CJob& published = *entry.job;
    QVERIFY(published.errorText.empty());
    QCOMPARE(published.endTime, int64_t(1700000000123));
    QCOMPARE(published.duration, int64_t(42));
    // Three readings plus the one added by the hook.
    QCOMPARE(published.resultCount(), 4);
    const CJobResult& rpm = published.results[0];
    QCOMPARE(rpm.name, std::string("RPM"));
    QCOMPARE(rpm.displayName, std::string("Engine speed"));
    QCOMPARE(rpm.comment, std::string("Engine speed"));
    QCOMPARE(rpm.formatName, std::string("real"));
    QCOMPARE(rpm.format, 8);
    QCOMPARE(rpm.realValue, 70000.7);
    // 70000 - 65536 = 4464; the full value survives in realValue only.
    QCOMPARE(rpm.intValue, int16_t(4464)); // 70000 keeps its low 16 bits
    QCOMPARE(rpm.text, QString("7.000070E+04"));
    QCOMPARE(rpm.unit, std::string("rpm"));
    // The decimals of the reading follow "4.", so 1, 2 and 0 decimals give 4.1, 4.2 and 4.0.
    QCOMPARE(rpm.numberFormat, std::string("4.1"));
    // Rounding or flooring -2.9 would give -3.
    QCOMPARE(published.results[1].intValue, int16_t(-2)); // toward zero
    QCOMPARE(published.results[1].numberFormat, std::string("4.2"));
    QCOMPARE(published.results[2].realValue, 1.0);
    QCOMPARE(published.results[2].numberFormat, std::string("4.0"));
    QCOMPARE(published.results[3].name, std::string("HOOKED"));
    QCOMPARE(m_hookCalls->load(), 1);
}

void TestAdxSourceManager::replyForARemovedJobIsDropped()
{
    startManager();
    CJob job = queue("ADX_DEMO", "MONITOR");
    RingRecorder ring;
    // Built while the job is still queued and delivered after it has gone, like a reply that was
    // under way when the user removed the job. It must neither be published nor reach the hook.
    const AdxSource::Reply reply = replyFor(job, true);
    JobQueue::instance()->removeJob(job);
    m_manager->onReply(reply);
    QCOMPARE(ring.take(), 0);
    QCOMPARE(m_hookCalls->load(), 0);
}

void TestAdxSourceManager::startTakesQueuedJobsAndADeletedFileStillLeaves()
{
    // The file name gives the ECU name: doomed.adx is addressed as ADX_DOOMED, just as demo.adx is
    // ADX_DEMO.
    const QString doomed
        = m_work->writeFile("config/adx/doomed.adx", testsupport::readBytes(m_demo));
    // Queued before a manager exists, so no signal can announce it; start() has to go through the
    // queue itself.
    CJob early = queue("ADX_DOOMED", "TEMPERATURES");
    startManager();
    const QList<AdxSourceJob> jobs = m_manager->source().registeredJobs();
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs[0].key, JobQueue::keyFor(early));
    QCOMPARE(jobs[0].command, QString("TEMPERATURES"));

    // With the file gone the name no longer leads to a library entry, so the removal has to work
    // from what was registered and not from a new lookup. Otherwise the source would keep polling
    // a job that nobody wants.
    QVERIFY(QFile::remove(doomed));
    JobQueue::instance()->removeJob(early);
    QVERIFY(m_manager->source().registeredJobs().isEmpty());
}

QTEST_GUILESS_MAIN(TestAdxSourceManager)
#include "tst_adxsourcemanager.moc"
