/*
 * Runs scans over small job databases written for each test and checks which chunks, counts and
 * signals come back. A test writes its day files, connects spies and a ChunkTaker, calls
 * requestScan and then spins the event loop until scanFinished arrives. The ChunkTaker owns each
 * delivered list and either acknowledges it at once or leaves that to the test, which shows that
 * the loader holds the next page until chunkConsumed. Several tests end by looking for leftover
 * database connections, which must be gone once the scan or its loader has ended.
 */
#include "jobdb/joblistloader.h"
#include "jobdb/joblisttexts.h"
#include "support/jobdayfile.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>

#include <memory>

using testsupport::JobDayFile;
using testsupport::LogCollector;

namespace {

// Upper limit for one wait, in milliseconds; a passing wait returns as soon as its signal or
// condition arrives.
constexpr int kWaitMs = 10000;

struct Chunk
{
    QString dbFile;
    QList<JobData> rows;
};

// Takes every chunk as the job history window does; acknowledges at once unless told not to.
class ChunkTaker : public QObject
{
public:
    ChunkTaker(JobListLoader& loader, bool acknowledge)
        : m_loader(loader)
        , m_acknowledge(acknowledge)
    {
        // The signal hands over a heap-allocated list, so the slot copies the rows and deletes it
        // before acknowledging. Passing this as context drops the connection when the taker is
        // destroyed, so no chunk reaches a dead object.
        connect(&loader, &JobListLoader::jobsChunk, this,
                [this](QList<JobData>* chunk, const QString& dbFile) {
                    chunks.append({ dbFile, *chunk });
                    delete chunk;
                    if (m_acknowledge)
                        m_loader.chunkConsumed();
                });
    }
    QList<int> sizes() const
    {
        QList<int> sizes;
        for (const Chunk& c : chunks)
            sizes.append(int(c.rows.size()));
        return sizes;
    }
    QList<Chunk> chunks;

private:
    // Touched only when acknowledging, so a taker that withholds may outlive its loader, as in
    // destroyedWhileWaitingEndsAtOnce.
    JobListLoader& m_loader;
    bool m_acknowledge;
};

// Connection names are registered for the whole process, so the prefix finds a leftover from
// whichever loader opened it.
bool anyLoaderConnection()
{
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1String("joblistloader_")))
            return true;
    return false;
}

// Start times rise with the index, so newest-first order puts JOB_119 before JOB_118. A failing
// QVERIFY returns from this helper only: the calling test carries on, already marked as failed.
void addJobs(JobDayFile& file, int count, qint64 firstStart = 1000)
{
    for (int i = 0; i < count; ++i) {
        JobDayFile::Job job;
        job.name = QStringLiteral("JOB_%1").arg(i);
        job.startTime = firstStart + i;
        QVERIFY(file.addJob(job) > 0);
    }
}

} // namespace

class TestJobListLoader : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void emptyPathListOnlyStartsAndFinishes();
    void pagesWaitForTheirAcknowledgement_data();
    void pagesWaitForTheirAcknowledgement();
    void eachDatabaseStartsItsOwnChunk();
    void unreadableDatabasesAreSkipped();
    void unacceptableRowsCountButAreNotDelivered();
    void rowsCarryTheirTexts();
    void stopWhileWaitingEndsTheScan();
    void destroyedWhileWaitingEndsAtOnce();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_dir;
};

// Runs before each test function and each data row, so tests can reuse the same database names
// without meeting rows from an earlier run.
void TestJobListLoader::init()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
}

void TestJobListLoader::cleanup()
{
    m_dir.reset();
}

void TestJobListLoader::emptyPathListOnlyStartsAndFinishes()
{
    JobListLoader loader;
    ChunkTaker taker(loader, true);
    QSignalSpy started(&loader, &JobListLoader::scanStarted);
    QSignalSpy opened(&loader, &JobListLoader::dbOpened);
    QSignalSpy finished(&loader, &JobListLoader::scanFinished);
    // The spies are connected before the request so that no signal is missed. wait() needs an
    // emission after it is called, so the scan must not finish inside requestScan itself.
    loader.requestScan({}, 50);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 0);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(opened.size(), 0);
    QVERIFY(taker.chunks.isEmpty());
}

