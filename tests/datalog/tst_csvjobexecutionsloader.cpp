/*
 * Tests how a CSV job log is loaded in the background and delivered as jobs. A test writes a log,
 * connects a ChunkedQueryTaker and signal spies to a loader and then calls requestQuery. The
 * loader announces the query with a row count and a base job, hands over chunks that have to be
 * acknowledged, and ends with a finished count or with an error. Taker and spies must be connected
 * before the request, or early signals could be missed.
 */
#include "datalog/csvjobexecutionsloader.h"
#include "datalog/csvjoblog.h"
#include "support/chunkedquerytaker.h"
#include "support/csvlogfixture.h"
#include "support/logcollector.h"
#include "support/testfiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using QueryTaker = testsupport::ChunkedQueryTaker<CsvJobExecutionsLoader>;
using testsupport::logColumn;
using testsupport::realResult;

namespace {

constexpr int kWaitMs = QueryTaker::kWaitMs;

// "time;a" and one row per value of a; the row at badRow gets a field too many.
QByteArray rows(int count, int badRow = -1)
{
    QByteArray bytes("time;a\r\n");
    for (int i = 0; i < count; ++i)
        bytes += QByteArray::number(i) + ';' + QByteArray::number(i * 2) + (i == badRow ? ";9" : "")
            + "\r\n";
    return bytes;
}

} // namespace

// A CSV job log read on the loader's thread and handed over in acknowledged chunks.
class TestCsvJobExecutionsLoader : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void rowsArriveInChunksOfFiveHundred_data();
    void rowsArriveInChunksOfFiveHundred();
    void rowThatDoesNotFitIsSkippedAndCounted();
    void failuresEndWithAnErrorOnly_data();
    void failuresEndWithAnErrorOnly();
    void sideFileWithoutColumnsDeliversNothing();
    void rowOfTwoJobsArrivesAsOneJob();
    void stopWhileAChunkWaitsEndsTheQuery();

private:
    QString write(const QByteArray& csv, const QByteArray& info = {});

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Gives each test its own folder. Replacing the pointer deletes the previous folder with its
// files, so no log or side file is carried over.
void TestCsvJobExecutionsLoader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Returns the path to pass to requestQuery. The name matters: a test expects the job to be called
// drive after it.
QString TestCsvJobExecutionsLoader::write(const QByteArray& csv, const QByteArray& info)
{
    return testsupport::writeLogFiles(m_dir->filePath(QStringLiteral("drive.log.csv")), csv, info);
}

void TestCsvJobExecutionsLoader::rowsArriveInChunksOfFiveHundred_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("sizes");
    // 1201 leaves a remainder of 201, while 500 fills one chunk exactly and must not be followed
    // by an empty one.
    QTest::newRow("1201") << 1201 << QList<int>{ 500, 500, 201 };
    QTest::newRow("500") << 500 << QList<int>{ 500 };
    QTest::newRow("1") << 1 << QList<int>{ 1 };
}

void TestCsvJobExecutionsLoader::rowsArriveInChunksOfFiveHundred()
{
    QFETCH(int, count);
    QFETCH(QList<int>, sizes);
    CsvJobExecutionsLoader loader;
    QueryTaker taker(loader);
    QSignalSpy skipped(&loader, &CsvJobExecutionsLoader::rowsSkipped);
    loader.requestQuery(write(rows(count)));
    QVERIFY(taker.waitForEnd());
    QCOMPARE(taker.errors, QStringList());
    QCOMPARE(taker.startedRows, count);
    // No side file content was given, so the loader falls back to these placeholder names. The
    // base job carries names but no results.
    QCOMPARE(taker.baseJob.ecu, std::string("DUMMYECU"));
    QCOMPARE(taker.baseJob.jobName, std::string("DUMMYJOB"));
    QCOMPARE(taker.baseJob.resultCount(), 0);
    QCOMPARE(taker.chunkSizes(), sizes);
    for (int i = 0; i < sizes.size(); ++i) {
        QCOMPARE(taker.chunks[i].chunkIndex, i);
        // The first chunk already states the total, which is 3 for 1201 rows.
        QCOMPARE(taker.chunks[i].totalChunks, sizes.size());
    }
    QCOMPARE(taker.finished, QList<int>{ count });
    QCOMPARE(skipped.count(), 0);
    const QList<CJob> jobs = taker.jobs();
    // For 1201 rows the last job has the time 1200 and the value 2400, so no row was lost or moved
    // between chunks.
    QCOMPARE(jobs.last().endTime, count - 1);
    QCOMPARE(jobs.last().resultAt(0).realValue, (count - 1) * 2.0);
}

