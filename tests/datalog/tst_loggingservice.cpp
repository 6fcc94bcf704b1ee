/*
 * Tests LoggingService from the outside: jobs are published into a ring, the service's own thread
 * takes them from there and writes them to the files of its sessions, and the checks read signals,
 * sessionInfo() and the CSV files. Rig gives a test its own ring, queue, folder and service, and
 * SignalLog keeps the order of the signals. As the work runs on another thread, tests wait with
 * the QTRY macros, or hold that thread with a semaphore where the order of events matters. A
 * file's name has to be fetched before its session stops.
 */
#include "datalog/datalogger.h"
#include "datalog/loggingservice.h"
#include "datalog/loggingstartparams.h"
#include "diagnostics/statsregistry.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobservices/jobservice.h"
#include "support/filesizelimit.h"
#include "support/logcollector.h"
#include "support/testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>

#include <memory>

using State = LoggingService::State;

namespace {

// Jobs that ended before a log's start are not written: test jobs end well after it.
qint64 later()
{
    // A minute ahead, so that the jobs still end after the log's start when a session takes a few
    // seconds to set up.
    return QDateTime::currentMSecsSinceEpoch() + 60000;
}

CJob job(const QString& ecu, const QString& name, qint64 end, const QString& value)
{
    CJob j(ecu.toStdString(), name.toStdString());
    // The end time places the row in the log: a job that ended before the log's start gets none,
    // whatever its value.
    j.endTime = end;
    CJobResult r;
    r.name = "VALUE";
    r.text = value;
    r.format = CJobResult::FormatLong;
    j.addResult(r);
    return j;
}

CJobResultPair column(const QString& ecu, const QString& jobName)
{
    // Names the same result in the same format as job() produces, so a column for ECU and JOB is
    // filled by job("ECU", "JOB", ...).
    CJobResultPair pair(CJob(ecu.toStdString(), jobName.toStdString()), "VALUE");
    pair.result.name = "VALUE";
    pair.result.format = CJobResult::FormatLong;
    return pair;
}

QStringList dataRows(const QString& path)
{
    QStringList rows
        = QString::fromLatin1(testsupport::readBytes(path)).split(QStringLiteral("\r\n"));
    // The last line end leaves an empty part behind it: a heading and two rows split into four
    // parts, of which two are returned.
    rows.removeAll(QString());
    if (!rows.isEmpty())
        rows.removeFirst(); // heading
    return rows;
}

// Everything one service needs of its own: ring, queue, job service and a log folder.
class Rig
{
public:
    Rig()
        : service(std::make_unique<LoggingService>(&ring, &jobService))
    {
    }
    // The service works with pointers to the ring and the job service, so it has to go while both
    // still exist. Its place as the last member would give the same order; the reset keeps it so
    // if members are moved. The folder, declared first, goes last.
    ~Rig() { service.reset(); }

    LoggingStartParams params(const QList<CJobResultPair>& columns = { column("ECU", "JOB") })
    {
        LoggingStartParams p;
        p.path = dir.path();
        p.prefix = QStringLiteral("s");
        p.columns = columns;
        return p;
    }
    // Tag 0 stands for a good run. A negative tag marks a failed one, which
    // failedRunsReachNoSession() uses.
    void publish(const CJob& j, int tag = 0) { ring.publish(JobPtr::create(j), tag); }
    // Returns when the service thread has run a posted call: every earlier post ran before.
    bool sync()
    {
        // False if the call has not run within 5 s, or if the service has been shut down.
        return service->runOnServiceThread([] {}, 5000);
    }

