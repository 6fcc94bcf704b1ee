/*
 * Builds a database file with one job of many runs, two smaller jobs for analysis windows and a
 * long list of jobs without runs, then measures the readers against it. The window memory comes
 * first, then two plain queries beside JobExecutionsLoader, and last JobListLoader. The loaders
 * hand over chunks by signal: the receiver here owns each chunk, deletes it and calls
 * chunkConsumed, while a local event loop runs until a closing signal. The builder and the plain
 * queries share one connection name, so each must close and remove its connection before it
 * returns.
 */
#include "benchsupport.h"

#include "jobdb/jobdata.h"
#include "jobdb/jobdatabase.h"
#include "jobdb/jobexecutionsloader.h"
#include "jobdb/joblistloader.h"
#include "jobdb/ui/jobanalysis.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

// The history loaders over one day file: JobExecutionsLoader delivering a job's runs to a
// receiver on the GUI thread that turns every chunk into float series, as the views do, and
// frees it, beside a plain forward-only QSqlQuery with QJsonDocument per row over the same rows;
// the memory an open analysis window of a second job holds per plotted value; then
// JobListLoader filling a QListWidget. Usage: bench_historyloaders [runs] (default 1000000).
// Under xvfb-run with QT_QPA_PLATFORM=xcb the analysis views draw with OpenGL.
namespace {

constexpr int kResults = 20;
constexpr int kListJobs = 100000;
constexpr int kAnalysisRuns = 100000;
// The INSERT into jobs gives no id, so these numbers count on the first three rows of the new
// table getting 1, 2 and 3.
constexpr int kLoadJob = 1;
constexpr int kAnalysisJob = 2;
constexpr int kSmallAnalysisRuns = 100;
constexpr int kSmallAnalysisJob = 3;
constexpr int kShownMs = 1500; // for the analysis window to lay out and draw
const QString kConnection = QStringLiteral("bench");

bool exec(QSqlQuery& query)
{
    if (query.exec())
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
    return false;
}

// Writes one definition row per result and then the runs of the job. Each statement is prepared
// once; after an exec, addBindValue starts again at the first placeholder. The caller must have a
// transaction open, or each row would be committed on its own. Stops at the first failed insert.
bool insertRuns(QSqlDatabase& db, int jobId, int runs)
{
    QSqlQuery definition(db);
    definition.prepare(
        QStringLiteral("INSERT INTO result_definitions (jobId, idx, name, unit) VALUES (?,?,?,?)"));
    for (int i = 0; i < kResults; ++i) {
        definition.addBindValue(jobId);
        definition.addBindValue(i);
        definition.addBindValue(QStringLiteral("STAT_WERT_%1").arg(i));
        definition.addBindValue(i % 2 ? QStringLiteral("V") : QStringLiteral("1/min"));
        if (!exec(definition))
            return false;
    }
    QSqlQuery run(db);
    run.prepare(
        QStringLiteral("INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES (?,?,?,?)"));
    for (int i = 0; i < runs; ++i) {
        run.addBindValue(jobId);
        run.addBindValue(i);
        // Runs are one millisecond apart, so 1,000,000 of them span 1,000 seconds. The start lies
        // on the day that the file name in main gives. The value does not fit into 32 bits, hence
        // the cast.
        run.addBindValue(qint64(1767610800000) + i);
        run.addBindValue(benchsupport::storedVals(i, kResults));
        if (!exec(run))
            return false;
    }
    return true;
}

// Job 1 with runs executions, jobs 2 and 3 with those of the analyses, then listJobs further
// jobs without any.
bool buildDayFile(const QString& path, int runs, int listJobs)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(JobDatabase::kDriver), kConnection);
    db.setDatabaseName(path);
    if (!db.open())
        return false;
    setUpJobDatabase(db, 0);
    // One transaction around all inserts; committing over a million rows one by one would take far
    // longer.
    bool ok = db.transaction();
    {
        QSqlQuery job(db);
        job.prepare(QStringLiteral("INSERT INTO jobs (prgName, name, displayname, startTime, "
                                   "endTime, runningTime, virtualName) VALUES (?,?,?,?,?,0,'')"));
        // The upper bound is inclusive: with 100,000 list jobs, i runs from 0 to 100,002, which
        // makes 100,003 jobs, the first three of which get runs. A failed insert ends the loop.
        for (int i = 0; ok && i <= listJobs + 2; ++i) {
            job.addBindValue(QStringLiteral("D_MOTOR"));
            job.addBindValue(QStringLiteral("STATUS_%1").arg(i));
            job.addBindValue(QStringLiteral("Motor status %1").arg(i));
            job.addBindValue(qint64(1767610800000) + i);
            job.addBindValue(qint64(1767610900000) + i);
            ok = exec(job);
        }
        ok = ok && insertRuns(db, kLoadJob, runs) && insertRuns(db, kAnalysisJob, kAnalysisRuns)
            && insertRuns(db, kSmallAnalysisJob, kSmallAnalysisRuns);
    }
    ok = ok && db.commit();
    db.close();
    // removeDatabase expects that no query or handle uses the connection any more. The query went
    // with its block, and this assignment drops the last handle.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
    return ok;
}

