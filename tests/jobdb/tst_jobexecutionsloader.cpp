/*
 * Checks that stored jobs come back from a day file as runs: in chunks, in order, and with values
 * matched to names and units. A test writes a file with JobDayFile, or in one case with the real
 * DatabaseWorker, sends requestQuery() to a JobExecutionsLoader, and lets a QueryTaker collect the
 * start, chunks, finish and errors until the end. JobValuesDecoder is also tested on its own and
 * serves as the yardstick for a whole file. The cache of result definitions is shared by the
 * process and outlasts a loader, so each test that needs a file takes a new path from freshPath().
 */
#include "jobdb/databaseworker.h"
#include "jobdb/jobexecutionsloader.h"
#include "jobdb/jobvaluesdecoder.h"
#include "jobdb/resultdefinitioncache.h"
#include "jobs/jobqueue.h"
#include "support/chunkedquerytaker.h"
#include "support/jobdayfile.h"
#include "support/logcollector.h"
#include "support/sqlitefile.h"
#include "support/tempworkdir.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using testsupport::JobDayFile;
using testsupport::LogCollector;

namespace {

using QueryTaker = testsupport::ChunkedQueryTaker<JobExecutionsLoader>;
constexpr int kWaitMs = QueryTaker::kWaitMs;

// Turns a result into name|unit|format|realValue|text, so a mismatch can be read in the test
// output. The real value has six significant digits, so 4000000000 shows as 4e+09.
QString describe(const CJobResult& r)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(QString::fromStdString(r.name), QString::fromStdString(r.unit))
        .arg(r.format)
        .arg(r.realValue)
        .arg(r.text);
}

QStringList describe(const std::vector<CJobResult>& results)
{
    QStringList out;
    for (const CJobResult& r : results)
        out.append(describe(r));
    return out;
}

// Tells whether a connection of a loader is still registered with Qt. A name stays registered
// until removeDatabase() is called, so a loader that only closed its connection would be found
// here.
bool anyLoaderConnection()
{
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1String("loader_thread_")))
            return true;
    return false;
}

// Each test gets fresh paths: the cache is process-wide.
int s_fileNumber = 0;

} // namespace

class TestJobExecutionsLoader : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void runsArriveInChunksOfFiveThousand_data();
    void runsArriveInChunksOfFiveThousand();
    void rowThatIsNoArrayIsDropped();
    void runsCarryTheBaseJobAndTheirTime();
    void decodesStoredValues_data();
    void decodesStoredValues();
    void eachRunDecodesAsOnItsOwnWhateverCameBefore();
    void failuresEndWithAnErrorOnly_data();
    void failuresEndWithAnErrorOnly();
    void stopAfterTheStartFinishesWithNothing();
    void twoFilesWithOneIdKeepTheirDefinitions();
    void runsStoredByTheWriterComeBack();
    void definitionsAddedLaterAreFound();
    void deletedFileForgetsItsDefinitions();

private:
    QString freshPath();

    std::unique_ptr<testsupport::TempWorkDir> m_dir;
};

void TestJobExecutionsLoader::init()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
}

void TestJobExecutionsLoader::cleanup()
{
    // The queue is one shared object for the process, and the writer test puts a job in it.
    // Destroying it keeps that job from the next test.
    JobQueue::destroy();
    m_dir.reset();
}

QString TestJobExecutionsLoader::freshPath()
{
    return m_dir->filePath(QStringLiteral("2026_01_%1.db").arg(++s_fileNumber, 2, 10, QChar('0')));
}

void TestJobExecutionsLoader::runsArriveInChunksOfFiveThousand_data()
{
    QTest::addColumn<int>("runs");
    QTest::addColumn<QList<int>>("sizes");
    // 12001 runs make 5000 + 5000 + 2001; exactly 5000 make one chunk with no empty one after it.
    QTest::newRow("12001") << 12001 << QList<int>{ 5000, 5000, 2001 };
    QTest::newRow("5000") << 5000 << QList<int>{ 5000 };
    QTest::newRow("1") << 1 << QList<int>{ 1 };
}