    QTemporaryDir dir;
    JobResultRing ring;
    JobQueue queue;
    JobService jobService{ &queue };
    std::unique_ptr<LoggingService> service;
};

// Started and waited for: the session's logger is set up.
QString startAndWait(Rig& rig, const LoggingStartParams& params)
{
    // Has to be connected before the session starts. It reacts to the start of any session, so
    // sessions are started one after the other through here. If no signal comes within 5 s the id
    // returned is empty, which callers can check.
    QSignalSpy started(rig.service.get(), &LoggingService::sessionStarted);
    const QString id = rig.service->startSession(params);
    // Emitted on the service thread: it may come before a wait would begin.
    if (!QTest::qWaitFor([&started] { return !started.isEmpty(); }, 5000))
        return QString();
    return id;
}

QStringList names(const QSignalSpy& spy)
{
    QStringList out;
    // Argument 1 is the file name in both fileStarted and fileStopped.
    for (const QList<QVariant>& args : spy)
        out << args.at(1).toString();
    return out;
}

} // namespace

class TestLoggingService : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the first test: signals that are queued between threads need argument types
    // known to Qt's meta-object system.
    void initTestCase() { registerJobMetaTypes(); }

    void lifecycleSignalsInOrder();
    void folderThatCannotBeWrittenFailsTheSession();
    void twoSessionsKeepTheirOwnFilesAndCounts();
    void deliveryWindow();
    void immediateStartFollowsDeliveredJobs();
    void ruleOpensThreeFiles();
    void stopsAndHistory();
    void leases();
    void shutdownOnceAndAfterwards();
    void shutdownOnTheServiceThread();
    void failedRunsReachNoSession();
    void writeFailureFailsTheSession();
    void ringOverrunsAreCountedAndWarnedOnce();
};

namespace {

// Records every signal of the service as one text per emission, in order.
class SignalLog : public QObject
{
public:
    // With this object as context, an emission on the service thread is queued to the thread this
    // object lives in. So entries is touched by one thread only and needs no lock, but new texts
    // appear only while the test's event loop runs, as it does inside the QTRY macros.
    explicit SignalLog(LoggingService* service)
    {
        connect(service, &LoggingService::sessionStarted, this,
                [this](const QString&) { entries << QStringLiteral("started"); });
        connect(service, &LoggingService::sessionStateChanged, this,
                [this](const QString&, State state) {
                    // Written as the enum's number, so the expected texts depend on the order of
                    // State's values: 1 is Armed and 2 is Writing.
                    entries << QStringLiteral("state:%1").arg(int(state));
                });
        connect(service, &LoggingService::fileStarted, this,
                [this](const QString&, const QString&) { entries << QStringLiteral("file+"); });
        connect(service, &LoggingService::fileStopped, this,
                [this](const QString&, const QString&, int lines) {
                    entries << QStringLiteral("file-:%1").arg(lines);
                });
        connect(service, &LoggingService::sessionStopped, this,
                [this](const QString&, int lines, qlonglong) {
                    entries << QStringLiteral("stopped:%1").arg(lines);
                });
        connect(service, &LoggingService::error, this,
                [this](const QString&, const QString& message) {
                    entries << QStringLiteral("error:") + message;
                });
    }
    bool hasEntryStarting(const QString& prefix) const
    {
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&prefix](const QString& e) { return e.startsWith(prefix); });
    }
    // Empties the log, so that the next wait for a number of entries counts from zero again.
    QStringList take()
    {
        QStringList out = entries;
        entries.clear();
        return out;
    }
    QStringList entries;
};

// A value above 10 opens a file and one that is not above 10 closes it: the tests open with 50 and
// close with 5 or 1. The key is the job's name alone, without the ECU.
LoggingRule ruleOn(const QString& job)
{
    LoggingRule rule;
    rule.active = true;
    rule.resultName = "VALUE";
    rule.jobKey = job.toStdString();
    rule.minValue = 10;
    rule.minCompare = 1; // greater than 10
    rule.maxValue = 1000;
    rule.maxCompare = 0;
    return rule;
}

} // namespace

