#include "benchsupport.h"

#include "jobdb/jobdata.h"
#include "jobdb/jobdatabase.h"
#include "jobdb/jobexecutionsloader.h"
#include "jobdb/joblistloader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <memory>
#include <vector>

// The history loaders over one day file: JobExecutionsLoader delivering a job's runs to a
// receiver on the GUI thread that keeps every chunk, beside a plain forward-only QSqlQuery with
// QJsonDocument per row over the same rows; then JobListLoader filling a QListWidget.
// Usage: bench_historyloaders [runs] (default 1000000; every run is kept, about 7 kB each).
namespace {

constexpr int kResults = 20;
constexpr int kListJobs = 100000;
const QString kConnection = QStringLiteral("bench");

QString sampleVals(int n)
{
    QString vals = QStringLiteral("[");
    for (int i = 0; i < kResults; ++i) {
        if (i)
            vals += QLatin1Char(',');
        if (i % 2 == 0)
            vals += QString::number(850 + i + n % 100);
        else
            vals += QString::number(13.8 + i / 7.0 + n % 10, 'g', 15);
    }
    return vals + QLatin1Char(']');
}

bool exec(QSqlQuery& query)
{
    if (query.exec())
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
    return false;
}

// One job with runs executions, then listJobs further jobs without any.
bool buildDayFile(const QString& path, int runs, int listJobs)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(JobDatabase::kDriver), kConnection);
    db.setDatabaseName(path);
    if (!db.open())
        return false;
    setUpJobDatabase(db, 0);
    bool ok = db.transaction();
    {
        QSqlQuery job(db);
        job.prepare(QStringLiteral("INSERT INTO jobs (prgName, name, displayname, startTime, "
                                   "endTime, runningTime, virtualName) VALUES (?,?,?,?,?,0,'')"));
        for (int i = 0; ok && i <= listJobs; ++i) {
            job.addBindValue(QStringLiteral("D_MOTOR"));
            job.addBindValue(QStringLiteral("STATUS_%1").arg(i));
            job.addBindValue(QStringLiteral("Motor status %1").arg(i));
            job.addBindValue(qint64(1767610800000) + i);
            job.addBindValue(qint64(1767610900000) + i);
            ok = exec(job);
        }
        QSqlQuery definition(db);
        definition.prepare(QStringLiteral(
            "INSERT INTO result_definitions (jobId, idx, name, unit) VALUES (1,?,?,?)"));
        for (int i = 0; ok && i < kResults; ++i) {
            definition.addBindValue(i);
            definition.addBindValue(QStringLiteral("STAT_WERT_%1").arg(i));
            definition.addBindValue(i % 2 ? QStringLiteral("V") : QStringLiteral("1/min"));
            ok = exec(definition);
        }
        QSqlQuery run(db);
        run.prepare(QStringLiteral(
            "INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES (1,?,?,?)"));
        for (int i = 0; ok && i < runs; ++i) {
            run.addBindValue(i);
            run.addBindValue(qint64(1767610800000) + i);
            run.addBindValue(sampleVals(i));
            ok = exec(run);
        }
    }
    ok = ok && db.commit();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
    return ok;
}

double baselineMs(const QString& path, qint64* values)
{
    QElapsedTimer timer;
    timer.start();
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(JobDatabase::kDriver), kConnection);
    db.setDatabaseName(path);
    db.open();
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral(
            "SELECT jobNum, ts, vals FROM job_executions WHERE jobId = ? ORDER BY jobNum"));
        query.addBindValue(1);
        query.exec();
        while (query.next())
            *values += QJsonDocument::fromJson(query.value(2).toString().toUtf8()).array().size();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
    return double(timer.nsecsElapsed()) / 1e6;
}

double executionsLoaderMs(const QString& path, qint64* runs, qint64* results)
{
    JobExecutionsLoader loader;
    std::vector<std::unique_ptr<QList<CJob>>> kept;
    QEventLoop loop;
    QObject::connect(&loader, &JobExecutionsLoader::queryStarted, &loader,
                     [&loader](int, const CJob&) { loader.chunkConsumed(); });
    QObject::connect(&loader, &JobExecutionsLoader::chunkReady, &loader,
                     [&](QList<CJob>* chunk, int, int) {
                         kept.emplace_back(chunk);
                         loader.chunkConsumed();
                     });
    QObject::connect(&loader, &JobExecutionsLoader::queryFinished, &loop, [&](int total) {
        *runs = total;
        loop.quit();
    });
    QObject::connect(&loader, &JobExecutionsLoader::error, &loop, [&](const QString& message) {
        std::fprintf(stderr, "executions loader: %s\n", qPrintable(message));
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    loader.requestQuery(1, path);
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    for (const auto& chunk : kept)
        for (const CJob& job : *chunk)
            *results += job.resultCount();
    return ms;
}

double jobListMs(const QString& path, int* items)
{
    JobListLoader loader;
    QListWidget list;
    QEventLoop loop;
    QObject::connect(&loader, &JobListLoader::jobsChunk, &list,
                     [&](QList<JobData>* chunk, const QString&) {
                         for (const JobData& row : *chunk) {
                             auto* item = new QListWidgetItem(row.displayName);
                             item->setData(Qt::UserRole, QVariant::fromValue(row));
                             list.addItem(item);
                         }
                         delete chunk;
                         loader.chunkConsumed();
                     });
    QObject::connect(&loader, &JobListLoader::scanFinished, &loop, [&loop] { loop.quit(); });
    QElapsedTimer timer;
    timer.start();
    loader.requestScan({ path }, 50);
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *items = list.count();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    const QString path = bench.work.filePath(QStringLiteral("2026_01_05.db"));
    QElapsedTimer build;
    build.start();
    if (!buildDayFile(path, runs, kListJobs)) {
        std::fprintf(stderr, "cannot build the day file\n");
        return 1;
    }
    std::printf("day file: %d runs x %d results, %d jobs, built in %.0f ms\n", runs, kResults,
                kListJobs + 1, double(build.elapsed()));

    qint64 baselineValues = 0;
    const double baseline = baselineMs(path, &baselineValues);
    qint64 delivered = 0;
    qint64 results = 0;
    const double loader = executionsLoaderMs(path, &delivered, &results);
    std::printf("forward-only QSqlQuery + QJsonDocument per row (baseline): %.0f ms, %lld values\n",
                baseline, static_cast<long long>(baselineValues));
    std::printf("JobExecutionsLoader requestQuery to queryFinished, every chunk kept: %.0f ms, "
                "%lld runs, %lld results (%.2f x baseline; target under 2000 ms for 1000000)\n",
                loader, static_cast<long long>(delivered), static_cast<long long>(results),
                baseline > 0 ? loader / baseline : 0.0);

    int items = 0;
    const double list = jobListMs(path, &items);
    std::printf("JobListLoader, %d rows in pages of 50 into a QListWidget of JobData items: %.0f "
                "ms\n",
                items, list);
    return 0;
}