void TestCsvJobExecutionsLoader::rowThatDoesNotFitIsSkippedAndCounted()
{
    // One unfit row used to end the query: the rows after it were never read.
    testsupport::LogCollector log(QStringLiteral("csvjobexecutionsloader"));
    CsvJobExecutionsLoader loader;
    QueryTaker taker(loader);
    QSignalSpy skipped(&loader, &CsvJobExecutionsLoader::rowsSkipped);
    loader.requestQuery(write(rows(1201, 700)));
    QVERIFY(taker.waitForEnd());
    // Chunks are filled with usable rows: without row 700 there are 1200 left, and the second
    // chunk still reaches 500.
    QCOMPARE(taker.chunkSizes(), (QList<int>{ 500, 500, 200 }));
    QCOMPARE(taker.finished, QList<int>{ 1200 });
    QCOMPARE(skipped.count(), 1);
    QCOMPARE(skipped.first().first().toInt(), 1);
    // Index 700 now holds the row after the one left out, hence the time 701.
    QCOMPARE(taker.jobs().at(700).endTime, 701);
    QCOMPARE(log.count(QStringLiteral("1 of 1201 rows"), log4cplus::WARN_LOG_LEVEL), 1);
}

void TestCsvJobExecutionsLoader::failuresEndWithAnErrorOnly_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("message");
    QTest::newRow("header only") << true << "CSV has no data rows: %1";
    QTest::newRow("missing file") << false << "Failed to load CSV: %1";
}

// In both cases the error takes the place of the whole query: no start is announced and no
// finished count follows.
void TestCsvJobExecutionsLoader::failuresEndWithAnErrorOnly()
{
    QFETCH(bool, exists);
    QFETCH(QString, message);
    const QString path
        = exists ? write("time;a\r\n") : m_dir->filePath(QStringLiteral("missing.csv"));
    CsvJobExecutionsLoader loader;
    QueryTaker taker(loader);
    loader.requestQuery(path);
    QVERIFY(taker.waitForEnd());
    QCOMPARE(taker.errors, QStringList{ message.arg(path) });
    QCOMPARE(taker.starts, 0);
    // An error ends the query: nothing follows it before the next query's own error.
    loader.requestQuery(path);
    QTRY_COMPARE_WITH_TIMEOUT(taker.errors.size(), 2, kWaitMs);
    QCOMPARE(taker.finished, QList<int>());
}

// The side file is present but names no columns, so no value can be assigned to a job. The three
// rows are counted at the start, yet they are neither delivered nor reported as skipped. The job
// takes its name from drive.log.csv, up to the first dot.
void TestCsvJobExecutionsLoader::sideFileWithoutColumnsDeliversNothing()
{
    CsvJobExecutionsLoader loader;
    QueryTaker taker(loader);
    QSignalSpy skipped(&loader, &CsvJobExecutionsLoader::rowsSkipped);
    loader.requestQuery(write(rows(3), "<CSVFile><info/></CSVFile>"));
    QVERIFY(taker.waitForEnd());
    QCOMPARE(taker.startedRows, 3);
    QCOMPARE(taker.baseJob.ecu, std::string("CSV"));
    QCOMPARE(taker.baseJob.jobName, std::string("drive"));
    QCOMPARE(taker.baseJob.ecuDescription, std::string("drive"));
    QCOMPARE(taker.chunks.size(), 0);
    QCOMPARE(taker.finished, QList<int>{ 0 });
    QCOMPARE(skipped.count(), 0);
}