void TestLoggingService::lifecycleSignalsInOrder()
{
    const qint64 now = later();
    // Without rule: Writing, the file, started; a stop while writing.
    {
        Rig rig;
        SignalLog log(rig.service.get());
        const QString id = startAndWait(rig, rig.params());
        QVERIFY(!id.isEmpty());
        // The started entry is the last of the three, so waiting for the full number also shows
        // that the others came before it.
        QTRY_COMPARE(log.entries.size(), 3);
        QCOMPARE(log.take(), (QStringList{ "state:2", "file+", "started" }));
        // Nothing waits between this job and the stop. If the job is still in the ring, the stop
        // has to take it in before it closes the file, so both counts are 1 either way.
        rig.publish(job("ECU", "JOB", now + 10, "1"));
        QVERIFY(rig.service->stopSession(id));
        // The log's entries arrive queued, after the spy has seen the stop.
        QTRY_VERIFY(log.hasEntryStarting(QStringLiteral("stopped:")));
        QCOMPARE(log.take(), (QStringList{ "state:3", "file-:1", "state:4", "stopped:1" }));
    }
    // With a rule: Armed, started; the rule opens and closes a file.
    {
        Rig rig;
        SignalLog log(rig.service.get());
        LoggingStartParams p = rig.params();
        p.rule = true;
        p.loggingRule = ruleOn("JOB");
        const QString id = startAndWait(rig, p);
        // An armed session has no file yet, hence two entries here and no "file+".
        QTRY_COMPARE(log.entries.size(), 2);
        QCOMPARE(log.take(), (QStringList{ "state:1", "started" }));
        rig.publish(job("ECU", "JOB", now + 10, "50"));
        QTRY_COMPARE(log.entries.size(), 2);
        QCOMPARE(log.take(), (QStringList{ "state:2", "file+" }));
        // 5 is not above 10, so the rule closes the file and the session returns to Armed, ready
        // to open another.
        rig.publish(job("ECU", "JOB", now + 20, "5"));
        QTRY_COMPARE(log.entries.size(), 2);
        // Only the order is checked here: the file closes first, then the state changes. How many
        // rows the file got is left open.
        const QStringList closed = log.take();
        QCOMPARE(closed.at(1), QStringLiteral("state:1"));
        QVERIFY(closed.at(0).startsWith(QStringLiteral("file-:")));
    }
}

void TestLoggingService::folderThatCannotBeWrittenFailsTheSession()
{
    Rig rig;
    SignalLog log(rig.service.get());
    LoggingStartParams p = rig.params();
    // A folder below a plain file can be neither made nor written.
    const QString blocker = rig.dir.filePath(QStringLiteral("plain"));
    testsupport::writeBytes(blocker, "x");
    p.path = blocker + QStringLiteral("/logs");
    // Not through startAndWait(): sessionStarted never comes for this session, so that call would
    // just run out its 5 s.
    const QString id = rig.service->startSession(p);
    // The stop is the last signal of a failed session, so the log is complete once it is there.
    QTRY_VERIFY(log.hasEntryStarting(QStringLiteral("stopped:")));
    const QStringList entries = log.take();
    QVERIFY(!entries.contains(QStringLiteral("started")));
    const int err = entries.indexOf(QRegularExpression(QStringLiteral("^error:.*")));
    QVERIFY2(err >= 0, qPrintable(entries.join(QLatin1Char('|'))));
    QVERIFY(entries.at(err).startsWith(QStringLiteral("error:Cannot open log file: ") + p.path));
    // The error comes directly before the change of state, so a listener knows the reason by the
    // time the session begins to end.
    QCOMPARE(entries.at(err + 1), QStringLiteral("state:3"));
    // A failed session can still be looked up, and its info keeps the error text.
    const LoggingService::SessionInfo info = rig.service->sessionInfo(id);
    QCOMPARE(info.state, State::Stopped);
    QVERIFY(info.errorText.startsWith(QStringLiteral("Cannot open log file: ")));
}