void TestJobListLoader::pagesWaitForTheirAcknowledgement_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::newRow("50") << 50;
    // Page sizes of zero or below fall back to 50, so all three data rows expect the same chunks.
    QTest::newRow("0 is 50") << 0;
    QTest::newRow("negative is 50") << -7;
}

void TestJobListLoader::pagesWaitForTheirAcknowledgement()
{
    QFETCH(int, pageSize);
    const QString path = m_dir->filePath("2026_01_05.db");
    {
        // The block destroys the writer before the loader starts reading the file.
        JobDayFile file(path);
        addJobs(file, 120);
    }
    JobListLoader loader;
    ChunkTaker taker(loader, false);
    QSignalSpy finished(&loader, &JobListLoader::scanFinished);
    loader.requestScan({ path }, pageSize);
    QTRY_COMPARE_WITH_TIMEOUT(taker.chunks.size(), 1, kWaitMs);
    // Withheld: the worker waits, so no second chunk and no end.
    QTest::qWait(50);
    QCOMPARE(taker.chunks.size(), 1);
    QVERIFY(finished.isEmpty());
    loader.chunkConsumed();
    QTRY_COMPARE_WITH_TIMEOUT(taker.chunks.size(), 2, kWaitMs);
    loader.chunkConsumed();
    QTRY_COMPARE_WITH_TIMEOUT(taker.chunks.size(), 3, kWaitMs);
    loader.chunkConsumed();
    QVERIFY(finished.wait(kWaitMs));
    // 120 rows at 50 per page give JOB_119 to JOB_70, JOB_69 to JOB_20 and JOB_19 to JOB_0, hence
    // 50, 50 and 20.
    QCOMPARE(taker.sizes(), (QList<int>{ 50, 50, 20 }));
    QCOMPARE(finished.at(0).at(0).toInt(), 120);
    // Newest first, across chunk borders.
    QCOMPARE(taker.chunks.at(0).rows.first().name, QStringLiteral("JOB_119"));
    QCOMPARE(taker.chunks.at(1).rows.first().name, QStringLiteral("JOB_69"));
    QCOMPARE(taker.chunks.at(2).rows.last().name, QStringLiteral("JOB_0"));
    QVERIFY(!anyLoaderConnection());
}

void TestJobListLoader::eachDatabaseStartsItsOwnChunk()
{
    {
        JobDayFile first(m_dir->filePath("2026_01_06.db"));
        addJobs(first, 60);
        JobDayFile second(m_dir->filePath("2026_01_05.db"));
        addJobs(second, 30);
    }
    JobListLoader loader;
    ChunkTaker taker(loader, true);
    QSignalSpy opened(&loader, &JobListLoader::dbOpened);
    QSignalSpy finished(&loader, &JobListLoader::scanFinished);
    // Relative, as passed: the rows name their file that way.
    const QStringList paths{ "2026_01_06.db", "./2026_01_05.db" };
    // These bare names resolve only while the working directory is the one m_dir stands for.
    loader.requestScan(paths, 50);
    QVERIFY(finished.wait(kWaitMs));
    // The 60 rows of the first file split into 50 and 10. The 30 of the second start a new chunk
    // instead of filling up the short one, so every chunk belongs to a single database.
    QCOMPARE(taker.sizes(), (QList<int>{ 50, 10, 30 }));
    QCOMPARE(taker.chunks.at(1).dbFile, paths[0]);
    QCOMPARE(taker.chunks.at(2).dbFile, paths[1]);
    QCOMPARE(taker.chunks.at(2).rows.first().dbFile, paths[1]);
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(0), (QVariantList{ paths[0], 60 }));
    QCOMPARE(opened.at(1), (QVariantList{ paths[1], 30 }));
    QCOMPARE(finished.at(0).at(0).toInt(), 90);
}

