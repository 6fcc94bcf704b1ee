/*
 * Runs DataLogger on a thread of its own with a fixed clock, then compares the files and signals
 * it leaves behind. A test builds its settings with params, hands them over with configure, opens
 * a file by startNewFile or by a rule, feeds jobs and reads the rows back with lines. Each step
 * blocks the test thread until the logger has finished it, so the logger's state can be read
 * between steps. Jobs given to queueJob are the exception: they are written later, so those tests
 * poll for the result.
 */
#include "datalog/csvjoblog.h"
#include "datalog/datalogger.h"
#include "datalog/loggingstartparams.h"
#include "jobs/jobmetatypes.h"
#include "support/filesizelimit.h"
#include "support/logcollector.h"
#include "support/testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <cerrno>
#include <memory>

namespace {

// A fixed clock: 2026-03-14 09:26:53.000 local time.
const qint64 kNow = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)).toMSecsSinceEpoch();
// The prefix from params followed by kNow. The clock stands still, so each start in a test asks
// for this same name first.
const QString kStem = QStringLiteral("log2026-03-14-092653");

CJobResult result(const QString& name, const QString& text, int format = CJobResult::FormatLong)
{
    CJobResult r;
    r.name = name.toStdString();
    r.text = text;
    r.format = format;
    return r;
}

CJob job(const QString& ecu, const QString& name, qint64 end, const QList<CJobResult>& results)
{
    CJob j(ecu.toStdString(), name.toStdString());
    j.endTime = end;
    for (const CJobResult& r : results)
        j.addResult(r);
    return j;
}

// With no heading given, displayName stays empty and the header shows the result name, as in
// time;X.
CJobResultPair column(const QString& ecu, const QString& jobName, const QString& resultName,
                      const QString& heading = QString(), int format = CJobResult::FormatLong,
                      const QString& unit = QString())
{
    CJobResultPair pair(CJob(ecu.toStdString(), jobName.toStdString()), resultName.toStdString());
    pair.displayName = heading.toStdString();
    pair.result = result(resultName, QString(), format);
    pair.result.unit = unit.toStdString();
    return pair;
}

// "ECU/JOB.RESULT"
CJobResultPair columnFrom(const QString& spec)
{
    // D_A/JA.X splits into ECU D_A, job JA and result X. The slash and the point must both be
    // present, as at(1) needs a second part.
    const QStringList ecuRest = spec.split(QLatin1Char('/'));
    const QStringList jobResult = ecuRest.at(1).split(QLatin1Char('.'));
    return column(ecuRest.at(0), jobResult.at(0), jobResult.at(1));
}

// "ECU/JOB@ms:RESULT=value,RESULT=value", ms after kNow
CJob jobFrom(const QString& spec)
{
    // D_A/JA@3:Z=1,X=4 gives ECU D_A, job JA, end time kNow + 3 and the results Z and X. A comma
    // parts the results, so a value cannot hold one.
    const QStringList head = spec.section(QLatin1Char(':'), 0, 0).split(QLatin1Char('@'));
    const QStringList ecuJob = head.at(0).split(QLatin1Char('/'));
    QList<CJobResult> results;
    const QString values = spec.section(QLatin1Char(':'), 1);
    for (const QString& pair : values.split(QLatin1Char(','), Qt::SkipEmptyParts))
        results.append(
            result(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1)));
    return job(ecuJob.at(0), ecuJob.at(1), kNow + head.at(1).toLongLong(), results);
}