void TestLoggingService::twoSessionsKeepTheirOwnFilesAndCounts()
{
    Rig rig;
    const qint64 now = later();
    // Both sessions write to the same folder at nearly the same time; the prefixes keep their file
    // names apart.
    LoggingStartParams a = rig.params({ column("ECU", "A") });
    a.prefix = QStringLiteral("a");
    LoggingStartParams b = rig.params({ column("ECU", "B") });
    b.prefix = QStringLiteral("b");
    const QString idA = startAndWait(rig, a);
    const QString idB = startAndWait(rig, b);
    QVERIFY(!idA.isEmpty() && !idB.isEmpty());
    for (int i = 0; i < 5; ++i) {
        // The ends interleave, A at 0, 10, 20 and B at 5, 15, 25 ms, so each session sees the
        // other's jobs in the same ring and has to pass over them.
        rig.publish(job("ECU", "A", now + i * 10, QString::number(i)));
        rig.publish(job("ECU", "B", now + i * 10 + 5, QString::number(i)));
    }
    QTRY_COMPARE(rig.service->sessionInfo(idB).totalLines, 5);
    QTRY_COMPARE(rig.service->sessionInfo(idA).totalLines, 5);
    // Read while the sessions are running, as currentFile is empty once a session has stopped.
    const QString fileA = rig.service->sessionInfo(idA).currentFile;
    const QString fileB = rig.service->sessionInfo(idB).currentFile;
    QVERIFY(fileA != fileB);
    QSignalSpy stopped(rig.service.get(), &LoggingService::sessionStopped);
    QVERIFY(rig.service->stopSession(idA));
    QVERIFY(rig.service->stopSession(idB));
    QTRY_COMPARE(stopped.size(), 2);
    QCOMPARE(dataRows(fileA).size(), 5);
    QCOMPARE(dataRows(fileB).size(), 5);
    // The value is the last field of a row, and the separator is a comma unless the parameters say
    // otherwise.
    QVERIFY(dataRows(fileA).at(0).endsWith(QStringLiteral(",0")));
}

void TestLoggingService::deliveryWindow()
{
    Rig rig;
    const qint64 now = later();
    // Hold the service thread, so the session's start is still queued when the job arrives.
    auto gate = std::make_shared<QSemaphore>(0);
    // The lambda holds its own reference to the semaphore, so the semaphore outlives the wait even
    // if the test returns early.
    QMetaObject::invokeMethod(
        rig.service.get(), [gate] { gate->acquire(); }, Qt::QueuedConnection);
    QSignalSpy started(rig.service.get(), &LoggingService::sessionStarted);
    const QString id = rig.service->startSession(rig.params());
    // The end time alone would let this job into the log. It is left out because it reached the
    // ring before the session was writing.
    rig.publish(job("ECU", "JOB", now, "early"));
    gate->release();
    QTRY_VERIFY(!started.isEmpty());
    rig.publish(job("ECU", "JOB", now + 10, "late"));
    // One line, not two: "late" was written and "early" was passed over.
    QTRY_COMPARE(rig.service->sessionInfo(id).totalLines, 1);
    const QString file = rig.service->sessionInfo(id).currentFile;

    // Stopping: a job published behind a held stop is drained by the stop itself, and one
    // published after the stop is never written.
    QSignalSpy stopped(rig.service.get(), &LoggingService::sessionStopped);
    QVERIFY(rig.service->stopSession(id));
    QTRY_VERIFY(!stopped.isEmpty());
    rig.publish(job("ECU", "JOB", now + 20, "after"));
    // Gives the service thread the chance to take the last job from the ring, so a row written by
    // mistake would be in the file by now.
    QVERIFY(rig.sync());
    const QStringList rows = dataRows(file);
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.at(0).contains(QStringLiteral("late")));

    // Armed sessions receive jobs (the rule sees them), unruled ones only once writing.
    LoggingStartParams ruled = rig.params();
    ruled.rule = true;
    ruled.loggingRule = ruleOn("JOB");
    const QString ruledId = startAndWait(rig, ruled);
    rig.publish(job("ECU", "JOB", now + 30, "50"));
    // The rule can open a file only if it sees the job, so reaching Writing proves that an armed
    // session gets its jobs.
    QTRY_COMPARE(rig.service->sessionInfo(ruledId).state, State::Writing);
}

