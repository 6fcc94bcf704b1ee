// Reading a CSV job log back: PlayBack's load, then current() and StepForward over every row,
// beside a plain loop that reads the same file line by line and splits each line at the
// separator. The log is written by the real data logger: 10^6 rows of 20 columns. The two run
// in turn five times, timed in CPU time of the thread; the best of each and their ratio are
// printed, as the machine may be busy. Then a log without side file whose header holds 2,000
// empty names.
#include "benchsupport.h"
#include "csvlogjobs.h"
#include "datalog/datalogger.h"
#include "datalog/playback.h"
#include "jobs/jobmetatypes.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

constexpr int kRows = 1000000;
constexpr int kColumns = 20;
constexpr int kPass = 100;
constexpr int kDistinctJobs = 1000;
constexpr qint64 kStart = 1767225600000; // 2026-01-01
constexpr int kTurns = 5;
constexpr int kEmptyNames = 2000;

// CPU seconds of this thread since start.
double seconds(qint64 start)
{
    return double(benchsupport::threadCpuNs() - start) / 1e9;
}

QString writeLog(std::vector<CJob>& jobs, const QString& folder)
{
    DataLogger logger;
    logger.configure(csvlogjobs::logParams(jobs, folder));
    logger.startNewFile();
    logger.setStartTime(kStart);
    csvlogjobs::feedInPasses(logger, jobs, kStart, kRows, kPass);
    logger.stopFile();
    return logger.fileName();
}

// Lines as the file holds them, each decoded and split into its fields.
qint64 plainSplit(const QString& path, double* elapsed)
{
    const qint64 timer = benchsupport::threadCpuNs();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 fields = 0;
    file.readLine();
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).chopped(2);
        fields += line.split(QLatin1Char(';')).size();
    }
    *elapsed = seconds(timer);
    return fields;
}

// Every row played back as jobs; returns the results read.
qint64 playBack(const QString& path, double* loadSeconds, double* elapsed)
{
    const qint64 timer = benchsupport::threadCpuNs();
    PlayBack playBack(nullptr, nullptr);
    if (!playBack.load(path))
        return -1;
    *loadSeconds = seconds(timer);
    qint64 results = 0;
    double sum = 0;
    for (; !playBack.atEnd(); playBack.execOp(PlayBack::StepForward)) {
        const QList<CJob> jobs = playBack.current();
        for (const CJob& job : jobs) {
            results += job.resultCount();
            sum += job.results.back().realValue;
        }
    }
    *elapsed = seconds(timer);
    return sum == 0 ? -1 : results;
}

// Loads a log whose header is "time" and kEmptyNames empty names; the distinct names made.
int emptyHeaderNames(const QString& folder, double* elapsed)
{
    const QString path = QDir(folder).filePath(QStringLiteral("empty_names.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write("time" + QByteArray(kEmptyNames, ';') + "\r\n1000"
                      + QByteArray(kEmptyNames, ';') + "\r\n")
            < 0)
        return -1;
    file.close();
    const qint64 timer = benchsupport::threadCpuNs();
    PlayBack playBack(nullptr, nullptr);
    if (!playBack.load(path))
        return -1;
    *elapsed = seconds(timer);
    QSet<QString> names;
    for (const CsvColumnInfo& column : playBack.jobsInfo())
        names.insert(column.name);
    return int(names.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchsupport::DroppedLogs logs(log4cplus::WARN_LOG_LEVEL);
    registerJobMetaTypes();
    // A log of over 200 MB, in the current (build) folder.
    QTemporaryDir work(QDir::current().filePath(QStringLiteral("bench_csvreader-XXXXXX")));
    if (!work.isValid())
        return 1;
    std::vector<CJob> jobs = csvlogjobs::makeJobs(kDistinctJobs, kColumns);
    const QString path = writeLog(jobs, work.path());
    if (csvlogjobs::rowsIn(path) != kRows) {
        std::fprintf(stderr, "the logger did not write %d rows\n", kRows);
        return 1;
    }
    // Both read the file once before, so both find it in the page cache.
    double splitSeconds = 0;
    qint64 fields = plainSplit(path, &splitSeconds);
    std::vector<double> splits;
    std::vector<double> plays;
    double loadSeconds = 0;
    qint64 results = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        fields = plainSplit(path, &splitSeconds);
        splits.push_back(splitSeconds);
        double playSeconds = 0;
        results = playBack(path, &loadSeconds, &playSeconds);
        plays.push_back(playSeconds);
    }
    if (fields != qint64(kRows) * (kColumns + 1) || results != qint64(kRows) * kColumns) {
        std::fprintf(stderr, "read %lld fields and %lld results\n", fields, results);
        return 1;
    }
    const double megabytes = double(QFileInfo(path).size()) / 1e6;
    const auto [playBest, playWorst] = std::minmax_element(plays.begin(), plays.end());
    const auto [splitBest, splitWorst] = std::minmax_element(splits.begin(), splits.end());
    std::printf("csvreader log of %d rows x %d columns: %.0f MB\n", kRows, kColumns, megabytes);
    std::printf(
        "playback load + current() + StepForward per row: best %.2f s CPU of %d (worst %.2f "
        "s, load %.2f s), %.0f k rows/s (target < 2 s)\n",
        *playBest, kTurns, *playWorst, loadSeconds, kRows / *playBest / 1e3);
    std::printf(
        "plain line split of the same file (baseline): best %.2f s CPU of %d (worst %.2f s), "
        "%.0f k rows/s\n",
        *splitBest, kTurns, *splitWorst, kRows / *splitBest / 1e3);
    std::printf("ratio playback / plain split: %.2f (target at most 1.2)\n",
                *playBest / *splitBest);

    double emptySeconds = 0;
    const int distinct = emptyHeaderNames(work.path(), &emptySeconds);
    std::printf("log without side file, header of %d empty names: loaded in %.3f s CPU (target < 1 "
                "s), %d distinct names\n",
                kEmptyNames, emptySeconds, distinct);
    return 0;
}