// Splitting at CR LF alone keeps a bare line feed inside its cell. The last line end leaves an
// empty piece behind, which is dropped; a last row without CR LF would look the same here.
QStringList lines(const QString& path)
{
    QStringList rows
        = QString::fromLatin1(testsupport::readBytes(path)).split(QStringLiteral("\r\n"));
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

// A logger on a thread of its own, as on the logging service's thread; `call` runs a step there
// and returns when it is done, so every signal of the step has been recorded.
class LoggerThread
{
public:
    LoggerThread()
    {
        logger = new DataLogger;
        // The clock is set before the logger changes threads, and the thread starts last, so no
        // step can meet the real clock.
        logger->setClock([] { return kNow; });
        logger->moveToThread(&thread);
        // The logger is deleted on its own thread as that thread ends. It has no parent, which
        // moveToThread requires, so no parent would delete it.
        QObject::connect(&thread, &QThread::finished, logger, &QObject::deleteLater);
        thread.start();
    }
    ~LoggerThread()
    {
        // A QThread must not be destroyed while it runs, so the event loop is told to end and the
        // destructor waits for it.
        thread.quit();
        thread.wait();
    }

    // Must be called from another thread than the logger's: a blocking queued call to one's own
    // thread deadlocks. Because the caller waits, a step may capture its local variables by
    // reference.
    template<typename F> void call(F step)
    {
        QMetaObject::invokeMethod(logger, step, Qt::BlockingQueuedConnection);
    }
    void configure(const LoggingStartParams& params)
    {
        call([&] { logger->configure(params); });
    }
    void feed(const QList<CJob>& jobs)
    {
        call([&] {
            // The batch spans all the jobs and ends before the blocking call returns, so whatever
            // its destructor does is done by the time a test reads the file.
            DataLogger::Batch batch(*logger);
            for (const CJob& j : jobs)
                logger->handleData(j);
        });
    }

    QThread thread;
    DataLogger* logger = nullptr;
};

// Made after the LoggerThread in the tests and so destroyed before it, while the logger still
// exists. The signals come from the logger's thread; read the lists between steps.
struct Spies
{
    explicit Spies(DataLogger* logger)
        : started(logger, &DataLogger::logFileStarted)
        , stopped(logger, &DataLogger::logFileStopped)
        , closed(logger, &DataLogger::logFileClosed)
        , failed(logger, &DataLogger::logFileFailed)
    {
    }
    QSignalSpy started;
    QSignalSpy stopped;
    QSignalSpy closed;
    QSignalSpy failed;
};

} // namespace

class TestDataLogger : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerJobMetaTypes(); }
    void init();

    void rows_data();
    void rows();
    void jobBeforeTheStartTimeIsDroppedWithAWarning();
    void ruleOpensAFilePerStretchInBounds();
    void ruleCountsAnUnseenValueAsZero();
    void ruleOnAResultOutsideTheColumnsDoesNothing();
    void markersCountOnAcrossFiles();
    void stopWritesQueuedJobsFirstAndReportsOnce();
    void jobsQueuedWhileStoppedGoToTheNextFile();
    void fileThatCannotOpenIsStartedButNotOpen();
    void startsInOneSecondGetNumberedNamesInsideTheFolder();
    void existingLogIsNeverTruncated();
    void sideFileDescribesTheColumns();
    void bytesAreLatin1WithCrLf();
    void standardCsvReaderReadsEveryValue();
    void failedWriteClosesTheFileAndKeepsTheRowsBefore();
    void ruleOpensNoFileAfterAFailedWriteUntilTheCallerStartsOne();

private:
    LoggingStartParams params(const QList<CJobResultPair>& columns) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDataLogger::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The common starting point, with times in milliseconds since the start. Tests that need other
// settings change their copy before configure.
LoggingStartParams TestDataLogger::params(const QList<CJobResultPair>& columns) const
{
    LoggingStartParams p;
    p.path = m_dir->path();
    p.prefix = QStringLiteral("log");
    p.decSep = QLatin1Char('.');
    p.csvSep = QLatin1Char(';');
    p.timeFormat = CsvJobLog::ElapsedMs;
    p.fillAll = true;
    p.columns = columns;
    return p;
}