// decode false: the rows and their vals texts only, what any loader pays before decoding.
double baselineMs(const QString& path, qint64* values, bool decode = true)
{
    // Started before the connection is opened, so the figure covers opening, reading and closing.
    // The function adds to the caller's counter, which must start at 0: it counts array elements
    // when decoding and characters otherwise.
    QElapsedTimer timer;
    timer.start();
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(JobDatabase::kDriver), kConnection);
    db.setDatabaseName(path);
    db.open();
    {
        QSqlQuery query(db);
        // Tells Qt that rows are read once and in order, so it need not cache the ones already
        // passed.
        query.setForwardOnly(true);
        query.prepare(QStringLiteral(
            "SELECT jobNum, ts, vals FROM job_executions WHERE jobId = ? ORDER BY jobNum"));
        query.addBindValue(kLoadJob);
        query.exec();
        while (query.next()) {
            if (decode)
                *values
                    += QJsonDocument::fromJson(query.value(2).toString().toUtf8()).array().size();
            else
                *values += query.value(2).toString().size();
        }
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
    return double(timer.nsecsElapsed()) / 1e6;
}

// What a view keeps of a run: a time and a value per result, as floats.
struct FloatSeries
{
    std::vector<float> times;
    // One inner vector per result index, filled run by run.
    std::vector<std::vector<float>> values;

    void take(const QList<CJob>& chunk, qint64 origin)
    {
        for (const CJob& job : chunk) {
            // The origin is subtracted before the value becomes a float. A float near 1.77e12
            // moves in steps of 131,072 ms, so runs a millisecond apart would fall together. A run
            // 1,500 ms after the origin is stored as 1.5 seconds.
            times.push_back(float(double(job.endTime - origin) * 0.001));
            // Only grows, so a run with more results than the earlier ones adds series and a
            // shorter one leaves the rest as they are.
            if (values.size() < job.results.size())
                values.resize(job.results.size());
            for (size_t i = 0; i < job.results.size(); ++i)
                values[i].push_back(float(job.results[i].realValue));
        }
    }
    // Adds up the lengths of the series, so it counts the values that arrived: 1,000,000 runs of
    // 20 results give 20,000,000.
    qint64 valueCount() const
    {
        qint64 n = 0;
        for (const auto& v : values)
            n += qint64(v.size());
        return n;
    }
};