void TestLoggingService::immediateStartFollowsDeliveredJobs()
{
    Rig rig;
    LoggingStartParams p = rig.params();
    p.startImmediately = true;
    const QString id = startAndWait(rig, p);
    // The session's own start time is the base for the ends below, so one job is certain to lie
    // before it and two after it.
    const qint64 startMs = rig.service->sessionInfo(id).startMs;
    // Ended before the session started: it moves nothing and, being older than the log's
    // start, gives no row. The first later job sets the start: its row is at 0.
    rig.publish(job("ECU", "JOB", startMs - 5000, "0"));
    rig.publish(job("ECU", "JOB", startMs + 5000, "1"));
    rig.publish(job("ECU", "JOB", startMs + 5250, "2"));
    QTRY_COMPARE(rig.service->sessionInfo(id).totalLines, 2);
    const QStringList rows = dataRows(rig.service->sessionInfo(id).currentFile);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).section(QLatin1Char(','), 0, 0), QStringLiteral("0"));
    // 5250 - 5000 = 250: the time column counts milliseconds from the first row, not from the
    // moment the session started.
    QCOMPARE(rows.at(1).section(QLatin1Char(','), 0, 0), QStringLiteral("250"));
}

void TestLoggingService::ruleOpensThreeFiles()
{
    Rig rig;
    const qint64 now = later();
    LoggingStartParams p = rig.params();
    p.rule = true;
    p.loggingRule = ruleOn("JOB");
    // All spies are connected before the session starts, so that no file is missed in the
    // comparison of names.
    QSignalSpy closed(rig.service.get(), &LoggingService::fileStopped);
    QSignalSpy opened(rig.service.get(), &LoggingService::fileStarted);
    QSignalSpy stopped(rig.service.get(), &LoggingService::sessionStopped);
    const QString id = startAndWait(rig, p);
    // Runs on across the files, so the end times keep rising: 10 and 20 for the first file, 30 to
    // 50 for the second, 60 to 90 for the third. The last time of each group belongs to the job
    // that closes the file.
    int t = 0;
    for (int file = 0; file < 3; ++file) {
        for (int row = 0; row <= file; ++row)
            rig.publish(job("ECU", "JOB", now + 10 * ++t, QStringLiteral("50")));
        rig.publish(job("ECU", "JOB", now + 10 * ++t, QStringLiteral("1")));
        // Waits until this file is closed before the jobs of the next one are published.
        QTRY_COMPARE(closed.size(), file + 1);
    }
    QVERIFY(rig.service->stopSession(id));
    QTRY_VERIFY(!stopped.isEmpty());
    // The rows per file are not fixed here. What has to agree is the sum over the fileStopped
    // signals, the session's total and the count in sessionStopped.
    int sum = 0;
    QStringList closedFiles;
    for (const QList<QVariant>& args : closed) {
        sum += args.at(2).toInt();
        closedFiles << args.at(1).toString();
    }
    const LoggingService::SessionInfo info = rig.service->sessionInfo(id);
    QCOMPARE(info.files.size(), 3);
    // The session lists its files in the order in which they were closed, which is also the order
    // in which they were opened.
    QCOMPARE(info.files, closedFiles);
    QCOMPARE(names(opened), closedFiles);
    QVERIFY(sum > 0);
    QCOMPARE(info.totalLines, sum);
    QCOMPARE(stopped.at(0).at(1).toInt(), sum);
}