void TestDataLogger::rows_data()
{
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<bool>("filterAfterStart");
    QTest::addColumn<bool>("fillAll");
    QTest::addColumn<QStringList>("syncJobs");
    QTest::addColumn<QStringList>("feed");
    QTest::addColumn<QStringList>("expected");

    const QStringList ab{ "D_A/JA.X", "D_B/JB.Y" };
    // D_B answers between two jobs of D_A, so that fill-all on and off give different rows for the
    // same feed.
    const QStringList abFeed{ "D_A/JA@10:X=1", "D_B/JB@20:Y=2", "D_A/JA@30:X=3" };
    // The columns join the filter after the file has started without any. Their jobs then get a
    // row each, but the rows hold no value cells.
    QTest::newRow("no columns: time cell only")
        << QStringList{ "D_A/JA.X" } << true << true << QStringList()
        << QStringList{ "D_A/JA@5:X=1", "D_A/JA@7:X=2" } << QStringList{ "time", "5", "7" };
    QTest::newRow("header with the first row only")
        << QStringList{ "D_A/JA.X" } << false << true << QStringList()
        << QStringList{ "D_A/JA@0:X=1", "D_A/JA@1:X=2" } << QStringList{ "time;X", "0;1", "1;2" };
    // Y is empty at 10 as it has not been seen yet; at 20 the 1 of X is repeated, and at 30 the 2
    // of Y.
    QTest::newRow("fill-all: last value, unseen empty")
        << ab << false << true << QStringList() << abFeed
        << QStringList{ "time;X;Y", "10;1;", "20;1;2", "30;3;2" };
    QTest::newRow("fill-all off: only the job's values")
        << ab << false << false << QStringList() << abFeed
        << QStringList{ "time;X;Y", "10;1;", "20;;2", "30;3;" };
    // JB writes the first row at 5, but its job at 20 writes none. Its value 2 is kept and shows
    // up in D_A's row at 30.
    QTest::newRow("sync job with fill-all: first row only")
        << ab << false << true << QStringList{ "JB" }
        << QStringList{ "D_B/JB@5:Y=7", "D_A/JA@10:X=1", "D_B/JB@20:Y=2", "D_A/JA@30:X=3" }
        << QStringList{ "time;X;Y", "5;;7", "10;1;7", "30;3;2" };
    QTest::newRow("sync job without fill-all: its own row")
        << ab << false << false << QStringList{ "JB" } << abFeed
        << QStringList{ "time;X;Y", "10;1;", "20;;2", "30;3;" };
    QTest::newRow("ECU name in other case")
        << QStringList{ "D_A/JA.X" } << false << true << QStringList()
        << QStringList{ "d_a/JA@4:X=9" } << QStringList{ "time;X", "4;9" };
    // JC is another job and D_C another ECU, so neither gets a row. The third job does: Z is
    // skipped and X=4 is written.
    QTest::newRow("other jobs and results ignored")
        << QStringList{ "D_A/JA.X" } << false << true << QStringList()
        << QStringList{ "D_A/JC@1:X=5", "D_C/JA@2:X=6", "D_A/JA@3:Z=1,X=4" }
        << QStringList{ "time;X", "3;4" };
}

void TestDataLogger::rows()
{
    QFETCH(QStringList, columns);
    QFETCH(bool, filterAfterStart);
    QFETCH(bool, fillAll);
    QFETCH(QStringList, syncJobs);
    QFETCH(QStringList, feed);
    QFETCH(QStringList, expected);

    QList<CJobResultPair> pairs;
    for (const QString& spec : columns)
        pairs.append(columnFrom(spec));
    LoggingStartParams p = params(filterAfterStart ? QList<CJobResultPair>() : pairs);
    p.fillAll = fillAll;
    p.syncJobs = syncJobs;
    LoggerThread t;
    t.configure(p);
    t.call([&] {
        t.logger->startNewFile();
        for (const CJobResultPair& pair : pairs) {
            if (filterAfterStart)
                t.logger->addToFilter(pair);
        }
    });
    QList<CJob> jobs;
    for (const QString& spec : feed)
        jobs.append(jobFrom(spec));
    t.feed(jobs);

    QCOMPARE(t.logger->lineCount(), expected.size() - 1);
    QCOMPARE(lines(t.logger->fileName()), expected);
}

void TestDataLogger::jobBeforeTheStartTimeIsDroppedWithAWarning()
{
    LoggerThread t;
    t.configure(params({ column("D_A", "JA", "X") }));
    testsupport::LogCollector log(QStringLiteral("logging"));
    t.call([&] {
        t.logger->startNewFile();
        // A job that ended 1 ms before the start would have a negative time cell. The one that
        // ended at kNow itself is kept, at 0.
        t.logger->handleData(job("D_A", "JA", kNow - 1, { result("X", "1") }));
        t.logger->handleData(job("D_A", "JA", kNow, { result("X", "2") }));
    });
    QCOMPARE(log.count("job executed before start time", log4cplus::WARN_LOG_LEVEL), 1);
    QCOMPARE(lines(t.logger->fileName()), (QStringList{ "time;X", "0;2" }));
}