void TestJobListLoader::unreadableDatabasesAreSkipped()
{
    LogCollector log(QStringLiteral("joblistloader"));
    // Its parent folder does not exist, whereas absent lies in an existing folder where opening
    // for writing could create the file.
    const QString missing = m_dir->filePath("gone/2026_01_07.db");
    const QString absent = m_dir->filePath("2026_01_08.db");
    const QString empty = m_dir->filePath("2026_01_06.db");
    const QString good = m_dir->filePath("2026_01_05.db");
    {
        JobDayFile emptyFile(empty);
        JobDayFile goodFile(good);
        addJobs(goodFile, 3);
    }
    JobListLoader loader;
    ChunkTaker taker(loader, true);
    QSignalSpy opened(&loader, &JobListLoader::dbOpened);
    QSignalSpy finished(&loader, &JobListLoader::scanFinished);
    loader.requestScan({ missing, absent, empty, good }, 50);
    QVERIFY(finished.wait(kWaitMs));
    // Every path gets its dbOpened, in list order, with a count of 0 for those that fail to open.
    // An empty database looks the same here but yields no chunk either.
    QCOMPARE(opened.size(), 4);
    QCOMPARE(opened.at(0), (QVariantList{ missing, 0 }));
    QCOMPARE(opened.at(1), (QVariantList{ absent, 0 }));
    QCOMPARE(opened.at(2), (QVariantList{ empty, 0 }));
    QCOMPARE(opened.at(3), (QVariantList{ good, 3 }));
    QVERIFY2(log.contains("Failed to open " + missing + ": ", log4cplus::ERROR_LOG_LEVEL),
             qPrintable(log.messages().join('\n')));
    // A reader never leaves an empty file where there was none.
    QVERIFY(log.contains("Failed to open " + absent + ": ", log4cplus::ERROR_LOG_LEVEL));
    QVERIFY(!QFile::exists(absent));
    QCOMPARE(taker.sizes(), QList<int>{ 3 });
    QCOMPARE(finished.at(0).at(0).toInt(), 3);
    QVERIFY(!anyLoaderConnection());
}