void TestJobExecutionsLoader::runsArriveInChunksOfFiveThousand()
{
    QFETCH(int, runs);
    QFETCH(QList<int>, sizes);
    const QString path = freshPath();
    {
        JobDayFile file(path);
        // The first job of a new file gets id 1, which the request below asks for.
        const qint64 id = file.addJob({});
        QVERIFY(file.addDefinitions(id, { "A", "B" }));
        QVERIFY(file.addExecutions(id, runs, "[1,2]"));
    }
    JobExecutionsLoader loader;
    QueryTaker taker(loader);
    loader.requestQuery(1, path);
    QVERIFY(taker.waitForEnd());
    QCOMPARE(taker.errors, QStringList());
    QCOMPARE(taker.startedRows, runs);
    QCOMPARE(taker.chunks.size(), sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        QCOMPARE(taker.chunks[i].jobs.size(), sizes[i]);
        QCOMPARE(taker.chunks[i].chunkIndex, i);
        // Each chunk carries its own index and the total, so 12001 runs arrive as chunks 0, 1 and
        // 2 of 3.
        QCOMPARE(taker.chunks[i].totalChunks, sizes.size());
    }
    QCOMPARE(taker.finished, QList<int>{ runs });
    QVERIFY(!anyLoaderConnection());
}

void TestJobExecutionsLoader::rowThatIsNoArrayIsDropped()
{
    LogCollector log(QStringLiteral("jobexecutionsloader"));
    const QString path = freshPath();
    {
        JobDayFile file(path);
        const qint64 id = file.addJob({});
        QVERIFY(file.addDefinitions(id, { "A" }));
        QVERIFY(file.addExecutions(id, 1, "[1]", 0));
        // Valid JSON but no array; the next row is cut off and does not parse. Both are dropped
        // alike.
        QVERIFY(file.addExecutions(id, 1, "{\"a\":1}", 1));
        QVERIFY(file.addExecutions(id, 1, "[1", 2));
        QVERIFY(file.addExecutions(id, 1, "[3]", 3));
    }
    JobExecutionsLoader loader;
    QueryTaker taker(loader);
    loader.requestQuery(1, path);
    QVERIFY(taker.waitForEnd());
    // The start counts the stored rows, 4, while the finish counts the runs delivered, 2.
    QCOMPARE(taker.startedRows, 4);
    QCOMPARE(taker.finished, QList<int>{ 2 });
    QCOMPARE(taker.chunks.size(), 1);
    QCOMPARE(taker.chunks[0].jobs.size(), 2);
    // The run after the dropped ones still arrives: this is jobNum 3.
    QCOMPARE(taker.chunks[0].jobs[1].results.at(0).realValue, 3.0);
    QVERIFY(log.contains("Invalid JSON for jobNum 1", log4cplus::WARN_LOG_LEVEL));
    QVERIFY(log.contains("Invalid JSON for jobNum 2", log4cplus::WARN_LOG_LEVEL));
}

void TestJobExecutionsLoader::runsCarryTheBaseJobAndTheirTime()
{
    const QString path = freshPath();
    {
        JobDayFile file(path);
        JobDayFile::Job job;
        job.prgName = "D_MOTOR";
        job.name = "STATUS_LESEN";
        job.displayName = "Motor status";
        job.virtualName = "MY_STATUS";
        job.startTime = 1767610800000;
        job.endTime = 1767610900000;
        const qint64 id = file.addJob(job);
        QVERIFY(file.addDefinitions(id, { "RPM" }, { "1/min" }));
        // Stored out of order: jobNum orders the runs.
        QVERIFY(file.file().exec({ "INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES "
                                   "(1, 7, 1767610800700, '[2]')",
                                   "INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES "
                                   "(1, 3, 1767610800300, '[1]')" }));
    }
    JobExecutionsLoader loader;
    QueryTaker taker(loader);
    loader.requestQuery(1, path);
    QVERIFY(taker.waitForEnd());
    QCOMPARE(taker.baseJob.ecu, std::string("D_MOTOR"));
    QCOMPARE(taker.baseJob.jobName, std::string("STATUS_LESEN"));
    QCOMPARE(taker.baseJob.displayName, std::string("Motor status"));
    QCOMPARE(taker.baseJob.virtualName, std::string("MY_STATUS"));
    // The base job carries the job's start time here, not its end 1767610900000; the time of a run
    // goes into the endTime of that run.
    QCOMPARE(taker.baseJob.endTime, 1767610800000);
    QVERIFY(taker.baseJob.results.empty());
    const QList<CJob> jobs = taker.jobs();
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(jobs[0].endTime, 1767610800300);
    QCOMPARE(jobs[1].endTime, 1767610800700);
    QCOMPARE(jobs[1].virtualName, std::string("MY_STATUS"));
    QCOMPARE(jobs[1].key(), QStringLiteral("MY_STATUS"));
    QCOMPARE(describe(jobs[0].results), QStringList{ "RPM|1/min|8|1|1.000000E+00" });
}