void TestDataLogger::ruleOpensAFilePerStretchInBounds()
{
    LoggingStartParams p = params({ column("D_A", "JA", "V"), column("D_A", "JA", "W") });
    p.rule = true;
    // V has to be above 10 and at most 100: 10 does not match, 10.5 and 100 do, 100.1 does not.
    p.loggingRule = { 10.0, 1, 100.0, 0, true, "V", "JA" };
    LoggerThread t;
    t.configure(p);
    Spies spies(t.logger);
    // W repeats the time offset, so a row in the file shows which job it came from.
    const auto value = [](qint64 at, const QString& v) {
        return job("D_A", "JA", kNow + at, { result("V", v), result("W", QString::number(at)) });
    };

    testsupport::LogCollector log(QStringLiteral("log_rule"));
    t.feed({ value(100, "10") });
    QCOMPARE(spies.started.count(), 0);
    QVERIFY(log.contains("loggingrule did not match, do not start a new file"));
    t.feed({ value(200, "10.5") });
    QCOMPARE(spies.started.count(), 1);
    t.feed({ value(300, "100") });
    QCOMPARE(spies.started.count(), 1);
    QCOMPARE(spies.closed.count(), 0);
    // The job that leaves the bounds closes the file and is not written to it, so the first file
    // holds two rows.
    t.feed({ value(400, "100.1") });
    QCOMPARE(spies.closed.count(), 1);
    QCOMPARE(spies.stopped.count(), 1);
    // The two jobs share one new file. Its time starts over: 500 becomes 0 and 550 becomes 50.
    t.feed({ value(500, "50"), value(550, "60") });
    QCOMPARE(spies.started.count(), 2);

    const QString first = spies.started.at(0).at(0).toString();
    const QString second = spies.started.at(1).at(0).toString();
    QCOMPARE(spies.closed.at(0), (QList<QVariant>{ first, 2 }));
    // The first row of a rule-started file is at 0: the job that started it.
    QCOMPARE(lines(first), (QStringList{ "time;V;W", "0;10.5;200", "100;100;300" }));
    QCOMPARE(lines(second), (QStringList{ "time;V;W", "0;50;500", "50;60;550" }));
    // Both files start in the same second of the fixed clock; their names must differ all the
    // same.
    QVERIFY(second != first);
}

void TestDataLogger::ruleCountsAnUnseenValueAsZero()
{
    LoggingStartParams p = params({ column("D_A", "JA", "V"), column("D_B", "JB", "Y") });
    p.rule = true;
    // 0 lies within these bounds, so the job of JB opens a file although V has not come yet. The
    // cell of V stays empty; the zero counts for the rule alone.
    p.loggingRule = { -1.0, 1, 5.0, 0, true, "V", "JA" };
    LoggerThread t;
    t.configure(p);
    Spies spies(t.logger);
    t.feed({ job("D_B", "JB", kNow + 10, { result("Y", "3") }) });
    QCOMPARE(spies.started.count(), 1);
    QCOMPARE(lines(t.logger->fileName()), (QStringList{ "time;V;Y", "0;;3" }));
}

void TestDataLogger::ruleOnAResultOutsideTheColumnsDoesNothing()
{
    LoggingStartParams p = params({ column("D_A", "JA", "V") });
    p.rule = true;
    // Were OTHER looked at, its 2 would start a file and its 9 stop one.
    p.loggingRule = { -1.0, 1, 5.0, 0, true, "OTHER", "JA" };
    LoggerThread t;
    t.configure(p);
    Spies spies(t.logger);
    t.feed({ job("D_A", "JA", kNow + 1, { result("V", "1"), result("OTHER", "2") }) });
    QCOMPARE(spies.started.count(), 0);

    // The file is opened by hand to test the other half: the 9, beyond the upper bound of 5, must
    // not close it.
    t.call([&] { t.logger->startNewFile(); });
    t.feed({ job("D_A", "JA", kNow + 2, { result("V", "2"), result("OTHER", "9") }) });
    QCOMPARE(spies.stopped.count(), 0);
    QVERIFY(t.logger->isFileOpen());
}