void TestJobListLoader::unacceptableRowsCountButAreNotDelivered()
{
    const QString path = m_dir->filePath("2026_01_05.db");
    {
        JobDayFile file(path);
        JobDayFile::Job job;
        // The one acceptable row: its defaults pass, and it gets id 1.
        QVERIFY(file.addJob(job) > 0);
        job.prgName.clear();
        QVERIFY(file.addJob(job) > 0);
        job.prgName = "D_MOTOR";
        job.name.clear();
        QVERIFY(file.addJob(job) > 0);
        job.name = "STATUS";
        job.id = -4;
        // The id is negative here, so the > 0 check used above would reject a successful insert.
        QVERIFY(file.addJob(job) != -1);
        QVERIFY(file.file().exec("INSERT INTO jobs (id, prgName, name) VALUES (0, 'A', 'B')"));
        // A NULL program name, as distinct from the empty string stored above.
        QVERIFY(file.file().exec("INSERT INTO jobs (prgName, name) VALUES (NULL, 'B')"));
    }
    JobListLoader loader;
    ChunkTaker taker(loader, true);
    QSignalSpy opened(&loader, &JobListLoader::dbOpened);
    QSignalSpy finished(&loader, &JobListLoader::scanFinished);
    loader.requestScan({ path }, 50);
    QVERIFY(finished.wait(kWaitMs));
    // dbOpened counts all 6 stored rows, while scanFinished counts the 1 delivered. A progress
    // display built on both must expect them to differ.
    QCOMPARE(opened.at(0).at(1).toInt(), 6);
    QCOMPARE(taker.sizes(), QList<int>{ 1 });
    QCOMPARE(taker.chunks.at(0).rows.at(0).id, 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
}

void TestJobListLoader::rowsCarryTheirTexts()
{
    const QString path = m_dir->filePath("2026_01_05.db");
    const QString vals = QStringLiteral("[850,null,13.8]");
    {
        JobDayFile file(path);
        JobDayFile::Job job;
        job.name = "OPEN";
        job.startTime = 5000;
        QCOMPARE(file.addJob(job), 1);
        // The same job object is reused, so fields not set again carry over into the next row.
        job.name = "CLOSED";
        job.displayName = "Closed job";
        job.startTime = 4000;
        job.endTime = 4000 + 61000;
        QCOMPARE(file.addJob(job), 2);
        job.name = "UNSTARTED";
        // A start of 0 means not started: it comes back as an invalid date and sorts last, behind
        // 5000 and 4000.
        job.startTime = 0;
        job.endTime = 0;
        QCOMPARE(file.addJob(job), 3);
        QVERIFY(file.addExecutions(2, 3, vals));
    }
    JobListLoader loader;
    ChunkTaker taker(loader, true);
    QSignalSpy finished(&loader, &JobListLoader::scanFinished);
    loader.requestScan({ path }, 50);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(taker.chunks.size(), 1);
    const QList<JobData>& rows = taker.chunks.at(0).rows;
    QCOMPARE(rows.size(), 3);

    const JobData& open = rows.at(0);
    QCOMPARE(open.name, QStringLiteral("OPEN"));
    QCOMPARE(open.startTime, QDateTime::fromMSecsSinceEpoch(5000));
    QVERIFY(!open.endTime.isValid());
    // Without an end time the duration falls back to 0ms rather than counting up to now.
    QCOMPARE(open.durationText, QStringLiteral("0ms"));
    QVERIFY(open.dataCountText.isEmpty());
    QVERIFY(open.virtualName.isEmpty());

    const JobData& closed = rows.at(1);
    QCOMPARE(closed.id, 2);
    QCOMPARE(closed.prgName, QStringLiteral("D_MOTOR"));
    QCOMPARE(closed.displayName, QStringLiteral("Closed job"));
    QCOMPARE(closed.endTime, QDateTime::fromMSecsSinceEpoch(65000));
    // 65000 - 4000 is 61000 ms, which reads 1m 1s.
    QCOMPARE(closed.durationText, QStringLiteral("1m 1s"));
    // Compared with the formatter's own output because separators and units depend on the locale.
    // The sample size is the 15 characters of vals.
    QCOMPARE(closed.dataCountText, formatRowCount(3, int(vals.size())));
    QCOMPARE(closed.dbFile, path);

    QVERIFY(!rows.at(2).startTime.isValid());
}

void TestJobListLoader::stopWhileWaitingEndsTheScan()
{
    const QString first = m_dir->filePath("2026_01_06.db");
    const QString second = m_dir->filePath("2026_01_05.db");
    {
        JobDayFile a(first);
        addJobs(a, 120);
        JobDayFile b(second);
        addJobs(b, 5);
    }
    JobListLoader loader;
    ChunkTaker taker(loader, false);
    QSignalSpy opened(&loader, &JobListLoader::dbOpened);
    QSignalSpy finished(&loader, &JobListLoader::scanFinished);
    loader.requestScan({ first, second }, 50);
    QTRY_COMPARE_WITH_TIMEOUT(taker.chunks.size(), 1, kWaitMs);
    // The worker is still waiting for the first acknowledgement, so the stop itself has to wake
    // it.
    loader.requestStop();
    QVERIFY(finished.wait(kWaitMs));
    // The total covers the 50 rows already delivered, and the second database is never opened.
    QCOMPARE(finished.at(0).at(0).toInt(), 50);
    QCOMPARE(taker.chunks.size(), 1);
    QCOMPARE(opened.size(), 1);
    QVERIFY(!anyLoaderConnection());

    // The next request runs again.
    ChunkTaker next(loader, true);
    // Both takers would delete the same list, so the old one must be detached before the next scan
    // delivers anything.
    disconnect(&loader, &JobListLoader::jobsChunk, &taker, nullptr);
    // Clearing makes index 0 refer to the second scan.
    finished.clear();
    loader.requestScan({ second }, 50);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.at(0).at(0).toInt(), 5);
}

void TestJobListLoader::destroyedWhileWaitingEndsAtOnce()
{
    LogCollector log(QStringLiteral("joblistloader"));
    const QString path = m_dir->filePath("2026_01_05.db");
    {
        JobDayFile file(path);
        addJobs(file, 120);
    }
    auto loader = std::make_unique<JobListLoader>();
    ChunkTaker taker(*loader, false);
    loader->requestScan({ path }, 50);
    QTRY_COMPARE_WITH_TIMEOUT(taker.chunks.size(), 1, kWaitMs);
    // Destroys the loader while its chunk is unacknowledged. The checks follow without running the
    // event loop, so the connection must be gone when the destructor returns.
    loader.reset();
    QVERIFY(!log.contains("did not quit"));
    QVERIFY(!anyLoaderConnection());
}

// Starts a QCoreApplication, which supplies the event loop the waits need without requiring a
// display.
QTEST_GUILESS_MAIN(TestJobListLoader)
#include "tst_joblistloader.moc"