void TestJobExecutionsLoader::decodesStoredValues_data()
{
    QTest::addColumn<QString>("vals");
    QTest::addColumn<QStringList>("results");
    const ResultDefinitions three{ { "A", "V" }, { "B", "" }, { "C", "rpm" } };

    // Strings give format 6, with the real value 0 unless the text is a number; numbers give
    // format 8 and a text in exponent form, as 850 becomes 8.500000E+02.
    QTest::newRow("text") << R"(["abc"])" << QStringList{ "A|V|6|0|abc" };
    QTest::newRow("numeric text") << R"(["12.5"])" << QStringList{ "A|V|6|12.5|12.5" };
    QTest::newRow("number") << "[850]" << QStringList{ "A|V|8|850|8.500000E+02" };
    // Values that are neither number nor string become 0 but keep their place, so later values
    // still meet their own definitions.
    QTest::newRow("null") << "[null]" << QStringList{ "A|V|8|0|0.000000E+00" };
    QTest::newRow("boolean") << "[true]" << QStringList{ "A|V|8|0|0.000000E+00" };
    QTest::newRow("negative real") << "[-0.00125]" << QStringList{ "A|V|8|-0.00125|-1.250000E-03" };
    QTest::newRow("shorter") << "[1,2]"
                             << QStringList{ "A|V|8|1|1.000000E+00", "B||8|2|2.000000E+00" };
    // Values beyond the third have no definition and are left out; a shorter list, as above, ends
    // early without filler results.
    QTest::newRow("longer") << "[1,2,3,4,5]"
                            << QStringList{ "A|V|8|1|1.000000E+00", "B||8|2|2.000000E+00",
                                            "C|rpm|8|3|3.000000E+00" };
    QTest::newRow("empty") << "[]" << QStringList{};
    // In the raw literal the backslashes reach the decoder, which has to resolve them.
    QTest::newRow("escapes") << R"(["a\"b\\c\nd"])" << QStringList{ "A|V|6|0|a\"b\\c\nd" };
    QTest::newRow("unicode escape") << R"(["\u00e9t\u00e9"])" << QStringList{ "A|V|6|0|été" };
    // Strict JSON forbids a bare control character in a string, but such text must still decode.
    // The literal is split because \x01b would be read as the single character 0x1b.
    QTest::newRow("raw control character") << QStringLiteral("[\"a\x01") + "b\"]"
                                           << QStringList{ QStringLiteral("A|V|6|0|a\x01") + "b" };
    QTest::newRow("blanks") << " [ 1 , \"x\" ] "
                            << QStringList{ "A|V|8|1|1.000000E+00", "B||6|0|x" };
    QTest::newRow("nested") << "[[1],{\"a\":2},3]"
                            << QStringList{ "A|V|8|0|0.000000E+00", "B||8|0|0.000000E+00",
                                            "C|rpm|8|3|3.000000E+00" };
}

void TestJobExecutionsLoader::decodesStoredValues()
{
    QFETCH(QString, vals);
    QFETCH(QStringList, results);
    JobValuesDecoder decoder({ { "A", "V" }, { "B", "" }, { "C", "rpm" } });
    QVERIFY(decoder.parse(vals));
    std::vector<CJobResult> decoded;
    decoder.appendResults(decoded);
    QCOMPARE(describe(decoded), results);
}