void TestDataLogger::markersCountOnAcrossFiles()
{
    LoggingStartParams p = params({ column("D_A", "JA", "X") });
    p.markers = true;
    LoggerThread t;
    t.configure(p);
    t.call([&] {
        t.logger->startNewFile();
        t.logger->handleData(job("D_A", "JA", kNow, { result("X", "1") }));
        // The row before these events says Marker.0; three of them make the next row Marker.3. The
        // stop below does not reset the count, so the fourth event gives Marker.4 in the second
        // file.
        for (int i = 0; i < 3; ++i)
            t.logger->onMarkerEvent();
        t.logger->handleData(job("D_A", "JA", kNow + 1, { result("X", "2") }));
    });
    const QString first = t.logger->fileName();
    t.call([&] {
        t.logger->stopFile();
        t.logger->startNewFile();
        t.logger->onMarkerEvent();
        t.logger->handleData(job("D_A", "JA", kNow + 2, { result("X", "3") }));
    });
    QCOMPARE(lines(first), (QStringList{ "time;X;MARKER", "0;1;Marker.0", "1;2;Marker.3" }));
    QCOMPARE(lines(t.logger->fileName()), (QStringList{ "time;X;MARKER", "2;3;Marker.4" }));
}

void TestDataLogger::stopWritesQueuedJobsFirstAndReportsOnce()
{
    LoggerThread t;
    t.configure(params({ column("D_A", "JA", "X") }));
    Spies spies(t.logger);
    QString rowsAtStop;
    t.call([&] {
        t.logger->startNewFile();
        // The jobs are queued in the same step as the stop. The logger's thread is busy until the
        // step ends, so their rows come later, and lineCount is still 0 at the stop.
        for (int i = 1; i <= 3; ++i)
            t.logger->queueJob(job("D_A", "JA", kNow + i, { result("X", QString::number(i)) }));
        t.logger->stopFile();
        rowsAtStop = QString::number(t.logger->lineCount());
    });
    QCOMPARE(rowsAtStop, QStringLiteral("0"));
    // stopFile returns while the jobs are still queued. The test polls until the status is
    // Stopped, after which the rows and the close report must be complete.
    QTRY_COMPARE(t.logger->fileStatus(), int(DataLogger::Stopped));
    t.call([] {}); // a drain scheduled once more would run before this

    QCOMPARE(lines(t.logger->fileName()), (QStringList{ "time;X", "1;1", "2;2", "3;3" }));
    QCOMPARE(spies.stopped.count(), 1);
    QCOMPARE(spies.closed.count(), 1);
    QCOMPARE(spies.closed.at(0), (QList<QVariant>{ t.logger->fileName(), 3 }));
    QVERIFY(!t.logger->isFileOpen());
}

void TestDataLogger::jobsQueuedWhileStoppedGoToTheNextFile()
{
    LoggerThread t;
    t.configure(params({ column("D_A", "JA", "X") }));
    // From the test thread, as the window's ring reader does.
    t.logger->queueJob(job("D_A", "JA", kNow + 1, { result("X", "1") }));
    t.logger->queueJob(job("D_A", "JA", kNow + 2, { result("X", "2") }));
    // An empty step lets the logger handle what the two calls may have posted; with no file open,
    // the jobs must stay queued.
    t.call([] {});
    QCOMPARE(t.logger->lineCount(), 0);
    t.call([&] { t.logger->startNewFile(); });
    // The queue may be written after the start has returned, so the count is polled.
    QTRY_COMPARE(t.logger->lineCount(), 2);
    QCOMPARE(lines(t.logger->fileName()), (QStringList{ "time;X", "1;1", "2;2" }));
}