void TestLoggingService::stopsAndHistory()
{
    Rig rig;
    QSignalSpy stopped(rig.service.get(), &LoggingService::sessionStopped);
    QString first;
    // One session more than the history holds, so exactly the first one has to drop out.
    for (int i = 0; i < LoggingService::kHistoryLimit + 1; ++i) {
        const QString id = rig.service->startSession(rig.params());
        if (i == 0)
            first = id;
        // The stop follows the start at once, possibly before the service thread has got to the
        // start. It is accepted all the same, and a second stop for the same id returns false.
        QVERIFY(rig.service->stopSession(id));
        QVERIFY(!rig.service->stopSession(id));
        // Each session has ended before the next one starts, so they enter the history in a known
        // order.
        QTRY_COMPARE(stopped.size(), i + 1);
        if (i == 0) {
            const LoggingService::SessionInfo info = rig.service->sessionInfo(id);
            QCOMPARE(info.id, id);
            QCOMPARE(info.state, State::Stopped);
            QVERIFY(info.currentFile.isEmpty());
            QVERIFY(info.stopMs >= info.startMs && info.stopMs > 0);
        }
    }
    const LoggingService::SessionInfo gone = rig.service->sessionInfo(first);
    // An unknown id gives an info with an empty id and stopMs 0. The state is Stopped there as
    // well, so only the id tells it from a session that really ended.
    QVERIFY(gone.id.isEmpty());
    QCOMPARE(gone.state, State::Stopped);
    QCOMPARE(gone.stopMs, 0);
    QVERIFY(!rig.service->stopSession(first));
}

void TestLoggingService::leases()
{
    JobQueue queue;
    JobService service(&queue);
    // The registry is shared by the whole process, so both names are removed again at the end of
    // the test.
    ExternalSourceRegistry::instance()->registerName(QStringLiteral("FREESRC"),
                                                     ExternalSourceRegistry::FreeRunning);
    ExternalSourceRegistry::instance()->registerName(QStringLiteral("QUEUESRC"),
                                                     ExternalSourceRegistry::QueueDriven);
    // Six jobs give three leases: the second DME STATUS is a duplicate, and the last two lack a
    // job name or an ECU. The order of the first appearances is kept.
    const QList<CJob> jobs{ CJob("DME", "STATUS"),   CJob("DME", "STATUS"),
                            CJob("FREESRC", "READ"), CJob("QUEUESRC", "READ"),
                            CJob("DME", ""),         CJob("", "ORPHAN") };
    std::vector<JobLease> leases
        = LoggingService::leaseJobs(jobs, QStringLiteral("logging:x"), &service);
    QCOMPARE(leases.size(), size_t(3));
    QCOMPARE(leases.at(0).mode(), JobLeaseMode::Run);
    // A source that runs freely delivers by itself, so its job is only observed. A source driven
    // by the queue needs a Run lease like an ordinary job.
    QCOMPARE(leases.at(1).mode(), JobLeaseMode::Observe);
    QCOMPARE(leases.at(2).mode(), JobLeaseMode::Run);
    bool heldAsLogging = false;
    // The holder's name passed to leaseJobs() has to show up in the job service's rows.
    for (const JobServiceRow& row : service.rows())
        heldAsLogging |= row.holders.contains(QStringLiteral("logging:x"));
    QVERIFY(heldAsLogging);
    QTRY_VERIFY(queue.findJob(JobQueue::keyFor(CJob("DME", "STATUS"))).has_value());

    // A session's leases go with it, unless another lease holds the job.
    {
        Rig rig;
        LoggingStartParams p = rig.params();
        p.jobs = { CJob("DME", "STATUS"), CJob("DME", "IDENT") };
        // Taken before the session starts, so IDENT has two holders while the session runs and
        // STATUS only one.
        JobLease other = rig.jobService.acquire(CJob("DME", "IDENT"), QStringLiteral("view"),
                                                JobLeaseMode::Run);
        const QString id = startAndWait(rig, p);
        const QString statusKey = JobQueue::keyFor(CJob("DME", "STATUS"));
        const QString identKey = JobQueue::keyFor(CJob("DME", "IDENT"));
        QTRY_VERIFY(rig.queue.findJob(statusKey).has_value());
        QSignalSpy stopped(rig.service.get(), &LoggingService::sessionStopped);
        QVERIFY(rig.service->stopSession(id));
        QTRY_VERIFY(!stopped.isEmpty());
        // The session held the only lease on STATUS, so the job leaves the queue. Waiting for that
        // first makes the check on IDENT mean something: by then the session has let its leases
        // go.
        QTRY_VERIFY(!rig.queue.findJob(statusKey).has_value());
        QVERIFY(rig.queue.findJob(identKey).has_value());
    }
    ExternalSourceRegistry::instance()->unregisterName(QStringLiteral("FREESRC"));
    ExternalSourceRegistry::instance()->unregisterName(QStringLiteral("QUEUESRC"));
}