void TestJobExecutionsLoader::eachRunDecodesAsOnItsOwnWhateverCameBefore()
{
    // Runs of changing shape, several decoding slices long: a decoder kept from run to run must
    // give every run what a fresh one gives it.
    constexpr int kRuns = 1000;
    const ResultDefinitions definitions{ { "A", "V" }, { "B", "" }, { "C", "rpm" } };
    // Five shapes in turn: i = 5 gives [2,1.25], i = 6 gives ["t0",0,-0.0], i = 7 an empty list, i
    // = 8 four values for three definitions, and i = 9 a single 0.
    const auto valsOf = [](int i) {
        switch (i % 5) {
        case 0:
            return QStringLiteral("[%1,%2]").arg(i % 3).arg(i * 0.25);
        case 1:
            // The -0.0 here and the 0.0 in the next shape but one land on the same definition.
            // They compare as equal yet differ in sign, so a decoder that reuses a result for an
            // equal value could be caught here.
            return QStringLiteral(R"(["t%1",%2,-0.0])").arg(i % 2).arg(i % 3);
        case 2:
            return QStringLiteral("[]");
        case 3:
            return QStringLiteral("[null,[%1],0.0,4]").arg(i);
        default:
            return QStringLiteral("[%1]").arg(i % 3);
        }
    };
    const QString path = freshPath();
    {
        JobDayFile file(path);
        const qint64 id = file.addJob({});
        QVERIFY(file.addDefinitions(id, { "A", "B", "C" }, { "V", "", "rpm" }));
        QSqlDatabase& db = file.file().db();
        // One transaction for the thousand rows; otherwise SQLite would commit each insert on its
        // own, which is far slower.
        QVERIFY(db.transaction());
        QSqlQuery insert(db);
        QVERIFY(insert.prepare(QStringLiteral(
            "INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES (?,?,?,?)")));
        for (int i = 0; i < kRuns; ++i) {
            insert.addBindValue(id);
            insert.addBindValue(i);
            // The time encodes the index, so the later check also proves the order of the runs.
            insert.addBindValue(qint64(i) * 10);
            insert.addBindValue(valsOf(i));
            QVERIFY(insert.exec());
        }
        QVERIFY(db.commit());
    }
    JobExecutionsLoader loader;
    QueryTaker taker(loader);
    loader.requestQuery(1, path);
    QVERIFY(taker.waitForEnd());
    QCOMPARE(taker.errors, QStringList());
    const QList<CJob> jobs = taker.jobs();
    QCOMPARE(jobs.size(), kRuns);
    for (int i = 0; i < kRuns; ++i) {
        // A new decoder has no memory of earlier runs, so its result is the standard to meet.
        JobValuesDecoder fresh(definitions);
        QVERIFY(fresh.parse(valsOf(i)));
        std::vector<CJobResult> expected;
        fresh.appendResults(expected);
        QCOMPARE(jobs[i].endTime, qint64(i) * 10);
        QCOMPARE(describe(jobs[i].results), describe(expected));
    }
}

void TestJobExecutionsLoader::failuresEndWithAnErrorOnly_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    // The first three rows each get one step further than the one before: no job, a job without
    // definitions, then definitions without executions.
    QTest::newRow("no row") << "none"
                            << "jobId 7 not found";
    QTest::newRow("no definitions") << "job"
                                    << "No definitions for jobId 7";
    QTest::newRow("no executions") << "definitions"
                                   << "No executions for jobId 7";
    // The folder is missing as well, so SQLite cannot create the file. No fixed text is expected
    // here; the test asks for a non-empty error that also appears in the log.
    QTest::newRow("no file") << "missing" << QString();
}

void TestJobExecutionsLoader::failuresEndWithAnErrorOnly()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);
    LogCollector log(QStringLiteral("jobexecutionsloader"));
    QString path = freshPath();
    if (setup == "missing") {
        path = m_dir->filePath("gone/2026_02_01.db");
    } else {
        JobDayFile file(path);
        JobDayFile::Job job;
        job.id = 7;
        if (setup != "none")
            QCOMPARE(file.addJob(job), 7);
        if (setup == "definitions")
            QVERIFY(file.addDefinitions(7, { "A" }));
    }
    JobExecutionsLoader loader;
    QueryTaker taker(loader);
    loader.requestQuery(7, path);
    QVERIFY(taker.waitForEnd());
    QCOMPARE(taker.errors.size(), 1);
    if (error.isEmpty()) {
        QVERIFY(!taker.errors[0].isEmpty());
        QVERIFY(log.contains("JobExecutionsLoader: Failed to open database: " + taker.errors[0],
                             log4cplus::WARN_LOG_LEVEL));
    } else {
        QCOMPARE(taker.errors[0], error);
    }
    // A later queryFinished would have been queued before the error's delivery ended.
    QCoreApplication::processEvents();
    QVERIFY(taker.finished.isEmpty());
    // A query that fails must not announce a start either, not even when just the executions are
    // missing.
    QCOMPARE(taker.starts, 0);
    QVERIFY(!anyLoaderConnection());
}