void TestDataLogger::fileThatCannotOpenIsStartedButNotOpen()
{
    LoggingStartParams p = params({ column("D_A", "JA", "X") });
    // A folder that does not exist and that the logger must not create, as the check for an empty
    // folder at the end shows.
    p.path = m_dir->filePath(QStringLiteral("missing"));
    LoggerThread t;
    t.configure(p);
    Spies spies(t.logger);
    t.call([&] { t.logger->startNewFile(); });
    QCOMPARE(spies.started.count(), 1);
    QVERIFY(!t.logger->isFileOpen());
    t.feed({ job("D_A", "JA", kNow, { result("X", "1") }) });
    QCOMPARE(t.logger->lineCount(), 0);
    t.call([&] { t.logger->stopFile(); });
    // started and stopped are both reported even here, while closed stays silent because no file
    // was open.
    QCOMPARE(spies.stopped.count(), 1);
    QCOMPARE(spies.closed.count(), 0);
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TestDataLogger::startsInOneSecondGetNumberedNamesInsideTheFolder()
{
    LoggerThread t;
    t.configure(params({ column("D_A", "JA", "X") }));
    Spies spies(t.logger);
    t.call([&] {
        // Each start closes the file before it and finds the names of the earlier ones taken, so
        // the third ends up at _3. The last file is closed by stopFile.
        for (int i = 0; i < 3; ++i)
            t.logger->startNewFile();
        t.logger->stopFile();
    });
    QCOMPARE(spies.started.count(), 3);
    // Each file closed by the next start is reported like any other close.
    QCOMPARE(spies.closed.count(), 3);
    const QDir dir(m_dir->path());
    const QStringList expected{ kStem + ".csv", kStem + "_2.csv", kStem + "_3.csv" };
    for (int i = 0; i < 3; ++i) {
        const QFileInfo file(spies.started.at(i).at(0).toString());
        QCOMPARE(file.fileName(), expected.at(i));
        QCOMPARE(file.absolutePath(), dir.absolutePath());
        QVERIFY(QFile::exists(file.filePath() + QStringLiteral(".info")));
    }
    QCOMPARE(dir.entryList(QDir::Files).size(), 6);
}

void TestDataLogger::existingLogIsNeverTruncated()
{
    // The name was free when a start looked, and taken by the time it opened.
    const QString taken = m_dir->filePath(kStem + QStringLiteral(".csv"));
    QVERIFY(testsupport::writeBytes(taken, "time;X\r\n0;1\r\n"));
    LoggerThread t;
    t.configure(params({ column("D_A", "JA", "X") }));
    t.call([&] { t.logger->startNewFile(); });
    // The taken name is passed over for the next number, and the bytes already there stay as they
    // were.
    QCOMPARE(QFileInfo(t.logger->fileName()).fileName(), kStem + QStringLiteral("_2.csv"));
    QCOMPARE(testsupport::readBytes(taken), QByteArray("time;X\r\n0;1\r\n"));
}

void TestDataLogger::sideFileDescribesTheColumns()
{
    CJobResultPair virtualColumn = column("D_B", "STATUS", "Y", QStringLiteral("Speed"));
    CJob virtualJob("D_B", "STATUS");
    virtualJob.virtualName = "MY_SPEED";
    // The key of the virtual job replaces the one that column made for plain STATUS. The side file
    // then names MY_SPEED as the job.
    virtualColumn.jobKey = virtualJob.key();
    virtualColumn.virtualName = virtualJob.virtualName;
    LoggingStartParams p = params({ column("D_A", "JA", "X"), virtualColumn });
    p.csvSep = QLatin1Char('\t');
    p.timeFormat = CsvJobLog::ElapsedTimeOfDay;

    // Returns the elements as paths in document order and collects their texts under the innermost
    // name. Blank text is indentation and is skipped unless it is CDATA, which is how a tab as
    // separator is still seen. A parse error takes the place of the whole list, so the comparison
    // prints it.
    const auto readTree = [](const QString& path, QStringList* texts) {
        QXmlStreamReader xml(testsupport::readBytes(path));
        QStringList path_;
        QStringList elements;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                path_.append(xml.name().toString());
                elements.append(path_.join(QLatin1Char('/')));
            } else if (xml.isEndElement()) {
                path_.removeLast();
            } else if (xml.isCharacters() && (xml.isCDATA() || !xml.isWhitespace())) {
                texts->append(path_.last() + QLatin1Char('=') + xml.text().toString());
            }
        }
        return xml.hasError() ? QStringList{ xml.errorString() } : elements;
    };

    LoggerThread t;
    t.configure(p);
    t.call([&] { t.logger->startNewFile(); });
    QStringList texts;
    const QStringList col{ "CSVFile/info/columns/column",
                           "CSVFile/info/columns/column/number",
                           "CSVFile/info/columns/column/ecu",
                           "CSVFile/info/columns/column/jobname",
                           "CSVFile/info/columns/column/virtualname",
                           "CSVFile/info/columns/column/resultname" };
    QCOMPARE(readTree(t.logger->fileName() + ".info", &texts),
             QStringList({ "CSVFile", "CSVFile/info", "CSVFile/info/starttime",
                           "CSVFile/info/startdate", "CSVFile/info/timeformat",
                           "CSVFile/info/CSVSeparator", "CSVFile/info/columns" })
                 + col + col);
    // virtualname and resultname have no text for the first column, which has neither a virtual
    // job nor a heading. For the second, resultname holds the heading Speed, not Y.
    QCOMPARE(texts,
             (QStringList{ "starttime=" + QString::number(kNow),
                           "startdate=2026-03-14 09:26:53.000", "timeformat=1", "CSVSeparator=\t",
                           "number=1", "ecu=D_A", "jobname=JA", "number=2", "ecu=D_B",
                           "jobname=MY_SPEED", "virtualname=MY_SPEED", "resultname=Speed" }));

    // Without columns the columns element itself is left out.
    LoggerThread empty;
    empty.configure(params({}));
    empty.call([&] { empty.logger->startNewFile(); });
    texts.clear();
    QCOMPARE(
        readTree(empty.logger->fileName() + ".info", &texts),
        QStringList({ "CSVFile", "CSVFile/info", "CSVFile/info/starttime", "CSVFile/info/startdate",
                      "CSVFile/info/timeformat", "CSVFile/info/CSVSeparator" }));
}

