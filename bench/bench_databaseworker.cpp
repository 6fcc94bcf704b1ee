/*
 * Builds 200,000 runs in memory, encodes them as texts and stores them twice, each time in a
 * temporary folder: the texts through a hand-written sqlite3 loop, the runs through
 * DatabaseWorker. Both functions return rows per second, or 0 if their set-up fails, and the
 * second rate is also printed as a share of the first. The raw loop gets finished texts while the
 * worker gets job objects, so turning these into rows counts in the worker's time alone.
 */
#include "benchsupport.h"

#include "jobdb/databaseworker.h"
#include "jobdb/jobdatabase.h"
#include "jobdb/jobvalues.h"
#include "jobs/jobqueue.h"

#include <QElapsedTimer>
#include <QSqlDatabase>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

// The database writer storing runs through its queue and writer loop, beside a raw sqlite3 loop
// inserting the same vals texts into the same schema with one prepared statement and
// transactions of the same size.
namespace {

constexpr int kRuns = 200000;
constexpr int kResults = 20;

JobPtr sampleRun(int n)
{
    auto job = JobPtr::create("D_MOTOR", "STATUS_MESSWERTBLOCK_LESEN");
    // Stamped after the row opens, however long the set-up takes.
    job->endTime = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000 + n;
    for (int i = 0; i < kResults; ++i) {
        CJobResult r;
        r.name = "STAT_WERT_" + std::to_string(i);
        if (i % 2 == 0) {
            r.format = CJobResult::FormatInteger;
            // Even results are integers and stay well inside int16_t, at most 850 + 18 + 99 = 967.
            // The terms with n make the values of neighbouring runs differ.
            r.intValue = int16_t(850 + i + n % 100);
        } else {
            r.format = CJobResult::FormatReal;
            r.realValue = 13.8 + i / 7.0 + n % 10;
        }
        job->addResult(r);
    }
    return job;
}

double workerRowsPerSecond(const std::vector<JobPtr>& runs)
{
    // Declared before the worker, so the folder is removed after the worker is gone.
    QTemporaryDir dir;
    if (!benchsupport::enterFolder(dir))
        return 0;
    DatabaseWorker worker;
    worker.setWaitLimits(2000, 600000);
    CJob job("D_MOTOR", "STATUS_MESSWERTBLOCK_LESEN");
    JobQueue::instance()->addJob(job);
    QFuture<void> loop = worker.runOnPool();
    QElapsedTimer clock;
    clock.start();
    for (const JobPtr& run : runs)
        worker.onJobFinished(run, 0);
    worker.stop(); // returns once the loop has written everything queued
    // Read right after stop(), so it covers queueing and writing but not the wait for the pool
    // thread to finish.
    const double seconds = clock.nsecsElapsed() / 1e9;
    loop.waitForFinished();
    JobQueue::destroy();
    // Dropped runs still count in runs.size(), so the rate stands for stored rows only when this
    // message is absent.
    if (worker.droppedRuns() != 0)
        std::fprintf(stderr, "writer dropped %llu runs\n",
                     (unsigned long long)worker.droppedRuns());
    return runs.size() / seconds;
}

double rawRowsPerSecond(const std::vector<QByteArray>& texts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw.db"));
    {
        // The inner scope ends the life of db before removeDatabase, which Qt wants called with no
        // handle left on the connection. The tables come from setUpJobDatabase, and the raw
        // connection opened afterwards finds them in place.
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        if (!db.open() || !setUpJobDatabase(db, 1).schemaOk)
            return 0;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK)
        return 0;
    for (const char* pragma : JobDatabase::kWriterLoopPragmas)
        sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES (?, ?, ?, ?)",
                       -1, &insert, nullptr);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < texts.size(); ++i) {
        // Each multiple of kBatchLimit opens a transaction; the row before the next multiple, or
        // the very last row, commits it. With a limit of 500, rows 0 to 499 would form the first
        // one.
        if (i % DatabaseWorker::kBatchLimit == 0)
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(insert, 1, 1);
        sqlite3_bind_int64(insert, 2, sqlite3_int64(i));
        sqlite3_bind_int64(insert, 3, start + sqlite3_int64(i));
        // SQLITE_STATIC makes sqlite use the buffer without copying it, so the text has to stay in
        // place and unchanged while it is bound; texts belongs to the caller and is const here.
        sqlite3_bind_text(insert, 4, texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::fprintf(stderr, "raw insert failed: %s\n", sqlite3_errmsg(db));
        // A statement that has been stepped must be reset before it takes new bindings.
        sqlite3_reset(insert);
        if (i % DatabaseWorker::kBatchLimit == DatabaseWorker::kBatchLimit - 1
            || i + 1 == texts.size())
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    // Has to come before the close: with a statement still open, sqlite3_close refuses with
    // SQLITE_BUSY.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return texts.size() / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchsupport::DroppedLogs logs(log4cplus::INFO_LOG_LEVEL);
    std::vector<JobPtr> runs;
    runs.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i)
        runs.push_back(sampleRun(i));
    // The names of the first run serve for the whole set, as sampleRun gives each run the same 20.
    // The list is filled before any text is encoded against it.
    QList<QByteArray> names;
    addNewResultNames(names, *runs.front());
    std::vector<QByteArray> texts;
    texts.reserve(kRuns);
    for (const JobPtr& run : runs)
        texts.push_back(encodeJobValues(names, *run));

    const double raw = rawRowsPerSecond(texts);
    const double worker = workerRowsPerSecond(runs);
    std::printf("raw sqlite3 prepared insert, %d results, transactions of %d: %.0f rows/s\n",
                kResults, DatabaseWorker::kBatchLimit, raw);
    // raw is 0 when its set-up failed, and the test keeps that out of the division.
    std::printf("database writer (queue + writer loop), %d results: %.0f rows/s (%.0f %% of raw)\n",
                kResults, worker, raw > 0 ? 100.0 * worker / raw : 0.0);
    return 0;
}