double executionsLoaderMs(const QString& path, qint64* runs, qint64* results)
{
    JobExecutionsLoader loader;
    FloatSeries series;
    qint64 origin = 0;
    QEventLoop loop;
    // The base job arrives before the chunks and sets time zero for the series. It is acknowledged
    // with chunkConsumed just like a chunk.
    QObject::connect(&loader, &JobExecutionsLoader::queryStarted, &loader,
                     [&](int, const CJob& base) {
                         origin = base.endTime;
                         loader.chunkConsumed();
                     });
    QObject::connect(&loader, &JobExecutionsLoader::chunkReady, &loader,
                     [&](QList<CJob>* chunk, int, int) {
                         // The values must be copied into the series before the chunk is deleted,
                         // as the series is all that remains of it.
                         series.take(*chunk, origin);
                         delete chunk;
                         loader.chunkConsumed();
                     });
    QObject::connect(&loader, &JobExecutionsLoader::queryFinished, &loop, [&](int total) {
        *runs = total;
        loop.quit();
    });
    // An error also ends the loop, otherwise exec would wait for a finish that may not come. The
    // run count then keeps the caller's start value.
    QObject::connect(&loader, &JobExecutionsLoader::error, &loop, [&](const QString& message) {
        std::fprintf(stderr, "executions loader: %s\n", qPrintable(message));
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    loader.requestQuery(kLoadJob, path);
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *results = series.valueCount();
    return ms;
}

// What one opened analysis leaves behind. The QPointer turns null if the window is destroyed
// elsewhere, so the later delete does no harm.
struct AnalysisFigures
{
    double loadMs = 0;
    qint64 values = 0;
    QPointer<QMainWindow> window;
};

// As the job history window opens a stored job: a JobAnalysis fed chunk by chunk, each chunk
// freed once fed, and shown on its own once the load finished. The window stays open.
AnalysisFigures openAnalysis(const QString& path, int jobId)
{
    AnalysisFigures figures;
    JobExecutionsLoader loader;
    std::unique_ptr<JobAnalysis> analysis;
    QEventLoop loop;
    QObject::connect(&loader, &JobExecutionsLoader::queryStarted, &loader,
                     [&](int totalRows, const CJob& base) {
                         // Has to exist before the first chunk, because the chunk handler and the
                         // final one both use it without a check.
                         analysis = std::make_unique<JobAnalysis>(base, totalRows);
                         loader.chunkConsumed();
                     });
    QObject::connect(&loader, &JobExecutionsLoader::chunkReady, &loader,
                     [&](QList<CJob>* chunk, int, int) {
                         for (const CJob& job : *chunk)
                             figures.values += job.resultCount();
                         analysis->feed(*chunk);
                         delete chunk;
                         loader.chunkConsumed();
                     });
    QObject::connect(&loader, &JobExecutionsLoader::queryFinished, &loop, [&](int) {
        // The window is fetched while the analysis still exists, since the analysis object is
        // released a few lines later and only the window stays.
        figures.window = analysis->window();
        figures.window->resize(800, 600);
        analysis->show(nullptr);
        analysis.reset();
        loop.quit();
    });
    QObject::connect(&loader, &JobExecutionsLoader::error, &loop, [&](const QString& message) {
        std::fprintf(stderr, "analysis: %s\n", qPrintable(message));
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    loader.requestQuery(jobId, path);
    loop.exec();
    figures.loadMs = double(timer.nsecsElapsed()) / 1e6;
    // Runs the event loop a little longer so that the window is laid out and drawn; memory taken
    // on first drawing then shows in the caller's next reading. loadMs is taken before this wait
    // and does not include it.
    QEventLoop shown;
    QTimer::singleShot(kShownMs, &shown, &QEventLoop::quit);
    shown.exec();
    return figures;
}

// A small analysis first takes the one-time costs (the GL driver, fonts); a second one shows
// what a window and its views cost without values, which the large one also pays.
void printAnalysisMemory(const QString& path)
{
    // The platform is asked at run time, so this also covers the default that main sets when the
    // environment names none.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::printf("analysis window: not measured on the offscreen platform, which has no "
                    "OpenGL (run under xvfb-run with QT_QPA_PLATFORM=xcb)\n");
        return;
    }
    const AnalysisFigures first = openAnalysis(path, kSmallAnalysisJob);
    const qint64 beforeSmall = benchsupport::residentBytes();
    const AnalysisFigures small = openAnalysis(path, kSmallAnalysisJob);
    const qint64 beforeLarge = benchsupport::residentBytes();
    const AnalysisFigures large = openAnalysis(path, kAnalysisJob);
    const qint64 withLarge = benchsupport::residentBytes();
    // The growth from the second small window is taken as the fixed cost. If that is 5 MB and the
    // large window adds 85 MB, 80 MB are left for 100,000 x 20 = 2,000,000 values, or 40 bytes
    // each. The 2,000 values of the small window are subtracted along with its fixed cost.
    const double window = double(beforeLarge - beforeSmall);
    const double held = double(withLarge - beforeLarge) - window;
    std::printf("analysis windows open (%s): one of %d runs adds %.1f MB; one of %d runs, loaded "
                "in %.0f ms, adds %.1f MB, so its %lld values hold %.1f MB: %.1f bytes per "
                "plotted value (target at most 64; the two views' own 20-byte vertices: 40)\n",
                qPrintable(QGuiApplication::platformName()), kSmallAnalysisRuns, window / 1e6,
                kAnalysisRuns, large.loadMs, double(withLarge - beforeLarge) / 1e6,
                static_cast<long long>(large.values), held / 1e6,
                large.values > 0 ? held / double(large.values) : 0.0);
    // All three windows stay open until the last reading, since closing one earlier would free
    // memory and distort the differences.
    delete first.window.data();
    delete small.window.data();
    delete large.window.data();
}

// Fills a list widget page by page and reports the total time, the number of items and the time to
// the first page.
double jobListMs(const QString& path, int* items, double* firstPageMs)
{
    JobListLoader loader;
    QListWidget list;
    QEventLoop loop;
    QElapsedTimer timer;
    QObject::connect(&loader, &JobListLoader::jobsChunk, &list,
                     [&](QList<JobData>* chunk, const QString&) {
                         // The list is still empty only when the first rows arrive. The time is
                         // taken before they are turned into items.
                         if (list.count() == 0)
                             *firstPageMs = double(timer.nsecsElapsed()) / 1e6;
                         for (const JobData& row : *chunk) {
                             auto* item = new QListWidgetItem(row.displayName);
                             // Each item carries its whole JobData, so the cost of storing that is
                             // part of the total time.
                             item->setData(Qt::UserRole, QVariant::fromValue(row));
                             list.addItem(item);
                         }
                         delete chunk;
                         loader.chunkConsumed();
                     });
    QObject::connect(&loader, &JobListLoader::scanFinished, &loop, [&loop] { loop.quit(); });
    timer.start();
    // At 50 rows a page the 100,003 jobs need 2,001 pages, the last with three rows, and each one
    // is acknowledged before the handler returns.
    loader.requestScan({ path }, 50);
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *items = list.count();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // Must happen before QApplication is constructed, because the platform plugin is chosen there.
    // A value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;
    // Zero, negative numbers and text that atoi cannot read all become 1 run, so the load job
    // always has at least one row.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    const QString path = bench.work.filePath(QStringLiteral("2026_01_05.db"));
    QElapsedTimer build;
    build.start();
    if (!buildDayFile(path, runs, kListJobs)) {
        std::fprintf(stderr, "cannot build the day file\n");
        return 1;
    }
    std::printf("day file: %d runs x %d results, %d jobs, built in %.0f ms\n", runs, kResults,
                kListJobs + 3, double(build.elapsed()));

    // Measured before the large loads below: memory they free may stay with the process, and
    // windows opened later could reuse it without any visible growth.
    printAnalysisMemory(path);

    qint64 floorChars = 0;
    // The undecoded pass goes first and brings the rows into the system's file cache, so the
    // baseline and the loader are less likely to differ by disk reads.
    const double floor = baselineMs(path, &floorChars, false);
    qint64 baselineValues = 0;
    const double baseline = baselineMs(path, &baselineValues);
    qint64 delivered = 0;
    qint64 results = 0;
    // Reads the same job as both plain queries, so its result count can be compared with the
    // baseline's value count.
    const double loader = executionsLoaderMs(path, &delivered, &results);
    std::printf("forward-only QSqlQuery reading the rows' vals texts, undecoded: %.0f ms, %lld "
                "characters\n",
                floor, static_cast<long long>(floorChars));
    std::printf("forward-only QSqlQuery + QJsonDocument per row (baseline): %.0f ms, %lld values\n",
                baseline, static_cast<long long>(baselineValues));
    std::printf("JobExecutionsLoader requestQuery to queryFinished, chunks turned into float "
                "series and freed: %.0f ms, %lld runs, %lld results (%.2f x baseline; target at "
                "most 1.3 x, under 2000 ms for 1000000)\n",
                loader, static_cast<long long>(delivered), static_cast<long long>(results),
                baseline > 0 ? loader / baseline : 0.0);

    int items = 0;
    double firstPage = 0;
    const double list = jobListMs(path, &items, &firstPage);
    std::printf("JobListLoader, %d rows in pages of 50 into a QListWidget of JobData items: first "
                "page after %.0f ms (target under 500), all after %.0f ms\n",
                items, firstPage, list);
    return 0;
}