void TestDataLogger::bytesAreLatin1WithCrLf()
{
    LoggingStartParams p = params({ column("D_A", "JA", "T", QStringLiteral("Temp"),
                                           CJobResult::FormatText, QStringLiteral("°C")) });
    p.units = true;
    LoggerThread t;
    t.configure(p);
    t.call([&] { t.logger->startNewFile(); });
    // The euro sign has no Latin-1 code and becomes a question mark; the degree sign is the byte
    // B0. The line feed stays bare inside its quotes, while rows end in CR LF.
    t.feed({ job("D_A", "JA", kNow, { result("T", QStringLiteral("5 €"), CJobResult::FormatText) }),
             job("D_A", "JA", kNow + 1,
                 { result("T", QStringLiteral("a\nb"), CJobResult::FormatText) }) });
    QCOMPARE(testsupport::readBytes(t.logger->fileName()),
             QByteArray("time;Temp [\xB0"
                        "C]\r\n0;5 ?\r\n1;\"a\nb\"\r\n"));
}

void TestDataLogger::standardCsvReaderReadsEveryValue()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    QVERIFY2(!python.isEmpty(), "python3 is not installed (scripts/install-deps.sh installs it)");

    // Each text serves as heading and as value, so the header and the cells meet the same quoting
    // cases.
    const QStringList texts{ "a;b", "x,y", "say \"hi\"", "two\nlines", "plain" };
    QList<CJobResultPair> columns;
    QList<CJobResult> results;
    for (int i = 0; i < texts.size(); ++i) {
        const QString name = QStringLiteral("T%1").arg(i);
        columns.append(column("D_A", "JA", name, texts.at(i), CJobResult::FormatText));
        results.append(result(name, texts.at(i), CJobResult::FormatText));
    }
    columns.append(column("D_A", "JA", "R", QString(), CJobResult::FormatReal));
    results.append(result("R", QStringLiteral("3.25"), CJobResult::FormatReal));
    LoggingStartParams p = params(columns);
    // With a comma as both separator and decimal sign, 3,25 and 00:00:01,500 fall apart into two
    // cells unless quoted.
    p.csvSep = QLatin1Char(',');
    p.decSep = QLatin1Char(',');
    p.timeFormat = CsvJobLog::ElapsedTimeOfDay;
    LoggerThread t;
    t.configure(p);
    t.call([&] { t.logger->startNewFile(); });
    t.feed({ job("D_A", "JA", kNow + 1500, results) });
    t.call([&] { t.logger->stopFile(); });

    QProcess reader;
    // newline='' keeps Python from changing line ends inside cells. The parsed cells come back as
    // JSON, so line breaks and quotes in them survive the way through standard output.
    reader.start(python,
                 { "-c",
                   "import csv, json, sys\n"
                   "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
                   "    print(json.dumps(list(csv.reader(f, delimiter=','))))\n",
                   t.logger->fileName() });
    QVERIFY(reader.waitForFinished(30000));
    QCOMPARE(reader.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).toArray().toVariantList(),
             QVariantList({ "time", "a;b", "x,y", "say \"hi\"", "two\nlines", "plain", "R" }));
    QCOMPARE(rows.at(1).toArray().toVariantList(),
             QVariantList(
                 { "00:00:01,500", "a;b", "x,y", "say \"hi\"", "two\nlines", "plain", "3,25" }));
}