void TestJobExecutionsLoader::stopAfterTheStartFinishesWithNothing()
{
    const QString path = freshPath();
    {
        JobDayFile file(path);
        const qint64 id = file.addJob({});
        QVERIFY(file.addDefinitions(id, { "A" }));
        QVERIFY(file.addExecutions(id, 10, "[1]"));
    }
    JobExecutionsLoader loader;
    QueryTaker taker(loader, false);
    loader.requestQuery(1, path);
    QTRY_COMPARE_WITH_TIMEOUT(taker.starts, 1, kWaitMs);
    // The loader has announced the query but handed over no chunk. Stopping now has to end in a
    // finish with a count of 0, so that a waiting receiver still gets its end.
    loader.requestStop();
    QVERIFY(taker.waitForEnd());
    QCOMPARE(taker.finished, QList<int>{ 0 });
    QVERIFY(taker.chunks.isEmpty());
}

void TestJobExecutionsLoader::twoFilesWithOneIdKeepTheirDefinitions()
{
    const QString first = freshPath();
    const QString second = freshPath();
    for (const QString& path : { first, second }) {
        JobDayFile file(path);
        QCOMPARE(file.addJob({}), 1);
        QVERIFY(file.addDefinitions(1, { QFileInfo(path).baseName() }));
        QVERIFY(file.addExecutions(1, 1, "[1]"));
    }
    JobExecutionsLoader loader;
    // Both files hold a job 1, whose result is named after its file. Reading the first file again
    // shows that definitions are kept per file and id: a cache by id alone would return a wrong
    // name.
    for (const QString& path : { first, second, first }) {
        QueryTaker taker(loader);
        loader.requestQuery(1, path);
        QVERIFY(taker.waitForEnd());
        QCOMPARE(taker.jobs().size(), 1);
        QCOMPARE(QString::fromStdString(taker.jobs()[0].results.at(0).name),
                 QFileInfo(path).baseName());
    }
}

void TestJobExecutionsLoader::runsStoredByTheWriterComeBack()
{
    auto worker = std::make_unique<DatabaseWorker>();
    CJob queued("D_MOTOR", "STATUS");
    queued.ecuDescription = "ECU TITLE";
    queued.displayName = "Job display text";
    // The finished job below has no display text of its own, so the stored text comes from this
    // queue entry, which therefore has to be there first.
    QVERIFY(JobQueue::instance()->addJob(queued));
    // The writer's loop runs on a pool thread, so the row may appear some time after
    // onJobFinished() returns. The test has to poll the file until the count is 1.
    const QFuture<void> loop = worker->runOnPool();
    const auto result = [](const char* name, const char* unit, int format) {
        CJobResult r;
        r.name = name;
        r.unit = unit;
        r.format = format;
        return r;
    };
    auto job = JobPtr::create("D_MOTOR", "STATUS");
    job->endTime = QDateTime::currentMSecsSinceEpoch();
    // Each of the four kinds fills a value field of its own, which the writer has to pick by
    // format.
    CJobResult rpm = result("RPM", "1/min", CJobResult::FormatInteger);
    rpm.intValue = 850;
    CJobResult voltage = result("UBATT", "V", CJobResult::FormatReal);
    voltage.realValue = 13.8;
    CJobResult text = result("STATE", "", CJobResult::FormatText);
    text.text = QStringLiteral("läuft \"gut\"\n");
    CJobResult big = result("KM", "km", CJobResult::FormatDWord);
    // Above 2147483647, the largest signed 32-bit number, so a detour through int would spoil it.
    big.dwordValue = 4000000000u;
    for (const CJobResult& r : { rpm, voltage, text, big })
        job->addResult(r);
    worker->onJobFinished(job, 0);
    const QString path = worker->databasePath();
    QTRY_COMPARE_WITH_TIMEOUT(
        testsupport::SqliteFile(path).scalar("SELECT COUNT(*) FROM job_executions").toInt(), 1,
        kWaitMs);

    // Read while the writer still has the file open.
    JobExecutionsLoader loader;
    QueryTaker taker(loader);
    loader.requestQuery(1, path);
    QVERIFY(taker.waitForEnd());
    QCOMPARE(taker.errors, QStringList());
    // The ECU's title used to come back as the job's text.
    QCOMPARE(taker.baseJob.displayName, std::string("Job display text"));
    QVERIFY(taker.baseJob.ecuDescription.empty());
    const QList<CJob> jobs = taker.jobs();
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs[0].endTime, job->endTime);
    // The integer kinds come back as format 8 because the file keeps a plain number and not its
    // kind: 850 returns as the real 850.
    QCOMPARE(describe(jobs[0].results),
             (QStringList{ "RPM|1/min|8|850|8.500000E+02", "UBATT|V|8|13.8|1.380000E+01",
                           QStringLiteral("STATE||6|0|läuft \"gut\"\n"),
                           "KM|km|8|4e+09|4.000000E+09" }));
    worker->stop();
}