void TestLoggingService::shutdownOnceAndAfterwards()
{
    // Created before the service, so that it also catches what the service logs from its start on.
    testsupport::LogCollector logs;
    Rig rig;
    const QString id = startAndWait(rig, rig.params());
    QSignalSpy stopped(rig.service.get(), &LoggingService::sessionStopped);
    // Called with a session still running: it has to stop that session and end the thread before
    // it returns.
    rig.service->shutdown(5000);
    QCOMPARE(stopped.size(), 1); // emitted on the service thread, recorded directly
    QVERIFY(rig.service->serviceThread()->isFinished());
    // The second call does nothing more, which shows in the single "shutdown" entry in the log.
    rig.service->shutdown(5000);
    QCOMPARE(logs.count(QStringLiteral("shutdown"), log4cplus::INFO_LOG_LEVEL,
                        QStringLiteral("loggingservice")),
             1);
    // After the shutdown no session starts and no id is given out, but the old session can still
    // be looked up.
    QVERIFY(rig.service->startSession(rig.params()).isEmpty());
    QVERIFY(logs.contains(QStringLiteral("startSession after shutdown ignored")));
    // With the thread ended the call cannot run, so the answer is false.
    QVERIFY(!rig.service->runOnServiceThread([] {}, 100));
    QCOMPARE(rig.service->sessionInfo(id).state, State::Stopped);
}

void TestLoggingService::shutdownOnTheServiceThread()
{
    Rig rig;
    // A thread that waits for its own end would wait forever. So shutdown() called on the service
    // thread has to return there, after which the thread can finish.
    QThread* thread = rig.service->serviceThread();
    LoggingService* service = rig.service.get();
    QMetaObject::invokeMethod(
        service, [service] { service->shutdown(5000); }, Qt::QueuedConnection);
    QTRY_VERIFY(thread->isFinished());
}

void TestLoggingService::failedRunsReachNoSession()
{
    // With no session, the cursor advances too: a session started later sees nothing older.
    Rig rig;
    const qint64 now = later();
    rig.publish(job("ECU", "JOB", now, "old"));
    // Nothing pending means that the service has read past "old", even though no session was there
    // to take it.
    QTRY_COMPARE(rig.service->pendingJobs(), quint64(0));
    const QString id = startAndWait(rig, rig.params());
    // The job carries a valid value and end time, so the tag alone keeps it out of the file.
    rig.publish(job("ECU", "JOB", now + 10, "failed"), -3);
    rig.publish(job("ECU", "JOB", now + 20, "good"));
    // "good" lies behind "failed" in the ring, so once its row is counted the failed run has been
    // passed as well.
    QTRY_COMPARE(rig.service->sessionInfo(id).totalLines, 1);
    const QStringList rows = dataRows(rig.service->sessionInfo(id).currentFile);
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.at(0).contains(QStringLiteral("good")));
}