void TestDataLogger::failedWriteClosesTheFileAndKeepsTheRowsBefore()
{
    LoggerThread t;
    t.configure(params({ column("D_A", "JA", "X") }));
    Spies spies(t.logger);
    t.call([&] { t.logger->startNewFile(); });
    const QString file = t.logger->fileName();
    {
        // A row takes 23 to 25 bytes, so 4096 bytes hold the header and 167 whole rows at most.
        // The loop ends after 1000 jobs even if no failure is reported.
        testsupport::FileSizeLimit limit(4096);
        QVERIFY(limit.isActive());
        for (int batch = 0; batch < 100 && spies.failed.isEmpty(); ++batch) {
            QList<CJob> jobs;
            for (int i = 0; i < 10; ++i)
                jobs.append(job("D_A", "JA", kNow + batch * 10 + i,
                                { result("X", QStringLiteral("1234567890123456789")) }));
            t.feed(jobs);
        }
    }
    // Rows used to vanish while the count went on; the file stayed open.
    QCOMPARE(spies.failed.count(), 1);
    QCOMPARE(spies.failed.at(0).at(0).toString(), file);
    // A short write used to leave "Unknown error" here.
    QCOMPARE(spies.failed.at(0).at(1).toString(), qt_error_string(EFBIG));
    QCOMPARE(spies.stopped.count(), 1);
    QCOMPARE(spies.closed.count(), 1);
    QVERIFY(!t.logger->isFileOpen());

    // The reported count has to match the rows found, and their times run from 0 without a gap. A
    // row cut short by the limit must be neither counted nor left in the file.
    const QStringList rows = lines(file);
    const int written = spies.closed.at(0).at(1).toInt();
    QVERIFY(written > 0);
    QCOMPARE(rows.size(), written + 1);
    for (int i = 1; i < rows.size(); ++i)
        QCOMPARE(rows.at(i), QStringLiteral("%1;1234567890123456789").arg(i - 1));
    QVERIFY(testsupport::readBytes(file).endsWith("\r\n"));

    // Further jobs and a stop add nothing and report nothing again.
    t.feed({ job("D_A", "JA", kNow + 5000, { result("X", "1") }) });
    t.call([&] { t.logger->stopFile(); });
    QCOMPARE(spies.stopped.count(), 1);
    QCOMPARE(lines(file).size(), written + 1);
}

void TestDataLogger::ruleOpensNoFileAfterAFailedWriteUntilTheCallerStartsOne()
{
    LoggingStartParams p = params({ column("D_A", "JA", "V") });
    p.rule = true;
    p.loggingRule = { 0.0, 1, 100.0, 0, true, "V", "JA" };
    LoggerThread t;
    t.configure(p);
    Spies spies(t.logger);
    const QString wide(300, QLatin1Char(' ')); // still the number 5
    {
        // A row is the time, 301 characters and the signs around them, about 305 bytes: three fit
        // after the header, and the fourth passes 1024.
        testsupport::FileSizeLimit limit(1024);
        QVERIFY(limit.isActive());
        // Each job in bounds: the first opens a file, and its rows soon fill the disk.
        for (int i = 0; i < 20; ++i)
            t.feed({ job("D_A", "JA", kNow + i, { result("V", "5" + wide) }) });
        QCOMPARE(spies.failed.count(), 1);
        // A full disk would otherwise get a new, failing file for every job.
        QCOMPARE(spies.started.count(), 1);
    }
    // The limit ended with the block above, so a start by the caller opens a second file and the
    // next job is written to it.
    t.call([&] { t.logger->startNewFile(); });
    t.feed({ job("D_A", "JA", kNow + 100, { result("V", "5") }) });
    QCOMPARE(spies.started.count(), 2);
    QCOMPARE(t.logger->lineCount(), 1);
}

// QProcess and the polling macros need an application object; this main creates one that works
// without a display.
QTEST_GUILESS_MAIN(TestDataLogger)
#include "tst_datalogger.moc"