// Covers a log whose columns come from two different jobs.
void TestCsvJobExecutionsLoader::rowOfTwoJobsArrivesAsOneJob()
{
    CJob gear("D_EGS", "STATUS_GANG");
    gear.addResult(realResult("STAT_GANG", 3));
    CJob motor("D_MOTOR", "STATUS_MESSWERTE");
    motor.addResult(realResult("STAT_DREHZAHL_WERT", 850));
    motor.addResult(realResult("STAT_OEL_WERT", 90));
    // The gear column comes first, so its job names the rows and the query.
    const QString path = testsupport::writeCsvLog(
        testsupport::logParams(m_dir->path(),
                               { logColumn(gear, "STAT_GANG"), logColumn(motor, "STAT_OEL_WERT"),
                                 logColumn(motor, "STAT_DREHZAHL_WERT") }),
        { motor, gear });
    QVERIFY(!path.isEmpty());
    CsvJobExecutionsLoader loader;
    QueryTaker taker(loader);
    loader.requestQuery(path);
    QVERIFY(taker.waitForEnd());
    QCOMPARE(taker.baseJob.ecu, std::string("D_EGS"));
    QCOMPARE(taker.baseJob.jobName, std::string("STATUS_GANG"));
    const QList<CJob> jobs = taker.jobs();
    QCOMPARE(jobs.size(), 2);
    QStringList second;
    for (const CJobResult& r : jobs[1].results)
        second.append(QStringLiteral("%1=%2").arg(QString::fromStdString(r.name)).arg(r.realValue));
    QCOMPARE(jobs[1].ecu, std::string("D_EGS"));
    QCOMPARE(jobs[1].endTime, 1);
    // The results follow the columns, with STAT_OEL_WERT before STAT_DREHZAHL_WERT, although the
    // motor job holds them the other way round.
    QCOMPARE(second, (QStringList{ "STAT_GANG=3", "STAT_OEL_WERT=90", "STAT_DREHZAHL_WERT=850" }));
}

void TestCsvJobExecutionsLoader::stopWhileAChunkWaitsEndsTheQuery()
{
    auto loader = std::make_unique<CsvJobExecutionsLoader>();
    int chunks = 0;
    // The start is acknowledged in the same way as a chunk.
    connect(loader.get(), &CsvJobExecutionsLoader::queryStarted, loader.get(),
            [&loader] { loader->chunkConsumed(); });
    // The first chunk is kept and never acknowledged: the worker waits for it.
    std::unique_ptr<QList<CJob>> kept;
    // The receiver owns the chunk, so it is kept in a unique_ptr; storing the next one frees the
    // one before.
    connect(loader.get(), &CsvJobExecutionsLoader::chunkReady, loader.get(),
            [&](QList<CJob>* chunk) {
                ++chunks;
                kept.reset(chunk);
            });
    QSignalSpy finished(loader.get(), &CsvJobExecutionsLoader::queryFinished);
    loader->requestQuery(write(rows(2000)));
    QTRY_COMPARE_WITH_TIMEOUT(chunks, 1, kWaitMs);
    loader->requestStop();
    QVERIFY(finished.wait(kWaitMs));
    // Just the first chunk of the 2000 rows was handed over, so the count is 500.
    QCOMPARE(finished.first().first().toInt(), 500);
    QCOMPARE(chunks, 1);
    // Going while a query waits neither hangs nor terminates the thread.
    loader->requestQuery(write(rows(2000)));
    QTRY_COMPARE_WITH_TIMEOUT(chunks, 2, kWaitMs);
    // Destroys the loader while its second query still waits for an acknowledgement.
    loader.reset();
}

// No widgets are involved, but signals from the worker need an event loop, so a QCoreApplication
// is enough.
QTEST_GUILESS_MAIN(TestCsvJobExecutionsLoader)
#include "tst_csvjobexecutionsloader.moc"