void TestLoggingService::writeFailureFailsTheSession()
{
    Rig rig;
    const QString id = startAndWait(rig, rig.params());
    const qint64 now = later();
    QSignalSpy errors(rig.service.get(), &LoggingService::error);
    QSignalSpy stopped(rig.service.get(), &LoggingService::sessionStopped);
    {
        // Leaves room for 64 bytes beyond what the file holds now. Each row carries a value of 40
        // characters plus its time, so two rows no longer fit and a write has to fail soon.
        testsupport::FileSizeLimit limit(QFileInfo(rig.service->sessionInfo(id).currentFile).size()
                                         + 64);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        for (int i = 0; i < 200; ++i)
            rig.publish(job("ECU", "JOB", now + i, QString(40, QLatin1Char('x'))));
        QTRY_VERIFY(!stopped.isEmpty());
    }
    // Many of the 200 jobs come after the failed write, yet there is one error only: the session
    // ends with the first.
    QCOMPARE(errors.size(), 1);
    const LoggingService::SessionInfo info = rig.service->sessionInfo(id);
    QCOMPARE(info.state, State::Stopped);
    QCOMPARE(info.errorText, errors.at(0).at(1).toString());
    // EFBIG is the system's error for a file that would grow past its limit; its text has to reach
    // the user through the session's info.
    QVERIFY2(info.errorText.contains(qt_error_string(EFBIG)), qPrintable(info.errorText));
}

void TestLoggingService::ringOverrunsAreCountedAndWarnedOnce()
{
    testsupport::LogCollector logs(QStringLiteral("loggingservice"));
    // Paired with removeListener() at the end, as the registry is shared by the whole process.
    kovra::StatsRegistry::instance().addListener();
    Rig rig;
    // No session is started in this test: the service reads the ring, and counts what it lost,
    // without one too.
    const CJob sample = job("ECU", "JOB", later(), "1");
    // Each round holds the service thread while the ring laps it by `over` jobs.
    auto overrun = [&rig, &sample](int over) {
        auto gate = std::make_shared<QSemaphore>(0);
        QMetaObject::invokeMethod(
            rig.service.get(), [gate] { gate->acquire(); }, Qt::QueuedConnection);
        // The thread is held, so nothing is read meanwhile. The ring keeps the newest kCapacity
        // jobs, which means that the oldest `over` of them are overwritten unread.
        for (uint64_t i = 0; i < JobResultRing::kCapacity + uint64_t(over); ++i)
            rig.publish(sample);
        gate->release();
        // Queued behind the held call, so it returns only after the thread has been let go.
        return rig.sync();
    };
    auto lost = [] {
        for (const kovra::MetricSnapshot& s : kovra::StatsRegistry::instance().snapshot()) {
            if (s.name == QLatin1String("Ring > Logging: lost jobs"))
                return s.count;
        }
        // Tells a metric that does not exist from one that counted no loss.
        return qint64(-1);
    };
    const QString warning = QStringLiteral("fell behind the job-result ring");

    QVERIFY(overrun(40));
    QTRY_COMPARE(rig.service->pendingJobs(), quint64(0));
    QCOMPARE(lost(), 40);
    QCOMPARE(logs.count(warning, log4cplus::WARN_LOG_LEVEL), 1);
    // Passes without loss end the overrun; the next one warns again.
    rig.publish(sample);
    // The service has to finish a pass without loss before the next overrun, or both would count
    // as one and give a single warning.
    QTRY_COMPARE(rig.service->pendingJobs(), quint64(0));
    QVERIFY(overrun(7));
    QTRY_COMPARE(rig.service->pendingJobs(), quint64(0));
    // The count adds up over both overruns, 40 + 7, while each overrun adds one warning however
    // many jobs it lost.
    QCOMPARE(lost(), 47);
    QCOMPARE(logs.count(warning, log4cplus::WARN_LOG_LEVEL), 2);
    kovra::StatsRegistry::instance().removeListener();
}

QTEST_MAIN(TestLoggingService)
#include "tst_loggingservice.moc"