void TestJobExecutionsLoader::definitionsAddedLaterAreFound()
{
    const QString path = freshPath();
    JobDayFile file(path);
    // Job 1 has runs but no definitions, job 2 one definition and one run; the file stays open for
    // the whole test as the writer's side.
    const qint64 bare = file.addJob({});
    QVERIFY(file.addExecutions(bare, 2, "[]"));
    const qint64 growing = file.addJob({});
    QVERIFY(file.addDefinitions(growing, { "A" }));
    QVERIFY(file.addExecutions(growing, 1, "[1]", 0));

    JobExecutionsLoader loader;
    {
        QueryTaker taker(loader);
        loader.requestQuery(int(bare), path);
        QVERIFY(taker.waitForEnd());
        QCOMPARE(taker.errors, QStringList{ "No definitions for jobId 1" });
    }
    {
        QueryTaker taker(loader);
        loader.requestQuery(int(growing), path);
        QVERIFY(taker.waitForEnd());
        QCOMPARE(taker.jobs().at(0).resultCount(), 1);
    }
    // The writer goes on: results appear after both jobs were first opened.
    QVERIFY(file.addDefinitions(bare, { "X" }));
    QVERIFY(file.addDefinition(growing, 1, "B", "V"));
    QVERIFY(file.addExecutions(growing, 1, "[2,3]", 1));
    {
        // An empty list read early used to be kept until the program ended.
        QueryTaker taker(loader);
        loader.requestQuery(int(bare), path);
        QVERIFY(taker.waitForEnd());
        QCOMPARE(taker.errors, QStringList());
        QCOMPARE(taker.finished, QList<int>{ 2 });
    }
    {
        // The cached one-name list used to cut the new value off.
        QueryTaker taker(loader);
        loader.requestQuery(int(growing), path);
        QVERIFY(taker.waitForEnd());
        const QList<CJob> jobs = taker.jobs();
        QCOMPARE(jobs.size(), 2);
        // The first run stored one value, so it keeps one result even though job 2 now has two
        // definitions.
        QCOMPARE(describe(jobs[0].results), QStringList{ "A||8|1|1.000000E+00" });
        QCOMPARE(describe(jobs[1].results),
                 (QStringList{ "A||8|2|2.000000E+00", "B|V|8|3|3.000000E+00" }));
    }
}

void TestJobExecutionsLoader::deletedFileForgetsItsDefinitions()
{
    const QString path = freshPath();
    // Both files have the same path and the same job id, so stale definitions would fit the new
    // file exactly and only the name gives them away.
    const auto makeFile = [&path](const QString& name) {
        JobDayFile file(path);
        QCOMPARE(file.addJob({}), 1);
        QVERIFY(file.addDefinitions(1, { name }));
        QVERIFY(file.addExecutions(1, 1, "[1]"));
    };
    const auto firstName = [&path](JobExecutionsLoader& loader) {
        QueryTaker taker(loader);
        loader.requestQuery(1, path);
        taker.waitForEnd();
        return taker.jobs().isEmpty() ? QString()
                                      : QString::fromStdString(taker.jobs()[0].results.at(0).name);
    };
    makeFile("OLD");
    JobExecutionsLoader loader;
    QCOMPARE(firstName(loader), QStringLiteral("OLD"));
    // The job history window deletes the day file; a new one of that name is made later.
    QVERIFY(QFile::remove(path));
    // The path is spelled with an extra /./ here, so the cache has to match the file and not the
    // text. If the entry stayed, the new file's run could come back under the name OLD.
    ResultDefinitionCache::instance().dropDatabase(m_dir->path() + "/./"
                                                   + QFileInfo(path).fileName());
    makeFile("NEW");
    QCOMPARE(firstName(loader), QStringLiteral("NEW"));
}

QTEST_GUILESS_MAIN(TestJobExecutionsLoader)
#include "tst_jobexecutionsloader.moc"
